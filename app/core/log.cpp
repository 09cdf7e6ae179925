/*
 * Sends log lines to a replaceable sink, or to standard error when none is set, and turns
 * exceptions into short type names for those lines. A mutex guards the shared sink, which may be
 * replaced while other threads log.
 */
#include "app/core/log.h"

#include <QMutex>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace velodia {

namespace {

QMutex sinkMutex;
LogSink& sink() {
  static LogSink s;
  return s;
}

QString demangle(const char* mangled) {
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  QString result = QString::fromLatin1(status == 0 && name ? name : mangled);
  std::free(name);
  // Keep the last name only: "velodia::FolderBookmarkException" -> "FolderBookmarkException".
  const qsizetype templ = result.indexOf(u'<');
  // Searching back from the first "<" keeps template arguments whole:
  // "velodia::Box<velodia::Item>" gives "Box<velodia::Item>", not "Item>".
  const qsizetype cut = result.lastIndexOf(QStringLiteral("::"), templ < 0 ? -1 : templ);
  return cut < 0 ? result : result.mid(cut + 2);
}

}  // namespace

void setLogSink(LogSink s) {
  QMutexLocker lock(&sinkMutex);
  sink() = std::move(s);
}

void logLine(const QString& tag, const QString& text) {
  const QString line = tag + QStringLiteral(": ") + text;
  LogSink s;
  {
    // The sink is copied under the lock and called outside it, so it may itself log without
    // deadlock. Several threads can therefore be inside the sink at once.
    QMutexLocker lock(&sinkMutex);
    s = sink();
  }
  if (s) {
    s(line);
  } else {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  }
}

QString errorTypeName(const std::exception& error) {
  return demangle(typeid(error).name());
}

QString errorTypeName(const std::exception_ptr& error) {
  // Rethrowing an empty pointer is undefined, so it is answered first.
  if (!error) return QStringLiteral("null");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorTypeName(e);
  } catch (...) {
    // Reached for thrown values outside std::exception; a thrown int gives "int".
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? demangle(type->name()) : QStringLiteral("unknown");
  }
}

}  // namespace velodia

/*
 * Gathers log lines and Qt messages into one list while the tests run, then checks each against a
 * set of patterns at the end. SetUp() hooks both sources, TearDown() unhooks them and scans, and a
 * mutex guards the list because messages can come from several threads.
 */
#include "tests/support/fakecloud/log_scan.h"

#include "app/core/log.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>

namespace velodia::testing {

namespace {

QMutex scanMutex;
QStringList& scanLines() {
  static QStringList lines;
  return lines;
}
QtMessageHandler previousHandler = nullptr;

void keep(const QString& line) {
  QMutexLocker lock(&scanMutex);
  scanLines().append(line);
}

// The category is kept with the text, so it is scanned too. Passing the message on keeps the
// earlier handler's output.
void collectQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  keep(QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + message);
  if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void CloudLogScan::SetUp() {
  setLogSink([](const QString& line) {
    keep(line);
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  });
  previousHandler = qInstallMessageHandler(collectQtMessage);
}

// Both hooks come off before the scan, so output from reporting failures is not collected.
void CloudLogScan::TearDown() {
  qInstallMessageHandler(previousHandler);
  setLogSink({});
  for (const QString& line : collected()) {
    const QString why = secretIn(line);
    if (!why.isEmpty())
      ADD_FAILURE() << "a log line holds " << why.toStdString() << ": " << line.toStdString();
  }
}

// Returns a copy made under the lock, so the caller can walk it without holding the mutex.
QStringList CloudLogScan::collected() {
  QMutexLocker lock(&scanMutex);
  return scanLines();
}

QString CloudLogScan::secretIn(const QString& line) {
  static const std::pair<QRegularExpression, const char*> rules[] = {
      {QRegularExpression(QStringLiteral("access-|refresh-|ya29\\.|4/code|idtoken-|eyJ|Bearer ")), "a token"},
      {QRegularExpression(QStringLiteral("[a-z]+://\\S*\\?")), "an address with a query"},
      {QRegularExpression(QStringLiteral("\\{\\s*\"|<html|<Error>"),
                          QRegularExpression::CaseInsensitiveOption),
       "a reply body"},
      {QRegularExpression(
           QStringLiteral("X-Amz-Signature|X-Amz-Credential|AWS4-HMAC-SHA256|storesecret-|storetoken-"),
           QRegularExpression::CaseInsensitiveOption),
       "a storage signature or key"},
  };
  // The first matching rule names the reason, so a line with both a token and a reply body is
  // reported as a token.
  for (const auto& [pattern, what] : rules)
    if (pattern.match(line).hasMatch()) return QString::fromLatin1(what);
  for (const QString& folder : {QDir::tempPath(), QDir::homePath()})
    if (folder.size() > 1 && line.contains(folder + u'/')) return QStringLiteral("a file path");
  return {};
}

}  // namespace velodia::testing

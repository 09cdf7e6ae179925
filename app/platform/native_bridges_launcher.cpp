/*
 * Hands folders and links to an opener function and puts file lists on the clipboard, turning
 * exceptions into a log line and false. The work is done before the methods return, so their tasks
 * only carry a result that is already known.
 */
#include "app/platform/native_bridges_launcher.h"

#include "app/core/log.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>

namespace velodia {

namespace {

// The failure text must end with an opening bracket, which the log line closes after the
// exception's type. A plain false from the opener is passed on without logging.
bool launch(const SystemLauncher::Open& open, const QUrl& url, const QString& failure) {
  try {
    return open(url);
  } catch (const std::exception& e) {
    logLine(QStringLiteral("lançador"), failure + errorTypeName(e) + QStringLiteral(")"));
    return false;
  }
}

}  // namespace

SystemLauncher::SystemLauncher(Open open) : open_(std::move(open)) {
  // Calling an empty std::function throws, so the default is filled in once here.
  if (!open_) open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

Task<bool> SystemLauncher::openFolder(QString path) const {
  return readyTask(launch(open_, QUrl::fromLocalFile(path), QStringLiteral("a pasta não abriu (")));
}

Task<bool> SystemLauncher::openExternalUrl(QString uri) const {
  return readyTask(launch(open_, QUrl(uri), QStringLiteral("o link não abriu (")));
}

Task<bool> ClipboardBridge::writeFilesToClipboard(QStringList paths) const {
  if (paths.isEmpty()) return readyTask(false);
  try {
    // Without a QGuiApplication the cast gives null, and the throw below leads to the same logged
    // false as other failures.
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) throw ClipboardUnavailableException();
    QList<QUrl> urls;
    // The first line names the operation and each file adds a line break and its encoded URL,
    // where a space becomes %20.
    QByteArray copied = "copy";
    for (const QString& path : paths) {
      urls.append(QUrl::fromLocalFile(path));
      copied += '\n' + urls.constLast().toEncoded();
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    // What GNOME-style file managers read to paste a copy.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data);
    return readyTask(true);
  } catch (const std::exception& e) {
    logLine(QStringLiteral("copiar"),
            QStringLiteral("a área de transferência recusou (") + errorTypeName(e) + QStringLiteral(")"));
    return readyTask(false);
  }
}

}  // namespace velodia

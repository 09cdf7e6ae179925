/*
 * Asks the file manager over D-Bus to select an item and falls back to opening its folder. The
 * fallback runs at once without a bus, or later when the call's watcher reports an error.
 */
#include "host/platform/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace velodia::host {

namespace {
constexpr int kShowTimeoutMs = 5000;
}

FileManager::FileManager(QDBusConnection bus, OpenUrl openFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
  if (!openFolder_) openFolder_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void FileManager::showItem(const QString& path) {
  // Worked out up front because the late fallback needs it too: /music/a.flac gives the folder
  // /music.
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).path());
  if (!bus_.isConnected()) {
    openFolder_(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // The interface takes URIs, not paths, so a space travels as %20.
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kShowTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError()) openFolder_(folder);
  });
}

}  // namespace velodia::host

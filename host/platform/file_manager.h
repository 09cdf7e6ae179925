#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>

#include <functional>

namespace velodia::host {

// Shows files in the desktop's file manager.
class FileManager : public QObject {
  Q_OBJECT
 public:
  using OpenUrl = std::function<bool(const QUrl& url)>;

  // `openFolder` is the fallback when no file manager answers on the bus; by
  // default the desktop's handler of folder URLs.
  explicit FileManager(QDBusConnection bus, OpenUrl openFolder = {}, QObject* parent = nullptr);

  // Asks org.freedesktop.FileManager1 to show the item selected, without
  // waiting; when that fails, opens the folder that holds it.
  void showItem(const QString& path);

 private:
  QDBusConnection bus_;
  OpenUrl openFolder_;
};

}  // namespace velodia::host

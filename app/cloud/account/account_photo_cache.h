#pragma once

#include "app/cloud/cloud_url_policy.h"
#include "app/core/clock.h"
#include "app/core/task.h"

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <optional>

namespace velodia {

struct AccountPhotoCacheOptions {
  std::function<QString()> folder;  // the photo folder (made when a photo is written)
  qint64 timeoutMs = 20'000;
  CloudUrlPolicy urlPolicy;  // https only, unless tests allow loopback http
  std::optional<QSslConfiguration> ssl;
};

inline constexpr qint64 kAccountPhotoMaxBytes = 5 * 1024 * 1024;

// The signed-in user's photo, downloaded once into a folder of its own and
// reused across runs. At most one photo file stays in the folder. Every
// failure gives no photo, silently: the view shows the initial instead.
class AccountPhotoCache : public QObject {
 public:
  AccountPhotoCache(AccountPhotoCacheOptions options, Clock& clock, QObject* parent = nullptr);

  // The photo file of the address, sharing one download per address.
  Task<std::optional<QString>> fetchAccountPhoto(QString url);
  // The file known for the address, when one was downloaded in this generation.
  std::optional<QString> fileFor(const QString& url) const;
  // Forgets every photo and deletes the folder; downloads still running
  // publish nothing. Never fails.
  Task<void> clearPhotoCache();
  int generation() const { return generation_; }

 private:
  Task<std::optional<QString>> downloadAccountPhoto(QString url, int generation);
  Task<std::optional<QString>> fetchAndForget(QString url, int generation);

  AccountPhotoCacheOptions options_;
  Clock* clock_;
  QHash<QString, QString> files_;
  QHash<QString, Task<std::optional<QString>>> pending_;
  int generation_ = 0;
};

// The application-data folder followed by "/corvelle_sync/account_photo".
QString accountPhotoDirectory(const QString& appDataFolder);
// The lower-case hex SHA-256 of the address's UTF-8 bytes.
QString accountPhotoFileName(const QString& url);
// None when the reply is a usable photo, else the reason.
std::optional<QString> classifyPhotoResponse(int status, const QByteArray& contentType, qint64 bodyBytes);

}  // namespace velodia

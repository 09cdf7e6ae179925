#include "app/cloud/account/session_store.h"

#include "app/database/hex_id.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <qt6keychain/keychain.h>

namespace velodia {

SecureStoreException::SecureStoreException(QString code) : code(std::move(code)) {
  text_ = QStringLiteral("SecureStoreException(%1)").arg(this->code).toStdString();
}

Task<std::optional<StoredSession>> SecureSessionStore::readSession() {
  Task<std::optional<QString>> reading = secrets_->read(kSessionSecretKey);
  const std::optional<QString> text = co_await reading;
  if (!text) co_return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  std::optional<StoredSession> session =
      doc.isObject() ? StoredSession::fromJson(doc.object()) : std::optional<StoredSession>();
  if (!session) {
    Task<void> removing = secrets_->remove(kSessionSecretKey);
    co_await removing;
  }
  co_return session;
}

Task<void> SecureSessionStore::writeSession(StoredSession session) {
  return secrets_->write(kSessionSecretKey, QString::fromUtf8(session.toJson()));
}

Task<void> SecureSessionStore::deleteSession() {
  return secrets_->remove(kSessionSecretKey);
}

Task<QString> SecureSessionStore::readDeviceId() {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
  Task<std::optional<QString>> reading = secrets_->read(kDeviceIdSecretKey);
  const std::optional<QString> stored = co_await reading;
  if (stored && pattern.match(*stored).hasMatch()) co_return *stored;
  const QString id = newHexId();
  Task<void> writing = secrets_->write(kDeviceIdSecretKey, id);
  co_await writing;
  co_return id;
}

namespace {

QString codeOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoBackendAvailable: return QStringLiteral("no_keyring");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return QStringLiteral("access_denied");
    case QKeychain::NotImplemented: return QStringLiteral("not_implemented");
    case QKeychain::CouldNotDeleteEntry: return QStringLiteral("could_not_delete");
    default: return QStringLiteral("failed");
  }
}

// Runs one keychain job and settles `source` from its end; `onDone` reads a
// successful job.
template <typename T, typename OnDone>
Task<T> runKeychainJob(QKeychain::Job* job, OnDone onDone, bool missingIsFine) {
  TaskSource<T> source;
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  QObject::connect(
      job, &QKeychain::Job::finished, job, [source, onDone, missingIsFine](QKeychain::Job* done) {
        const QKeychain::Error error = done->error();
        if (error == QKeychain::NoError || (missingIsFine && error == QKeychain::EntryNotFound)) {
          onDone(done, error, source);
        } else {
          source.setException(SecureStoreException(codeOf(error)));
        }
      });
  job->start();
  return source.task();
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key);
  return runKeychainJob<std::optional<QString>>(
      job,
      [](QKeychain::Job* done, QKeychain::Error error, const TaskSource<std::optional<QString>>& source) {
        if (error == QKeychain::EntryNotFound) {
          source.setValue(std::nullopt);
        } else {
          source.setValue(static_cast<QKeychain::ReadPasswordJob*>(done)->textData());
        }
      },
      true);
}

Task<void> KeychainSecretStore::write(QString key, QString value) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setTextData(value);
  return runKeychainJob<void>(
      job, [](QKeychain::Job*, QKeychain::Error, const TaskSource<void>& source) { source.setValue(); },
      false);
}

Task<void> KeychainSecretStore::remove(QString key) {
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  return runKeychainJob<void>(
      job, [](QKeychain::Job*, QKeychain::Error, const TaskSource<void>& source) { source.setValue(); },
      true);
}

}  // namespace velodia

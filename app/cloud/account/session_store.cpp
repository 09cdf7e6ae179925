#include "app/cloud/account/session_store.h"

#include "app/storage/hex_id.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QJsonDocument>
#include <QRegularExpression>

#include <qt6keychain/keychain.h>

namespace velodia {

SecureStoreException::SecureStoreException(QString code) : code(std::move(code)) {
  text_ = QStringLiteral("SecureStoreException(%1)").arg(this->code).toStdString();
}

Task<std::optional<StoredSession>> SecureSessionStore::readSession() {
  const std::weak_ptr<int> alive = alive_;
  Task<std::optional<QString>> reading = secrets_->read(kSessionSecretKey);
  const std::optional<QString> text = co_await reading;
  if (alive.expired()) throw TaskCanceled();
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
  const std::weak_ptr<int> alive = alive_;
  Task<std::optional<QString>> reading = secrets_->read(kDeviceIdSecretKey);
  const std::optional<QString> stored = co_await reading;
  if (alive.expired()) throw TaskCanceled();
  if (stored && pattern.match(*stored).hasMatch()) co_return *stored;
  const QString id = newHexId();
  Task<void> writing = secrets_->write(kDeviceIdSecretKey, id);
  co_await writing;
  co_return id;
}

namespace {

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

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

// Answers whether anything serves the Secret Service on the session bus, now
// or on activation; asked without blocking the UI thread.
Task<bool> secretServiceOnBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return readyTask(false);
  TaskSource<bool> source;
  const auto ask = [bus](const char* method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    if (QLatin1String(method) == QLatin1String("NameHasOwner")) call << kSecretServiceName;
    return new QDBusPendingCallWatcher(bus.asyncCall(call, 5'000));
  };
  auto* owner = ask("NameHasOwner");
  QObject::connect(
      owner, &QDBusPendingCallWatcher::finished, owner, [source, ask](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<bool> running = *w;
        if (running.isValid() && running.value()) return source.setValue(true);
        auto* activatable = ask("ListActivatableNames");
        QObject::connect(activatable, &QDBusPendingCallWatcher::finished, activatable,
                         [source](QDBusPendingCallWatcher* a) {
                           a->deleteLater();
                           const QDBusPendingReply<QStringList> names = *a;
                           source.setValue(names.isValid() && names.value().contains(kSecretServiceName));
                         });
      });
  return source.task();
}

// Settles `source` with the store's failure. QtKeychain reports a session
// without any Secret Service as an unspecific error; the bus says which it is.
template <typename T>
void failWithCode(QKeychain::Error error, const TaskSource<T>& source) {
  if (error != QKeychain::OtherError) return source.setException(SecureStoreException(codeOf(error)));
  Task<bool> probing = secretServiceOnBus();
  probing.then(QCoreApplication::instance(), [source](bool present) {
    source.setException(
        SecureStoreException(present ? QStringLiteral("failed") : QStringLiteral("no_keyring")));
  });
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
          failWithCode(error, source);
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

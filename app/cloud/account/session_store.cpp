/*
 * Keeps the session record and the device id in the desktop's keyring, and notes in the
 * preferences whether a session is there. SecureSessionStore consults the note first and goes to
 * the SecretStore only when the note does not rule a session out. KeychainSecretStore turns each
 * request into a QtKeychain job whose end settles a task, with errors mapped to short codes. The
 * order of note and keyring access matters: a write notes first and a delete notes last, so an
 * interruption leaves at worst a needless lookup.
 */
#include "app/cloud/account/session_store.h"

#include "app/storage/hex_id.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

#include <qt6keychain/keychain.h>

namespace velodia {

SecureStoreException::SecureStoreException(QString code) : code(std::move(code)) {
  // Reads the member, since the parameter of the same name has been moved from. The text is stored
  // because what() returns a pointer into it.
  text_ = QStringLiteral("SecureStoreException(%1)").arg(this->code).toStdString();
}

Task<std::optional<bool>> PreferencesSessionPresence::noted() {
  Task<std::optional<QString>> reading = settings_.readSetting(kKey);
  const std::optional<QString> text = co_await reading;
  if (!text) co_return std::nullopt;
  // Only "1" counts as held; other stored text reads as not held, which differs from no note at
  // all.
  co_return *text == QLatin1String("1");
}

Task<void> PreferencesSessionPresence::note(bool held) {
  return settings_.writeSettingRaw(kKey, held ? QStringLiteral("1") : QStringLiteral("0"));
}

Task<std::optional<StoredSession>> SecureSessionStore::readSession() {
  // After a wait the store may be gone, so this local weak pointer is tested before members are
  // touched again.
  const std::weak_ptr<int> alive = alive_;
  std::optional<bool> noted;
  if (presence_) {
    Task<std::optional<bool>> reading = presence_->noted();
    noted = co_await reading;
    if (alive.expired()) throw TaskCanceled();
    // An empty optional is not equal to false, so this return is taken only for an explicit note.
    // With no note yet, the next step decides.
    if (noted == false) co_return std::nullopt;
    if (!noted && signedInBefore_) {
      Task<bool> asking = signedInBefore_();
      const bool before = co_await asking;
      if (alive.expired()) throw TaskCanceled();
      if (!before) {
        // Writes the answer down, so the next start ends at the check above without asking
        // signedInBefore_.
        Task<void> noting = presence_->note(false);
        co_await noting;
        co_return std::nullopt;
      }
    }
  }
  Task<std::optional<StoredSession>> reading = readStoredRecord();
  std::optional<StoredSession> session = co_await reading;
  if (alive.expired()) throw TaskCanceled();
  // Brings the note in line with what was found and writes only on a difference. No note and a
  // record found notes true; noted true and no record notes false; noted true and a record found
  // writes nothing.
  if (presence_ && noted != session.has_value()) {
    Task<void> noting = presence_->note(session.has_value());
    co_await noting;
  }
  co_return session;
}

Task<std::optional<StoredSession>> SecureSessionStore::readStoredRecord() {
  const std::weak_ptr<int> alive = alive_;
  Task<std::optional<QString>> reading = secrets_->read(kSessionSecretKey);
  const std::optional<QString> text = co_await reading;
  if (alive.expired()) throw TaskCanceled();
  if (!text) co_return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  std::optional<StoredSession> session =
      doc.isObject() ? StoredSession::fromJson(doc.object()) : std::optional<StoredSession>();
  // The record is text that could not be turned into a session. Removing it spares later reads the
  // same failure, and the caller sees none, as if nothing had been stored.
  if (!session) {
    Task<void> removing = secrets_->remove(kSessionSecretKey);
    co_await removing;
  }
  co_return session;
}

Task<void> SecureSessionStore::writeSession(StoredSession session) {
  const std::weak_ptr<int> alive = alive_;
  std::optional<bool> before;
  if (presence_) {
    // Noted first: a crash before the write then costs one read at the next
    // start, never a session that is kept but not looked for.
    Task<std::optional<bool>> reading = presence_->noted();
    before = co_await reading;
    if (alive.expired()) throw TaskCanceled();
    if (before != true) {
      Task<void> noting = presence_->note(true);
      co_await noting;
    }
  }
  Task<void> writing = secrets_->write(kSessionSecretKey, QString::fromUtf8(session.toJson()));
  // Settling turns a failed write into a value, so the coroutine goes on and can take the note
  // back before the caller learns of the failure.
  Task<Settled<void>> settling = settle(writing);
  const Settled<void> outcome = co_await settling;
  // Undoes only a note this call made. If it already said true, an earlier record may still be in
  // place and must stay findable.
  if (outcome.failed() && presence_ && before != true && !alive.expired()) {
    Task<void> noting = presence_->note(false);
    co_await noting;
  }
  // Passes a failed write on to the caller, after the note has been put right.
  outcome.result();
}

Task<void> SecureSessionStore::deleteSession() {
  const std::weak_ptr<int> alive = alive_;
  if (presence_) {
    Task<std::optional<bool>> reading = presence_->noted();
    const std::optional<bool> held = co_await reading;
    if (alive.expired()) throw TaskCanceled();
    // Only an explicit false ends here; without a note the keyring is asked to remove, since a
    // record may be there.
    if (held == false) co_return;  // nothing of ours is kept there
  }
  Task<void> removing = secrets_->remove(kSessionSecretKey);
  co_await removing;
  // Noted only after the removal succeeded. If remove throws, the note stays as it was, and a
  // later read still looks for the record.
  if (presence_ && !alive.expired()) {
    Task<void> noting = presence_->note(false);
    co_await noting;
  }
}

Task<QString> SecureSessionStore::readDeviceId() {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
  const std::weak_ptr<int> alive = alive_;
  Task<std::optional<QString>> reading = secrets_->read(kDeviceIdSecretKey);
  const std::optional<QString> stored = co_await reading;
  if (alive.expired()) throw TaskCanceled();
  // An id is 16 bytes in hex, hence 32 characters. A value of another length or with upper-case
  // letters is treated like a missing one and replaced.
  if (stored && pattern.match(*stored).hasMatch()) co_return *stored;
  const QString id = newHexId();
  Task<void> writing = secrets_->write(kDeviceIdSecretKey, id);
  // The id is returned only once it is stored. A failed write ends the call with its error, so no
  // caller works with an id that the next start would not know.
  co_await writing;
  co_return id;
}

namespace {

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

// Both kinds of denial share one code, and errors without a case of their own become "failed".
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

const QStringList kWalletNames = {QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5")};

// Answers whether one of `names` is on the session bus, now or on activation;
// asked without blocking the UI thread.
Task<bool> namesOnBus(QStringList names) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus no service can be reached, so the answer is known at once.
  if (!bus.isConnected()) return readyTask(false);
  TaskSource<bool> source;
  QDBusMessage listing = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  // Each question waits at most 5 seconds, so the two together take at most about 10.
  auto* running = new QDBusPendingCallWatcher(bus.asyncCall(listing, 5'000));
  // The lambda runs after this function has returned, so it holds copies of the source, the names
  // and the bus connection.
  QObject::connect(running, &QDBusPendingCallWatcher::finished, running,
                   [source, names, bus](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     const auto anyOf = [names](const QDBusPendingReply<QStringList>& reply) {
                       // An error or a timeout counts as the name not being there, so a silent bus
                       // ends in false rather than in a failed task.
                       if (!reply.isValid()) return false;
                       const QStringList held = reply.value();
                       return std::any_of(names.begin(), names.end(),
                                          [&held](const QString& n) { return held.contains(n); });
                     };
                     if (anyOf(*w)) return source.setValue(true);
                     // Reached only when none of the names is running. A service that the bus can
                     // start on demand still counts as present.
                     QDBusMessage activatable = QDBusMessage::createMethodCall(
                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
                     auto* later = new QDBusPendingCallWatcher(bus.asyncCall(activatable, 5'000));
                     QObject::connect(later, &QDBusPendingCallWatcher::finished, later,
                                      [source, anyOf](QDBusPendingCallWatcher* a) {
                                        a->deleteLater();
                                        source.setValue(anyOf(*a));
                                      });
                   });
  return source.task();
}

Task<bool> secretServiceOnBus() {
  return namesOnBus({kSecretServiceName});
}

// Settles `source` with the store's failure. QtKeychain reports a session
// without any Secret Service as an unspecific error; the bus says which it is.
template <typename T>
void failWithCode(QKeychain::Error error, const TaskSource<T>& source) {
  // Specific errors settle at once. Only the unspecific one costs a bus query, so its failure
  // arrives later than the others.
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
  // The job deletes itself after it has finished, so no caller may keep or delete the pointer.
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  QObject::connect(
      job, &QKeychain::Job::finished, job, [source, onDone, missingIsFine](QKeychain::Job* done) {
        const QKeychain::Error error = done->error();
        // With missingIsFine a missing entry counts as success, and onDone receives the error to
        // tell the two apart.
        if (error == QKeychain::NoError || (missingIsFine && error == QKeychain::EntryNotFound)) {
          onDone(done, error, source);
        } else {
          failWithCode(error, source);
        }
      });
  // Started last, when the handler is connected and the options are set, so its end cannot be
  // missed.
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
          // The cast holds because the job was created above as a ReadPasswordJob.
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

Task<bool> KeychainSecretStore::available() {
  // Broader than the probe in failWithCode, which asks for the Secret Service alone: either wallet
  // name is enough here.
  return namesOnBus(QStringList{kSecretServiceName} + kWalletNames);
}

Task<void> KeychainSecretStore::remove(QString key) {
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  return runKeychainJob<void>(
      job, [](QKeychain::Job*, QKeychain::Error, const TaskSource<void>& source) { source.setValue(); },
      true);
}

}  // namespace velodia

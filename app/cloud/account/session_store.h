#pragma once

#include "app/cloud/account/account_records.h"
#include "app/core/task.h"
#include "app/platform/settings_store.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velodia {

// The secure credential store refused: `code` is a short reason
// ("no_keyring", "access_denied", "failed" ...).
class SecureStoreException : public std::exception {
 public:
  explicit SecureStoreException(QString code);
  QString code;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// Text values by key in the platform's secure credential store. Failures come
// as SecureStoreException; a missing key reads as none and deletes quietly.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Task<std::optional<QString>> read(QString key) = 0;
  // Replaces any value the key held.
  virtual Task<void> write(QString key, QString value) = 0;
  virtual Task<void> remove(QString key) = 0;
  // Whether anything could keep a value at all, asked without reading or
  // writing (which may make the desktop ask for a keyring password).
  virtual Task<bool> available() { return readyTask(true); }
};

inline const QString kSessionSecretKey = QStringLiteral("corvelle_sync.session");
inline const QString kDeviceIdSecretKey = QStringLiteral("corvelle_sync.device_id");

// Where the account keeps its session record and this installation's device id.
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  // None when nothing is stored; an unreadable record is deleted and reads as none.
  virtual Task<std::optional<StoredSession>> readSession() = 0;
  virtual Task<void> writeSession(StoredSession session) = 0;
  virtual Task<void> deleteSession() = 0;
  // The device id, made (16 random bytes in lower-case hex) and stored on first use.
  virtual Task<QString> readDeviceId() = 0;
  // Whether a session could be kept here at all; reads and writes nothing.
  virtual Task<bool> available() { return readyTask(true); }
};

// Whether this profile may hold a session in the secure store, noted outside
// it: a profile that never signed in then never asks the keyring anything (a
// desktop keyring without a collection yet would ask for a password).
class SessionPresence {
 public:
  virtual ~SessionPresence() = default;
  // None until the first note.
  virtual Task<std::optional<bool>> noted() = 0;
  virtual Task<void> note(bool held) = 0;
};

// The note in the program's preferences ("1" held, "0" not).
class PreferencesSessionPresence : public SessionPresence {
 public:
  static inline const QString kKey = QStringLiteral("account_session_held");
  explicit PreferencesSessionPresence(SettingsStore settings) : settings_(settings) {}
  Task<std::optional<bool>> noted() override;
  Task<void> note(bool held) override;

 private:
  SettingsStore settings_;
};

class SecureSessionStore : public SessionStore {
 public:
  // Without `presence` every read asks the secure store. With it, a profile
  // with nothing noted asks only when `signedInBefore` says it once had an
  // account (it was signed in before the note existed).
  explicit SecureSessionStore(SecretStore& secrets, SessionPresence* presence = nullptr,
                              std::function<Task<bool>()> signedInBefore = {})
      : secrets_(&secrets), presence_(presence), signedInBefore_(std::move(signedInBefore)) {}

  Task<std::optional<StoredSession>> readSession() override;
  // Overwrites the record in place: a failed write leaves the previous one.
  Task<void> writeSession(StoredSession session) override;
  Task<void> deleteSession() override;
  Task<QString> readDeviceId() override;
  Task<bool> available() override { return secrets_->available(); }

 private:
  Task<std::optional<StoredSession>> readStoredRecord();

  SecretStore* secrets_;
  SessionPresence* presence_;
  std::function<Task<bool>()> signedInBefore_;
  // A keyring answer can arrive after the store is gone (at quit): the reads
  // then end canceled instead of touching it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The secure store over QtKeychain: Secret Service on Linux, with the
// plain-text fallback off, so without a keyring nothing is kept.
class KeychainSecretStore : public SecretStore {
 public:
  explicit KeychainSecretStore(QString service = QStringLiteral("velodia"));

  Task<std::optional<QString>> read(QString key) override;
  Task<void> write(QString key, QString value) override;
  Task<void> remove(QString key) override;
  // A Secret Service or KWallet on the session bus, running or activatable.
  Task<bool> available() override;

 private:
  QString service_;
};

}  // namespace velodia

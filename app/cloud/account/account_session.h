#pragma once

#include "app/cloud/account/account_api.h"
#include "app/cloud/account/account_photo_cache.h"
#include "app/cloud/account/account_records.h"
#include "app/cloud/account/device_identity.h"
#include "app/cloud/account/session_store.h"
#include "app/cloud/account/sign_in_types.h"
#include "app/core/clock.h"
#include "app/core/task.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

// What a photo view needs of the signed-in account.
struct AccountPhotoRef {
  AccountUser user;
  std::optional<QString> photoUrl;
  bool photoHidden = false;
  bool operator==(const AccountPhotoRef&) const = default;
};

// Revoking this computer's own device would leave it holding a dead session.
class OwnDeviceRevokeRefused : public std::exception {
 public:
  const char* what() const noexcept override { return "OwnDeviceRevokeRefused"; }
};

// The process's signed-in account: its tokens, its user and the state of its
// photo. Hands a valid access token to every cloud call (one refresh at a
// time), retries once after an expired token, and forgets the session when
// the server refuses it. Everything runs on the UI thread.
class AccountSession : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    AccountApi api;
    SessionStore* store;
    DeviceIdentity identity;
    SignInProvider* google;
    SignInProvider* apple;
    AccountPhotoCache* photos;
    Clock* clock;
  };
  explicit AccountSession(Parts parts, QObject* parent = nullptr);
  ~AccountSession() override;

  const std::optional<StoredSession>& session() const { return session_; }
  std::optional<AccountUser> currentUser() const;
  std::optional<AccountPhotoRef> photoRef() const;
  bool loaded() const { return loaded_; }

  // Reads the stored session once per process; later calls do nothing.
  Task<void> restoreSession();
  // Fails with SyncSignedOutException without a session.
  Task<QString> accessToken(bool force = false);
  Task<QString> deviceId();

  // The authorised call of the sync and media APIs: one forced refresh and
  // one retry after 401 "token_expired"; any other 401, or a second one,
  // forgets the session and fails with SyncSessionLostException.
  template <typename T>
  Task<T> withAccessToken(std::function<Task<T>(QString)> call) {
    return authorized<T>(std::move(call), false);
  }
  // The authorised call of the account operations: as above, but the retried
  // call's outcome, a second 401 included, reaches the caller as it is.
  template <typename T>
  Task<T> withAccessTokenOnce(std::function<Task<T>(QString)> call) {
    return authorized<T>(std::move(call), true);
  }

  // Forgets the session after the server refused it.
  Task<void> dropSession(QString reason);
  // Forgets the session here and in the store, drops the photo files and
  // publishes none.
  Task<void> clearLocalSession();
  // Runs session writes one after another, in the order they were queued.
  Task<void> serializeSessionWrite(std::function<Task<void>()> action);

  Task<SignInResult> signInWithGoogle();
  Task<SignInResult> signInWith(SignInProvider* provider);
  // Ends the session on the server when it can, always here.
  Task<void> logout();
  // Signs both providers out, waiting at most 2 s.
  Task<void> signOutProviders();

  Task<QList<AccountDevice>> listDevices();
  // Ends another device's session. This device's own id is refused: revoking
  // it would leave this computer holding a dead session.
  Task<void> revokeDevice(QString deviceId);
  // Deletes the account; the answer is the deletion job's id.
  Task<QString> deleteAccount(QString confirmation);

  // The one-time photo resolution of the current session.
  Task<void> resolveAccountPhoto();
  void setPhotoHidden(bool hidden);

  AccountPhotoCache& photoCache() const { return *parts_.photos; }

 Q_SIGNALS:
  // A user was published (on restore and sign-in) or none (on every clearing).
  void userChanged();
  void photoRefChanged();

 private:
  template <typename T>
  Task<T> authorized(std::function<Task<T>(QString)> call, bool once);
  Task<void> authorizedRun(std::function<Task<void>(QString)> call, bool once);
  Task<void> readStoredSession();
  Task<QString> refreshSessionOnce(StoredSession snapshot);
  Task<QString> runRefresh(StoredSession snapshot);
  Task<QString> refreshSession(StoredSession snapshot);
  Task<void> runSerialized(std::optional<Task<void>> previous, TaskSource<void> marker,
                           std::function<Task<void>()> action);
  Task<void> writeCurrentSession(bool onlyIfUnsaved);
  Task<void> storeCurrentSession(bool onlyIfUnsaved);
  Task<void> recoverPhotoWithGoogle();
  StoredSession withLocalPhotoState(StoredSession incoming) const;
  void publish();

  Parts parts_;
  std::optional<StoredSession> session_;
  bool loaded_ = false;
  std::optional<Task<void>> restore_;
  std::optional<Task<QString>> refreshInFlight_;
  std::optional<Task<void>> photoResolution_;
  std::optional<Task<void>> writeTail_;
  // The current session is newer than the stored record: a write of it failed.
  bool unsaved_ = false;
  bool retryingWrite_ = false;
};

namespace detail {
template <typename T>
Task<void> storeResult(std::function<Task<T>(QString)> call, QString token,
                       std::shared_ptr<std::optional<T>> out) {
  Task<T> running = call(std::move(token));
  *out = co_await running;
}
template <typename T>
Task<T> awaitStored(Task<void> run, std::shared_ptr<std::optional<T>> out) {
  co_await run;
  co_return std::move(**out);
}
}  // namespace detail

template <typename T>
Task<T> AccountSession::authorized(std::function<Task<T>(QString)> call, bool once) {
  if constexpr (std::is_void_v<T>) {
    return authorizedRun(std::move(call), once);
  } else {
    auto out = std::make_shared<std::optional<T>>();
    Task<void> run =
        authorizedRun([call = std::move(call),
                       out](QString token) { return detail::storeResult<T>(call, std::move(token), out); },
                      once);
    return detail::awaitStored<T>(run, out);
  }
}

}  // namespace velodia

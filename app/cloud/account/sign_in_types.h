#pragma once

#include "app/cloud/account/account_records.h"
#include "app/core/task.h"

#include <QString>

#include <optional>

namespace velodia {

enum class SignInStatus { ok, canceled, notConfigured, failed, offline };
enum class SignInFailure { canceled, notConfigured, failed };
enum class SignOutStatus { notSignedIn, signedOut, unsentChanges };
// "linux" is a predefined macro in GNU modes (moc runs in one), hence the underscore.
enum class DevicePlatform { android, ios, macos, windows, linux_ };

// "SignInStatus.ok" and so on: the enum's name, "." and the value.
QString enumText(SignInStatus value);
QString enumText(SignInFailure value);
QString enumText(SignOutStatus value);
QString enumText(DevicePlatform value);
// The value's own name ("linux"), as the device descriptor sends it.
QString devicePlatformName(DevicePlatform value);
// The platform this program runs on.
DevicePlatform runningDevicePlatform();

// What a sign-in provider yields: the identity token of the chosen account.
struct ProviderCredential {
  QString provider;
  QString idToken;
  std::optional<QString> photoUrl;
};

// A credential or a failure; neither counts as failed.
struct ProviderSignInResult {
  std::optional<ProviderCredential> credential;
  std::optional<SignInFailure> failure;
};

struct SignInResult {
  SignInStatus status = SignInStatus::failed;
  std::optional<AccountUser> user;  // only with ok
  // The network failure's kind with offline; the API's message with failed or
  // notConfigured from the server.
  std::optional<QString> message;
};

struct SignOutResult {
  SignOutStatus status = SignOutStatus::notSignedIn;
  int unsent = 0;
  bool offline = false;
  bool cleared = false;
  QString debugText() const;
};

struct PendingAccountSwitch {
  int unsent = 0;
  QString debugText() const;
};

// A way to sign in: registered as "google" and "apple".
class SignInProvider {
 public:
  virtual ~SignInProvider() = default;
  // Never fails: failures come as the result's failure.
  virtual Task<ProviderSignInResult> signIn() = 0;
  // Never fails.
  virtual Task<void> signOut() = 0;
  virtual bool isConfigured() const = 0;
  // Ends a pending sign-in as canceled; nothing when none is pending.
  virtual void cancel() {}
};

// Apple sign-in does not exist on this build.
class AppleSignInProvider : public SignInProvider {
 public:
  Task<ProviderSignInResult> signIn() override;
  Task<void> signOut() override { return readyTask(); }
  bool isConfigured() const override { return false; }
};

}  // namespace velodia

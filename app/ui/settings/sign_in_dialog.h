#pragma once

// The sign-in dialog: starts sign-in with Google in the browser, waits, tells
// what went wrong in the user's words and, once signed in, lets the account
// settle a switch from another account's data before it closes. At most one
// is open at a time.

#include "app/cloud/account/sign_in_types.h"
#include "app/core/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velodia {

class AppLocalizations;
class CorvelleSyncLocalizations;

struct SignInDialogServices {
  // The provider registered as "google"; none counts as not configured.
  SignInProvider* google = nullptr;
  // Signs in through the account session with that provider.
  std::function<Task<SignInResult>(SignInProvider* provider)> signIn;
  // True when the sign-in may stand (nothing pending, or the switch adopted).
  std::function<Task<bool>(QWidget* context)> confirmAccountSwitch;
};

// The composition root installs where the dialog finds its services.
void setSignInDialogServices(std::function<SignInDialogServices()> provider);

// Whether a sign-in dialog is open, for the window to hold back its own
// account dialogs meanwhile. Follows the open count a turn later.
class SignInDialogOpen : public QObject {
  Q_OBJECT
 public:
  bool value() const { return value_; }
  void set(bool value);
 Q_SIGNALS:
  void changed();

 private:
  bool value_ = false;
};
SignInDialogOpen& signInDialogOpen();
int openSignInDialogCount();

// What the dialog says after an attempt that did not sign in.
enum class SignInMessage { canceled, notConfigured, offline, failed, keyringRefused };
std::optional<SignInMessage> signInMessageFor(SignInStatus status);
QString signInMessageText(SignInMessage message, const AppLocalizations& app,
                          const CorvelleSyncLocalizations& sync);
// "Signing in with Google is not available in this version yet."
QString signInNotAvailableText(const CorvelleSyncLocalizations& sync);

// The dialog's state: busy from submit to the end of the attempt, and the
// message. Counts as an open dialog for its whole life.
class SignInDialogState : public QObject {
  Q_OBJECT
 public:
  explicit SignInDialogState(SignInDialogServices services, bool onLinux = true, QObject* parent = nullptr);
  ~SignInDialogState() override;

  bool busy() const { return busy_; }
  bool configured() const { return services_.google && services_.google->isConfigured(); }
  const std::optional<SignInMessage>& message() const { return message_; }

  // One attempt; answers the dialog's result once signed in (the account
  // switch's answer), none while the dialog stays open.
  Task<std::optional<bool>> submit(QWidget* context);
  // The cancel button or a dismissal: true when the dialog may close now;
  // while busy it asks the provider to end the attempt instead.
  bool close();

 Q_SIGNALS:
  void changed();

 private:
  Task<std::optional<bool>> run(QPointer<QWidget> context);

  SignInDialogServices services_;
  bool onLinux_;
  bool busy_ = false;
  std::optional<SignInMessage> message_;
};

// Shows the dialog over `context`'s window; false at once while one is open,
// and false when it closes without signing in.
Task<bool> openSignInDialog(QWidget* context);

}  // namespace velodia

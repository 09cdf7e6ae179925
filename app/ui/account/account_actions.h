#pragma once

#include "app/cloud/account/account_flow_ports.h"
#include "app/cloud/account/account_records.h"
#include "app/core/task.h"
#include "kits/harbeck/hb_dialog.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace harbeck {
class HbToaster;
}

namespace velodia {

class AccountLibraryCleaner;
class AppLocalizations;
class CorvelleSyncLocalizations;
class HarbeckLocalizations;
class VelodiaCoreLocalizations;

// The catalogues installed above a window, or English ones where none is.
struct AccountTexts {
  const AppLocalizations* app;
  const CorvelleSyncLocalizations* sync;
  const VelodiaCoreLocalizations* core;
  const HarbeckLocalizations* kit;
};
AccountTexts accountTextsOf(const QWidget* context);

// The kit's dialog barrier over the window of `context`.
quillon::QlColor accountDialogBarrier(const QWidget* context);

// A kit dialog with the flow's own buttons over `context`'s window; answers
// the pressed button's value, none when dismissed (Escape or, when allowed,
// a click outside), which every flow takes as cancel.
template <typename T>
Task<std::optional<T>> showKitDialog(QWidget* context, std::vector<harbeck::HbKitDialogButton<T>> buttons,
                                     QString title, harbeck::HbDialogSize size = harbeck::HbDialogSize::small,
                                     bool barrierDismissible = true,
                                     std::optional<QString> body = std::nullopt, QWidget* content = nullptr) {
  harbeck::HbKitDialogRequest request;
  request.title = std::move(title);
  request.body = std::move(body);
  request.content = content;
  request.size = size;
  request.barrierColor = accountDialogBarrier(context);
  request.barrierDismissible = barrierDismissible;
  return harbeck::showKitDialog<T>(context, std::move(request), std::move(buttons));
}

// Cancel (secondary, the kit's cancel text unless given) and confirm
// (primary, default); true only when confirm was pressed.
Task<bool> confirmDialog(QWidget* context, QString confirmLabel, QString message, QString title,
                         std::optional<QString> cancelLabel = std::nullopt);

enum class UnsentChoice { retry, discard };
enum class LibrarySwitchChoice { proceed, signOut };

// The account's flows as the windows run them: signing out, syncing now,
// confirming a sign-in that found another account's data, the update notice,
// signing another device out and handing the library to another account.
// Each flow is bound to the window (or page) it started from: once that is
// gone after a wait, the flow ends without showing anything more.
class AccountActions : public QObject {
  Q_OBJECT
 public:
  struct Services {
    AccountSyncPort* sync = nullptr;
    AccountBackupPort* backup = nullptr;
    AccountLibraryCleaner* cleaner = nullptr;
    harbeck::HbToaster* toaster = nullptr;
    // The session holds a stored session.
    std::function<bool()> signedIn;
    // Ends that device's session (one refresh of an expired token).
    std::function<Task<void>(QString deviceId)> revokeDevice;
  };

  explicit AccountActions(Services services, QObject* parent = nullptr);

  // True when this computer ended signed out.
  Task<bool> signOutFlow(QWidget* context);
  // Failures are logged by type, nothing is shown.
  Task<void> syncNowAction();
  // True when sign-in may go on with this account's data. Engine failures
  // reach the caller.
  Task<bool> confirmAccountSwitch(QWidget* context);
  Task<void> showUpdateNeededDialog(QWidget* context);
  Task<bool> signOutOtherDevice(QWidget* context, AccountDevice device);
  // Asks, then hands the library over or signs the new account out. Does
  // nothing unless the backup is bound to another owner, or while a switch
  // runs.
  Task<void> switchLibraryAction(QWidget* context);
  bool switching() const { return switching_; }

 private:
  Task<std::optional<UnsentChoice>> showUnsentChoiceDialog(QWidget* context, int count);
  Task<void> runSwitchChoice(QPointer<QWidget> context, LibrarySwitchChoice choice,
                             std::shared_ptr<void> hold);
  // `switching` until the last holder lets go.
  static std::shared_ptr<void> holdSwitching(AccountActions* actions);
  void toast(QWidget* context, const QString& message, int kind);

  Services services_;
  bool switching_ = false;
};

}  // namespace velodia

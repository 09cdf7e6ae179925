#pragma once

// The account section: signed out, what the account is for and the way in;
// signed in, who it is, the sync state, the account's devices, signing this
// computer out and deleting the account.

#include "app/cloud/account/account_records.h"
#include "app/cloud/account/account_session.h"
#include "app/cloud/account/sign_in_types.h"
#include "app/cloud/sync/sync_status.h"
#include "app/core/task.h"
#include "app/ui/shell/window_actions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace harbeck {
class HbToaster;
}

namespace velodia {

class AccountActions;
class AppLocalizations;
class CorvelleSyncLocalizations;
class SyncEngine;
class VelodiaCoreLocalizations;

// This app's id among the account's devices.
inline const QString kVelodiaAppId = QStringLiteral("velodia");

// What the page reaches of the account, the sync engine and the account flows.
class AccountPageSources : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual std::optional<AccountPhotoRef> photoRef() const = 0;
  virtual SyncStatus syncStatus() const = 0;
  virtual Task<QList<AccountDevice>> listDevices() = 0;
  // Sync and backup together; reports its own failures.
  virtual Task<void> syncNow() = 0;
  virtual Task<bool> confirmAccountSwitch(QWidget* context) = 0;
  // Asks, revokes and tells; true when the device was signed out.
  virtual Task<bool> signOutOtherDevice(QWidget* context, AccountDevice device) = 0;
  virtual Task<bool> signOut(QWidget* context) = 0;
  // Publishes the new photo reference at once and stores the choice.
  virtual void setPhotoHidden(bool hidden) = 0;
  // Deletes the account through the sync engine; the answer is the job's id.
  virtual Task<QString> deleteAccount(QString confirmation) = 0;
  virtual void showToast(QWidget* context, const QString& text, bool error) = 0;
  // The account's photo tile of `size` px; none shows a person icon.
  virtual QWidget* avatar(int size) = 0;

 Q_SIGNALS:
  void photoRefChanged();
  void syncStatusChanged();
};

// Over the program's session, sync engine and account actions.
class ServiceAccountPageSources : public AccountPageSources {
  Q_OBJECT
 public:
  ServiceAccountPageSources(AccountSession* session, SyncEngine* engine, AccountActions* actions,
                            harbeck::HbToaster* toaster, QObject* parent = nullptr);
  std::optional<AccountPhotoRef> photoRef() const override;
  SyncStatus syncStatus() const override;
  Task<QList<AccountDevice>> listDevices() override;
  Task<void> syncNow() override;
  Task<bool> confirmAccountSwitch(QWidget* context) override;
  Task<bool> signOutOtherDevice(QWidget* context, AccountDevice device) override;
  Task<bool> signOut(QWidget* context) override;
  void setPhotoHidden(bool hidden) override;
  Task<QString> deleteAccount(QString confirmation) override;
  void showToast(QWidget* context, const QString& text, bool error) override;
  QWidget* avatar(int size) override;

 private:
  QPointer<AccountSession> session_;
  QPointer<SyncEngine> engine_;
  QPointer<AccountActions> actions_;
  harbeck::HbToaster* toaster_;
};

// The engine's status as the account card's status line reads it.
WindowSyncStatus windowSyncStatusOf(const SyncStatus& status);
// "3 changes to send", while changes wait and no account switch is pending.
std::optional<QString> changesToSendText(const SyncStatus& status, const CorvelleSyncLocalizations& sync);

// This app's devices: this one first, then the most recently seen.
QList<AccountDevice> accountPageDevices(const QList<AccountDevice>& devices);
// By the exact value name; any other text is no platform.
std::optional<DevicePlatform> parseDevicePlatform(const QString& text);
bool isComputerPlatform(std::optional<DevicePlatform> platform);
// "Linux · Seen on 3/14/2026 09:05", in local time and the locale's patterns.
QString deviceDetailLine(const AccountDevice& device, const CorvelleSyncLocalizations& sync,
                         const VelodiaCoreLocalizations& core, const QString& localeName);

// The name line and, when the name is the display name, the e-mail below it.
struct AccountPageIdentity {
  QString name;
  std::optional<QString> email;
  bool operator==(const AccountPageIdentity&) const = default;
};
AccountPageIdentity accountPageIdentity(const AccountUser& user);

// What the deletion asks the user to type: the e-mail, else the display
// name, else the first 8 characters of the id.
QString accountDeletionExpected(const AccountUser& user);
// Letter case and surrounding white space aside, the same text.
bool accountDeletionMatches(const QString& typed, const QString& expected);

// The page's state: the photo reference, the sync status and the devices,
// each as the services last published it.
class AccountPageState : public QObject {
  Q_OBJECT
 public:
  explicit AccountPageState(std::shared_ptr<AccountPageSources> sources, QObject* parent = nullptr);
  ~AccountPageState() override;

  AccountPageSources& sources() const { return *sources_; }
  const std::optional<AccountPhotoRef>& photoRef() const { return photoRef_; }
  const SyncStatus& syncStatus() const { return status_; }
  // None while loading.
  const std::optional<QList<AccountDevice>>& devices() const { return devices_; }
  bool devicesFailed() const { return devicesFailed_; }
  bool syncNowBusy() const { return syncNowBusy_; }

  Task<void> loadDevices();
  Task<void> syncNow();
  Task<void> resolve(QWidget* context);
  Task<void> revoke(QWidget* context, AccountDevice device);
  void togglePhotoHidden(bool hidden);
  // Asks with the deletion dialog; true when the account was deleted.
  Task<bool> deleteAccount(QWidget* context);

 Q_SIGNALS:
  void changed();

 private:
  void onPhotoRef();
  void onSyncStatus();
  Task<void> runLoad(int generation);
  Task<bool> runDelete(QPointer<QWidget> context, AccountUser user);

  std::shared_ptr<AccountPageSources> sources_;
  std::optional<AccountPhotoRef> photoRef_;
  SyncStatus status_;
  std::optional<QList<AccountDevice>> devices_;
  bool devicesFailed_ = false;
  bool syncNowBusy_ = false;
  // Only the latest load shows its list: an older one may be of another account.
  int loadGeneration_ = 0;
};

// The account deletion question over `context`'s window: true only for
// "Delete account" with the expected text typed.
Task<std::optional<bool>> showAccountDeletionDialog(QWidget* context, QString expected);

class AccountPage : public QWidget {
  Q_OBJECT
 public:
  explicit AccountPage(std::shared_ptr<AccountPageSources> sources, QWidget* parent = nullptr);
  AccountPageState& state() const { return *state_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildSignedOut();
  QWidget* buildSignedIn();
  QWidget* buildIdentity();
  QWidget* buildSync();
  QWidget* buildDevices();

  // What the parts show now.
  struct Shown {
    bool signedIn = false;
    std::optional<AccountUser> user;
    std::optional<SyncStatus> status;
    bool syncNowBusy = false;
    bool devicesBuilt = false;
    std::optional<QList<AccountDevice>> devices;
    bool devicesFailed = false;
  };

  AccountPageState* state_;
  QWidget* content_ = nullptr;
  QWidget* identityHolder_ = nullptr;
  QWidget* syncHolder_ = nullptr;
  QWidget* devicesHolder_ = nullptr;
  Shown shown_;
};

}  // namespace velodia

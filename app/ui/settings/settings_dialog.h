#pragma once

// The settings dialog: five sections over the kit's settings layout. The
// presentation and backup sections keep a draft saved with "Update"; the
// others act at once. At most one dialog is open at a time.

#include "app/cloud/media/backup_section_options.h"
#include "app/library/import_state.h"
#include "app/model/library_snapshot.h"
#include "app/ui/settings/appearance_section.h"
#include "app/ui/settings/settings_discard.h"
#include "app/ui/settings/settings_launcher.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace harbeck {
class HbButton;
class HbSettingsLayout;
class HbToaster;
}  // namespace harbeck

namespace velodia {

class AppStateHolder;
class BackupSettingsStore;
class CloudTrashSources;
class LibraryImportService;
class LibrarySnapshotListener;
class LibraryViewModel;

enum class SettingsSectionId { appearance, library, account, backup, more };
QString settingsSectionName(SettingsSectionId id);
// By value name; a "SettingsSectionId." prefix is allowed.
std::optional<SettingsSectionId> parseSettingsSectionId(const QString& text);

// What the folders page asks of the library window, each with the page.
struct SettingsFolderActions {
  std::function<void(QWidget* context)> addFolder;
  std::function<void(QWidget* context, LibraryRoot root)> removeRoot;
  std::function<void(QWidget* context)> rescanAll;
  std::function<void(QWidget* context)> chooseAppFolder;
  std::function<void(QWidget* context)> clearPlayHistory;
};

// What the backup page asks of the library window.
struct SettingsBackupActions {
  std::function<void(QWidget* context)> signIn;
  std::function<void(QWidget* context)> resolveOtherOwner;
  std::function<void(QWidget* context)> downloadEverything;
  std::function<void(QWidget* context)> openCloudTrash;
};

// The account the library catalogue belongs to; the backup section saves
// only while there is one.
class AccountIdNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual std::optional<QString> accountId() const = 0;
 Q_SIGNALS:
  void changed();
};

// Until the backup screens exist: never an account.
class NoAccountIdNotifier : public AccountIdNotifier {
  Q_OBJECT
 public:
  using AccountIdNotifier::AccountIdNotifier;
  std::optional<QString> accountId() const override { return std::nullopt; }
};

// The backup options the backup page edits: two of the account, two of this computer.
using BackupOptionsDraft = ComputerBackupOptions;
using BackupEditor = SettingsSectionEditor<BackupOptionsDraft>;

// The import service's state and the library snapshot, as the folders page
// follows them.
class SettingsLibrarySources : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual ImportState currentImportState() const = 0;
  // Null before the first snapshot.
  virtual LibrarySnapshotPtr currentSnapshot() const = 0;
 Q_SIGNALS:
  void importStateChanged();
  void snapshotChanged();
};

// Over the program's import service and library view model.
class LibraryServicesSources : public SettingsLibrarySources {
  Q_OBJECT
 public:
  LibraryServicesSources(LibraryImportService& import, LibraryViewModel& library, QObject* parent = nullptr);
  ~LibraryServicesSources() override;
  ImportState currentImportState() const override;
  LibrarySnapshotPtr currentSnapshot() const override;

 private:
  QPointer<LibraryImportService> import_;
  std::unique_ptr<LibrarySnapshotListener> snapshots_;
};

struct SettingsDialogServices {
  AppStateHolder* appState = nullptr;
  AppearanceWriter appearanceWriter;
  // A new one for each dialog.
  std::function<std::shared_ptr<SettingsLibrarySources>()> library;
  std::shared_ptr<AccountIdNotifier> accountId;
  // Each write of the backup settings reloads the backup editor (may be null).
  BackupSettingsStore* backupSettings = nullptr;
  // None: an editor over an empty draft.
  std::function<std::shared_ptr<BackupEditor>()> backupEditor;
  // The pages of the account and backup sections; none: a short note.
  std::function<QWidget*()> accountPage;
  std::function<QWidget*(std::shared_ptr<BackupEditor> editor, SettingsBackupActions actions)> backupPage;
  SettingsLauncher launcher;
  harbeck::HbToaster* toaster = nullptr;
  // None: the kit's unsaved-changes question over the dialog.
  std::function<Task<std::optional<bool>>(QWidget* context)> askDiscard;
  // The cloud Trash page's list and actions, a new one for each opening.
  std::function<std::shared_ptr<CloudTrashSources>()> cloudTrash;
};

// The composition root installs where the dialog finds its services.
void setSettingsDialogServices(std::function<SettingsDialogServices()> provider);
SettingsDialogServices settingsDialogServices();

// How many settings dialogs are open now (0 or 1).
int openSettingsDialogCount();

class SettingsDialogView;

// Shows the dialog over `context`'s window and completes when it closes;
// does nothing at all while one is open.
Task<void> openSettingsDialog(QWidget* context, SettingsDialogServices services,
                              SettingsFolderActions folders, SettingsBackupActions backup,
                              SettingsSectionId initial = SettingsSectionId::appearance,
                              SettingsDialogView** viewOut = nullptr);

// The dialog's content: section list, page and footer around the two editors.
class SettingsDialogView : public QWidget {
  Q_OBJECT
 public:
  SettingsDialogView(SettingsDialogServices services, SettingsFolderActions folders,
                     SettingsBackupActions backup, SettingsSectionId initial, QWidget* parent = nullptr);
  ~SettingsDialogView() override;

  SettingsSectionId currentSection() const { return current_; }
  const std::shared_ptr<AppearanceEditor>& appearanceEditor() const { return appearance_; }
  const std::shared_ptr<BackupEditor>& backupEditor() const { return backup_; }
  harbeck::HbSettingsLayout* layout() const { return layout_; }

  // The section list's choice, by id text.
  Task<void> selectSection(QString id);
  // Escape and the close button: closes at once unless a draft is unsaved.
  bool willClose();
  Task<void> requestClose();
  // The dialog has closed: the count goes down and the editors publish no more.
  void closeDown();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  enum class FooterKind { none, save, badge };
  void rebuild(bool pageToo);
  void followLocale();
  QWidget* buildPage();
  void rebuildFooter();
  void onEditorState(SettingsEditorBase* editor, int& lastRevision, bool appearance);
  Task<bool> confirmDiscard(std::vector<QPointer<SettingsEditorBase>> editors);

  SettingsDialogServices services_;
  SettingsFolderActions folders_;
  SettingsBackupActions backupActions_;
  SettingsSectionId current_;
  std::shared_ptr<AppearanceEditor> appearance_;
  std::shared_ptr<BackupEditor> backup_;
  std::shared_ptr<SettingsDiscardGuard> guard_ = std::make_shared<SettingsDiscardGuard>();
  harbeck::HbSettingsLayout* layout_ = nullptr;
  int appearanceRevision_ = 0, backupRevision_ = 0;
  bool open_ = false;
  FooterKind footerKind_ = FooterKind::none;
  SettingsEditorBase* footerEditor_ = nullptr;
  harbeck::HbButton* update_ = nullptr;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace velodia

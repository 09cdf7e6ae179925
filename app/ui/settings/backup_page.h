#pragma once

#include "app/ui/settings/backup_page_state.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace harbeck {
class HbButton;
class HbCheckboxRow;
class HbSelect;
class HbSwitchRow;
class HbTextBlock;
class HbToaster;
}  // namespace harbeck

namespace velodia {

class LocalizationScope;
class SettingsLiveText;

// A bar 4 px high with rounded ends, filled to a fraction.
class BackupSpaceBar : public QWidget {
  Q_OBJECT
 public:
  explicit BackupSpaceBar(QWidget* parent = nullptr);
  void setFill(double fill);
  double fill() const { return fill_; }
  QSize sizeHint() const override { return {120, 4}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fill_ = 0;
};

// Opens the delete-backup question; the typed e-mail, none when cancelled.
// The delete button works only while the text matches the account's e-mail.
Task<std::optional<QString>> showBackupDeleteDialog(QWidget* context, QString accountEmail, int cloudOnly);

// The backup section: status, options (in the section editor) and the delete row.
class BackupPage : public QWidget {
  Q_OBJECT
 public:
  BackupPage(std::shared_ptr<BackupPageSources> sources, std::shared_ptr<SettingsLibrarySources> library,
             std::shared_ptr<BackupEditor> editor, SettingsBackupActions actions, const Clock* clock,
             harbeck::HbToaster* toaster, QWidget* parent);

  BackupPageModel* model() const { return model_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void attachToScope();
  void onState();
  void buildLayout(BackupPageLayout layout);
  QWidget* buildStatus();
  QWidget* buildDeleteRow();
  void refreshStatus(const BackupPageState& s);
  void refreshOptions(const BackupPageState& s);
  Task<void> runDelete();
  void showToast(const QString& text, bool error);

  SettingsBackupActions actions_;
  harbeck::HbToaster* toaster_;
  BackupPageModel* model_ = nullptr;
  QPointer<const LocalizationScope> scope_;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  std::optional<BackupPageLayout> builtLayout_;
  // Parts of the full layout.
  QWidget* spaceBox_ = nullptr;
  harbeck::HbTextBlock* space_ = nullptr;
  BackupSpaceBar* bar_ = nullptr;
  harbeck::HbTextBlock* counts_ = nullptr;
  SettingsLiveText* stateLine_ = nullptr;
  harbeck::HbButton* pause_ = nullptr;
  harbeck::HbButton* sendNow_ = nullptr;
  harbeck::HbButton* downloadAll_ = nullptr;
  QWidget* optionsHolder_ = nullptr;
  QWidget* options_ = nullptr;
  QWidget* blank_ = nullptr;
  harbeck::HbSwitchRow* enabled_ = nullptr;
  harbeck::HbSelect* downloadMode_ = nullptr;
  harbeck::HbSwitchRow* remoteDelete_ = nullptr;
  QVBoxLayout* folderColumn_ = nullptr;
  std::optional<QList<LibraryRoot>> shownRoots_;
  std::optional<bool> shownFoldersReady_;
  QHash<QString, harbeck::HbCheckboxRow*> folderRows_;
  bool deleting_ = false;
};

}  // namespace velodia

#include "app/startup/account_flow_adapters.h"

#include "app/cloud/account/account_actions.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/library/drop_importer.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_toaster.h"

namespace velodia {

Task<SignOutResult> SyncEngineAccountPort::signOutEngine(bool discardUnsent) {
  return engine_->signOutEngine(discardUnsent);
}
Task<void> SyncEngineAccountPort::syncNow() {
  return engine_->syncNow();
}
Task<std::optional<PendingAccountSwitch>> SyncEngineAccountPort::checkAccountSwitch() {
  return engine_->checkAccountSwitch();
}
Task<void> SyncEngineAccountPort::adoptAccountSwitch() {
  return engine_->adoptAccountSwitch();
}
Task<void> SyncEngineAccountPort::cancelAccountSwitch() {
  return engine_->cancelAccountSwitch();
}

BackupBinding StandInBackupPort::binding() const {
  return owner_->ownerId() ? BackupBinding::bound : BackupBinding::signedOut;
}

Task<void> StandInBackupPort::updateBackupSettings(BackupSettings settings) {
  const std::optional<QString> owner = owner_->ownerId();
  if (!owner) co_return;
  Task<BackupSettings> storedTask = settings_->readBackupSettings(owner);
  const BackupSettings stored = co_await storedTask;
  settings.userPaused = stored.userPaused;
  Task<void> write = settings_->writeBackupSettings(settings, *owner);
  co_await write;
  if (settings.enabled) {
    Task<void> clear = settings_->setBackupDeletedElsewhere(false);
    co_await clear;
  }
}

Task<int> MediaDownloaderPort::queueDownloads(QList<qint64> songIds) {
  return downloader_->requestDownloads(std::move(songIds));
}

bool WidgetLibraryWindow::isShown() const {
  return widget_ && widget_->isVisible() && LocalizationScope::find(widget_) != nullptr;
}
const AppLocalizations& WidgetLibraryWindow::texts() const {
  return *accountTextsOf(widget_).app;
}
const VelodiaCoreLocalizations& WidgetLibraryWindow::coreTexts() const {
  return *accountTextsOf(widget_).core;
}
void WidgetLibraryWindow::showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                                    std::function<void()> action) {
  if (!widget_ || !toaster_) return;
  const harbeck::HbToastKind shown = kind == LibraryToastKind::success ? harbeck::HbToastKind::success
                                     : kind == LibraryToastKind::error ? harbeck::HbToastKind::error
                                                                       : harbeck::HbToastKind::info;
  toaster_->showToast(widget_, text, shown,
                      actionLabel.isEmpty() ? std::nullopt : std::optional<QString>(actionLabel),
                      std::move(action));
}
Task<bool> WidgetLibraryWindow::confirmDialog(QString confirmLabel, QString message, QString title) {
  if (!widget_) return readyTask(false);
  return velodia::confirmDialog(widget_, confirmLabel, message, title);
}
Task<bool> WidgetLibraryWindow::confirmDestructiveDialog(QString confirmLabel, QString body, QString title) {
  if (!widget_) return readyTask(false);
  return velodia::confirmDialog(widget_, confirmLabel, body, title);
}

}  // namespace velodia

namespace velodia {

Task<std::optional<LibraryRoot>> chooseAppFolderOver(std::shared_ptr<DropImporter> importer, QWidget* widget,
                                                     harbeck::HbToaster* toaster) {
  auto window = std::make_shared<WidgetLibraryWindow>(widget, toaster);
  Task<std::optional<LibraryRootRow>> choosing = importer->chooseAppFolder(window);
  const std::optional<LibraryRootRow> row = co_await choosing;
  if (!row) co_return std::nullopt;
  co_return libraryRootOf(*row);
}

}  // namespace velodia

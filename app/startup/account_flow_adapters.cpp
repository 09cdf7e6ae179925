/*
 * Connects the account flows and the library's actions to the services that do the work. Many
 * methods only forward a call and return its task. The decisions lie in ServiceBackupPort, which
 * asks for the backup's owner before it queues downloads or stores settings, and in
 * WidgetActionWindow, which checks that its widget still exists before it shows a toast or a
 * question. chooseAppFolderOver wraps a widget in such a window so that the importer can work with
 * it.
 */
#include "app/startup/account_flow_adapters.h"

#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/library/drop_importer.h"
#include "app/messages/localization_scope.h"
#include "app/ui/account/account_actions.h"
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

ServiceBackupPort::ServiceBackupPort(Services services) : s_(std::move(services)) {
  // Signal to signal, so listeners connect to this port alone. It reads s_, as the parameter has
  // been moved from.
  connect(s_.service, &BackupService::bindingChanged, this, &AccountBackupPort::bindingChanged);
}

BackupBinding ServiceBackupPort::binding() const {
  return s_.service->backupBinding();
}

Task<void> ServiceBackupPort::requestBackupCycle(bool force) {
  return s_.service->requestBackupCycle(force);
}

Task<void> ServiceBackupPort::rebindBackupToSignedInUser() {
  // The user is read at the time of the call, and the value is passed on even when nobody is
  // signed in.
  return s_.service->chainBackupStep(s_.signedInUserId());
}

Task<int> ServiceBackupPort::resumeBackupAndDownloadAll() {
  co_await bindTo(this);
  Task<void> resuming = s_.service->resumeBackup();
  co_await resuming;
  // Asked only after the resume has ended, so a change of owner made by it is seen. Without an
  // owner nothing is queued and the answer is 0.
  if (!s_.owner->ownerId()) co_return 0;
  // Every song: any of them may be one of the account's this computer lacks.
  Task<QList<SongModelData>> reading = s_.allSongs();
  const QList<SongModelData> songs = co_await reading;
  QList<qint64> ids;
  for (const SongModelData& song : songs)
    if (MediaDownloader::isDownloadable(song)) ids.append(song.id);
  Task<int> queueing = s_.downloader->requestDownloads(ids);
  co_return co_await queueing;
}

// The service follows the store's writes through settingsWritten.
Task<void> ServiceBackupPort::updateBackupSettings(BackupSettings settings) {
  co_await bindTo(this);
  const std::optional<QString> owner = s_.owner->ownerId();
  // The settings are stored under an owner, so without one there is nothing to write.
  if (!owner) co_return;
  Task<BackupSettings> storedTask = s_.settings->readBackupSettings(owner);
  const BackupSettings stored = co_await storedTask;
  // The pause comes from the store, not the caller: settings read before the user paused would
  // otherwise undo it.
  settings.userPaused = stored.userPaused;
  Task<void> write = s_.settings->writeBackupSettings(settings, *owner);
  co_await write;
  // Only after the settings are stored, so a failed write leaves the mark as it was. Settings with
  // the backup off do not touch it.
  if (settings.enabled) {
    Task<void> clear = s_.settings->setBackupDeletedElsewhere(false);
    co_await clear;
  }
}

Task<int> MediaDownloaderPort::queueDownloads(QList<qint64> songIds) {
  return downloader_->requestDownloads(std::move(songIds));
}

bool WidgetActionWindow::isShown() const {
  // A visible widget outside a localization scope still counts as not shown.
  return widget_ && widget_->isVisible() && LocalizationScope::find(widget_) != nullptr;
}
const AppLocalizations& WidgetActionWindow::texts() const {
  return *accountTextsOf(widget_).app;
}
const VelodiaCoreLocalizations& WidgetActionWindow::coreTexts() const {
  return *accountTextsOf(widget_).core;
}
void WidgetActionWindow::showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                                   std::function<void()> action) {
  // Without a widget or a toaster the message is dropped and its action is never called.
  if (!widget_ || !toaster_) return;
  // A kind other than success or error is shown as info.
  const harbeck::HbToastKind shown = kind == LibraryToastKind::success ? harbeck::HbToastKind::success
                                     : kind == LibraryToastKind::error ? harbeck::HbToastKind::error
                                                                       : harbeck::HbToastKind::info;
  toaster_->showToast(widget_, text, shown,
                      actionLabel.isEmpty() ? std::nullopt : std::optional<QString>(actionLabel),
                      std::move(action));
}
Task<bool> WidgetActionWindow::confirmDialog(QString confirmLabel, QString message, QString title) {
  // With the widget gone nobody can be asked, and the answer is no.
  if (!widget_) return readyTask(false);
  // The qualifier is needed: the bare name would find this method instead of the free function.
  return velodia::confirmDialog(widget_, confirmLabel, message, title);
}
Task<bool> WidgetActionWindow::confirmDestructiveDialog(QString confirmLabel, QString body, QString title) {
  if (!widget_) return readyTask(false);
  // The same dialog as for a plain question; the body goes in as its message.
  return velodia::confirmDialog(widget_, confirmLabel, body, title);
}

}  // namespace velodia

namespace velodia {

Task<std::optional<LibraryRoot>> chooseAppFolderOver(std::shared_ptr<DropImporter> importer, QWidget* widget,
                                                     harbeck::HbToaster* toaster) {
  // Shared, so the importer can hold the window for as long as it needs it.
  auto window = std::make_shared<WidgetActionWindow>(widget, toaster);
  Task<std::optional<LibraryRootRow>> choosing = importer->chooseAppFolder(window);
  const std::optional<LibraryRootRow> row = co_await choosing;
  if (!row) co_return std::nullopt;
  co_return libraryRootOf(*row);
}

}  // namespace velodia

#pragma once

#include "app/cloud/account/account_flow_ports.h"
#include "app/library/library_root.h"
#include "app/library/local_trash_window.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace harbeck {
class HbToaster;
}

namespace velodia {

class BackupSettingsStore;
class BackupOwnerHolder;
class MediaDownloader;
class SyncEngine;

// The library family's engine behind the account flows.
class SyncEngineAccountPort : public AccountSyncPort {
 public:
  explicit SyncEngineAccountPort(SyncEngine* engine) : engine_(engine) {}
  Task<SignOutResult> signOutEngine(bool discardUnsent) override;
  Task<void> syncNow() override;
  Task<std::optional<PendingAccountSwitch>> checkAccountSwitch() override;
  Task<void> adoptAccountSwitch() override;
  Task<void> cancelAccountSwitch() override;

 private:
  SyncEngine* engine_;
};

// Stands in for the backup service until it is registered: never bound to
// another owner, cycles and re-binding do nothing, and the settings are
// written straight to the store.
class StandInBackupPort : public AccountBackupPort {
 public:
  StandInBackupPort(BackupOwnerHolder* owner, BackupSettingsStore* settings)
      : owner_(owner), settings_(settings) {}
  BackupBinding binding() const override;
  Task<void> requestBackupCycle(bool) override { return readyTask(); }
  Task<void> rebindBackupToSignedInUser() override { return readyTask(); }
  Task<int> resumeBackupAndDownloadAll() override { return readyTask(0); }
  Task<void> updateBackupSettings(BackupSettings settings) override;

 private:
  BackupOwnerHolder* owner_;
  BackupSettingsStore* settings_;
};

class MediaDownloaderPort : public AccountDownloadPort {
 public:
  explicit MediaDownloaderPort(MediaDownloader* downloader) : downloader_(downloader) {}
  Task<int> queueDownloads(QList<qint64> songIds) override;

 private:
  MediaDownloader* downloader_;
};

// A window as the library's actions report to it, for flows that start from a
// widget.
class WidgetLibraryWindow : public LibraryWindow {
 public:
  WidgetLibraryWindow(QWidget* widget, harbeck::HbToaster* toaster) : widget_(widget), toaster_(toaster) {}
  bool isShown() const override;
  const AppLocalizations& texts() const override;
  const VelodiaCoreLocalizations& coreTexts() const override;
  void showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                 std::function<void()> action) override;
  Task<bool> confirmDialog(QString confirmLabel, QString message, QString title) override;
  Task<bool> confirmDestructiveDialog(QString confirmLabel, QString body, QString title) override;

 private:
  QPointer<QWidget> widget_;
  harbeck::HbToaster* toaster_;
};

}  // namespace velodia

namespace velodia {

class DropImporter;

// Lets the user choose the app's folder over `widget`'s window.
Task<std::optional<LibraryRoot>> chooseAppFolderOver(std::shared_ptr<DropImporter> importer, QWidget* widget,
                                                     harbeck::HbToaster* toaster);

}  // namespace velodia

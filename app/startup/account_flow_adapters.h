/*
 * Lets the account flows and the library's actions reach the services through ports, without
 * knowing the service classes. The adapters keep plain pointers and own none of the services, so
 * whoever builds one keeps those services alive while it is in use. A widget is different: it may
 * close while a flow waits, so it is held by a pointer that turns null with it.
 */
#pragma once

#include "app/cloud/account/account_flow_ports.h"
#include "app/library/action_window.h"
#include "app/library/library_root.h"

#include "app/storage/song_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace harbeck {
class HbToaster;
}

namespace velodia {

class BackupOwnerHolder;
class BackupService;
class BackupSettingsStore;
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
  // Not owned, and used without a check, so it must not be null.
  SyncEngine* engine_;
};

// The backup service as the account flows drive it.
class ServiceBackupPort : public AccountBackupPort {
 public:
  // The null defaults are no valid state: the constructor connects to the service at once, and the
  // methods use the rest unchecked. Fill in each pointer and both functions first.
  struct Services {
    BackupService* service = nullptr;
    BackupOwnerHolder* owner = nullptr;
    BackupSettingsStore* settings = nullptr;
    MediaDownloader* downloader = nullptr;
    // Called anew for each rebind, so it must give the user of that moment.
    std::function<std::optional<QString>()> signedInUserId;
    // May give songs that cannot be downloaded; the port filters them.
    std::function<Task<QList<SongModelData>>()> allSongs;
  };

  explicit ServiceBackupPort(Services services);
  BackupBinding binding() const override;
  Task<void> requestBackupCycle(bool force) override;
  Task<void> rebindBackupToSignedInUser() override;
  // Gives the downloader's answer, or 0 when there is no owner after the resume.
  Task<int> resumeBackupAndDownloadAll() override;
  // Stores the given values except userPaused, which stays as stored.
  Task<void> updateBackupSettings(BackupSettings settings) override;

 private:
  Services s_;
};

// Passes the ids on as they come, without the isDownloadable filter that ServiceBackupPort
// applies.
class MediaDownloaderPort : public AccountDownloadPort {
 public:
  explicit MediaDownloaderPort(MediaDownloader* downloader) : downloader_(downloader) {}
  Task<int> queueDownloads(QList<qint64> songIds) override;

 private:
  MediaDownloader* downloader_;
};

// A window as the library's actions report to it, for flows that start from a
// widget.
class WidgetActionWindow : public ActionWindow {
 public:
  WidgetActionWindow(QWidget* widget, harbeck::HbToaster* toaster) : widget_(widget), toaster_(toaster) {}
  bool isShown() const override;
  const AppLocalizations& texts() const override;
  const VelodiaCoreLocalizations& coreTexts() const override;
  void showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                 std::function<void()> action) override;
  Task<bool> confirmDialog(QString confirmLabel, QString message, QString title) override;
  Task<bool> confirmDestructiveDialog(QString confirmLabel, QString body, QString title) override;

 private:
  // Turns null when the widget is deleted, which the methods test before they show something.
  QPointer<QWidget> widget_;
  // May be null, and toasts are then dropped; otherwise it must outlive this window.
  harbeck::HbToaster* toaster_;
};

}  // namespace velodia

namespace velodia {

class DropImporter;

// Lets the user choose the app's folder over `widget`'s window.
Task<std::optional<LibraryRoot>> chooseAppFolderOver(std::shared_ptr<DropImporter> importer, QWidget* widget,
                                                     harbeck::HbToaster* toaster);

}  // namespace velodia

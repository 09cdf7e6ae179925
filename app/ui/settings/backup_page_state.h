#pragma once

// The backup section's state without widgets: the texts and switches the page
// shows, rebuilt from the backup overview, the section editor and the
// library's marked folders, and the page's actions.

#include "app/cloud/media/backup_snapshot.h"
#include "app/cloud/media/cloud_trash_host.h"
#include "app/library/import_state.h"
#include "app/model/library_snapshot.h"
#include "app/ui/settings/settings_dialog.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class AppLocalizations;
class Clock;
class LocalizationScope;
class VelodiaCoreLocalizations;

// The overview before the backup service published one: signed out, all off.
const BackupSnapshotPtr& emptyBackupOverview();

// The used and quota bytes, the account-wide numbers when the account has them.
std::optional<AccountQuota> backupSpaceOf(const std::optional<MediaUsage>& usage);

// The line under the counts: what the backup does now. `nowMs` decides
// whether a daily-limit wait ends today or tomorrow, in local time.
QString backupStateLine(const BackupSnapshot& overview, const AppLocalizations& app, qint64 nowMs);
// In the cloud and still to upload.
QString backupCountsLine(const BackupSnapshot& overview, const AppLocalizations& app,
                         const VelodiaCoreLocalizations& core);

// The typed e-mail matches the account's, whatever the letter case and the
// spaces around either.
bool backupEmailMatches(const QString& typed, const QString& accountEmail);

// The toast after deleting the backup: its text and whether it is an error.
struct BackupDeleteToast {
  QString text;
  bool error = false;
};
BackupDeleteToast backupDeleteToast(const std::optional<DeleteBackupFailure>& failure,
                                    const AppLocalizations& app, const VelodiaCoreLocalizations& core);

enum class BackupPageLayout { signedOut, otherOwner, notAllowed, full };

// One marked folder in the options: its local songs and their bytes.
struct BackupFolderRow {
  LibraryRoot root;
  int songs = 0;
  qint64 bytes = 0;
  bool included = true;
  bool operator==(const BackupFolderRow&) const = default;
};

// Every marked root in the import service's order; a file under two roots
// counts in both, and songs without a local file count nowhere.
QList<BackupFolderRow> backupFolderRows(const ImportState& state, const LibrarySnapshotPtr& library,
                                        const QSet<QString>& excluded);

struct BackupPageState {
  BackupPageLayout layout = BackupPageLayout::signedOut;
  // The space message and the bar's fill 0..1; none while unknown.
  std::optional<QString> spaceText;
  double spaceFill = 0;
  QString countsText;
  QString stateText;
  QString pauseLabel;
  bool pauseEnabled = false;
  bool sendNowEnabled = false;
  bool downloadAllEnabled = false;
  // None until the editor has loaded.
  std::optional<BackupOptionsDraft> draft;
  bool foldersReady = false;
  QList<BackupFolderRow> folders;
  int cloudOnly = 0;
  bool operator==(const BackupPageState&) const = default;
};

// What the page reads and asks of the backup and the account.
class BackupPageSources : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Null before the first overview.
  virtual BackupSnapshotPtr currentOverview() const = 0;
  virtual std::optional<QString> signedInEmail() const = 0;
  virtual Task<void> setBackupPaused(bool paused) = 0;
  virtual Task<void> resumeBackup() = 0;
  virtual Task<void> requestBackupCycle() = 0;
  // None on success.
  virtual Task<std::optional<DeleteBackupFailure>> deleteAllCloudMedia(QString typed) = 0;

 Q_SIGNALS:
  void overviewChanged();
};

// The backup page's state holder. Toasts go out as a signal; the page shows
// them while it is shown.
class BackupPageModel : public QObject {
  Q_OBJECT
 public:
  // The catalogues are looked up at each build: the language may change while
  // the page is open.
  using Texts = std::function<const LocalizationScope*()>;
  BackupPageModel(std::shared_ptr<BackupPageSources> sources, std::shared_ptr<SettingsLibrarySources> library,
                  std::shared_ptr<BackupEditor> editor, const Clock* clock, Texts texts,
                  QObject* parent = nullptr);

  const BackupPageState& state() const { return state_; }
  const BackupSnapshotPtr& overview() const { return overview_; }
  const std::shared_ptr<BackupEditor>& editor() const { return editor_; }
  std::optional<QString> accountEmail() const { return sources_->signedInEmail(); }

  // Inputs.
  void onOverview();
  void onLocale();
  void onLibrary();
  void onEditor();

  // The page's actions.
  Task<void> togglePause();
  Task<void> sendNow();
  Task<void> deleteBackup(QString typed);
  void setEnabled(bool on);
  void setFolderIncluded(const QString& rootId, bool included);
  void setDownloadAll(bool on);
  void setRemoteDeleteHere(bool on);

 Q_SIGNALS:
  void stateChanged();
  void toast(const QString& text, bool error);

 private:
  void rebuild();

  std::shared_ptr<BackupPageSources> sources_;
  std::shared_ptr<SettingsLibrarySources> library_;
  std::shared_ptr<BackupEditor> editor_;
  const Clock* clock_;
  Texts texts_;
  BackupSnapshotPtr overview_ = emptyBackupOverview();
  BackupPageState state_;
  // Counting walks every song: only when the roots or the library are other
  // ones, not on every tick of a folder.
  ImportState countedState_;
  LibrarySnapshotPtr countedLibrary_;
  QList<BackupFolderRow> countedFolders_;
  bool countsValid_ = false;
};

}  // namespace velodia

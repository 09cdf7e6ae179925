#pragma once

#include "app/library/import_state.h"
#include "app/playback/playback_controller.h"
#include "app/ui/library/songs_table_state.h"
#include "app/ui/shell/section_navigator.h"
#include "kits/harbeck/hb_status_bar.h"

#include <QDateTime>

#include <optional>

namespace velodia {

class AppLocalizations;
class VelodiaCoreLocalizations;

// The toolbar title: the section's name and, when there is one, its count.
QString buildWindowTitle(const SectionState& sections, const SongsTableState& table,
                         const AppLocalizations& app, const VelodiaCoreLocalizations& core);

enum class WindowBackupBinding { signedOut, bound, otherOwner };

// What the status line and the prompts read of the backup.
struct WindowBackupSummary {
  WindowBackupBinding binding = WindowBackupBinding::signedOut;
  bool enabled = false;
  bool userPaused = false;
  int queued = 0, inFlight = 0, failed = 0, held = 0, quotaHeld = 0;
  bool hasUsage = false;    // the account's storage figures are known
  bool notAllowed = false;  // the account may not use backup
  bool quotaFull = false;
  bool waitingForBudget = false;
  std::optional<QDateTime> budgetWaitEnds;
  bool waitingForNetwork = false;
  std::optional<QString> lastError;
  int toSendCount = 0;
  int cloudTrashCount = 0;  // songs in the cloud Trash

  bool operator==(const WindowBackupSummary&) const = default;
};

// The backup's line in the status footer, or none. Times are shown in local time.
std::optional<QString> backupStatusLine(const WindowBackupSummary& backup, const AppLocalizations& app);

struct WindowStatusValues {
  std::optional<int> songsShown;
  std::optional<QString> albumsOrArtists;
  int selected = 0;
  std::optional<ReadProgress> readProgress;
  int unavailableFolders = 0;
  std::optional<QString> backup;
  bool operator==(const WindowStatusValues&) const = default;
};

WindowStatusValues buildStatusLine(const SongsTableState& table, const WindowBackupSummary& backup,
                                   const AppLocalizations& app, const VelodiaCoreLocalizations& core);

// What the status footer shows of those values: counts on the left; the
// reading (with the loading icon), unavailable folders (warning) and the
// backup on the right; the reading's progress along the bottom.
struct StatusFooterEntries {
  std::vector<harbeck::HbMetaEntry> leading, trailing;
  std::optional<double> progress;
};
StatusFooterEntries statusFooterEntries(const WindowStatusValues& values, const AppLocalizations& app);

// Whether the notice's text depends on the app folder: a failed fetch of a
// song without a local file.
bool noticeNeedsAppFolder(const PlaybackNotice& notice);
enum class AppFolderPresence { none, unavailable, available };
// The error toast of a playback notice.
QString playbackNoticeText(const PlaybackNotice& notice, AppFolderPresence appFolder,
                           const AppLocalizations& app, const VelodiaCoreLocalizations& core);

}  // namespace velodia

#pragma once

// Which backup notice the window shows, and what its card says. Pure
// functions over the sources' values, so the rules are tested as tables.

#include "app/cloud/media/backup_engine.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/remote_removal_notices.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

class AppLocalizations;
class VelodiaCoreLocalizations;

// In the order the cards are tried.
enum class BackupCardKind {
  remoteRemoved,
  brake,
  trashedHere,
  deletedHere,
  replaced,
  backupDeleted,
  quotaFull,
  sessionLost,
  budget
};
QString backupCardKindName(BackupCardKind kind);

// Files another app rewrote whose old versions are still in the account.
struct ReplacedFiles {
  QList<qint64> oldSongIds;
  QStringList fileKeys;

  bool operator==(const ReplacedFiles&) const = default;
};

// Everything the notices panel follows, as one value.
struct NoticeInputs {
  bool signedIn = false;
  RemoteDeleteNotices deletes;
  QList<RemoteRemovalNotice> removals;
  ReplacedFiles replaced;
  BackupStatus status;

  bool operator==(const NoticeInputs&) const = default;
};

// The card to show. `items` are song ids; a held request acts on its
// content ids, the replaced card on its file keys.
struct Notice {
  BackupCardKind kind = BackupCardKind::remoteRemoved;
  QString id;
  std::optional<RemoteRemovalNotice> removal;
  std::optional<BrakeGroup> request;
  QList<qint64> items;
  QStringList fileKeys;
  std::optional<qint64> pausedUntil;  // the daily limit's end, epoch ms

  bool operator==(const Notice&) const = default;
};

// None while signed out; otherwise the first rule that yields a notice not
// dismissed. The remote-removal card ignores the dismissed set: its close
// marks the removals seen for good.
std::optional<Notice> pickNotice(const NoticeInputs& inputs, const QSet<QString>& dismissed);
// The number the card's texts count.
int noticeCount(const Notice& notice);

enum class BackupCardAction {
  keepHere,
  see,
  restoreAll,
  deleteHere,
  restoreInAccount,
  keepInAccount,
  removeHere,
  deleteOld,
  keepBoth,
  gotIt,
  seeSpace,
  signIn,
  seeBackup
};
// The button's key is "backup-card-" + this name.
QString backupCardActionName(BackupCardAction action);

struct BackupCardButton {
  BackupCardAction action;
  QString label;

  bool operator==(const BackupCardButton&) const = default;
};

struct BackupCardTexts {
  QString title;
  QString body;
  QList<BackupCardButton> buttons;
  bool warning = false;  // the warning icon, else the info icon
  bool closable = true;

  bool operator==(const BackupCardTexts&) const = default;
};

// `now` decides between "today" and "tomorrow" for the daily limit.
BackupCardTexts backupCardTexts(const Notice& notice, const AppLocalizations& app,
                                const VelodiaCoreLocalizations& core, const QDateTime& now);

}  // namespace velodia

/*
 * Chooses the single backup notice to show and turns it into card texts and buttons. pickNotice()
 * tests the conditions in a fixed order and returns the first that holds and is not dismissed, so
 * that order is the priority between notices. Most notices carry an id built from their content,
 * which is matched against the dismissed set; changed content gives a new id and the card can
 * appear again. backupCardTexts() then reads the fields that pickNotice() filled for that kind.
 */
#include "app/ui/notices/notice_picking.h"

#include "app/messages/app_localizations.h"
#include "app/messages/date_format.h"
#include "app/messages/velodia_core_localizations.h"

#include <algorithm>

namespace velodia {

namespace {

// The ids as text, sorted as text and joined with ",".
QString noticeIdList(QStringList ids) {
  // Sorting makes the id independent of the order in which the songs arrive. The list is a copy,
  // so the caller's order is kept.
  std::sort(ids.begin(), ids.end());
  return ids.join(QLatin1Char(','));
}

QString noticeIdList(const QList<qint64>& ids) {
  QStringList texts;
  // Numbers become text before sorting, so 9 and 10 give "10,9". Sorting them as numbers would
  // change the ids and no longer match those already dismissed.
  for (qint64 id : ids) texts.append(QString::number(id));
  return noticeIdList(texts);
}

// For example, trashed songs 9 and 10 give "trashedHere:10,9". The kind in front keeps the same
// songs under another kind from counting as dismissed.
QString noticeIdOf(BackupCardKind kind, const QString& list) {
  return backupCardKindName(kind) + QLatin1Char(':') + list;
}

}  // namespace

// These names become part of notice ids, so renaming one makes earlier dismissals of that kind
// stop matching.
QString backupCardKindName(BackupCardKind kind) {
  switch (kind) {
    case BackupCardKind::remoteRemoved: return QStringLiteral("remoteRemoved");
    case BackupCardKind::brake: return QStringLiteral("brake");
    case BackupCardKind::trashedHere: return QStringLiteral("trashedHere");
    case BackupCardKind::deletedHere: return QStringLiteral("deletedHere");
    case BackupCardKind::replaced: return QStringLiteral("replaced");
    case BackupCardKind::backupDeleted: return QStringLiteral("backupDeleted");
    case BackupCardKind::quotaFull: return QStringLiteral("quotaFull");
    case BackupCardKind::sessionLost: return QStringLiteral("sessionLost");
    case BackupCardKind::budget: return QStringLiteral("budget");
  }
  // Reached only by a value outside the enum; there is no default case, so the compiler can warn
  // when a new kind is not handled.
  return {};
}

QString backupCardActionName(BackupCardAction action) {
  switch (action) {
    case BackupCardAction::keepHere: return QStringLiteral("keepHere");
    case BackupCardAction::see: return QStringLiteral("see");
    case BackupCardAction::restoreAll: return QStringLiteral("restoreAll");
    case BackupCardAction::deleteHere: return QStringLiteral("deleteHere");
    case BackupCardAction::restoreInAccount: return QStringLiteral("restoreInAccount");
    case BackupCardAction::keepInAccount: return QStringLiteral("keepInAccount");
    case BackupCardAction::removeHere: return QStringLiteral("removeHere");
    case BackupCardAction::deleteOld: return QStringLiteral("deleteOld");
    case BackupCardAction::keepBoth: return QStringLiteral("keepBoth");
    case BackupCardAction::gotIt: return QStringLiteral("gotIt");
    case BackupCardAction::seeSpace: return QStringLiteral("seeSpace");
    case BackupCardAction::signIn: return QStringLiteral("signIn");
    case BackupCardAction::seeBackup: return QStringLiteral("seeBackup");
  }
  return {};
}

std::optional<Notice> pickNotice(const NoticeInputs& inputs, const QSet<QString>& dismissed) {
  if (!inputs.signedIn) return std::nullopt;
  // Comes before every other notice and does not look at the dismissed set. Only the first removal
  // is shown; the next gets its turn once the inputs no longer hold this one.
  if (!inputs.removals.isEmpty()) {
    Notice n;
    n.kind = BackupCardKind::remoteRemoved;
    n.id = QStringLiteral("notice");
    n.removal = inputs.removals.first();
    n.items = n.removal->songIds;
    return n;
  }
  // A dismissed group is skipped rather than ending the search, so a later group can still be
  // shown. The id is built from content ids, while the items are the song ids.
  for (const BrakeGroup& request : inputs.deletes.brakeGroups) {
    const QString id = noticeIdOf(BackupCardKind::brake, noticeIdList(request.contentIds));
    if (dismissed.contains(id)) continue;
    Notice n;
    n.kind = BackupCardKind::brake;
    n.id = id;
    n.request = request;
    n.items = request.songIds;
    return n;
  }
  // Shared by the two kinds whose card is just a list of songs. If song 11 joins a dismissed
  // "trashedHere:10,9", the id becomes "trashedHere:10,11,9" and the card returns.
  const auto songsCard = [&](BackupCardKind kind, const QList<qint64>& ids) -> std::optional<Notice> {
    if (ids.isEmpty()) return std::nullopt;
    const QString id = noticeIdOf(kind, noticeIdList(ids));
    if (dismissed.contains(id)) return std::nullopt;
    Notice n;
    n.kind = kind;
    n.id = id;
    n.items = ids;
    return n;
  };
  if (auto n = songsCard(BackupCardKind::trashedHere, inputs.deletes.trashedHere)) return n;
  if (auto n = songsCard(BackupCardKind::deletedHere, inputs.deletes.deletedHere)) return n;
  // Identity and count come from the file keys; the items are the old song ids.
  if (!inputs.replaced.fileKeys.isEmpty()) {
    const QString id = noticeIdOf(BackupCardKind::replaced, noticeIdList(inputs.replaced.fileKeys));
    if (!dismissed.contains(id)) {
      Notice n;
      n.kind = BackupCardKind::replaced;
      n.id = id;
      n.items = inputs.replaced.oldSongIds;
      n.fileKeys = inputs.replaced.fileKeys;
      return n;
    }
  }
  // Shown whenever the flag is set, whatever has been dismissed. This matches its card, which is
  // not closable.
  if (inputs.deletes.backupDeleted) {
    Notice n;
    n.kind = BackupCardKind::backupDeleted;
    n.id = QStringLiteral("backupDeleted");
    return n;
  }
  const BackupStatus& status = inputs.status;
  // For states without a list of songs. With a fixed id, a dismissal covers every later occurrence
  // for as long as the id stays in the set.
  const auto plainCard = [&](BackupCardKind kind, const QString& id) -> std::optional<Notice> {
    if (dismissed.contains(id)) return std::nullopt;
    Notice n;
    n.kind = kind;
    n.id = id;
    return n;
  };
  // When this card is dismissed the search goes on, so a full quota or a budget pause can still be
  // shown.
  if (status.stopReason && (*status.stopReason == QLatin1String("signed_out") ||
                            *status.stopReason == QLatin1String("session_lost")))
    if (auto n = plainCard(BackupCardKind::sessionLost, QStringLiteral("session"))) return n;
  if (status.quotaFull || status.quota > 0)
    if (auto n = plainCard(BackupCardKind::quotaFull, QStringLiteral("quota"))) return n;
  // The resume time is part of the id, so dismissing one pause does not hide the next one with a
  // different time. Without a resume time there is no card, as its text needs one.
  if (status.waitKind == BackupWait::budget && status.resumeAt)
    if (auto n = plainCard(BackupCardKind::budget,
                           QStringLiteral("budget:") + QString::number(*status.resumeAt))) {
      n->pausedUntil = status.resumeAt;
      return n;
    }
  return std::nullopt;
}

// A brake request counts content ids and a replacement counts file keys, which can differ from the
// number of songs in items. Kinds without items give 0, and their texts do not use the count.
int noticeCount(const Notice& notice) {
  switch (notice.kind) {
    case BackupCardKind::brake: return notice.request ? int(notice.request->contentIds.size()) : 0;
    case BackupCardKind::replaced: return int(notice.fileKeys.size());
    default: return int(notice.items.size());
  }
}

BackupCardTexts backupCardTexts(const Notice& notice, const AppLocalizations& app,
                                const VelodiaCoreLocalizations& core, const QDateTime& now) {
  using A = BackupCardAction;
  const int count = noticeCount(notice);
  BackupCardTexts t;
  switch (notice.kind) {
    case BackupCardKind::remoteRemoved: {
      // Without a device name the text speaks of another device instead.
      const std::optional<QString> device = notice.removal ? notice.removal->deviceName : std::nullopt;
      t.title = core.deletedFromYourAccount();
      t.body = device ? app.songsDeletedEverywhereOnDevice(count, *device)
                      : app.songsDeletedEverywhereOnAnotherDevice(count);
      t.buttons = {{A::keepHere, app.keepHere()}};
      break;
    }
    case BackupCardKind::brake: {
      const std::optional<QString> device = notice.request ? notice.request->deviceName : std::nullopt;
      t.title = core.bigDeleteRequest();
      t.body =
          device ? app.deleteRequestFromDevice(count, *device) : app.deleteRequestFromAnotherDevice(count);
      t.buttons = {{A::see, core.seeTheSongs()},
                   {A::restoreAll, core.restoreAll()},
                   {A::deleteHere, core.deleteHere()}};
      t.warning = true;
      break;
    }
    case BackupCardKind::trashedHere:
      t.title = core.deletedFromYourAccount();
      t.body = app.songsDeletedFromAccountInCloudTrash(count);
      t.buttons = {{A::restoreInAccount, core.restoreInAccount()}, {A::deleteHere, core.deleteHere()}};
      break;
    case BackupCardKind::deletedHere:
      t.title = core.deletedFromYourAccount();
      t.body = app.songsDeletedFromAccount(count);
      t.buttons = {{A::keepInAccount, core.keepInAccountAgain()},
                   {A::removeHere, app.removeFromThisComputer()}};
      break;
    case BackupCardKind::replaced:
      t.title = app.rewrittenByAnotherApp();
      t.body = app.songsRewrittenByAnotherApp(count);
      t.buttons = {{A::deleteOld, app.deleteOldOnesEverywhere()}, {A::keepBoth, app.keepBoth()}};
      break;
    case BackupCardKind::backupDeleted:
      t.title = core.backupWasDeleted();
      t.body = app.backupDeletedElsewhereNotice();
      t.buttons = {{A::gotIt, core.gotIt()}};
      t.closable = false;
      break;
    case BackupCardKind::quotaFull:
      t.title = core.accountFull();
      t.body = app.accountStorageFull();
      t.buttons = {{A::seeSpace, core.seeTheSpace()}};
      t.warning = true;
      break;
    case BackupCardKind::sessionLost:
      t.title = core.signInAgain();
      t.body = app.accountSignInEndedNotice();
      t.buttons = {{A::signIn, core.signIn()}};
      break;
    case BackupCardKind::budget: {
      // The resume time is in milliseconds since the epoch, and both dates are compared in local
      // time. At 23:30, a pause ending at 00:15 falls on another date and gets the tomorrow text,
      // though it is only 45 minutes away.
      const QDateTime local = QDateTime::fromMSecsSinceEpoch(notice.pausedUntil.value_or(0)).toLocalTime();
      const QString time = formatDateSkeleton(local, QStringLiteral("Hm"), app.localeName());
      t.title = core.backupContinuesLater();
      t.body = local.date() == now.toLocalTime().date() ? app.backupContinuesTodayAt(time)
                                                        : app.backupContinuesTomorrowAt(time);
      t.buttons = {{A::seeBackup, core.seeTheBackup()}};
      break;
    }
  }
  return t;
}

}  // namespace velodia

/*
 * Holds the notice to show with a busy flag, and runs what the card's buttons ask for. Source
 * changes and dismissals go through rebuild(), and publish() signals the view only on a real
 * difference. A button press passes from runAction() to runBackupCardAction(), which sets the flag
 * and handles failure, and on to perform(), which calls the sources and reports through the host.
 * The host's window can vanish during any wait, so it is checked again before each question or
 * message.
 */
#include "app/ui/notices/notices_panel_state.h"

#include "app/cloud/media/cloud_trash.h"
#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"

namespace velodia {

NoticesPanelState::NoticesPanelState(NoticeSources* sources, NoticesPanelHost* host, QObject* parent)
    : QObject(parent), sources_(sources), host_(host) {
  connect(sources_, &NoticeSources::changed, this, &NoticesPanelState::rebuild);
  // Gives state() a notice from the start; nobody can be connected to stateChanged yet, so the
  // creator has to read it.
  rebuild();
}

// Changing this set sends no signal. A panel sees a new entry at its next rebuild(), which is why
// close() calls that itself.
QSet<QString>& NoticesPanelState::dismissedNotices() {
  static QSet<QString> dismissed;
  return dismissed;
}

void NoticesPanelState::publish(NoticesPanelViewState next) {
  // Source changes that lead to the same notice stop here, so the view keeps its card and focus.
  if (next == state_) return;
  state_ = std::move(next);
  Q_EMIT stateChanged();
}

void NoticesPanelState::rebuild() {
  // Starts from the current state so that a notice change during an action does not clear the busy
  // flag; setBusy() keeps the notice in the same way.
  NoticesPanelViewState next = state_;
  next.notice = pickNotice(sources_->inputs(), dismissedNotices());
  publish(std::move(next));
}

void NoticesPanelState::setBusy(bool busy) {
  NoticesPanelViewState next = state_;
  next.busy = busy;
  publish(std::move(next));
}

Task<void> NoticesPanelState::runAction(BackupCardAction action, Notice notice) {
  if (state_.busy) return readyTask();
  return runBackupCardAction([this, action, notice] { return perform(action, notice); });
}

Task<void> NoticesPanelState::close(Notice notice) {
  // This card cannot be closed away; gotIt is the action that clears it.
  if (notice.kind == BackupCardKind::backupDeleted) return readyTask();
  if (notice.kind == BackupCardKind::remoteRemoved) {
    if (state_.busy || !notice.removal) return readyTask();
    NoticeSources* sources = sources_;
    RemoteRemovalNotice removal = *notice.removal;
    return runBackupCardAction([sources, removal] { return sources->markRemovalSeen(removal); });
  }
  // Works during an action as well, since it touches only the dismissed set and the chosen notice.
  dismissedNotices().insert(notice.id);
  rebuild();
  return readyTask();
}

Task<void> NoticesPanelState::runBackupCardAction(std::function<Task<void>()> action) {
  if (state_.busy) co_return;
  co_await bindTo(this);
  // Set before action() is called, so a second press is refused even while the first part of the
  // action runs.
  setBusy(true);
  Task<void> running = action();
  // Settling turns a thrown error into a value, so the code below still runs and reaches the final
  // setBusy(false).
  Task<Settled<void>> settling = settle(running);
  const Settled<void> outcome = co_await settling;
  if (outcome.failed()) {
    // Only the error's type name goes to the log, not its message.
    const std::exception_ptr failure = outcome.error();
    logLine(QStringLiteral("backup"),
            QStringLiteral("a ação do cartão falhou (") + errorTypeName(failure) + QLatin1Char(')'));
    if (host_->isShown())
      host_->showToast(isCloudTrashNetworkFailure(failure)
                           ? host_->coreTexts().noConnectionTryAgainWhenBack()
                           : host_->coreTexts().couldNotFinishPleaseTryAgain(),
                       true);
  }
  // The strip outlives a hidden window: a busy flag left set would keep its
  // buttons off once the window shows again.
  setBusy(false);
}

Task<void> NoticesPanelState::deleteHere(Notice notice) {
  co_await bindTo(this);
  QStringList ids;
  if (notice.kind == BackupCardKind::brake && notice.request) {
    // A held request already carries content ids. For other cards they are looked up from song
    // ids, and songs without one drop out: 4 songs of which 3 have an id make the question say 3.
    ids = notice.request->contentIds;
  } else {
    Task<QStringList> finding = sources_->contentIdsOfSongs(notice.items);
    ids = co_await finding;
  }
  if (!host_->isShown()) co_return;
  const AppLocalizations& app = host_->appTexts();
  Task<bool> asking =
      host_->confirmDestructive(host_->coreTexts().deleteHere(), app.deleteFilesCloudTrashDescription(),
                                app.deleteFromHereQuestion(ids.size()));
  // The window is checked again after the answer, so a confirmation that outlived it approves
  // nothing.
  if (!co_await asking || !host_->isShown()) co_return;
  Task<int> approving = sources_->approveRemoval(ids);
  const int approved = co_await approving;
  if (!host_->isShown()) co_return;
  // A partial result is reported as a failure: with 5 ids and 3 approved the error toast shows,
  // with 5 approved the toast says 5.
  if (approved < ids.size())
    host_->showToast(host_->coreTexts().couldNotFinishPleaseTryAgain(), true);
  else
    host_->showToast(host_->appTexts().songsMovedToThisComputersTrash(approved), false);
}

Task<void> NoticesPanelState::perform(BackupCardAction action, Notice notice) {
  co_await bindTo(this);
  using A = BackupCardAction;
  // Used by deleteOld and keepBoth, for which the items are the old versions' song ids.
  const ReplacedFiles replaced{notice.items, notice.fileKeys};
  switch (action) {
    case A::keepHere: {
      if (!notice.removal) co_return;
      Task<int> keeping = sources_->keepHere(*notice.removal);
      const int restored = co_await keeping;
      // The files are already back at this point; a hidden window loses only the toast.
      if (host_->isShown()) host_->showToast(host_->appTexts().songsCameBackOutsideAccount(restored), false);
      co_return;
    }
    case A::see: {
      const QStringList ids = notice.request ? notice.request->contentIds : QStringList();
      Task<QStringList> reading = sources_->requestTitles(ids);
      const QStringList titles = co_await reading;
      QStringList shown;
      for (const QString& title : titles) {
        if (title.isEmpty()) continue;
        shown.append(title);
        // Titles left empty are skipped without using up the limit. The dialog's heading still
        // counts every id: 250 ids of which 10 have no title give a heading of 250 over 100 lines.
        if (shown.size() == kRequestTitlesShown) break;
      }
      if (!host_->isShown()) co_return;
      Task<void> showing =
          host_->showMessage(host_->coreTexts().songsInTheRequest(ids.size()), shown.join(QLatin1Char('\n')));
      // Waiting for the dialog keeps the card busy until its task completes.
      co_await showing;
      co_return;
    }
    case A::restoreAll:
    // Both restore from the cloud Trash and differ only in where the ids come from: the held
    // request, or a lookup by song id.
    case A::restoreInAccount: {
      QStringList ids;
      if (action == A::restoreAll) {
        if (notice.request) ids = notice.request->contentIds;
      } else {
        Task<QStringList> finding = sources_->contentIdsOfSongs(notice.items);
        ids = co_await finding;
      }
      Task<int> restoring = sources_->restoreInCloud(ids);
      const int restored = co_await restoring;
      if (host_->isShown()) host_->showToast(host_->coreTexts().songsRestored(restored), false);
      co_return;
    }
    case A::deleteHere: {
      Task<void> deleting = deleteHere(notice);
      co_await deleting;
      co_return;
    }
    case A::keepInAccount: {
      Task<int> keeping = sources_->keepInAccount(notice.items);
      const int queued = co_await keeping;
      // The songs are queued whether backup is on or off; the setting only picks the toast's
      // wording.
      Task<bool> reading = sources_->accountBackupEnabled();
      const bool backupOn = co_await reading;
      if (!host_->isShown()) co_return;
      const VelodiaCoreLocalizations& core = host_->coreTexts();
      host_->showToast(
          backupOn ? core.songsGoBackToAccount(queued) : core.songsGoBackToAccountWhenBackupOn(queued),
          false);
      co_return;
    }
    case A::removeHere: {
      // Checked before the first wait too, because the texts and the dialog below need the window.
      if (!host_->isShown()) co_return;
      const AppLocalizations& app = host_->appTexts();
      Task<bool> asking =
          host_->confirmDestructive(app.removeFromThisComputer(), app.deleteFilesNotInCloudDescription(),
                                    app.removeFromHereQuestion(notice.items.size()));
      if (!co_await asking || !host_->isShown()) co_return;
      Task<int> removing = sources_->removeHere(notice.items);
      const int left = co_await removing;
      if (host_->isShown()) host_->showToast(host_->appTexts().songsRemovedFromThisComputer(left), false);
      co_return;
    }
    case A::deleteOld: {
      if (!host_->isShown()) co_return;
      const AppLocalizations& app = host_->appTexts();
      // Counts file keys, not song ids, so the question and its description speak of files.
      const int count = int(notice.fileKeys.size());
      Task<bool> asking = host_->confirmDestructive(app.deleteEverywhereLabel(), app.oldVersionsLeave(count),
                                                    app.deleteEverywhereQuestion(count));
      if (!co_await asking || !host_->isShown()) co_return;
      Task<int> deleting = sources_->deleteOld(replaced);
      const int trashed = co_await deleting;
      if (host_->isShown())
        host_->showToast(host_->appTexts().songsDeletedEverywhereInCloudTrash(trashed), false);
      co_return;
    }
    case A::keepBoth: {
      // No toast here, since nothing is moved or counted.
      Task<void> keeping = sources_->keepBoth(replaced);
      co_await keeping;
      co_return;
    }
    case A::gotIt: {
      Task<void> clearing = sources_->clearBackupDeletedElsewhere();
      co_await clearing;
      co_return;
    }
    case A::seeSpace:
    case A::seeBackup: host_->openBackupSettings(); co_return;
    case A::signIn: host_->openSignIn(); co_return;
  }
}

}  // namespace velodia

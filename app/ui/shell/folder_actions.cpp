/*
 * Runs three user actions as coroutines: adding a folder picked in a dialog, removing a root, and
 * moving songs' files to the Trash. Each awaits its service, then reports through toasts on the
 * window, whose visibility is tested again after the waits because it may have closed meanwhile.
 * Adding and trashing each hold a flag that turns a second call away while the first runs.
 * Failures while adding or trashing are caught, logged and turned into a result to show.
 */
#include "app/ui/shell/folder_actions.h"

#include "app/core/log.h"
#include "app/messages/app_localizations.h"

#include <QPointer>

namespace velodia {

FolderActions::FolderActions(FolderLibrary* library, DirectoryPicker picker,
                             std::function<std::optional<QString>()> startFolder, QObject* parent)
    : QObject(parent), library_(library), picker_(std::move(picker)), startFolder_(std::move(startFolder)) {}

Task<void> FolderActions::addFolderFromPicker(std::shared_ptr<ActionWindow> view) {
  if (busy_) co_return;
  co_await bindTo(this);
  busy_ = true;
  // An unset startFolder_ is allowed; the picker then gets no start folder.
  const std::optional<QString> start = startFolder_ ? startFolder_() : std::nullopt;
  std::optional<QString> path;
  try {
    Task<std::optional<QString>> picked = picker_(start);
    path = co_await picked;
  } catch (...) {
    // A picker that throws is treated like a cancelled one: no folder and no toast.
    path.reset();
  }
  if (!path || path->isEmpty()) {
    busy_ = false;
    co_return;
  }
  AddRootResult result;
  try {
    Task<AddRootResult> added = library_->addRoot(*path);
    result = co_await added;
  } catch (...) {
    logLine(QStringLiteral("pastas"),
            QStringLiteral("falha ao adicionar a pasta: ") + errorTypeName(std::current_exception()));
    // The default result goes through the same switch below as a normal answer; the log keeps just
    // the error's type name.
    result = AddRootResult{};
  }
  // Cleared before the window is tested, so a window closed during the import cannot leave the
  // action busy.
  busy_ = false;
  if (!view || !view->isShown()) co_return;
  const AppLocalizations& app = view->texts();
  const QString name = result.root ? result.root->displayName : QString();
  switch (result.outcome) {
    case AddRootResult::Outcome::added:
      view->showToast(app.addedToLibrary(name), LibraryToastKind::success);
      break;
    case AddRootResult::Outcome::alreadyAdded:
      view->showToast(app.alreadyInLibrary(name), LibraryToastKind::info);
      break;
    case AddRootResult::Outcome::insideOther:
      view->showToast(app.folderAlreadyPartOf(name), LibraryToastKind::info);
      break;
    case AddRootResult::Outcome::containsOther:
      view->showToast(app.alreadyInLibraryInsideFolder(name), LibraryToastKind::info);
      break;
    case AddRootResult::Outcome::bookmarkFailed:
      view->showToast(app.couldNotAccessFolder(), LibraryToastKind::error);
      break;
  }
}

RootActions::RootActions(FolderLibrary* library, QObject* parent) : QObject(parent), library_(library) {}

Task<bool> RootActions::removeRootWithConfirmation(std::shared_ptr<ActionWindow> view, LibraryRoot root) {
  co_await bindTo(this);
  // Counted before asking, because the question tells how many songs leave playlists and
  // favorites.
  Task<int> counting = library_->countSongsOnlyInRoot(root.id);
  const int count = co_await counting;
  if (!view || !view->isShown()) co_return false;
  const AppLocalizations& app = view->texts();
  Task<bool> asked = view->confirmDialog(app.remove(), app.songsLeavePlaylistsAndFavorites(count),
                                         app.removeFromLibraryQuestion(root.displayName));
  const bool confirmed = co_await asked;
  if (!confirmed) co_return false;
  Task<void> removing = library_->removeRoot(root.id);
  co_await removing;
  // The root is already gone here, so a hidden window costs only the toast and the result is still
  // true.
  if (view->isShown())
    view->showToast(view->texts().removedFromLibraryFilesStayed(root.displayName), LibraryToastKind::success);
  co_return true;
}

TrashActions::TrashActions(TrashMover* mover, bool alwaysAsk, QObject* parent)
    : QObject(parent), mover_(mover), alwaysAsk_(alwaysAsk) {}

// Clears the move's flag however it ends; outside the anonymous namespace, as
// a member coroutine's frame holds it.
struct TrashActionsMoving {
  // Points at the owner's member, which must outlive the coroutine frame holding this guard.
  bool* flag;
  ~TrashActionsMoving() { *flag = false; }
};

Task<void> TrashActions::removeToTrashAction(std::shared_ptr<ActionWindow> view, SongList songs,
                                             QString undoLabel) {
  // A set, so a song listed twice counts once: ids 7, 7 and 9 make a move of two.
  QSet<qint64> ids;
  for (const SongPtr& s : songs)
    if (s->hasFile) ids.insert(s->id);
  if (ids.isEmpty() || moving_) co_return;
  co_await bindTo(this);
  moving_ = true;
  // Created after the moving_ test above, so a call turned away there does not clear the running
  // move's flag.
  TrashActionsMoving movingFlag{&moving_};
  // The limit itself does not ask: 50 songs move at once, 51 bring up the question.
  if (alwaysAsk_ || ids.size() > kAskAbove) {
    if (!view || !view->isShown()) co_return;
    const AppLocalizations& app = view->texts();
    Task<bool> asked = view->confirmDialog(app.moveToTrash(), app.filesGoToTrashUndoBringsBack(),
                                           app.removeSongsFromLibraryQuestion(ids.size()));
    const bool confirmed = co_await asked;
    if (!confirmed || !view->isShown()) co_return;
  }
  TrashOutcome outcome;
  try {
    Task<TrashOutcome> moved = mover_->moveSongsToSystemTrash(ids);
    outcome = co_await moved;
  } catch (...) {
    logLine(QStringLiteral("remover"),
            QStringLiteral("falhou (") + errorTypeName(std::current_exception()) + QStringLiteral(")"));
    // The person learns that nothing happened to the files.
    outcome = TrashOutcome{};
    // Counting the whole set as failed skips the success branch and leads to the error toast at
    // the end.
    outcome.failedCount = int(ids.size());
  }
  if (!view || !view->isShown()) co_return;
  if (!outcome.songIds.isEmpty()) {
    const bool undoable = mover_->canUndo(outcome);
    // A move that cannot be undone drops the one kept before, so undo does not reach past the
    // latest move.
    mover_->keepForUndo(undoable ? std::optional<TrashOutcome>(outcome) : std::nullopt);
    const QString text = view->texts().songsMovedToThisComputersTrash(outcome.songIds.size());
    if (undoable) {
      TrashMover* mover = mover_;
      QPointer<TrashActions> self(this);
      // The toast may outlast this object, hence the guarded pointer; the lambda also keeps the
      // window port alive for the undo.
      view->showToast(text, LibraryToastKind::success, undoLabel, [self, mover, view] {
        if (!self) return;
        mover->undoLastTrash(view).then(
            self.data(), [] {}, [](std::exception_ptr) {});
      });
    } else {
      view->showToast(text, LibraryToastKind::success);
    }
  }
  // A partly failed move shows both toasts: with 7 of 10 files moved, success for 7 and then an
  // error for 3.
  if (outcome.failedCount > 0)
    view->showToast(view->texts().filesNotMovedToTrash(outcome.failedCount), LibraryToastKind::error);
}

}  // namespace velodia

/*
 * Runs the playlist commands as coroutines: create, add, remove with undo, reorder and rename. The
 * controller's commands decide on a fresh read of the playlists instead of on what a screen last
 * showed, then write through a use case. Since the view can go away during a wait, its attached
 * state is checked again before a notice is shown. The one state kept between commands is the undo
 * record with its number and timer: a removal fills it, and the timer or the undo itself empties
 * it. Rename validates twice, in the dialog and again just before writing.
 */
#include "app/model/playlist_controller.h"

#include "app/core/log.h"
#include "app/model/fold_key.h"
#include "app/model/playlist_order.h"

namespace velodia {

namespace {

const QString kTag = QStringLiteral("playlists");

// The result points into the given list, so that list must outlive it; callers keep theirs as a
// local of the coroutine. Null when no playlist has the id.
const Playlist* findPlaylist(const QList<Playlist>& playlists, qint64 id) {
  for (const Playlist& p : playlists)
    if (p.id == id) return &p;
  return nullptr;
}

// Keeps the first occurrence of each id and the order of the rest: 3, 1, 3 becomes 3, 1.
QList<qint64> distinctIds(const QList<qint64>& ids) {
  QList<qint64> out;
  QSet<qint64> seen;
  for (qint64 id : ids)
    if (!seen.contains(id)) {
      seen.insert(id);
      out.append(id);
    }
  return out;
}

}  // namespace

// Names are trimmed before folding, so surrounding spaces cannot make two names differ. Names that
// fold alike become one entry.
QSet<QString> foldedPlaylistNames(const QList<Playlist>& playlists) {
  QSet<QString> names;
  for (const Playlist& p : playlists) names.insert(foldForCompare(p.name.trimmed()));
  return names;
}

PlaylistController::PlaylistController(LibraryViewModel& library, UseCases useCases, PlaylistToasts& toasts,
                                       PlaylistNameDialog& nameDialog, UndoCounter& undoCounter, Clock& clock,
                                       QObject* parent)
    : QObject(parent),
      library_(&library),
      useCases_(useCases),
      toasts_(&toasts),
      nameDialog_(&nameDialog),
      undoCounter_(&undoCounter),
      clock_(&clock) {}

PlaylistController::~PlaylistController() = default;

Task<QList<Playlist>> PlaylistController::currentPlaylists() {
  co_await bindTo(this);
  // Ends as canceled instead of answering an empty list, which callers would take to mean that the
  // playlist is gone.
  if (!library_) throw TaskCanceled();
  const Task<QList<Playlist>> load = library_->loadPlaylists();
  co_return co_await load;
}

// Answers the new playlist's id, or none when the dialog is canceled, the view is gone before the
// creation, or a write fails. The read and the dialog stand outside the try, so an exception from
// them passes to the caller without the failure notice.
Task<std::optional<qint64>> PlaylistController::createPlaylistWithSongs(PlaylistActionViewPtr view,
                                                                        QList<qint64> songIds) {
  co_await bindTo(this);
  const Task<QList<Playlist>> load = currentPlaylists();
  const QList<Playlist> playlists = co_await load;
  if (!view->isAttached()) co_return std::nullopt;
  const Task<std::optional<QString>> ask =
      nameDialog_->showPlaylistNameDialog(view, foldedPlaylistNames(playlists), QString(), std::nullopt);
  const std::optional<QString> name = co_await ask;
  if (!name || !view->isAttached()) co_return std::nullopt;

  std::exception_ptr failure;
  try {
    const Task<qint64> create = useCases_.create->run(*name);
    const qint64 id = co_await create;
    int added = 0;
    if (!songIds.isEmpty()) {
      const Task<int> add = useCases_.add->run(id, songIds);
      added = co_await add;
    }
    // A view that left during the writes only loses the notice; the id is still returned.
    if (view->isAttached()) {
      const PlaylistNoticeTexts& texts = view->texts();
      const QString trimmed = name->trimmed();
      if (songIds.isEmpty())
        toasts_->showToast(*view, texts.created(trimmed), PlaylistNoticeKind::success);
      else
        toasts_->showToast(*view, texts.added(added, trimmed), PlaylistNoticeKind::success);
    }
    co_return id;
  } catch (...) {
    failure = std::current_exception();
  }
  // A playlist created before the failure stays.
  logLine(kTag, QStringLiteral("não deu para criar (") + errorTypeName(failure) + QLatin1Char(')'));
  if (view->isAttached()) toasts_->showToast(*view, view->texts().failed(), PlaylistNoticeKind::error);
  co_return std::nullopt;
}

// Adds without asking whether the view is still attached; that decides only whether a notice
// appears. An empty selection or an unknown playlist ends silently.
Task<void> PlaylistController::addSongsToPlaylistAction(PlaylistActionViewPtr view, qint64 playlistId,
                                                        QList<qint64> songIds) {
  co_await bindTo(this);
  if (songIds.isEmpty()) co_return;
  const Task<QList<Playlist>> load = currentPlaylists();
  const QList<Playlist> playlists = co_await load;
  const Playlist* found = findPlaylist(playlists, playlistId);
  if (!found) co_return;
  const QString name = found->name;
  std::exception_ptr failure;
  try {
    const Task<int> add = useCases_.add->run(playlistId, songIds);
    const int added = co_await add;
    if (!view->isAttached()) co_return;
    const PlaylistNoticeTexts& texts = view->texts();
    // The count added is compared with the distinct ids, so a repeated id doesn't look like a song
    // left out. For 4, 4, 9 with 9 already in the playlist, added is 1 and distinct is 2, which
    // gives the "fewer added" text.
    const int distinct = int(distinctIds(songIds).size());
    if (added == 0)
      toasts_->showToast(*view, texts.alreadyIn(name), PlaylistNoticeKind::info);
    else if (added < distinct)
      toasts_->showToast(*view, texts.fewerAdded(added, name), PlaylistNoticeKind::success);
    else
      toasts_->showToast(*view, texts.added(added, name), PlaylistNoticeKind::success);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  logLine(kTag, QStringLiteral("não deu para pôr as músicas (") + errorTypeName(failure) + QLatin1Char(')'));
  if (view->isAttached()) toasts_->showToast(*view, view->texts().failed(), PlaylistNoticeKind::error);
}

Task<void> PlaylistController::removeSongsFromPlaylistAction(PlaylistActionViewPtr view, qint64 playlistId,
                                                             QList<qint64> songIds) {
  co_await bindTo(this);
  if (songIds.isEmpty()) co_return;
  const Task<QList<Playlist>> load = currentPlaylists();
  const QList<Playlist> playlists = co_await load;
  const Playlist* found = findPlaylist(playlists, playlistId);
  if (!found || !view->isAttached()) co_return;
  // The full order from before the removal is kept because the removed ids alone don't tell where
  // the songs stood.
  const QList<qint64> orderBefore = found->songIds;
  const QSet<qint64> inPlaylist(orderBefore.begin(), orderBefore.end());
  QList<qint64> removed;
  // Only ids really in the playlist count, once each: from 1, 2, 3 a request for 3, 9, 3 removes
  // just 3. Undo therefore never adds a song that wasn't there.
  for (qint64 id : distinctIds(songIds))
    if (inPlaylist.contains(id)) removed.append(id);
  // Returning here leaves the undo of an earlier removal untouched.
  if (removed.isEmpty()) co_return;

  const Task<void> remove = useCases_.removeSongs->run(playlistId, removed);
  co_await remove;

  // Only the latest removal can be undone.
  undo_ = PlaylistRemovalUndo{playlistId, orderBefore, removed};
  undoNumber_ = undoCounter_->next();
  // The undo is recorded after the removal succeeded and before the signal, so listeners of
  // stateChanged already see it. It is recorded even when the view is gone and no toast offers it.
  undoTimer_ = clock_->startTimer(kUndoMs, [this] { dropUndo(); });
  Q_EMIT stateChanged();
  if (view->isAttached()) {
    // The toast's action may run after the controller is destroyed; the QPointer is null by then
    // and the action does nothing.
    QPointer<PlaylistController> self(this);
    toasts_->showToast(*view, view->texts().removed(), PlaylistNoticeKind::info, view->texts().undoLabel(),
                       [self] {
                         if (self) self->undoPlaylistRemoval();
                       });
  }
}

void PlaylistController::dropUndo() {
  // Called from the timer itself, which therefore stays until replaced.
  if (!undo_) return;
  undo_.reset();
  Q_EMIT stateChanged();
}

Task<void> PlaylistController::undoPlaylistRemoval() {
  co_await bindTo(this);
  if (!undo_) co_return;
  // The record is copied and cleared before the first wait, so a second call finds nothing to
  // undo, and a removal made meanwhile can store its own record without this one erasing it.
  const PlaylistRemovalUndo undo = *undo_;
  undo_.reset();
  undoTimer_.reset();
  Q_EMIT stateChanged();

  const Task<QList<Playlist>> load = currentPlaylists();
  const QList<Playlist> playlists = co_await load;
  const Playlist* found = findPlaylist(playlists, undo.playlistId);
  if (!found) co_return;
  const QList<qint64> current = found->songIds;

  // The songs go back in first, because the order written below names them.
  const Task<int> add = useCases_.add->run(undo.playlistId, undo.removed);
  co_await add;

  // The old order of every song that is there now, then the songs added since
  // the removal in their current order.
  QSet<qint64> present(current.begin(), current.end());
  present.unite(QSet<qint64>(undo.removed.begin(), undo.removed.end()));
  const QSet<qint64> before(undo.orderBefore.begin(), undo.orderBefore.end());
  // Example: before 1, 2, 3, 4, removed 2 and 3, now 4, 1, 5. The first loop gives 1, 2, 3, 4 and
  // the second appends 5. A song from the old order that has since left the playlist, and wasn't
  // in this removal, is skipped.
  QList<qint64> order;
  for (qint64 id : undo.orderBefore)
    if (present.contains(id)) order.append(id);
  for (qint64 id : current)
    if (!before.contains(id)) order.append(id);
  const Task<void> reorder = useCases_.reorder->run(undo.playlistId, order);
  co_await reorder;
}

Task<void> PlaylistController::reorderPlaylistAction(qint64 playlistId, QList<qint64> songIds,
                                                     qsizetype targetIndex) {
  co_await bindTo(this);
  const Task<QList<Playlist>> load = currentPlaylists();
  const QList<Playlist> playlists = co_await load;
  const Playlist* found = findPlaylist(playlists, playlistId);
  if (!found) co_return;
  // The moved songs are passed as a set, so the order and repeats of songIds have no effect.
  const QList<qint64> order =
      moveSongsInOrder(found->songIds, QSet<qint64>(songIds.begin(), songIds.end()), targetIndex);
  // A move that changes nothing writes nothing.
  if (sameOrder(order, found->songIds)) co_return;
  const Task<void> reorder = useCases_.reorder->run(playlistId, order);
  co_await reorder;
}

Task<void> PlaylistController::renamePlaylistFlow(PlaylistActionViewPtr view, Playlist playlist) {
  co_await bindTo(this);
  const Task<QList<Playlist>> load = currentPlaylists();
  const QList<Playlist> playlists = co_await load;
  if (!view->isAttached()) co_return;
  // The playlist's own folded name goes along because it is also among the existing names.
  const Task<std::optional<QString>> ask = nameDialog_->showPlaylistNameDialog(
      view, foldedPlaylistNames(playlists), playlist.name, foldForCompare(playlist.name.trimmed()));
  const std::optional<QString> name = co_await ask;
  if (!name || !view->isAttached()) co_return;
  const Task<bool> apply = applyPlaylistRename(view, playlist, *name);
  co_await apply;
}

// Reads and validates again, as the playlists may have changed while the dialog was open. True
// means the name is valid, even if nothing had to be written; false means it was refused or the
// view is gone.
Task<bool> PlaylistController::applyPlaylistRename(PlaylistActionViewPtr view, Playlist playlist,
                                                   QString newName) {
  co_await bindTo(this);
  const Task<QList<Playlist>> load = currentPlaylists();
  const QList<Playlist> playlists = co_await load;
  const std::optional<PlaylistNameError> error =
      validatePlaylistName(newName, foldedPlaylistNames(playlists), foldForCompare(playlist.name.trimmed()));
  if (!view->isAttached()) co_return false;
  if (!error) {
    const QString trimmed = newName.trimmed();
    // The comparison is exact, not folded, so changing only the case, "mix" to "Mix", is still
    // written.
    if (trimmed != playlist.name) {
      const Task<void> rename = useCases_.rename->run(playlist.id, trimmed);
      co_await rename;
    }
    co_return true;
  }
  const PlaylistNoticeTexts& texts = view->texts();
  const QString message = *error == PlaylistNameError::empty     ? texts.emptyName()
                          : *error == PlaylistNameError::tooLong ? texts.longName()
                                                                 : texts.duplicateName();
  toasts_->showToast(*view, message, PlaylistNoticeKind::error);
  co_return false;
}

// Opens the new playlist's section only when it was created without songs and the window is still
// mounted. The shared pointer keeps the window object alive through the wait, but not mounted,
// hence the check afterwards.
Task<void> createPlaylistFromSelection(std::shared_ptr<PlaylistWindow> window, PlaylistController* controller,
                                       QList<qint64> selectedSongIds) {
  QPointer<PlaylistController> guard(controller);
  if (!guard) co_return;
  const Task<std::optional<qint64>> create =
      guard->createPlaylistWithSongs(window->shellContext(), selectedSongIds);
  const std::optional<qint64> id = co_await create;
  if (id && window->isMounted() && selectedSongIds.isEmpty()) window->openPlaylistSection(*id);
}

}  // namespace velodia

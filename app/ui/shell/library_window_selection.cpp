// What the window does with the songs selected in its table: the selection's
// commands and the flows behind them.

#include "app/ui/shell/library_window.h"

#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"

#include <algorithm>

namespace velodia {
namespace shell {

// Builds one closure per command. Each holds a QPointer to the window and tests it when it runs,
// so a handler called after the window is gone does nothing. The selection is read at that moment
// too, not when the handlers are built. `actions` is captured as a plain pointer with the value it
// has now, so it must outlive the handlers.
SelectionHandlers LibraryWindow::selectionHandlers() {
  // The commands that run one of the window's own flows.
  struct OwnEntry {
    // Which slot of SelectionHandlers to fill; `run` is the window method that slot calls.
    std::function<void()> SelectionHandlers::*field;
    void (LibraryWindow::*run)();
  };
  // A flow that takes no arguments needs just a row here; the loop below wires it up.
  static constexpr OwnEntry kOwn[] = {
      {&SelectionHandlers::playSelection, &LibraryWindow::playSelection},
      {&SelectionHandlers::toggleFavorite, &LibraryWindow::toggleFavoriteOfSelection},
      {&SelectionHandlers::editInfo, &LibraryWindow::editInfoOfSelection},
      {&SelectionHandlers::showInFolder, &LibraryWindow::showFileOfSelection},
      {&SelectionHandlers::copyFiles, &LibraryWindow::copyFilesOfSelection},
  };

  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  SelectionHandlers h;
  // `run` is copied into each closure, so none of them refers back to the loop variable.
  for (const OwnEntry& e : kOwn)
    h.*e.field = [self, run = e.run] {
      if (self) (self.data()->*run)();
    };
  h.playSelectionNext = [self] {
    if (self) self->playNextFromWindow(songIdsOf(self->table_->state().selectedSongs()));
  };
  h.addToQueue = [self] {
    if (self) self->appendToQueueFromWindow(songIdsOf(self->table_->state().selectedSongs()));
  };
  h.addToPlaylist = [self, actions](const Playlist& playlist) {
    if (self && actions)
      actions->addSongsToPlaylist(self->playlistActionView(), playlist.id,
                                  songIdsOf(self->table_->state().selectedSongs()));
  };
  // Both continuations are empty: the new playlist's id is not used, and a failure shows nothing
  // from here.
  h.newPlaylistFromSelection = [self, actions] {
    if (!self || !actions) return;
    // The window stays on its section.
    actions->createPlaylist(self->playlistActionView(), songIdsOf(self->table_->state().selectedSongs()))
        .then(
            self.data(), [](std::optional<qint64>) {}, [](std::exception_ptr) {});
  };
  h.goToAlbum = [self](const QString& key) {
    if (self) self->pushSection(albumSection(key));
  };
  h.goToArtist = [self](const QString& key) {
    if (self) self->pushSection(artistSection(key));
  };
  h.removeFromPlaylist = [self, actions] {
    if (!self || !actions) return;
    const SectionTarget section = self->sections_->state().current;
    // The section can still be a playlist while a search is active, so the kind alone is not
    // enough to allow removal.
    if (section.kind != SectionKind::playlist || self->searchActive()) return;
    actions->removeSongsFromPlaylist(self->playlistActionView(), section.playlistId,
                                     songIdsOf(self->table_->state().selectedSongs()));
  };
  h.moveToTrash = [self, actions] {
    if (!self || !actions) return;
    const SongList songs = self->table_->state().selectedSongs();
    if (songs.isEmpty()) return;
    // With an account user the songs go through the delete flow. Without one they go to the trash,
    // which needs the undo label, so nothing happens if no localization scope is found.
    if (actions->accountUser())
      actions->deleteSongsFlow(self->actionWindow(), songs);
    else if (const LocalizationScope* scope = LocalizationScope::find(self))
      actions->moveToTrash(self->actionWindow(), songs, scope->harbeck().undo());
  };
  h.download = [self, actions] {
    if (self && actions)
      actions->download(self->actionWindow(), songIdsOf(self->table_->state().selectedSongs()));
  };
  h.removeFromThisComputer = [self, actions] {
    if (self && actions)
      actions->removeFromThisComputer(self->actionWindow(), self->table_->state().selectedSongs());
  };
  return h;
}

// A mixed selection becomes all favourites; the flag is cleared only when every selected song
// already has it. With three songs of which two are favourites, `value` is true, all three ids are
// sent and the toast says three.
void LibraryWindow::toggleFavoriteOfSelection() {
  WindowActions* actions = services_.actions;
  const SongList songs = table_->state().selectedSongs();
  if (!actions || songs.isEmpty()) return;
  const bool value =
      !std::all_of(songs.begin(), songs.end(), [](const SongPtr& s) { return s->isFavorite(); });
  // Taken now because the table's selection may have changed by the time the task ends.
  const int count = int(songs.size());
  QPointer<LibraryWindow> self(this);
  actions->setFavorite(songIdsOf(songs), value)
      .then(
          this,
          [self, value, count] {
            // Looked up when the task ends, as the window may have gone in the meantime; without a
            // scope there are no words to show.
            const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
            if (!scope) return;
            self->showToast(value ? scope->core().songsAddedToFavorites(count)
                                  : scope->core().songsRemovedFromFavorites(count),
                            LibraryToastKind::success);
          },
          [self](std::exception_ptr e) {
            // The log gets the error's type name only, and the person sees a general message.
            logLine(QStringLiteral("ações"),
                    QStringLiteral("o favoritar falhou (") + errorTypeName(e) + QStringLiteral(")"));
            const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
            if (scope) self->showToast(scope->core().couldNotFinishPleaseTryAgain(), LibraryToastKind::error);
          });
}

// Works on exactly one song; an empty or larger selection does nothing. A toast appears only when
// the editor reports a save, so a cancelled or failed edit ends silently.
void LibraryWindow::editInfoOfSelection() {
  WindowActions* actions = services_.actions;
  const SongList songs = table_->state().selectedSongs();
  if (!actions || songs.size() != 1) return;
  QPointer<LibraryWindow> self(this);
  actions->editSongInfo(this, *songs.first())
      .then(
          this,
          [self](bool saved) {
            const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
            if (saved && scope) self->showToast(scope->app().infoSaved(), LibraryToastKind::success);
          },
          [](std::exception_ptr) {});
}

// Two steps in a row: find the file of the first selected song, then reveal it. Further selected
// songs are ignored.
void LibraryWindow::showFileOfSelection() {
  WindowActions* actions = services_.actions;
  const SongList songs = table_->state().selectedSongs();
  if (!actions || songs.isEmpty()) return;
  QPointer<LibraryWindow> self(this);
  // Needed because `actions` is used again in the continuation, after the path has been resolved.
  QPointer<WindowActions> guard(actions);
  actions->resolveSongFile(*songs.first()).then(this, [self, guard](std::optional<QString> path) {
    const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
    if (!scope || !guard) return;
    // No path means there is nothing to reveal, so the flow ends here with its own message.
    if (!path) {
      self->showToast(scope->app().songFolderUnavailable(), LibraryToastKind::error);
      return;
    }
    guard->revealFile(*path).then(self.data(), [self](bool shown) {
      const LocalizationScope* s = self ? LocalizationScope::find(self) : nullptr;
      if (!shown && s) self->showToast(s->app().couldNotShowFile(), LibraryToastKind::error);
    });
  });
}

// Starts one request per selected song and lets the last answer do the copying. With three songs
// answered in the order 2, 0, 1, `left` goes 3, 2, 1, 0 and the answer for row 1 carries on. If
// row 1 has no path, the files of rows 0 and 2 are copied and the toast counts two.
void LibraryWindow::copyFilesOfSelection() {
  WindowActions* actions = services_.actions;
  const SongList songs = table_->state().selectedSongs();
  // An empty selection must stop here: with no requests, no answer would ever reach the copying
  // step.
  if (!actions || songs.isEmpty()) return;
  QPointer<LibraryWindow> self(this);
  QPointer<WindowActions> guard(actions);
  // Every path resolved in row order; the ones that resolve are copied.
  auto paths = std::make_shared<QStringList>();
  // Set to the full count before the first request, so an answer that comes at once cannot bring
  // it to zero early. Shared, because the callbacks run after this method has returned.
  auto left = std::make_shared<int>(int(songs.size()));
  // One slot per row, so answers may arrive in any order and the files still keep row order.
  auto results = std::make_shared<std::vector<std::optional<QString>>>(songs.size());
  for (int i = 0; i < songs.size(); ++i) {
    actions->resolveSongFile(*songs[i]).then(
        this, [self, guard, results, left, i](std::optional<QString> path) {
          (*results)[i] = std::move(path);
          if (--*left > 0) return;
          const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
          if (!scope || !guard) return;
          QStringList found;
          for (const auto& p : *results)
            if (p) found << *p;
          // An error only when no path was found; a partly resolved selection is copied without
          // mention of the rest.
          if (found.isEmpty()) {
            self->showToast(scope->app().songFolderUnavailable(), LibraryToastKind::error);
            return;
          }
          // Files found, which can be fewer than the songs selected.
          const int count = int(found.size());
          guard->copyFilesToClipboard(found).then(self.data(), [self, count](bool copied) {
            const LocalizationScope* s = self ? LocalizationScope::find(self) : nullptr;
            if (!s) return;
            if (copied)
              self->showToast(s->app().filesCopied(count), LibraryToastKind::success);
            else
              self->showToast(s->app().couldNotCopy(), LibraryToastKind::error);
          });
        });
  }
}

// Moves the selected rows within the open playlist by `step`. It needs the playlist's manual order
// and no search, since otherwise row numbers would not be positions in the playlist.
void LibraryWindow::moveSelectionInPlaylist(int step) {
  const SectionTarget section = sections_->state().current;
  const SongsTableState& table = table_->state();
  if (section.kind != SectionKind::playlist || !table.manualOrderActive() || table.searchActive()) return;
  // Filled by walking the table from the top, so the rows, and the ids taken from them below, are
  // in ascending row order whatever order they were selected in.
  QList<int> rows;
  for (int i = 0; i < table.rows.size(); ++i)
    if (table.selectedIds.contains(table.rows[i]->id)) rows << i;
  // An empty result means there is no move to make, and no reorder is sent.
  const std::optional<int> target = moveInPlaylistTarget(rows, step, int(table.rows.size()));
  if (!target || !services_.actions) return;
  QList<qint64> ids;
  for (int row : rows) ids << table.rows[row]->id;
  services_.actions->reorderPlaylist(section.playlistId, ids, *target);
}

}  // namespace shell
}  // namespace velodia

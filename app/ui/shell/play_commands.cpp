/*
 * Turns a section and its songs table into play and queue requests for the player. The table's
 * rows become the ids to play, and currentQueueSource picks the source named beside them. Queue
 * commands end in afterQueued, which shows the toast once the player's task completes. Both paths
 * share playedFolder_: a folder plays as a plain SelectionSource that carries no key, so the key
 * is remembered here for playedFolderName, and must be reset whenever something else starts
 * playing.
 */
#include "app/ui/shell/play_commands.h"

#include "app/messages/velodia_core_localizations.h"

namespace velodia {

// One id per song in the same order, so a row number is also an index into the ids; playFromRow
// relies on this.
SongIds songIdsOf(const SongList& songs) {
  SongIds ids;
  ids.reserve(songs.size());
  for (const SongPtr& s : songs) ids.append(s->id);
  return ids;
}

PlaySource currentQueueSource(const SectionTarget& section, const SongsTableState& table) {
  // Tested before the section, because during a search the rows are the search's, whichever
  // section is open.
  if (table.searchActive()) return SearchSource{table.query.trimmed()};
  switch (section.kind) {
    case SectionKind::playlist: return PlaylistSource{section.playlistId};
    case SectionKind::collection:
      switch (section.collection) {
        case LibraryCollection::favorites: return FavoritesSource{};
        case LibraryCollection::mostPlayed: return MostPlayedSource{};
        case LibraryCollection::recentlyPlayed: return RecentlyPlayedSource{};
        case LibraryCollection::recentlyAdded: return RecentlyAddedSource{};
      }
      // Reached only by a value outside the four enumerators.
      return FavoritesSource{};
    case SectionKind::artist: return ArtistSource{section.key};
    case SectionKind::album: return AlbumSource{section.key};
    // These kinds have no source of their own, so their songs play as a selection.
    case SectionKind::albums:
    case SectionKind::artists:
    case SectionKind::folder: return SelectionSource{};
    case SectionKind::songs: break;
  }
  // The songs section always plays as sorted by title, whatever the table shows.
  return AllSongsSource{SongSort::title};
}

PlayCommands::PlayCommands(WindowPlayer& player, std::function<const VelodiaCoreLocalizations*()> core,
                           std::function<void(const QString&)> toast, QObject* parent)
    : QObject(parent), player_(&player), core_(std::move(core)), toast_(std::move(toast)) {}

// Searching inside a folder clears the key as well, since the rows are then not the folder's list.
void PlayCommands::rememberPlayedFolder(const SectionTarget& section, const SongsTableState& table) {
  if (section.kind == SectionKind::folder && !table.searchActive())
    playedFolder_ = section.key;
  else
    playedFolder_.reset();
}

void PlayCommands::playAllInSection(const SectionTarget& section, const SongsTableState& table) {
  const SongIds ids = songIdsOf(table.rows);
  if (ids.isEmpty()) return;
  rememberPlayedFolder(section, table);
  player_->playSource(currentQueueSource(section, table), ids, std::nullopt, false);
}

void PlayCommands::shuffleAllInSection(const SectionTarget& section, const SongsTableState& table) {
  const SongIds ids = songIdsOf(table.rows);
  if (ids.isEmpty()) return;
  rememberPlayedFolder(section, table);
  player_->playSource(currentQueueSource(section, table), ids, std::nullopt, true);
}

void PlayCommands::playFromRow(const SectionTarget& section, const SongsTableState& table, int row) {
  const SongIds ids = songIdsOf(table.rows);
  if (row < 0 || row >= ids.size()) return;
  rememberPlayedFolder(section, table);
  // The whole table is queued, starting at `row`; the shuffle choice is left unset, unlike in the
  // two commands above.
  player_->playSource(currentQueueSource(section, table), ids, row, std::nullopt);
}

// One selected song plays the whole section from its row, several play by themselves. One song at
// row 4 of 10 queues ten ids starting at 4; three songs queue three ids starting at 0.
void PlayCommands::playSelection(const SectionTarget& section, const SongsTableState& table) {
  const SongList selected = table.selectedSongs();
  if (selected.isEmpty()) return;
  if (selected.size() == 1) {
    if (const auto row = table.rowOf(selected.first()->id)) playFromRow(section, table, *row);
    return;
  }
  // The source below is the kind a folder uses too, so a key left over would label this selection
  // with the old folder's name.
  playedFolder_.reset();
  player_->playSource(SelectionSource{}, songIdsOf(selected), 0, std::nullopt);
}

void PlayCommands::appendToQueue(SongIds ids, const PlayerMirror& mirror) {
  if (ids.isEmpty()) return;
  // Read before the ids are moved into the player's call.
  const int count = ids.size();
  afterQueued(player_->appendToQueue(std::move(ids)), !mirror.queueNotEmpty, count, false);
}

void PlayCommands::insertIntoQueue(int index, SongIds ids, const PlayerMirror& mirror) {
  if (ids.isEmpty()) return;
  // An empty queue has no position to insert at, so `index` is dropped and the songs are appended.
  if (!mirror.queueNotEmpty) {
    appendToQueue(std::move(ids), mirror);
    return;
  }
  const int count = ids.size();
  afterQueued(player_->insertIntoQueue(index, std::move(ids)), false, count, false);
}

void PlayCommands::dropIntoQueue(int index, SongIds ids, const PlayerMirror& mirror) {
  if (ids.isEmpty()) return;
  if (mirror.queueNotEmpty) {
    insertIntoQueue(index, std::move(ids), mirror);
    return;
  }
  playedFolder_.reset();
  player_->playSource(SelectionSource{}, std::move(ids), 0, std::nullopt);
}

void PlayCommands::playNext(SongIds ids, const PlayerMirror& mirror) {
  if (ids.isEmpty()) return;
  const int count = ids.size();
  afterQueued(player_->playNext(std::move(ids)), !mirror.queueNotEmpty, count, true);
}

void PlayCommands::afterQueued(Task<void> command, bool queueWasEmpty, int count, bool playingNext) {
  QPointer<PlayCommands> self(this);
  command.then(this, [self, queueWasEmpty, count, playingNext] {
    if (!self) return;
    // Comes before the catalogue check, so the old folder is forgotten even when no toast can be
    // shown.
    if (queueWasEmpty) self->playedFolder_.reset();
    const VelodiaCoreLocalizations* core = self->core_ ? self->core_() : nullptr;
    if (!core || !self->toast_) return;
    self->toast_(playingNext ? core->songsPlayingNext(count) : core->songsAddedToQueue(count));
  });
}

// Gives a name only while a selection is playing and the remembered key still matches a root; a
// folder no longer among the roots gives none.
std::optional<QString> PlayCommands::playedFolderName(const SectionState& sections,
                                                      const PlaySource& playing) const {
  if (!playedFolder_ || !std::holds_alternative<SelectionSource>(playing)) return std::nullopt;
  for (const LibraryRoot& root : sections.roots)
    if (root.id == *playedFolder_) return root.displayName;
  return std::nullopt;
}

}  // namespace velodia

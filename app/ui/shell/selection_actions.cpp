/*
 * Works out which actions a song selection offers. buildSelectionActions copies a handler into the
 * result where its condition holds, so an action stays empty when the condition fails or the
 * caller gave no handler. Going to an album or artist needs one key shared by the whole selection,
 * looked up in a process-wide cache with one pair of maps per library index. The cache takes no
 * lock, so calls belong on one thread.
 */
#include "app/ui/shell/selection_actions.h"

#include <QHash>

#include <memory>

namespace velodia {

namespace {

struct SelectionGroupKeys {
  QHash<qint64, QString> album;
  QHash<qint64, QString> artist;
};

// Beside each index, weakly: a new index after a library change starts anew.
class SelectionKeyCache {
 public:
  // Drops entries of dead indexes on the way to a match and fills both maps on a miss. The index
  // must not be null. A song listed in several groups keeps the last key inserted.
  std::shared_ptr<const SelectionGroupKeys> keysOf(const LibraryIndexPtr& index) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->first.expired()) {
        it = entries_.erase(it);
        continue;
      }
      if (it->first.lock() == index) return it->second;
      ++it;
    }
    auto keys = std::make_shared<SelectionGroupKeys>();
    for (const AlbumPtr& album : index->albums)
      for (const SongPtr& s : album->songs) keys->album.insert(s->id, album->key);
    for (const ArtistPtr& artist : index->artists)
      for (const SongPtr& s : artist->songs) keys->artist.insert(s->id, artist->key);
    entries_.emplace_back(index, keys);
    return keys;
  }

 private:
  std::vector<std::pair<std::weak_ptr<const LibraryIndex>, std::shared_ptr<const SelectionGroupKeys>>>
      entries_;
};

SelectionKeyCache& selectionKeyCache() {
  static SelectionKeyCache cache;
  return cache;
}

std::optional<QString> selectionKeyIn(const QHash<qint64, QString>& map, qint64 id) {
  const auto it = map.constFind(id);
  return it == map.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

}  // namespace

bool songFileReachable(const Song& song, const QSet<QString>& availableFileKeys) {
  return song.hasFile && availableFileKeys.contains(song.fileName);
}

std::optional<QString> albumOfSong(const LibraryIndexPtr& index, const Song& song) {
  // A blank album name gives no key, even if the index has put the song in a group.
  if (!index || song.album.value_or(QString()).trimmed().isEmpty()) return std::nullopt;
  return selectionKeyIn(selectionKeyCache().keysOf(index)->album, song.id);
}

std::optional<QString> artistOfSong(const LibraryIndexPtr& index, const Song& song) {
  if (!index) return std::nullopt;
  return selectionKeyIn(selectionKeyCache().keysOf(index)->artist, song.id);
}

SelectionActions buildSelectionActions(const SelectionInputs& in, const SelectionHandlers& h) {
  SelectionActions a;
  a.playlists = in.playlists;
  a.signedIn = in.signedIn;
  const SongList& songs = in.selected;
  // Must come before the checks below: all_of over an empty list is true and would report
  // everything as favorite.
  if (songs.isEmpty()) return a;

  a.playSelection = h.playSelection;
  a.playSelectionNext = h.playSelectionNext;
  a.addToQueue = h.addToQueue;
  a.addToPlaylist = h.addToPlaylist;
  a.newPlaylistFromSelection = h.newPlaylistFromSelection;
  a.toggleFavorite = h.toggleFavorite;
  a.moveToTrash = h.moveToTrash;
  a.allFavorite = std::all_of(songs.begin(), songs.end(), [](const SongPtr& s) { return s->isFavorite(); });

  const LibraryIndexPtr index = in.index;
  const std::optional<QString> album =
      commonValue(songs, [&index](const SongPtr& s) { return albumOfSong(index, *s); });
  // Handler and key are copied into the action, so it goes to the album found here even if the
  // selection changes later.
  if (album && h.goToAlbum) a.goToAlbum = [go = h.goToAlbum, key = *album] { go(key); };
  const std::optional<QString> artist =
      commonValue(songs, [&index](const SongPtr& s) { return artistOfSong(index, *s); });
  if (artist && h.goToArtist) a.goToArtist = [go = h.goToArtist, key = *artist] { go(key); };

  const bool one = songs.size() == 1;
  // One reachable file is enough for copying. With three songs of which one is reachable,
  // copyFiles is offered but showInFolder is not, as that also needs a single song.
  const bool anyReachable = std::any_of(songs.begin(), songs.end(), [&in](const SongPtr& s) {
    return songFileReachable(*s, in.availableFileKeys);
  });
  if (one) a.editInfo = h.editInfo;
  if (one && anyReachable) a.showInFolder = h.showInFolder;
  if (anyReachable) a.copyFiles = h.copyFiles;
  if (in.section.kind == SectionKind::playlist && !in.searchActive)
    a.removeFromPlaylist = h.removeFromPlaylist;
  // Both can be offered together: one song without a file allows download, another from the
  // account with a file allows removal.
  if (in.signedIn) {
    if (std::any_of(songs.begin(), songs.end(), [](const SongPtr& s) { return !s->hasFile; }))
      a.download = h.download;
    if (std::any_of(songs.begin(), songs.end(),
                    [](const SongPtr& s) { return s->hasFile && s->fromAccount; }))
      a.removeFromThisComputer = h.removeFromThisComputer;
  }
  return a;
}

}  // namespace velodia

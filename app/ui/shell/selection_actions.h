#pragma once

#include "app/model/library_index.h"
#include "app/model/playlist.h"
#include "app/model/song.h"
#include "app/ui/shell/section_target.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace velodia {

// What the song actions are computed from: one plain value per build.
struct SelectionInputs {
  SongList selected;  // in row order
  QList<Playlist> playlists;
  LibraryIndexPtr index;
  QSet<QString> availableFileKeys;
  SectionTarget section;
  bool searchActive = false;
  bool signedIn = false;
};

// What the actions run. Each reads the selection again when it runs.
struct SelectionHandlers {
  std::function<void()> playSelection;
  std::function<void()> playSelectionNext;
  std::function<void()> addToQueue;
  std::function<void(const Playlist&)> addToPlaylist;
  std::function<void()> newPlaylistFromSelection;
  std::function<void()> toggleFavorite;
  std::function<void(const QString& albumKey)> goToAlbum;
  std::function<void(const QString& artistKey)> goToArtist;
  std::function<void()> editInfo;
  std::function<void()> showInFolder;
  std::function<void()> copyFiles;
  std::function<void()> removeFromPlaylist;
  std::function<void()> moveToTrash;
  std::function<void()> download;
  std::function<void()> removeFromThisComputer;
};

// The song actions the selection allows; an empty action is absent (disabled
// wherever it is offered).
struct SelectionActions {
  std::function<void()> playSelection;
  std::function<void()> playSelectionNext;
  std::function<void()> addToQueue;
  QList<Playlist> playlists;
  std::function<void(const Playlist&)> addToPlaylist;
  std::function<void()> newPlaylistFromSelection;
  std::function<void()> toggleFavorite;
  bool allFavorite = false;
  std::function<void()> goToAlbum;
  std::function<void()> goToArtist;
  std::function<void()> editInfo;
  std::function<void()> showInFolder;
  std::function<void()> copyFiles;
  std::function<void()> removeFromPlaylist;
  std::function<void()> moveToTrash;
  bool signedIn = false;
  std::function<void()> download;
  std::function<void()> removeFromThisComputer;
};

SelectionActions buildSelectionActions(const SelectionInputs& in, const SelectionHandlers& handlers);

// A song's file can be reached: it has a local file that an available root holds.
bool songFileReachable(const Song& song, const QSet<QString>& availableFileKeys);

// The album group key of a song, none without an album; and its artist group
// key. Each index keeps its own song-to-key map, built on first use and gone
// with the index.
std::optional<QString> albumOfSong(const LibraryIndexPtr& index, const Song& song);
std::optional<QString> artistOfSong(const LibraryIndexPtr& index, const Song& song);

// The key every element gives, or none (empty list, a first none, a difference).
template <typename List, typename Lookup>
auto commonValue(const List& list, const Lookup& lookup) -> decltype(lookup(*list.begin())) {
  if (list.begin() == list.end()) return std::nullopt;
  auto first = lookup(*list.begin());
  if (!first) return std::nullopt;
  for (auto it = std::next(list.begin()); it != list.end(); ++it)
    if (lookup(*it) != first) return std::nullopt;
  return first;
}

}  // namespace velodia

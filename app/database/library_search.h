/*
 * Declares the library's text search, its ranked song collections and the names under which
 * collections and sort orders are written as text.
 */
#pragma once

#include "app/database/library_index.h"
#include "app/database/playlist.h"

namespace velodia {

struct SearchResults {
  SongList songs;  // at most 50
  QList<AlbumPtr> albums;
  QList<ArtistPtr> artists;
  QList<Playlist> playlists;

  bool isEmpty() const {
    return songs.isEmpty() && albums.isEmpty() && artists.isEmpty() && playlists.isEmpty();
  }
};

// The order of both enums is also the order of the name lists in library_search.cpp, so change
// them together.
enum class LibraryCollection { favorites, mostPlayed, recentlyPlayed, recentlyAdded };
enum class SongSort { title, artist, album, recentlyAdded };

// "favorites", "mostPlayed", ...; the play-source type of each collection.
QString collectionName(LibraryCollection collection);
// Empty for an unknown name, with no default.
std::optional<LibraryCollection> collectionFromName(const QString& name);
QString songSortName(SongSort sort);
// A missing or unknown name reads as title.
SongSort songSortFromName(const std::optional<QString>& name);

// Caps only the songs of a search.
constexpr int kSearchSongLimit = 50;

SearchResults searchLibrary(const QList<AlbumPtr>& albums, const QList<ArtistPtr>& artists,
                            const QList<Playlist>& playlists, const QString& query, const SongList& songs);

// Favorites come back whole, the other collections hold at most 50.
SongList collectionSongs(LibraryCollection collection, const SongList& songs);

}  // namespace velodia

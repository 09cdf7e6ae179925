#pragma once

#include "app/model/library_index.h"
#include "app/model/playlist.h"

#include <QSet>

#include <functional>
#include <vector>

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

enum class LibraryCollection { favorites, mostPlayed, recentlyPlayed, recentlyAdded };
enum class SongSort { title, artist, album, recentlyAdded };

// "favorites", "mostPlayed", ...; the play-source type of each collection.
QString collectionName(LibraryCollection collection);
std::optional<LibraryCollection> collectionFromName(const QString& name);
QString songSortName(SongSort sort);
// A missing or unknown name reads as title.
SongSort songSortFromName(const std::optional<QString>& name);

constexpr int kSearchSongLimit = 50;

// Folded texts to scan, one byte a character while all of them fit in
// Latin-1: a search reads the whole text, the first one after start from
// memory rather than the cache, and half the bytes take half that time.
class SearchText {
 public:
  void append(const QString& text) { wide_ += text; }
  void append(QChar c) { wide_ += c; }
  qsizetype size() const { return narrowed_ ? narrow_.size() : wide_.size(); }
  // Done appending: narrows the text when it can and gives back the slack.
  void finish();
  // Calls `entry` with each entry (entry i spans starts[i] to starts[i + 1])
  // that holds `foldedNeedle`, in order, while it answers true.
  void forEachEntryHolding(const std::vector<qsizetype>& starts, const QString& foldedNeedle,
                           const std::function<bool(size_t)>& entry) const;

 private:
  QString wide_;
  QByteArray narrow_;
  bool narrowed_ = false;
};

// The folded title, artist and album of a list of songs, folded once and kept
// while the list stays the same, so each keystroke only scans.
class SongSearchIndex {
 public:
  SongSearchIndex() = default;
  explicit SongSearchIndex(SongList songs);

  const SongList& songs() const { return songs_; }
  // Songs whose title, artist or album contains `foldedNeedle`, in list order,
  // leaving out the ids in `skipped`.
  SongList find(const QString& foldedNeedle, int limit, const QSet<qint64>& skipped = {}) const;

 private:
  SongList songs_;
  SearchText text_;                // each song's fields, each ended by a NUL
  std::vector<qsizetype> starts_;  // where each song's fields begin in text_
};

SearchResults searchLibrary(const QList<AlbumPtr>& albums, const QList<ArtistPtr>& artists,
                            const QList<Playlist>& playlists, const QString& query, const SongList& songs);

// Songs, albums and artists with their texts folded once, for searching on
// every keystroke while the library stays the same.
struct LibrarySearchIndex {
  LibrarySearchIndex() = default;
  LibrarySearchIndex(QList<AlbumPtr> albums, QList<ArtistPtr> artists, SongList songs);

  QList<AlbumPtr> albums;
  QList<ArtistPtr> artists;
  SongSearchIndex songs;
  // Each album's folded title, NUL, folded album artist, NUL; one text, so
  // a library of many albums holds no string per album.
  SearchText albumText;
  std::vector<qsizetype> albumStarts;  // where each album begins in albumText
  QStringList artistTexts;             // folded name; empty for unnamed artists
};

// As searching the index's songs without the ids in `skippedSongs`.
SearchResults searchLibrary(const LibrarySearchIndex& index, const QList<Playlist>& playlists,
                            const QString& query, const QSet<qint64>& skippedSongs = {});

SongList collectionSongs(LibraryCollection collection, const SongList& songs);

}  // namespace velodia

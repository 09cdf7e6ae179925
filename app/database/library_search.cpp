/*
 * Answers text searches over the library and builds its ranked song collections, besides turning
 * collections and sort orders into names and back. A search folds the query and each candidate
 * text the same way and looks for one inside the other. A collection filters the songs, sorts them
 * and in most cases cuts the list. Both work on the lists passed in and leave them unchanged.
 */
#include "app/database/library_search.h"

#include "app/database/fold_key.h"

namespace velodia {

namespace {

// Positions must follow the enumerators of LibraryCollection, because the value is cast to an
// index and back. Reordering only one of the two would silently swap names.
const QStringList& collectionNames() {
  static const QStringList names{"favorites", "mostPlayed", "recentlyPlayed", "recentlyAdded"};
  return names;
}
// Tied to the order of SongSort in the same way.
const QStringList& songSortNames() {
  static const QStringList names{"title", "artist", "album", "recentlyAdded"};
  return names;
}

}  // namespace

QString collectionName(LibraryCollection collection) {
  return collectionNames().at(int(collection));
}

std::optional<LibraryCollection> collectionFromName(const QString& name) {
  const qsizetype i = collectionNames().indexOf(name);
  if (i < 0) return std::nullopt;
  return LibraryCollection(i);
}

QString songSortName(SongSort sort) {
  return songSortNames().at(int(sort));
}

SongSort songSortFromName(const std::optional<QString>& name) {
  const qsizetype i = name ? songSortNames().indexOf(*name) : -1;
  return i < 0 ? SongSort::title : SongSort(i);
}

SearchResults searchLibrary(const QList<AlbumPtr>& albums, const QList<ArtistPtr>& artists,
                            const QList<Playlist>& playlists, const QString& query, const SongList& songs) {
  const QString trimmed = query.trimmed();
  // An empty needle is contained in every text, so without this return a blank query would match
  // nearly the whole library.
  if (trimmed.isEmpty()) return {};
  const QString needle = foldForCompare(trimmed);
  const auto matches = [&needle](const QString& text) { return foldForCompare(text).contains(needle); };
  const auto matchesOpt = [&matches](const std::optional<QString>& text) { return text && matches(*text); };

  SearchResults r;
  for (const SongPtr& s : songs) {
    if (matches(s->title) || matchesOpt(s->artist) || matchesOpt(s->album)) {
      r.songs.append(s);
      // Stops at the fiftieth hit in input order, not at the best fifty. Albums, artists and
      // playlists have no such limit.
      if (r.songs.size() == kSearchSongLimit) break;
    }
  }
  for (const AlbumPtr& a : albums)
    if (matches(a->title) || matchesOpt(a->albumArtist)) r.albums.append(a);
  // The unknown test must come first, since it guarantees that the name read after it exists.
  for (const ArtistPtr& a : artists)
    if (!isUnknownArtist(*a) && matches(*a->name)) r.artists.append(a);
  for (const Playlist& p : playlists)
    if (matches(p.name)) r.playlists.append(p);
  return r;
}

SongList collectionSongs(LibraryCollection collection, const SongList& songs) {
  SongList out;
  // Final tie-break of each order below. std::sort does not keep equal elements in place, so
  // without it tied songs could change places between calls.
  const auto byIdThen = [](const SongPtr& a, const SongPtr& b) { return a->id < b->id; };
  switch (collection) {
    case LibraryCollection::favorites:
      for (const SongPtr& s : songs)
        if (s->favoritedAt) out.append(s);
      std::sort(out.begin(), out.end(), [&](const SongPtr& a, const SongPtr& b) {
        if (*a->favoritedAt != *b->favoritedAt) return *a->favoritedAt > *b->favoritedAt;
        return byIdThen(a, b);
      });
      // Leaves before the cut at the end, so favorites are returned in full.
      return out;
    case LibraryCollection::mostPlayed: {
      for (const SongPtr& s : songs)
        if (s->playCount > 0) out.append(s);
      // A song without a play time counts as played at the epoch: of two songs with 7 plays each,
      // the one with a recent time goes first.
      const auto played = [](const SongPtr& s) {
        return s->lastPlayedAt ? s->lastPlayedAt->toMSecsSinceEpoch() : 0;
      };
      std::sort(out.begin(), out.end(), [&](const SongPtr& a, const SongPtr& b) {
        if (a->playCount != b->playCount) return a->playCount > b->playCount;
        if (played(a) != played(b)) return played(a) > played(b);
        return byIdThen(a, b);
      });
      break;
    }
    case LibraryCollection::recentlyPlayed:
      for (const SongPtr& s : songs)
        if (s->lastPlayedAt) out.append(s);
      std::sort(out.begin(), out.end(), [&](const SongPtr& a, const SongPtr& b) {
        if (*a->lastPlayedAt != *b->lastPlayedAt) return *a->lastPlayedAt > *b->lastPlayedAt;
        return byIdThen(a, b);
      });
      break;
    case LibraryCollection::recentlyAdded: {
      out = songs;
      FoldCache fold;
      std::sort(out.begin(), out.end(), [&](const SongPtr& a, const SongPtr& b) {
        if (a->addedAt != b->addedAt) return a->addedAt > b->addedAt;
        const QString fa = fold.fold(a->title), fb = fold.fold(b->title);
        if (fa != fb) return fa < fb;
        return byIdThen(a, b);
      });
      break;
    }
  }
  constexpr int kCollectionLimit = 50;
  // The size test matters because resize also grows a list: 12 songs would otherwise become 50,
  // with 38 null pointers.
  if (out.size() > kCollectionLimit) out.resize(kCollectionLimit);
  return out;
}

}  // namespace velodia

/*
 * Finds songs, albums, artists and playlists by a folded piece of text, and picks the songs of the
 * built-in collections. For repeated searches, LibrarySearchIndex folds the names once and joins
 * those of songs and of albums into long texts; a table of start positions leads from a match back
 * to its entry. Such a text is filled by appending, closed with finish, and only then scanned. A
 * second searchLibrary works from plain lists, and the indexed one falls back to it for needles
 * the joined text can't serve.
 */
#include "app/model/library_search.h"

#include "app/core/side_job.h"
#include "app/model/fold_key.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace velodia {

namespace {

// Positions follow the values of LibraryCollection, which are cast to and from indexes here: a new
// or moved enumerator needs the same change in this list.
const QStringList& collectionNames() {
  static const QStringList names{"favorites", "mostPlayed", "recentlyPlayed", "recentlyAdded"};
  return names;
}
// Kept in the order of SongSort for the same reason; title comes first, as value 0.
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

namespace {
// Ends every field of the joined texts, so a needle can't match across two of them: title "ab"
// followed by artist "cd" does not answer to "bc".
constexpr QChar kFieldEnd = QChar(0);
// From this many characters of album text on, it is scanned on a thread of its own.
constexpr qsizetype kSideScanUnits = 256 * 1024;
}  // namespace

namespace {

// Calls `entry` with each entry of `hay` (entry i spans starts[i] to
// starts[i + 1]) that holds `needle`, in order, while it answers true. The
// needle must not hold the field end, so a match never spans two entries.
template <typename Unit>
void searchEntries(const Unit* hay, qsizetype n, const std::vector<qsizetype>& starts, const Unit* needle,
                   qsizetype m, const std::function<bool(size_t)>& entry) {
  // An empty needle would also match at the very end of the text, past the last entry, and the
  // lookup in `starts` would then leave its range.
  if (m == 0) return;
  // Horspool with shifts keyed by the low byte: units that share it take the
  // smallest shift, which keeps the search exact.
  std::array<qsizetype, 256> shift;
  shift.fill(m);
  // The mask also keeps the index within 0 to 255 when Unit is a signed char and the Latin-1 byte
  // is negative.
  const auto low = [](Unit u) { return size_t(u) & 0xFF; };
  // Later positions overwrite earlier ones with smaller shifts, and the last unit is left out so
  // that no shift is 0. For "abcab" this gives a = 1, b = 3, c = 2 and 5 for the rest.
  for (qsizetype i = 0; i + 1 < m; ++i) shift[low(needle[i])] = m - 1 - i;
  const auto next = [&](qsizetype pos) -> qsizetype {
    while (pos + m <= n) {
      qsizetype j = m - 1;
      while (j >= 0 && hay[pos + j] == needle[j]) --j;
      if (j < 0) return pos;
      pos += shift[low(hay[pos + m - 1])];
    }
    return -1;
  };
  qsizetype from = 0;
  while (true) {
    const qsizetype at = next(from);
    if (at < 0) return;
    // The entry is the last one starting at or before the match. With starts 0, 6, 11 and a match
    // at 7, upper_bound lands on 11, so the entry is 1. The closing element of `starts` is what
    // makes starts[i + 1] valid for the last entry.
    const auto it = std::upper_bound(starts.begin(), starts.end(), at);
    const size_t i = size_t(it - starts.begin()) - 1;
    if (!entry(i)) return;
    // Goes on at the next entry, so one that holds the needle several times is reported once.
    from = starts[i + 1];
  }
}

}  // namespace

// Call it once, after the last append: a narrowed text is scanned from `narrow_`, and later
// appends would only reach `wide_`. Narrowing keeps one unit per character, so start positions
// taken while appending stay valid.
void SearchText::finish() {
  const char16_t* units = reinterpret_cast<const char16_t*>(wide_.constData());
  narrowed_ = std::all_of(units, units + wide_.size(), [](char16_t u) { return u < 0x100; });
  if (narrowed_) {
    narrow_ = wide_.toLatin1();
    wide_ = QString();
  } else {
    wide_.squeeze();  // grown by appending: up to twice its size otherwise
  }
}

void SearchText::forEachEntryHolding(const std::vector<qsizetype>& starts, const QString& foldedNeedle,
                                     const std::function<bool(size_t)>& entry) const {
  const char16_t* needle = reinterpret_cast<const char16_t*>(foldedNeedle.constData());
  const qsizetype m = foldedNeedle.size();
  if (!narrowed_) {
    searchEntries(reinterpret_cast<const char16_t*>(wide_.constData()), wide_.size(), starts, needle, m,
                  entry);
    return;
  }
  // A needle beyond Latin-1 is in no narrowed text.
  if (std::any_of(needle, needle + m, [](char16_t u) { return u >= 0x100; })) return;
  const QByteArray narrowNeedle = foldedNeedle.toLatin1();
  searchEntries(narrow_.constData(), narrow_.size(), starts, narrowNeedle.constData(), m, entry);
}

// A missing artist or album still adds its field end. Title "ab", no artist and album "c" take 2 +
// 1 + 1 + 1 + 1 = 6 units, so the next song starts 6 further on. The final push closes the last
// song's range.
SongSearchIndex::SongSearchIndex(SongList songs) : songs_(std::move(songs)) {
  FoldCache fold;
  starts_.reserve(size_t(songs_.size()) + 1);
  for (const SongPtr& s : songs_) {
    starts_.push_back(text_.size());
    text_.append(foldForCompare(s->title));
    text_.append(kFieldEnd);
    if (s->artist) text_.append(fold.fold(*s->artist));
    text_.append(kFieldEnd);
    if (s->album) text_.append(fold.fold(*s->album));
    text_.append(kFieldEnd);
  }
  starts_.push_back(text_.size());
  text_.finish();
}

SongList SongSearchIndex::find(const QString& foldedNeedle, int limit, const QSet<qint64>& skipped) const {
  SongList found;
  if (foldedNeedle.isEmpty() || songs_.isEmpty() || limit <= 0) return found;
  if (foldedNeedle.contains(kFieldEnd)) {
    // A needle with the separator in it can only match through the plain scan.
    for (const SongPtr& s : songs_) {
      const auto hit = [&](const std::optional<QString>& t) {
        return t && foldForCompare(*t).contains(foldedNeedle);
      };
      if (skipped.contains(s->id)) continue;
      if (hit(s->title) || hit(s->artist) || hit(s->album)) found.append(s);
      if (found.size() == limit) break;
    }
    return found;
  }
  // Entry numbers are positions in `songs_`, since the constructor added one start per song.
  // Skipped songs don't count towards the limit, and the scan stops as soon as it is reached.
  text_.forEachEntryHolding(starts_, foldedNeedle, [&](size_t song) {
    const SongPtr& s = songs_[qsizetype(song)];
    if (!skipped.contains(s->id)) found.append(s);
    return found.size() < limit;
  });
  return found;
}

namespace {

SearchResults searchGroups(const QList<AlbumPtr>& albums, const QList<ArtistPtr>& artists,
                           const QList<Playlist>& playlists, const QString& needle) {
  const auto matches = [&needle](const QString& text) { return foldForCompare(text).contains(needle); };
  const auto matchesOpt = [&matches](const std::optional<QString>& text) { return text && matches(*text); };
  SearchResults r;
  for (const AlbumPtr& a : albums)
    if (matches(a->title) || matchesOpt(a->albumArtist)) r.albums.append(a);
  // The unknown-artist test has to come first, because the name is dereferenced right after it.
  for (const ArtistPtr& a : artists)
    if (!isUnknownArtist(*a) && matches(*a->name)) r.artists.append(a);
  for (const Playlist& p : playlists)
    if (matches(p.name)) r.playlists.append(p);
  return r;
}

}  // namespace

LibrarySearchIndex::LibrarySearchIndex(QList<AlbumPtr> albumList, QList<ArtistPtr> artistList,
                                       SongList songList)
    : albums(std::move(albumList)), artists(std::move(artistList)), songs(std::move(songList)) {
  // The loops read the members, as the parameters have already been moved from.
  albumStarts.reserve(size_t(albums.size()) + 1);
  for (const AlbumPtr& a : albums) {
    albumStarts.push_back(albumText.size());
    albumText.append(foldForCompare(a->title));
    if (a->albumArtist) {
      albumText.append(kFieldEnd);
      albumText.append(foldForCompare(*a->albumArtist));
    }
    albumText.append(kFieldEnd);
  }
  albumStarts.push_back(albumText.size());
  albumText.finish();
  // Kept parallel to `artists`, with an empty text standing in for an unnamed one, so that one
  // position serves both lists.
  artistTexts.reserve(artists.size());
  for (const ArtistPtr& a : artists)
    artistTexts.append(isUnknownArtist(*a) ? QString() : foldForCompare(*a->name));
}

SearchResults searchLibrary(const LibrarySearchIndex& index, const QList<Playlist>& playlists,
                            const QString& query, const QSet<qint64>& skippedSongs) {
  const QString trimmed = query.trimmed();
  if (trimmed.isEmpty()) return {};
  const QString needle = foldForCompare(trimmed);
  // An empty needle matches every group, unnamed artists' folded names too.
  if (needle.isEmpty() || needle.contains(kFieldEnd)) {
    // Here the skipped songs are removed beforehand, as the plain overload takes no ids to skip.
    // For an empty needle it answers every album, named artist and playlist but no songs, because
    // SongSearchIndex::find returns nothing for it.
    SongList songs;
    for (const SongPtr& s : index.songs.songs())
      if (!skippedSongs.contains(s->id)) songs.append(s);
    return searchLibrary(index.albums, index.artists, playlists, query, songs);
  }
  SearchResults r;
  // May run on another thread while the songs are searched, so it writes only `r.albums` and reads
  // the index and needle, which nobody changes meanwhile.
  const auto findAlbums = [&index, &needle, &r] {
    index.albumText.forEachEntryHolding(index.albumStarts, needle, [&](size_t i) {
      r.albums.append(index.albums[qsizetype(i)]);
      return true;
    });
  };
  // A library of many albums scans their text beside the songs' text: both
  // are read whole, mostly from memory.
  std::optional<SideJob> albumScan;
  if (index.albumText.size() >= kSideScanUnits)
    albumScan.emplace(findAlbums);
  else
    findAlbums();
  r.songs = index.songs.find(needle, kSearchSongLimit, skippedSongs);
  // The job holds references to `r` and `needle`, so it must end before this function returns.
  if (albumScan) albumScan->join();
  for (qsizetype i = 0; i < index.artists.size(); ++i)
    if (!index.artistTexts[i].isEmpty() && index.artistTexts[i].contains(needle))
      r.artists.append(index.artists[i]);
  for (const Playlist& p : playlists)
    if (foldForCompare(p.name).contains(needle)) r.playlists.append(p);
  return r;
}

SearchResults searchLibrary(const QList<AlbumPtr>& albums, const QList<ArtistPtr>& artists,
                            const QList<Playlist>& playlists, const QString& query, const SongList& songs) {
  const QString trimmed = query.trimmed();
  if (trimmed.isEmpty()) return {};
  const QString needle = foldForCompare(trimmed);
  SearchResults r = searchGroups(albums, artists, playlists, needle);
  r.songs = SongSearchIndex(songs).find(needle, kSearchSongLimit);
  return r;
}

namespace {

constexpr int kCollectionLimit = 50;

// The newest songs by added time, then folded title, then id. Only the first
// of a whole library are kept, so only the songs added no earlier than the
// last of them are ordered, and each of their titles is folded once.
SongList newestAddedSongs(const SongList& songs) {
  std::vector<const SongPtr*> newest;  // into `songs`
  newest.reserve(size_t(songs.size()));
  for (const SongPtr& s : songs) newest.push_back(&s);
  if (newest.size() > size_t(kCollectionLimit)) {
    const auto later = [](const SongPtr* a, const SongPtr* b) { return (*a)->addedAt > (*b)->addedAt; };
    // Puts the 50th newest song at position 49 without sorting the rest. Songs sharing its time
    // must stay: with 45 newer songs and 10 of that same time, 55 remain, and title and id decide
    // which 5 of the 10 get in.
    std::nth_element(newest.begin(), newest.begin() + (kCollectionLimit - 1), newest.end(), later);
    const QDateTime last = (*newest[size_t(kCollectionLimit - 1)])->addedAt;
    newest.erase(std::remove_if(newest.begin(), newest.end(),
                                [&last](const SongPtr* s) { return (*s)->addedAt < last; }),
                 newest.end());
  }
  struct Keyed {
    const SongPtr* song;
    QString title;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(newest.size());
  FoldCache fold;
  for (const SongPtr* s : newest) keyed.push_back({s, fold.fold((*s)->title)});
  const size_t kept = std::min(keyed.size(), size_t(kCollectionLimit));
  std::partial_sort(keyed.begin(), keyed.begin() + qsizetype(kept), keyed.end(),
                    [](const Keyed& a, const Keyed& b) {
                      const Song& x = **a.song;
                      const Song& y = **b.song;
                      if (x.addedAt != y.addedAt) return x.addedAt > y.addedAt;
                      if (a.title != b.title) return a.title < b.title;
                      return x.id < y.id;
                    });
  SongList out;
  out.reserve(qsizetype(kept));
  for (size_t i = 0; i < kept; ++i) out.append(*keyed[i].song);
  return out;
}

}  // namespace

// Favourites are returned in full; the other collections stop at 50. Each sort ends with the id,
// so songs that tie otherwise still have a fixed order.
SongList collectionSongs(LibraryCollection collection, const SongList& songs) {
  SongList out;
  const auto byIdThen = [](const SongPtr& a, const SongPtr& b) { return a->id < b->id; };
  switch (collection) {
    case LibraryCollection::favorites:
      for (const SongPtr& s : songs)
        if (s->favoritedAt) out.append(s);
      std::sort(out.begin(), out.end(), [&](const SongPtr& a, const SongPtr& b) {
        // The filter above let in only songs with a time, so both can be dereferenced.
        if (*a->favoritedAt != *b->favoritedAt) return *a->favoritedAt > *b->favoritedAt;
        return byIdThen(a, b);
      });
      return out;
    case LibraryCollection::mostPlayed: {
      for (const SongPtr& s : songs)
        if (s->playCount > 0) out.append(s);
      // A song with plays but no last play time counts as 0, which puts it behind dated ones of
      // the same play count.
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
    case LibraryCollection::recentlyAdded: return newestAddedSongs(songs);
  }
  // Only ever shortens: resizing a shorter list would fill it up with null songs.
  if (out.size() > kCollectionLimit) out.resize(kCollectionLimit);
  return out;
}

}  // namespace velodia

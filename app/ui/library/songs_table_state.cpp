/*
 * Derives the rows of the songs table from a library snapshot, a section, a query and a sort, and
 * converts the column preferences to and from text. deriveSongRows filters a ready-made order when
 * its SongRowsCache is over the same snapshot; otherwise it collects the rows and hands them to
 * sortSongRows. Sorting goes through sortedSongPositions, which yields positions instead of songs,
 * so an order can be kept and reused. Caches linked by SongRowsCache::follow share one set of
 * search texts and orders, each guarded by its own lock. The SongsTableState methods map song ids
 * to rows and pick the sort in force.
 */
#include "app/ui/library/songs_table_state.h"

#include "app/core/heap_trim.h"
#include "app/model/fold_key.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>
#include <numeric>

namespace velodia {

using harbeck::HbColumnSort;
using harbeck::HbSortDirection;

const QStringList& songsColumnKeys() {
  static const QStringList keys{"title", "artist", "album", "duration", "year", "genre", "plays", "added"};
  return keys;
}

const std::set<QString>& defaultHiddenColumns() {
  static const std::set<QString> hidden{"year", "genre", "plays", "added"};
  return hidden;
}

namespace {

bool sameSearchResults(const SearchResults& a, const SearchResults& b) {
  return a.songs == b.songs && a.albums == b.albums && a.artists == b.artists && a.playlists == b.playlists;
}

// Makes an empty text equal to a missing one. The artist sort relies on this to fall back from an
// empty album artist to the artist.
std::optional<QString> presentText(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  return text;
}

// -1, 0 or 1; a missing value after any present one.
template <typename T>
int compareMissingLast(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a && !b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  return *a < *b ? -1 : *b < *a ? 1 : 0;
}

// The result is exactly -1, 0 or 1, so a descending sort can negate it without overflow.
template <typename T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// The order must match songsColumnKeys(): sortColumnOf casts a key's index to this enum, and
// SongRowsCache::order casts back to find the key. A column added to one must go to the same place
// in the other.
enum class SongsSortColumn { title, artist, album, duration, year, genre, plays, added };

// "genre" is at index 5 of the keys and so becomes SongsSortColumn::genre; a key that is not in
// the list gives -1 and sorts as title.
SongsSortColumn sortColumnOf(const QString& key) {
  const qsizetype i = songsColumnKeys().indexOf(key);
  return i < 0 ? SongsSortColumn::title : SongsSortColumn(i);
}

// One row's texts as ranks of their folded forms: equal folded texts share a
// rank, a missing or empty one is after all. Ranked once for the whole sort,
// so comparing is comparing integers.
constexpr int kNoTextRank = std::numeric_limits<int>::max();

// The three numbers change meaning on the way: they first hold the ids that FoldedTextRanks::add
// gives and are then overwritten with ranks. Only ranks may be compared, since ids follow the
// order of first appearance. `primary` carries the artist or the genre, depending on the column; a
// field the sort does not need stays at kNoTextRank and so ties everywhere.
struct SongsSortKey {
  const Song* song = nullptr;
  int title = kNoTextRank, primary = kNoTextRank, album = kNoTextRank;
};

// Folds each distinct text of one sort once and ranks the folded forms.
class FoldedTextRanks {
 public:
  // An id for the text, or kNoTextRank for a missing or empty one.
  int add(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return kNoTextRank;
    // Pooled texts of one album mostly follow each other.
    if (text->constData() == last_.constData() && text->size() == last_.size()) return lastId_;
    auto it = ids_.constFind(*text);
    if (it == ids_.constEnd()) {
      // The new id is the index that the folded text is about to get in folded_, so the insert has
      // to read the size before the push_back. Texts that differ only before folding get separate
      // ids here and meet again in rank().
      it = ids_.insert(*text, int(folded_.size()));
      folded_.push_back(foldForCompare(*text));
    }
    last_ = *text;
    lastId_ = *it;
    return lastId_;
  }
  // Turns the ids add() gave into ranks, in the order of the folded texts.
  void rank() {
    std::vector<int> ids(folded_.size());
    std::iota(ids.begin(), ids.end(), 0);
    std::sort(ids.begin(), ids.end(),
              [this](int a, int b) { return folded_[size_t(a)] < folded_[size_t(b)]; });
    ranks_.assign(folded_.size(), kNoTextRank);
    int rank = 0;
    for (size_t n = 0; n < ids.size(); ++n) {
      const QString& text = folded_[size_t(ids[n])];
      // Empty folded texts sort to the front but keep kNoTextRank from the assign above, which
      // puts them last. The first real text after them then starts at rank 1 instead of 0, which
      // does no harm since only the order of ranks counts.
      if (text.isEmpty()) continue;  // folds to nothing: as an empty text
      if (n > 0 && text != folded_[size_t(ids[n - 1])]) ++rank;
      ranks_[size_t(ids[n])] = rank;
    }
  }
  int rankOf(int id) const { return id == kNoTextRank ? kNoTextRank : ranks_[size_t(id)]; }

 private:
  QHash<QString, int> ids_;
  std::vector<QString> folded_;
  std::vector<int> ranks_;
  QString last_;
  int lastId_ = kNoTextRank;
};

// Compares by the column alone and returns 0 on a tie; the caller settles ties by title and id.
// Artist goes on to album and track, and album to disc and track, so that an album's songs stay in
// playing order. Texts come from the ranks in the keys, numbers and dates straight from the songs.
int compareByColumn(SongsSortColumn column, const SongsSortKey& a, const SongsSortKey& b) {
  const Song& x = *a.song;
  const Song& y = *b.song;
  switch (column) {
    case SongsSortColumn::title: return compareValues(a.title, b.title);
    case SongsSortColumn::artist: {
      if (int c = compareValues(a.primary, b.primary)) return c;
      if (int c = compareValues(a.album, b.album)) return c;
      return compareMissingLast(x.trackNumber, y.trackNumber);
    }
    case SongsSortColumn::album: {
      if (int c = compareValues(a.album, b.album)) return c;
      if (int c = compareMissingLast(x.discNumber, y.discNumber)) return c;
      return compareMissingLast(x.trackNumber, y.trackNumber);
    }
    case SongsSortColumn::duration: return compareValues(x.durationMs, y.durationMs);
    case SongsSortColumn::year: return compareMissingLast(x.year, y.year);
    case SongsSortColumn::genre: return compareValues(a.primary, b.primary);
    case SongsSortColumn::plays: return compareValues(x.playCount, y.playCount);
    case SongsSortColumn::added:
      return compareValues(x.addedAt.toMSecsSinceEpoch(), y.addedAt.toMSecsSinceEpoch());
  }
  return 0;
}

}  // namespace

// Every field of the state takes part, so a field added to the struct has to be added here too, or
// a change in it alone would go unnoticed by a comparison.
bool SongsTableState::operator==(const SongsTableState& o) const {
  return loaded == o.loaded && section == o.section && rows == o.rows && importState == o.importState &&
         selectedIds == o.selectedIds && focusedId == o.focusedId && anchorId == o.anchorId &&
         savedSort == o.savedSort && sectionSort == o.sectionSort && hiddenColumns == o.hiddenColumns &&
         columnWidths == o.columnWidths && library == o.library && query == o.query &&
         sameSearchResults(searchResults, o.searchResults);
}

bool SongsTableState::usesSavedSort() const {
  return !searchActive() && (section.kind == SectionKind::songs || section.kind == SectionKind::folder);
}

// The saved sort wins in the songs and folder sections, then the section's own sort, then title
// ascending for a search. None means that the rows keep their own order, such as a playlist's or
// an album's.
std::optional<HbColumnSort> SongsTableState::effectiveSort() const {
  if (usesSavedSort()) return savedSort;
  if (sectionSort) return sectionSort;
  if (searchActive()) return HbColumnSort{QStringLiteral("title"), HbSortDirection::ascending};
  return std::nullopt;
}

// True while a playlist's rows stand in the playlist's own order: a section sort or a search would
// make row numbers differ from places in the playlist.
bool SongsTableState::manualOrderActive() const {
  return !searchActive() && section.kind == SectionKind::playlist && !sectionSort;
}

SongList SongsTableState::selectedSongs() const {
  SongList out;
  if (selectedIds.isEmpty()) return out;
  for (const SongPtr& s : rows)
    if (selectedIds.contains(s->id)) out.append(s);
  return out;
}

// Walks the rows from the top, so a song listed twice gives its first row.
std::optional<int> SongsTableState::rowOf(qint64 songId) const {
  for (int i = 0; i < rows.size(); ++i)
    if (rows[i]->id == songId) return i;
  return std::nullopt;
}

// Translates ids to row numbers in one walk. A song that stands in two rows selects both, while
// focus and anchor end on the later one, because each match overwrites the one before.
harbeck::HbRowSelection SongsTableState::rowSelection() const {
  std::set<int> selected;
  std::optional<int> focused, anchor;
  if (selectedIds.isEmpty() && !focusedId && !anchorId) return {std::move(selected), focused, anchor};
  // Most selections are a few rows: ids outside their range are passed over
  // without a lookup. (A playlist may list a song twice, so the walk goes on
  // to the end.)
  qint64 low = std::numeric_limits<qint64>::max(), high = std::numeric_limits<qint64>::min();
  const auto widen = [&low, &high](qint64 id) {
    low = std::min(low, id);
    high = std::max(high, id);
  };
  // Selected ids 7 and 9 with focus on 12 give the range 7 to 12: a row with id 40 is skipped at
  // once, while one with id 8 is looked up and not found. Focus and anchor must widen the range
  // too, as they need not be selected.
  for (qint64 id : selectedIds) widen(id);
  if (focusedId) widen(*focusedId);
  if (anchorId) widen(*anchorId);
  for (int i = 0; i < rows.size(); ++i) {
    const qint64 id = rows[i]->id;
    if (id < low || id > high) continue;
    if (selectedIds.contains(id)) selected.insert(i);
    if (focusedId == id) focused = i;
    if (anchorId == id) anchor = i;
  }
  return {std::move(selected), focused, anchor};
}

// Folds both texts at each call, which suits single comparisons; a whole sort goes through
// FoldedTextRanks instead.
int compareSongText(const std::optional<QString>& a, const std::optional<QString>& b) {
  const auto x = presentText(a), y = presentText(b);
  if (!x && !y) return 0;
  if (!x) return 1;
  if (!y) return -1;
  return compareValues(foldForCompare(*x), foldForCompare(*y));
}

namespace {

// Positions in `rows` in the order of `sort`. `byTitle`, when given, is the
// rows' order by folded title, then id (the index's): ties then go by each
// row's place in it, so no title is folded.
std::vector<int> sortedSongPositions(const SongList& rows, const HbColumnSort& sort,
                                     const std::vector<int>* byTitle = nullptr) {
  const SongsSortColumn column = sortColumnOf(sort.column);
  const bool descending = sort.direction == HbSortDirection::descending;
  // A title sort's equal titles go by ascending id either way: it needs them.
  std::vector<int> titleRank;
  if (byTitle && column != SongsSortColumn::title && byTitle->size() == size_t(rows.size())) {
    // Inverts the title order into a place for each position. A byTitle of {2, 0, 1} gives
    // titleRank {1, 2, 0}: the song at position 2 comes first. The size check before this keeps an
    // order made for another number of rows from being used as indexes.
    titleRank.resize(byTitle->size());
    for (size_t r = 0; r < byTitle->size(); ++r) titleRank[size_t((*byTitle)[r])] = int(r);
  }
  const bool ranked = !titleRank.empty();
  FoldedTextRanks titles, primaries, albums;
  std::vector<SongsSortKey> keys;
  keys.reserve(rows.size());
  // First pass: collects ids, and only for the texts this column compares, so that a sort by year
  // folds titles at most. Ranks need the complete set of texts, which is why they are filled in by
  // a second loop. The keys point into `rows`, which must stay alive and unchanged until the sort
  // is done.
  for (const SongPtr& s : rows) {
    SongsSortKey k;
    k.song = s.get();
    if (!ranked) k.title = titles.add(s->title);
    if (column == SongsSortColumn::artist)
      k.primary = primaries.add(presentText(s->albumArtist) ? s->albumArtist : s->artist);
    else if (column == SongsSortColumn::genre)
      k.primary = primaries.add(s->genre);
    if (column == SongsSortColumn::artist || column == SongsSortColumn::album) k.album = albums.add(s->album);
    keys.push_back(k);
  }
  titles.rank();
  primaries.rank();
  albums.rank();
  for (SongsSortKey& k : keys) {
    k.title = titles.rankOf(k.title);
    k.primary = primaries.rankOf(k.primary);
    k.album = albums.rankOf(k.album);
  }
  std::vector<int> order(size_t(rows.size()));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int i, int j) {
    const SongsSortKey& a = keys[i];
    const SongsSortKey& b = keys[j];
    int c = compareByColumn(column, a, b);
    // Only the column's comparison is turned round, including its album, disc and track steps and
    // the place of missing values, which therefore come first. The title and id ties below stay
    // ascending in both directions.
    if (descending) c = -c;
    if (c != 0) return c < 0;
    if (ranked) return titleRank[size_t(i)] < titleRank[size_t(j)];
    c = compareValues(a.title, b.title);
    // The id makes the order total: two different songs never tie, so the result does not depend
    // on the input order. deriveSongRows relies on this when it filters a cached order instead of
    // sorting the filtered rows.
    if (c == 0) c = compareValues(a.song->id, b.song->id);
    return c < 0;
  });
  return order;
}

// The playlists as a search lists them: by folded trimmed name, then id.
QList<Playlist> playlistsForSearch(const QList<Playlist>& playlists) {
  std::vector<std::pair<QString, qsizetype>> keys;
  keys.reserve(size_t(playlists.size()));
  for (qsizetype i = 0; i < playlists.size(); ++i)
    keys.emplace_back(foldForCompare(playlists[i].name.trimmed()), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return playlists[a.second].id < playlists[b.second].id;
  });
  QList<Playlist> ordered;
  ordered.reserve(playlists.size());
  for (const auto& k : keys) ordered.append(playlists[k.second]);
  return ordered;
}

// From this many songs on, the heap is trimmed after a whole-library step.
constexpr qsizetype kSongRowsTrimAfter = 20000;

// Tells whether both lists hold the same song objects in the same order. Lists that share one
// buffer are settled without a walk. Songs loaded anew count as different even when their contents
// are equal.
bool samePointers(const SongList& a, const SongList& b) {
  if (a.constData() == b.constData() && a.size() == b.size()) return true;
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

SongList sortSongRows(SongList rows, const HbColumnSort& sort) {
  const std::vector<int> order = sortedSongPositions(rows, sort);
  SongList sorted;
  sorted.reserve(rows.size());
  for (int i : order) sorted.append(rows[i]);
  return sorted;
}

SongRowsCache::SongRowsCache(LibrarySnapshotPtr library)
    : library_(library ? std::move(library) : emptyLibrarySnapshot()), shared_(std::make_shared<Shared>()) {}

// Cached orders are positions, so they fit another snapshot only if its songs are the same objects
// in the same places; the search texts also depend on the index. The new cache still keeps its own
// snapshot, so a changed playlist is read from there while the shared part carries over.
SongRowsCachePtr SongRowsCache::follow(LibrarySnapshotPtr library, const SongRowsCachePtr& previous) {
  auto cache = std::make_shared<SongRowsCache>(std::move(library));
  if (previous && previous->library_->index == cache->library_->index &&
      samePointers(previous->library_->songs, cache->library_->songs))
    cache->shared_ = previous->shared_;
  return cache;
}

const LibrarySearchIndex& SongRowsCache::searchIndex() {
  // The lock is held during the build, so a second worker waits for the first one's result instead
  // of folding everything again. The index is never replaced once made, so the returned reference
  // holds for as long as a cache that shares it lives. Orders have a lock of their own and are not
  // held up by this.
  std::lock_guard lock(shared_->searchLock);
  if (!shared_->search) {
    const LibraryIndex& index = *library_->index;
    shared_->search =
        std::make_unique<const LibrarySearchIndex>(index.albumsByTitle, index.artists, library_->songs);
    if (library_->songs.size() >= kSongRowsTrimAfter) returnFreeHeapToSystem();
  }
  return *shared_->search;
}

std::shared_ptr<const SongRowsCache::Order> SongRowsCache::order(const HbColumnSort& sort) {
  // Keyed by the column as it sorts: an unknown key sorts like title.
  const std::pair<QString, int> key{songsColumnKeys().at(int(sortColumnOf(sort.column))),
                                    int(sort.direction)};
  std::lock_guard lock(shared_->orderLock);
  // The slot is a reference into the map and is filled in place, so the lock must last until the
  // shared pointer has been copied out. Callers then keep the order alive themselves and read it
  // without the lock.
  std::shared_ptr<const Order>& slot = shared_->orders[key];
  if (!slot) {
    // The index sorts by title as it is built.
    const std::shared_ptr<const std::vector<int>>& byTitle = library_->index->songsByTitle;
    if (key.first == QLatin1String("title") && sort.direction == HbSortDirection::ascending && byTitle &&
        byTitle->size() == size_t(library_->songs.size())) {
      // Shares the index's own vector, so title ascending costs neither a sort nor a copy.
      slot = byTitle;
      return slot;
    }
    const bool titleOrdered = byTitle && byTitle->size() == size_t(library_->songs.size());
    slot = std::make_shared<const Order>(
        sortedSongPositions(library_->songs, sort, titleOrdered ? byTitle.get() : nullptr));
    // The folded keys of a large sort stay resident otherwise.
    if (library_->songs.size() >= kSongRowsTrimAfter) returnFreeHeapToSystem();
  }
  return slot;
}

// Takes one of three routes: a cached order filtered down, a search over the cached search texts,
// or a full pass without the cache. A search covers the whole library whatever the section is.
// Songs in trashingSongIds are left out on each route, and without a library the output is empty.
SongRowsOutput deriveSongRows(const SongRowsInput& in) {
  SongRowsOutput out;
  if (!in.library) return out;
  const LibrarySnapshot& lib = *in.library;
  const QSet<qint64>& trashing = in.importState.trashingSongIds;
  const auto notTrashing = [&trashing](const SongList& songs) {
    if (trashing.isEmpty()) return songs;
    SongList kept;
    kept.reserve(songs.size());
    for (const SongPtr& s : songs)
      if (!trashing.contains(s->id)) kept.append(s);
    return kept;
  };
  // The cache is used only if it is over this very snapshot, since its positions would point at
  // wrong songs in another one.
  SongRowsCache* cache = in.cache && in.cache->library() == in.library ? in.cache.get() : nullptr;
  const bool searching = !in.query.trimmed().isEmpty();
  // The whole library in a sort order made once per snapshot: a sort is a
  // total order (ties end at the id), so the rows that pass, in that order,
  // are the passing rows sorted.
  if (cache && !searching && in.sort &&
      (in.section.kind == SectionKind::songs || in.section.kind == SectionKind::folder)) {
    const std::shared_ptr<const SongRowsCache::Order> order = cache->order(*in.sort);
    const auto& memberships = in.importState.rootIdsByFileKey;
    const bool folder = in.section.kind == SectionKind::folder;
    SongList rows;
    rows.reserve(folder ? 0 : lib.songs.size());
    for (int i : *order) {
      const SongPtr& s = lib.songs[i];
      if (!trashing.isEmpty() && trashing.contains(s->id)) continue;
      if (folder) {
        const auto it = memberships.constFind(s->fileName);
        if (it == memberships.constEnd() || !it->contains(in.section.key)) continue;
      }
      rows.append(s);
    }
    out.rows = std::move(rows);
    return out;
  }
  if (cache && searching) {
    out.searchResults =
        searchLibrary(cache->searchIndex(), playlistsForSearch(lib.playlists), in.query, trashing);
    out.rows = out.searchResults.songs;
    // Sorts the copy in rows; searchResults.songs keeps the order the search gave.
    if (in.sort) out.rows = sortSongRows(std::move(out.rows), *in.sort);
    return out;
  }
  const SongList candidates = notTrashing(lib.songs);
  SongList rows;
  if (searching) {
    out.searchResults = searchLibrary(lib.index->albumsByTitle, lib.index->artists,
                                      playlistsForSearch(lib.playlists), in.query, candidates);
    rows = out.searchResults.songs;
  } else {
    switch (in.section.kind) {
      case SectionKind::songs: rows = candidates; break;
      case SectionKind::folder: {
        const auto& memberships = in.importState.rootIdsByFileKey;
        for (const SongPtr& s : candidates) {
          const auto it = memberships.constFind(s->fileName);
          if (it != memberships.constEnd() && it->contains(in.section.key)) rows.append(s);
        }
        break;
      }
      case SectionKind::album:
        if (const AlbumPtr album = lib.index->albumByKey.value(in.section.key)) rows = album->songs;
        break;
      case SectionKind::artist:
        if (const ArtistPtr artist = lib.index->artistByKey.value(in.section.key)) rows = artist->songs;
        break;
      case SectionKind::collection: rows = collectionSongs(in.section.collection, candidates); break;
      case SectionKind::playlist:
        for (const Playlist& p : lib.playlists) {
          if (p.id != in.section.playlistId) continue;
          // Follows the playlist's own id order: a song listed twice gives two rows, and an id the
          // library does not know gives none.
          for (qint64 id : p.songIds)
            if (const SongPtr s = lib.songById.value(id)) rows.append(s);
          break;
        }
        break;
      case SectionKind::albums:
      case SectionKind::artists: break;
    }
  }
  // Album, artist and playlist rows come straight from the snapshot and not from `candidates`, so
  // the songs being trashed are taken out here.
  rows = notTrashing(rows);
  if (in.sort) rows = sortSongRows(std::move(rows), *in.sort);
  out.rows = std::move(rows);
  return out;
}

// Only text that is missing or not a JSON array gives the defaults; an empty array is a valid
// choice and hides nothing. Unknown keys are dropped, and title cannot be hidden:
// ["title","year","foo",3] gives just year.
std::set<QString> hiddenColumnsFromText(const std::optional<QString>& text) {
  if (!text) return defaultHiddenColumns();
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isArray()) return defaultHiddenColumns();
  std::set<QString> hidden;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isString()) continue;
    const QString key = v.toString();
    if (key != QLatin1String("title") && songsColumnKeys().contains(key)) hidden.insert(key);
  }
  return hidden;
}

// Entries are judged one by one, so one bad entry does not lose the others:
// {"title":240,"foo":10,"year":"x"} keeps only the title width.
harbeck::HbColumnWidths columnWidthsFromText(const std::optional<QString>& text) {
  harbeck::HbColumnWidths widths;
  if (!text) return widths;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isObject()) return widths;
  const QJsonObject object = doc.object();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (songsColumnKeys().contains(it.key()) && it.value().isDouble())
      widths[it.key()] = it.value().toDouble();
  return widths;
}

// "plays:desc" gives plays descending. A known column with any other second part sorts ascending,
// while an unknown column or a text without exactly one colon falls back to title ascending.
HbColumnSort columnSortFromText(const std::optional<QString>& text) {
  const HbColumnSort fallback{QStringLiteral("title"), HbSortDirection::ascending};
  if (!text) return fallback;
  const QStringList parts = text->split(QLatin1Char(':'));
  if (parts.size() != 2 || !songsColumnKeys().contains(parts[0])) return fallback;
  return {parts[0],
          parts[1] == QLatin1String("desc") ? HbSortDirection::descending : HbSortDirection::ascending};
}

QString hiddenColumnsText(const std::set<QString>& hidden) {
  // std::set<QString> orders by code units already.
  QJsonArray array;
  for (const QString& key : hidden) array.append(key);
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString columnWidthsText(const harbeck::HbColumnWidths& widths) {
  QJsonObject object;
  for (const auto& [key, width] : widths) object.insert(key, width);
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Writes the form that columnSortFromText reads, so the separator and "desc" must stay the same in
// both.
QString columnSortText(const HbColumnSort& sort) {
  return sort.column + QLatin1Char(':') +
         (sort.direction == HbSortDirection::descending ? QStringLiteral("desc") : QStringLiteral("asc"));
}

}  // namespace velodia

#include "app/ui/library/songs_table_state.h"

#include "app/core/heap_trim.h"
#include "app/model/fold_key.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <algorithm>
#include <array>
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

template <typename T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

enum class SongsSortColumn { title, artist, album, duration, year, genre, plays, added };

SongsSortColumn sortColumnOf(const QString& key) {
  const qsizetype i = songsColumnKeys().indexOf(key);
  return i < 0 ? SongsSortColumn::title : SongsSortColumn(i);
}

// The folded texts of one row, folded once for the whole sort.
// An empty key stands for a missing or empty text.
struct SongsSortKey {
  const Song* song = nullptr;
  QString title, primary, album;
};

int compareFolded(const QString& a, const QString& b) {
  if (a.isEmpty() && b.isEmpty()) return 0;
  if (a.isEmpty()) return 1;
  if (b.isEmpty()) return -1;
  return compareValues(a, b);
}

int compareByColumn(SongsSortColumn column, const SongsSortKey& a, const SongsSortKey& b) {
  const Song& x = *a.song;
  const Song& y = *b.song;
  switch (column) {
    case SongsSortColumn::title: return compareFolded(a.title, b.title);
    case SongsSortColumn::artist: {
      if (int c = compareFolded(a.primary, b.primary)) return c;
      if (int c = compareFolded(a.album, b.album)) return c;
      return compareMissingLast(x.trackNumber, y.trackNumber);
    }
    case SongsSortColumn::album: {
      if (int c = compareFolded(a.album, b.album)) return c;
      if (int c = compareMissingLast(x.discNumber, y.discNumber)) return c;
      return compareMissingLast(x.trackNumber, y.trackNumber);
    }
    case SongsSortColumn::duration: return compareValues(x.durationMs, y.durationMs);
    case SongsSortColumn::year: return compareMissingLast(x.year, y.year);
    case SongsSortColumn::genre: return compareFolded(a.primary, b.primary);
    case SongsSortColumn::plays: return compareValues(x.playCount, y.playCount);
    case SongsSortColumn::added:
      return compareValues(x.addedAt.toMSecsSinceEpoch(), y.addedAt.toMSecsSinceEpoch());
  }
  return 0;
}

}  // namespace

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

std::optional<HbColumnSort> SongsTableState::effectiveSort() const {
  if (usesSavedSort()) return savedSort;
  if (sectionSort) return sectionSort;
  if (searchActive()) return HbColumnSort{QStringLiteral("title"), HbSortDirection::ascending};
  return std::nullopt;
}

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

std::optional<int> SongsTableState::rowOf(qint64 songId) const {
  for (int i = 0; i < rows.size(); ++i)
    if (rows[i]->id == songId) return i;
  return std::nullopt;
}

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

int compareSongText(const std::optional<QString>& a, const std::optional<QString>& b) {
  const auto x = presentText(a), y = presentText(b);
  if (!x && !y) return 0;
  if (!x) return 1;
  if (!y) return -1;
  return compareValues(foldForCompare(*x), foldForCompare(*y));
}

namespace {

// Positions in `rows` in the order of `sort`.
std::vector<int> sortedSongPositions(const SongList& rows, const HbColumnSort& sort) {
  const SongsSortColumn column = sortColumnOf(sort.column);
  const bool descending = sort.direction == HbSortDirection::descending;
  FoldCache fold;
  fold.reserve(rows.size());
  const auto folded = [&fold](const std::optional<QString>& text) -> QString {
    if (const auto t = presentText(text)) return fold.fold(*t);
    return QString();
  };
  std::vector<SongsSortKey> keys;
  keys.reserve(rows.size());
  for (const SongPtr& s : rows) {
    SongsSortKey k;
    k.song = s.get();
    k.title = folded(s->title);
    if (column == SongsSortColumn::artist)
      k.primary = folded(presentText(s->albumArtist) ? s->albumArtist : s->artist);
    else if (column == SongsSortColumn::genre)
      k.primary = folded(s->genre);
    if (column == SongsSortColumn::artist || column == SongsSortColumn::album) k.album = folded(s->album);
    keys.push_back(std::move(k));
  }
  std::vector<int> order(size_t(rows.size()));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int i, int j) {
    const SongsSortKey& a = keys[i];
    const SongsSortKey& b = keys[j];
    int c = compareByColumn(column, a, b);
    if (descending) c = -c;
    if (c == 0) c = compareFolded(a.title, b.title);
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

SongRowsCachePtr SongRowsCache::follow(LibrarySnapshotPtr library, const SongRowsCachePtr& previous) {
  auto cache = std::make_shared<SongRowsCache>(std::move(library));
  if (previous && previous->library_->index == cache->library_->index &&
      samePointers(previous->library_->songs, cache->library_->songs))
    cache->shared_ = previous->shared_;
  return cache;
}

const LibrarySearchIndex& SongRowsCache::searchIndex() {
  std::lock_guard lock(shared_->searchLock);
  if (!shared_->search) {
    const LibraryIndex& index = *library_->index;
    shared_->search =
        std::make_unique<const LibrarySearchIndex>(index.albumsByTitle, index.artists, library_->songs);
    if (library_->songs.size() >= kSongRowsTrimAfter) returnFreeHeapToSystem();
  }
  return *shared_->search;
}

namespace {

constexpr int kRankLast = std::numeric_limits<int>::max();
constexpr qint64 kValueLast = std::numeric_limits<qint64>::max();

qint64 valueOrLast(const std::optional<qint64>& v) {
  return v ? *v : kValueLast;
}

// Ranks of one text field: an album's songs share their artist and album, so
// each distinct text is folded once and only the distinct ones are sorted.
template <typename TextOf>
SongRowsCache::Ranks textRanks(const SongList& songs, TextOf textOf) {
  SongRowsCache::Ranks ranks(size_t(songs.size()), -1);
  QHash<QString, int> slotOf;
  std::vector<QString> texts;
  const QString* last = nullptr;
  int lastSlot = -1;
  for (qsizetype i = 0; i < songs.size(); ++i) {
    const QString* text = textOf(*songs[i]);
    if (!text || text->isEmpty()) continue;
    // Neighbours mostly repeat a text: a compare before a hash.
    if (!last || *last != *text) {
      auto it = slotOf.constFind(*text);
      if (it == slotOf.constEnd()) {
        it = slotOf.insert(*text, int(texts.size()));
        texts.push_back(*text);
      }
      lastSlot = *it;
      last = text;
    }
    ranks[size_t(i)] = lastSlot;
  }
  std::vector<QString> folded;
  folded.reserve(texts.size());
  for (const QString& t : texts) folded.push_back(foldForCompare(t));
  std::vector<int> bySlot(texts.size());
  std::iota(bySlot.begin(), bySlot.end(), 0);
  std::sort(bySlot.begin(), bySlot.end(),
            [&folded](int a, int b) { return compareFolded(folded[size_t(a)], folded[size_t(b)]) < 0; });
  std::vector<int> rankOf(texts.size());
  int rank = -1;
  for (size_t k = 0; k < bySlot.size(); ++k) {
    const QString& f = folded[size_t(bySlot[k])];
    if (k == 0 || f != folded[size_t(bySlot[k - 1])]) ++rank;
    // A text of combining marks alone folds to nothing, as an empty one.
    rankOf[size_t(bySlot[k])] = f.isEmpty() ? kRankLast : rank;
  }
  for (int& r : ranks) r = r < 0 ? kRankLast : rankOf[size_t(r)];
  return ranks;
}

const QString* titleOf(const Song& s) {
  return &s.title;
}
const QString* sortArtistOf(const Song& s) {
  if (presentText(s.albumArtist)) return &*s.albumArtist;
  return s.artist ? &*s.artist : nullptr;
}
const QString* albumOf(const Song& s) {
  return s.album ? &*s.album : nullptr;
}
const QString* genreOf(const Song& s) {
  return s.genre ? &*s.genre : nullptr;
}

using SortKey = std::array<qint64, 3>;

}  // namespace

const SongRowsCache::Ranks& SongRowsCache::ranksLocked(RankedText text) {
  auto it = shared_->ranks.find(text);
  if (it != shared_->ranks.end()) return it->second;
  const SongList& songs = library_->songs;
  Ranks ranks;
  switch (text) {
    case RankedText::title: {
      // The index ordered the titles already: only neighbours are compared.
      const auto& byTitle = library_->index->songsByTitle;
      if (byTitle && byTitle->size() == size_t(songs.size())) {
        ranks.resize(byTitle->size());
        QString previous;
        int rank = -1;
        for (size_t k = 0; k < byTitle->size(); ++k) {
          const int pos = (*byTitle)[k];
          QString folded = foldForCompare(songs[pos]->title);
          if (k == 0 || folded != previous) ++rank;
          ranks[size_t(pos)] = folded.isEmpty() ? kRankLast : rank;
          previous = std::move(folded);
        }
      } else {
        ranks = textRanks(songs, titleOf);
      }
      break;
    }
    case RankedText::artist: ranks = textRanks(songs, sortArtistOf); break;
    case RankedText::album: ranks = textRanks(songs, albumOf); break;
    case RankedText::genre: ranks = textRanks(songs, genreOf); break;
  }
  return shared_->ranks.emplace(text, std::move(ranks)).first->second;
}

const SongRowsCache::Ranks& SongRowsCache::titleThenIdLocked() {
  Ranks& tie = shared_->titleThenId;
  const SongList& songs = library_->songs;
  if (tie.size() == size_t(songs.size())) return tie;
  tie.resize(size_t(songs.size()));
  const auto& byTitle = library_->index->songsByTitle;
  if (byTitle && byTitle->size() == size_t(songs.size())) {
    for (size_t k = 0; k < byTitle->size(); ++k) tie[size_t((*byTitle)[k])] = int(k);
    return tie;
  }
  const Ranks& title = ranksLocked(RankedText::title);
  std::vector<int> order(size_t(songs.size()));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (title[size_t(a)] != title[size_t(b)]) return title[size_t(a)] < title[size_t(b)];
    return songs[a]->id < songs[b]->id;
  });
  for (size_t k = 0; k < order.size(); ++k) tie[size_t(order[k])] = int(k);
  return tie;
}

void SongRowsCache::warmSortKeys() {
  std::lock_guard lock(shared_->orderLock);
  titleThenIdLocked();
  for (RankedText text : {RankedText::artist, RankedText::album}) ranksLocked(text);
  if (library_->songs.size() >= kSongRowsTrimAfter) returnFreeHeapToSystem();
}

std::shared_ptr<const SongRowsCache::Order> SongRowsCache::order(const HbColumnSort& sort) {
  std::lock_guard lock(shared_->orderLock);
  const size_t made = shared_->orders.size();
  std::shared_ptr<const Order> order = orderLocked(sort);
  // A large sort's scratch keys stay resident otherwise; trimmed off the
  // rows' way.
  if (shared_->orders.size() != made && library_->songs.size() >= kSongRowsTrimAfter)
    QThreadPool::globalInstance()->start([] { returnFreeHeapToSystem(); });
  return order;
}

std::shared_ptr<const SongRowsCache::Order> SongRowsCache::orderLocked(const HbColumnSort& sort) {
  // Keyed by the column as it sorts: an unknown key sorts like title.
  const SongsSortColumn column = sortColumnOf(sort.column);
  const std::pair<QString, int> key{songsColumnKeys().at(int(column)), int(sort.direction)};
  if (const auto it = shared_->orders.find(key); it != shared_->orders.end()) return it->second;
  std::shared_ptr<const Order>& slot = shared_->orders[key];
  const bool descending = sort.direction == HbSortDirection::descending;
  const SongList& songs = library_->songs;
  const size_t n = size_t(songs.size());
  // The index sorts by title as it is built.
  const std::shared_ptr<const std::vector<int>>& byTitle = library_->index->songsByTitle;
  if (column == SongsSortColumn::title && !descending && byTitle && byTitle->size() == n) {
    slot = byTitle;
    return slot;
  }

  // The column's key of each song as integers, the texts by rank.
  std::vector<SortKey> keys(n);
  const auto fill = [&](auto keyOf) {
    for (size_t i = 0; i < n; ++i) keys[i] = keyOf(*songs[qsizetype(i)], i);
  };
  switch (column) {
    case SongsSortColumn::title: {
      const Ranks& title = ranksLocked(RankedText::title);
      fill([&](const Song&, size_t i) { return SortKey{title[i], 0, 0}; });
      break;
    }
    case SongsSortColumn::artist: {
      const Ranks& artist = ranksLocked(RankedText::artist);
      const Ranks& album = ranksLocked(RankedText::album);
      fill([&](const Song& s, size_t i) { return SortKey{artist[i], album[i], valueOrLast(s.trackNumber)}; });
      break;
    }
    case SongsSortColumn::album: {
      const Ranks& album = ranksLocked(RankedText::album);
      fill([&](const Song& s, size_t i) {
        return SortKey{album[i], valueOrLast(s.discNumber), valueOrLast(s.trackNumber)};
      });
      break;
    }
    case SongsSortColumn::duration:
      fill([](const Song& s, size_t) { return SortKey{s.durationMs, 0, 0}; });
      break;
    case SongsSortColumn::year:
      fill([](const Song& s, size_t) { return SortKey{valueOrLast(s.year), 0, 0}; });
      break;
    case SongsSortColumn::genre: {
      const Ranks& genre = ranksLocked(RankedText::genre);
      fill([&](const Song&, size_t i) { return SortKey{genre[i], 0, 0}; });
      break;
    }
    case SongsSortColumn::plays:
      fill([](const Song& s, size_t) { return SortKey{s.playCount, 0, 0}; });
      break;
    case SongsSortColumn::added:
      fill([](const Song& s, size_t) { return SortKey{s.addedAt.toMSecsSinceEpoch(), 0, 0}; });
      break;
  }

  if (!descending) {
    const Ranks& tie = titleThenIdLocked();
    Order order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const SortKey& x = keys[size_t(a)];
      const SortKey& y = keys[size_t(b)];
      if (x != y) return x < y;
      return tie[size_t(a)] < tie[size_t(b)];
    });
    slot = std::make_shared<const Order>(std::move(order));
    return slot;
  }
  // Descending: the ascending order's runs of equal keys in reverse, each
  // run kept as it is, since ties still go by title, then id.
  const std::shared_ptr<const Order> ascending =
      orderLocked(HbColumnSort{sort.column, HbSortDirection::ascending});
  const Order& up = *ascending;
  Order down;
  down.reserve(n);
  size_t end = n;
  while (end > 0) {
    size_t begin = end - 1;
    const SortKey& k = keys[size_t(up[begin])];
    while (begin > 0 && keys[size_t(up[begin - 1])] == k) --begin;
    down.insert(down.end(), up.begin() + qsizetype(begin), up.begin() + qsizetype(end));
    end = begin;
  }
  slot = std::make_shared<const Order>(std::move(down));  // map nodes stay put
  return slot;
}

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
          for (qint64 id : p.songIds)
            if (const SongPtr s = lib.songById.value(id)) rows.append(s);
          break;
        }
        break;
      case SectionKind::albums:
      case SectionKind::artists: break;
    }
  }
  rows = notTrashing(rows);
  if (in.sort) rows = sortSongRows(std::move(rows), *in.sort);
  out.rows = std::move(rows);
  return out;
}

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

QString columnSortText(const HbColumnSort& sort) {
  return sort.column + QLatin1Char(':') +
         (sort.direction == HbSortDirection::descending ? QStringLiteral("desc") : QStringLiteral("asc"));
}

}  // namespace velodia

#pragma once

#include "app/library/import_state.h"
#include "app/model/library_search.h"
#include "app/model/library_snapshot.h"
#include "app/ui/shell/section_target.h"
#include "kits/harbeck/hb_columns.h"
#include "kits/harbeck/hb_row_selection.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace velodia {

// The eight column keys, in display order.
const QStringList& songsColumnKeys();
const std::set<QString>& defaultHiddenColumns();

struct SongsTableState {
  bool loaded = false;
  SectionTarget section;
  SongList rows;
  ImportState importState;
  QSet<qint64> selectedIds;
  std::optional<qint64> focusedId;
  std::optional<qint64> anchorId;
  harbeck::HbColumnSort savedSort{QStringLiteral("title"), harbeck::HbSortDirection::ascending};
  std::optional<harbeck::HbColumnSort> sectionSort;
  std::set<QString> hiddenColumns = defaultHiddenColumns();
  harbeck::HbColumnWidths columnWidths;
  LibrarySnapshotPtr library;
  QString query;
  SearchResults searchResults;

  bool operator==(const SongsTableState& o) const;

  bool searchActive() const { return !query.trimmed().isEmpty(); }
  // The stored sort applies in the songs and folder sections outside a search.
  bool usesSavedSort() const;
  std::optional<harbeck::HbColumnSort> effectiveSort() const;
  bool manualOrderActive() const;
  // Selected rows in row order.
  SongList selectedSongs() const;
  // The selection in row terms; ids not among the rows are left out.
  harbeck::HbRowSelection rowSelection() const;
  std::optional<int> rowOf(qint64 songId) const;
};

// Empty text (or none) goes after any other; else the folded forms by code units.
int compareSongText(const std::optional<QString>& a, const std::optional<QString>& b);
// The rows by a column sort; ties by title, then by id. Each text is folded once.
SongList sortSongRows(SongList rows, const harbeck::HbColumnSort& sort);

// What deriving rows keeps for one snapshot's songs between derivations: the
// folded search texts and each sort order made so far, as positions in the
// snapshot's songs. Built at first use; safe to share among workers.
class SongRowsCache {
 public:
  explicit SongRowsCache(LibrarySnapshotPtr library);
  // A cache for `library` that keeps what `previous` made when the two
  // snapshots hold the same songs (a playlist edit, a new import state).
  static std::shared_ptr<SongRowsCache> follow(LibrarySnapshotPtr library,
                                               const std::shared_ptr<SongRowsCache>& previous);

  const LibrarySnapshotPtr& library() const { return library_; }
  // Whether the two keep their texts and orders together.
  bool sharesWith(const SongRowsCache& other) const { return shared_ == other.shared_; }
  // Over the index's albums by title, its artists and the snapshot's songs.
  const LibrarySearchIndex& searchIndex();
  // True for the first caller only: it folds the search texts ahead.
  bool claimSearchWarmUp() { return !shared_->searchClaimed.exchange(true); }
  // Positions in the snapshot's songs, sorted as sortSongRows sorts.
  using Order = std::vector<int>;
  std::shared_ptr<const Order> order(const harbeck::HbColumnSort& sort);
  // Makes the keys the text columns sort by, ahead of the first sort.
  void warmSortKeys();

  // Per song position: the rank of its folded text among the distinct ones
  // (equal texts share one, a missing or empty one ranks last).
  using Ranks = std::vector<int>;

 private:
  enum class RankedText { title, artist, album, genre };
  struct Shared {
    std::atomic<bool> searchClaimed{false};
    std::mutex searchLock;
    std::unique_ptr<const LibrarySearchIndex> search;
    std::mutex orderLock;
    std::map<std::pair<QString, int>, std::shared_ptr<const Order>> orders;
    // Under orderLock, made at first use.
    std::map<RankedText, Ranks> ranks;
    Ranks titleThenId;  // each position's place in the title-then-id order
  };
  const Ranks& ranksLocked(RankedText text);
  const Ranks& titleThenIdLocked();
  std::shared_ptr<const Order> orderLocked(const harbeck::HbColumnSort& sort);
  LibrarySnapshotPtr library_;
  std::shared_ptr<Shared> shared_;  // one for all caches over the same songs and index
};
using SongRowsCachePtr = std::shared_ptr<SongRowsCache>;

// What derivation reads; a plain value, so large libraries derive on a worker.
struct SongRowsInput {
  LibrarySnapshotPtr library;
  ImportState importState;
  SectionTarget section;
  QString query;
  std::optional<harbeck::HbColumnSort> sort;
  // Optional; when it is over `library`, the whole-library steps reuse it.
  SongRowsCachePtr cache;
};
struct SongRowsOutput {
  SongList rows;
  SearchResults searchResults;
};
SongRowsOutput deriveSongRows(const SongRowsInput& input);

// The column preferences as stored.
struct SongsColumnPrefs {
  std::set<QString> hidden = defaultHiddenColumns();
  harbeck::HbColumnWidths widths;
  harbeck::HbColumnSort sort{QStringLiteral("title"), harbeck::HbSortDirection::ascending};
  bool operator==(const SongsColumnPrefs&) const = default;
};

namespace songscolumns {
inline const QString hiddenKey = QStringLiteral("desktop_columns_songs_hidden");
inline const QString widthsKey = QStringLiteral("desktop_columns_songs_widths");
inline const QString sortKey = QStringLiteral("desktop_columns_songs_sort");
}  // namespace songscolumns

std::set<QString> hiddenColumnsFromText(const std::optional<QString>& text);
harbeck::HbColumnWidths columnWidthsFromText(const std::optional<QString>& text);
harbeck::HbColumnSort columnSortFromText(const std::optional<QString>& text);
// ["added","genre","plays","year"]
QString hiddenColumnsText(const std::set<QString>& hidden);
QString columnWidthsText(const harbeck::HbColumnWidths& widths);
// "plays:desc"
QString columnSortText(const harbeck::HbColumnSort& sort);

}  // namespace velodia

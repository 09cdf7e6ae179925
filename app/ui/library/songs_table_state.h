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

#include <map>
#include <optional>
#include <set>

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

// What derivation reads; a plain value, so large libraries derive on a worker.
struct SongRowsInput {
  LibrarySnapshotPtr library;
  ImportState importState;
  SectionTarget section;
  QString query;
  std::optional<harbeck::HbColumnSort> sort;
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

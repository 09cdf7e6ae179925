#pragma once

#include "app/core/task.h"
#include "app/ui/library/songs_table_state.h"
#include "app/ui/shell/settings_access.h"

#include <QObject>

#include <memory>

namespace velodia {

// Where the songs table hears of the library and of the import service. The
// production one follows the library view model and the import service;
// tests emit by hand.
class SongsTableSources : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual ImportState currentImportState() const = 0;
  virtual void follow() = 0;
  virtual void stopFollowing() = 0;

 Q_SIGNALS:
  void snapshotChanged(velodia::LibrarySnapshotPtr snapshot);
  void importStateChanged(const velodia::ImportState& state);
};

// The state behind every list of songs in one library window: rows of the
// current section or search, the selection, the sort and the columns.
class SongsTableController : public QObject {
  Q_OBJECT
 public:
  // From this many songs on, rows are derived on a worker.
  static constexpr int kBackgroundRows = 5000;

  SongsTableController(std::shared_ptr<SongsTableSources> sources, SettingsAccess prefs,
                       QObject* parent = nullptr);
  ~SongsTableController() override;

  const SongsTableState& state() const { return state_; }
  // Tests lower it to see the worker path, or raise it to keep everything inline.
  void setBackgroundRows(int rows) { backgroundRows_ = rows; }
  bool isDeriving() const { return deriving_ > 0; }

  Task<void> load();
  void onDataChanged(std::optional<LibrarySnapshotPtr> snapshot, std::optional<ImportState> importState);
  void setSection(const SectionTarget& section);
  void setQuery(const QString& query);
  void setSort(const harbeck::HbColumnSort& sort);
  void resetSort();
  void setSelection(const harbeck::HbRowSelection& selection);
  void selectAll();
  void setColumnVisible(const QString& column, bool visible);
  void setColumnWidth(const QString& column, double width);
  void close();

 Q_SIGNALS:
  // Only when the published state differs from the one before.
  void stateChanged();

 private:
  void publish(SongsTableState next);
  void deriveAndPublish(SongsTableState next);
  void applyDerived(SongsTableState next, SongRowsOutput out);
  void savePref(const QString& key, const QString& text);

  // Made once per snapshot, when rows are first derived from it.
  SongRowsCachePtr cacheFor(const LibrarySnapshotPtr& library);
  void warmSearch(const SongRowsCachePtr& cache);

  std::shared_ptr<SongsTableSources> sources_;
  SongRowsCachePtr cache_;
  SettingsAccess prefs_;
  SongsTableState state_;
  LibrarySnapshotPtr latest_;
  bool following_ = false;
  int backgroundRows_ = kBackgroundRows;
  quint64 generation_ = 0;
  int deriving_ = 0;
  bool unpublished_ = false;  // state_ moved on while a worker derives
};

}  // namespace velodia

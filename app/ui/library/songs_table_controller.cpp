/*
 * Holds the state of the songs table as one value, which each change copies, edits and hands on.
 * Changes that can affect the rows or their order go through deriveAndPublish, which works inline
 * for a small library and on a worker for a large one; selection and column changes go straight to
 * publish. The generation number ties a worker's result to the newest request, and older results
 * are dropped. load() reads the saved layout and starts following the sources, and close() ends
 * that and outdates work still running.
 */
#include "app/ui/library/songs_table_controller.h"

#include "app/core/log.h"

#include <QThreadPool>

namespace velodia {

using harbeck::HbColumnSort;

namespace {

// Callers pass a text that ends in an open bracket; it is closed here after the error's type name.
void logColumnsFailure(const QString& what, std::exception_ptr error) {
  logLine(QStringLiteral("colunas"), what + errorTypeName(error) + QLatin1Char(')'));
}

}  // namespace

SongsTableController::SongsTableController(std::shared_ptr<SongsTableSources> sources, SettingsAccess prefs,
                                           QObject* parent)
    : QObject(parent), sources_(std::move(sources)), prefs_(std::move(prefs)) {}

SongsTableController::~SongsTableController() {
  // The sources are shared and may outlive this object, so they are told to stop here as well.
  close();
}

Task<void> SongsTableController::load() {
  co_await bindTo(this);
  // Filled one setting at a time, so a failed read keeps what came before it: if the widths fail,
  // the hidden columns stay and widths and sort keep their defaults. Loading goes on either way.
  SongsColumnPrefs read;
  try {
    Task<std::optional<QString>> hidden = prefs_.read(songscolumns::hiddenKey);
    read.hidden = hiddenColumnsFromText(co_await hidden);
    Task<std::optional<QString>> widths = prefs_.read(songscolumns::widthsKey);
    read.widths = columnWidthsFromText(co_await widths);
    Task<std::optional<QString>> sort = prefs_.read(songscolumns::sortKey);
    read.sort = columnSortFromText(co_await sort);
  } catch (...) {
    logColumnsFailure(QStringLiteral("falha ao ler o arrumado ("), std::current_exception());
  }
  // Applied to the state current now: events handled meanwhile stay.
  SongsTableState next = state_;
  next.savedSort = read.sort;
  next.hiddenColumns = read.hidden;
  next.columnWidths = read.widths;
  next.importState = sources_->currentImportState();
  publish(std::move(next));
  // A second load() rereads the settings but does not connect again, which would handle every
  // change twice.
  if (!following_) {
    following_ = true;
    connect(sources_.get(), &SongsTableSources::snapshotChanged, this,
            [this](LibrarySnapshotPtr snapshot) { onDataChanged(snapshot, std::nullopt); });
    connect(sources_.get(), &SongsTableSources::importStateChanged, this,
            [this](const ImportState& import) { onDataChanged(std::nullopt, import); });
    // Called after both connections, so a signal sent from within follow() is not missed.
    sources_->follow();
  }
}

void SongsTableController::onDataChanged(std::optional<LibrarySnapshotPtr> snapshot,
                                         std::optional<ImportState> importState) {
  // An absent or null snapshot leaves the last good one in place.
  if (snapshot && *snapshot) latest_ = *snapshot;
  const ImportState import = importState ? *importState : state_.importState;
  SongsTableState next = state_;
  const bool trashingChanged = import.trashingSongIds != state_.importState.trashingSongIds;
  next.importState = import;
  // Without a library there is nothing to derive rows from, so only the import state goes out.
  if (!latest_) {
    publish(std::move(next));
    return;
  }
  // A new import state alone changes the plain songs list only through the
  // songs leaving for the Trash.
  if ((snapshot && *snapshot) || !state_.loaded || state_.section.kind != SectionKind::songs ||
      state_.searchActive() || trashingChanged) {
    next.library = latest_;
    next.loaded = true;
    deriveAndPublish(std::move(next));
    return;
  }
  publish(std::move(next));
}

void SongsTableController::setSection(const SectionTarget& section) {
  if (section == state_.section) return;
  SongsTableState next = state_;
  next.section = section;
  // Selection, focus and the section's own sort belong to the list being left, so none of them
  // carries over.
  next.selectedIds.clear();
  next.focusedId.reset();
  next.anchorId.reset();
  next.sectionSort.reset();
  deriveAndPublish(std::move(next));
}

void SongsTableController::setQuery(const QString& query) {
  if (query == state_.query) return;
  SongsTableState next = state_;
  const bool before = state_.searchActive();
  next.query = query;
  // Only starting or ending a search resets these. Refining a query keeps the selection, and
  // applyDerived then drops the ids that no longer have a row.
  if (before != next.searchActive()) {
    next.selectedIds.clear();
    next.focusedId.reset();
    next.anchorId.reset();
    next.sectionSort.reset();
  }
  deriveAndPublish(std::move(next));
}

void SongsTableController::setSort(const HbColumnSort& sort) {
  SongsTableState next = state_;
  // The sort in use decides which one is replaced. Only the saved sort is written to the settings;
  // a section's sort lives in the state alone.
  if (state_.usesSavedSort()) {
    next.savedSort = sort;
    deriveAndPublish(std::move(next));
    savePref(songscolumns::sortKey, columnSortText(sort));
  } else {
    next.sectionSort = sort;
    deriveAndPublish(std::move(next));
  }
}

void SongsTableController::resetSort() {
  SongsTableState next = state_;
  next.sectionSort.reset();
  deriveAndPublish(std::move(next));
}

void SongsTableController::setSelection(const harbeck::HbRowSelection& selection) {
  SongsTableState next = state_;
  // Row numbers become song ids, because ids still name the same songs after the rows are sorted
  // or filtered anew. Numbers outside the current rows are ignored.
  const auto idAt = [this](std::optional<int> row) -> std::optional<qint64> {
    if (!row || *row < 0 || *row >= state_.rows.size()) return std::nullopt;
    return state_.rows[*row]->id;
  };
  next.selectedIds.clear();
  for (int row : selection.selected())
    if (row >= 0 && row < state_.rows.size()) next.selectedIds.insert(state_.rows[row]->id);
  if (!selection.focused()) {
    next.focusedId.reset();
    next.anchorId.reset();
  } else {
    next.focusedId = idAt(selection.focused());
    next.anchorId = idAt(selection.anchor());
  }
  publish(std::move(next));
}

void SongsTableController::selectAll() {
  SongsTableState next = state_;
  next.selectedIds.clear();
  for (const SongPtr& s : state_.rows) next.selectedIds.insert(s->id);
  // An existing focus stays where it is; only a table without one gets the first row.
  if (!next.focusedId && !state_.rows.isEmpty()) next.focusedId = state_.rows.first()->id;
  publish(std::move(next));
}

void SongsTableController::setColumnVisible(const QString& column, bool visible) {
  if (column == QLatin1String("title")) return;
  SongsTableState next = state_;
  if (visible)
    next.hiddenColumns.erase(column);
  else
    next.hiddenColumns.insert(column);
  // The text is made before next is moved into publish, since next must not be read afterwards.
  const QString text = hiddenColumnsText(next.hiddenColumns);
  publish(std::move(next));
  savePref(songscolumns::hiddenKey, text);
}

void SongsTableController::setColumnWidth(const QString& column, double width) {
  SongsTableState next = state_;
  next.columnWidths[column] = width;
  const QString text = columnWidthsText(next.columnWidths);
  publish(std::move(next));
  savePref(songscolumns::widthsKey, text);
}

void SongsTableController::close() {
  // Raised before the early return, so a worker's result is outdated even if load() never began
  // following. A second call, such as the destructor's after an explicit close, changes nothing
  // more.
  ++generation_;
  if (!following_) return;
  following_ = false;
  disconnect(sources_.get(), nullptr, this, nullptr);
  sources_->stopFollowing();
}

namespace {

// Rows from which letting go of a replaced list is left to a worker: each
// song's count is touched, one cache miss apiece, ~14 ms at 100,000 rows.
constexpr qsizetype kReleaseRowsOffThread = 5000;

}  // namespace

void SongsTableController::publish(SongsTableState next) {
  // While unpublished_ is set, state_ already holds changes nobody was told of, so equality alone
  // would swallow their signal.
  if (next == state_ && !unpublished_) return;
  unpublished_ = false;
  // Holds the old list past the assignment, so that this function decides where its last reference
  // is let go.
  SongList replaced = state_.rows;
  state_ = std::move(next);
  Q_EMIT stateChanged();
  // The listeners have taken the new rows by now, so this is most often the
  // last hold on the old ones.
  if (replaced.size() >= kReleaseRowsOffThread && !replaced.isSharedWith(state_.rows))
    QThreadPool::globalInstance()->start([rows = std::move(replaced)]() mutable { SongList gone = std::move(rows); });
}

void SongsTableController::deriveAndPublish(SongsTableState next) {
  if (!latest_) {
    publish(std::move(next));
    return;
  }
  const bool inline_ = latest_->songs.size() < backgroundRows_;
  SongRowsInput input{latest_,    next.importState,     next.section,
                      next.query, next.effectiveSort(), inline_ ? nullptr : cacheFor(latest_)};
  // Inline work takes a number too, so it also outdates a worker still running. If request 7 is
  // under way when a keystroke starts 8, the result of 7 no longer matches and is dropped.
  const quint64 generation = ++generation_;
  if (inline_) {
    applyDerived(std::move(next), deriveSongRows(input));
    return;
  }
  // Large libraries sort and filter on a worker; the newest request wins and
  // its other fields wait, unpublished, for its rows.
  state_ = next;
  unpublished_ = true;
  // A count and not a flag, because a new request does not stop the older workers. Outdated
  // results lower it as well.
  ++deriving_;
  Task<SongRowsOutput> work = runInBackground([input] { return deriveSongRows(input); });
  QPointer<SongsTableController> self(this);
  SongRowsCachePtr cache = input.cache;
  work.then(
      this,
      [self, generation, cache](SongRowsOutput out) {
        if (!self) return;
        --self->deriving_;
        if (generation != self->generation_) return;
        // Starts from the state as it is now, not as it was when the work began, so a selection or
        // column width changed in between is kept.
        SongsTableState current = self->state_;
        self->applyDerived(std::move(current), std::move(out));
        // Checked again because applyDerived emits stateChanged, and a listener may have deleted
        // the controller.
        if (self) self->warmSearch(cache);
      },
      [self](std::exception_ptr) {
        if (self) --self->deriving_;
      });
}

// Reuses the cache while the snapshot is the same. A new snapshot gets its own, with the old cache
// handed to follow.
SongRowsCachePtr SongsTableController::cacheFor(const LibrarySnapshotPtr& library) {
  if (cache_ && cache_->library() == library) return cache_;
  cache_ = SongRowsCache::follow(library, cache_);
  return cache_;
}

void SongsTableController::warmSearch(const SongRowsCachePtr& cache) {
  // Once the rows are out, the search texts and the text columns' sort keys
  // are made on a worker, so the first keystroke or sort does not wait for
  // them and the first rows do not share the machine with them.
  if (!cache || cache != cache_ || !cache->claimSearchWarmUp()) return;
  // The worker holds the cache and not the controller, so the controller may go away while it
  // runs.
  QThreadPool::globalInstance()->start([cache] {
    cache->searchIndex();
    cache->warmSortKeys();
  });
}

void SongsTableController::applyDerived(SongsTableState next, SongRowsOutput out) {
  next.rows = std::move(out.rows);
  next.searchResults = std::move(out.searchResults);
  // latest_ is still the snapshot these rows came from: a newer one would have started another
  // derivation, and this result would have been dropped.
  next.library = latest_;
  if (!next.selectedIds.isEmpty()) {
    // Keeps only the selected ids that still have a row, so the selection does not name songs the
    // user cannot see.
    QSet<qint64> kept;
    for (const SongPtr& s : next.rows)
      if (next.selectedIds.contains(s->id)) kept.insert(s->id);
    next.selectedIds = std::move(kept);
  }
  publish(std::move(next));
}

void SongsTableController::savePref(const QString& key, const QString& text) {
  // The catch covers a write that throws at once, and the callback one that fails later. Either
  // way the failure is logged and the change stays in effect in this window.
  try {
    prefs_.write(key, text).then(
        this, [] {}, [](std::exception_ptr e) { logColumnsFailure(QStringLiteral("falha ao gravar ("), e); });
  } catch (...) {
    logColumnsFailure(QStringLiteral("falha ao gravar ("), std::current_exception());
  }
}

}  // namespace velodia

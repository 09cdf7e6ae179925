/*
 * Sorts artists and shows them in a table whose sort and selection live in a separate state
 * object. User actions in the table go to ArtistsListState, whose stateChanged signal brings the
 * view to refresh, which pushes sort, rows and selection back into the table. The state remembers
 * artists by key and the table works with row numbers, so the selection is translated in both
 * directions against rows_. Changed artists or a changed language drop the cached order by
 * resetting rowsSort_.
 */
#include "app/ui/library/artists_list.h"

#include "app/messages/localization_scope.h"
#include "app/model/fold_key.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/song_texts.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <QEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace velodia {

QList<ArtistPtr> sortedArtists(const QList<ArtistPtr>& artists, const harbeck::HbColumnSort& sort,
                               const QString& unknownArtistText) {
  // Folded once per artist, not once per comparison.
  struct Entry {
    ArtistPtr artist;
    QString name;
    bool unknown;
  };
  const QString unknownName = foldForCompare(unknownArtistText);
  std::vector<Entry> entries;
  entries.reserve(artists.size());
  for (const ArtistPtr& a : artists) {
    // The name is dereferenced just for artists that isUnknownArtist rejects. Unknown ones all get
    // the same text, so they compare equal and the stable sort keeps their input order.
    const bool unknown = isUnknownArtist(*a);
    entries.push_back({a, unknown ? unknownName : foldForCompare(*a->name), unknown});
  }
  const auto byName = [](const Entry& a, const Entry& b) {
    if (a.unknown != b.unknown) return a.unknown ? 1 : -1;
    return a.name.compare(b.name);
  };
  // Meaningful for the two count columns alone; anything other than "albums" counts songs, which
  // is why byCount is tested before it is called.
  const auto count = [&sort](const Entry& e) -> qsizetype {
    if (sort.column == QLatin1String("albums")) return e.artist->albums.size();
    return e.artist->songs.size();
  };
  const bool byCount = sort.column == QLatin1String("albums") || sort.column == QLatin1String("songs");
  const bool descending = sort.direction == harbeck::HbSortDirection::descending;
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    int primary = 0;
    if (byCount) {
      const qsizetype ca = count(a), cb = count(b);
      primary = ca < cb ? -1 : ca > cb ? 1 : 0;
    } else {
      primary = byName(a, b);
    }
    // Descending flips the primary comparison but not the tie-break below. With A and B at 3 songs
    // and C at 5, descending gives C, A, B. Equal entries must yield false both ways, or the sort
    // would lack the strict ordering it requires.
    if (primary != 0) return descending ? primary > 0 : primary < 0;
    return byName(a, b) < 0;
  });
  QList<ArtistPtr> out;
  out.reserve(qsizetype(entries.size()));
  for (Entry& e : entries) out.append(std::move(e.artist));
  return out;
}

// The keys "name", "albums" and "songs" are compared as strings in sortedArtists, paintCell and
// the cell text callback, so a renamed key has to change there too.
std::vector<harbeck::HbColumn> artistColumns(const AppLocalizations& app) {
  harbeck::HbColumn name{QStringLiteral("name"), app.fieldArtist(), 0, 180};
  name.flexible = true;
  name.hideable = false;
  harbeck::HbColumn albums{QStringLiteral("albums"), app.albums(), 100, 64};
  albums.hideable = false;
  albums.alignEnd = true;
  harbeck::HbColumn songs{QStringLiteral("songs"), app.songs(), 100, 64};
  songs.hideable = false;
  songs.alignEnd = true;
  return {name, albums, songs};
}

void ArtistsListState::setSort(const harbeck::HbColumnSort& sort) {
  // Refresh hands the state's sort back to the table; should the table report it again, this check
  // ends the round trip without another signal.
  if (sort == sort_) return;
  sort_ = sort;
  Q_EMIT stateChanged();
}

void ArtistsListState::setSelection(const harbeck::HbRowSelection& selection, const QList<ArtistPtr>& rows) {
  // Translates a row to its artist's key; a missing or out-of-range row becomes no key.
  const auto keyOf = [&rows](std::optional<int> row) -> std::optional<QString> {
    if (!row || *row < 0 || *row >= rows.size()) return std::nullopt;
    return rows[*row]->key;
  };
  QSet<QString> keys;
  for (int row : selection.selected())
    if (row >= 0 && row < rows.size()) keys.insert(rows[row]->key);
  const std::optional<QString> anchor = keyOf(selection.anchor()), focus = keyOf(selection.focused());
  if (keys == selected_ && anchor == anchor_ && focus == focus_) return;
  // The whole set is replaced, so a remembered key whose artist has no row now is forgotten at the
  // next selection change.
  selected_ = std::move(keys);
  anchor_ = anchor;
  focus_ = focus;
  Q_EMIT stateChanged();
}

// Keys without a row are skipped but stay in the state, so an artist that leaves the list and
// returns is selected again, provided the selection was not changed in between. An empty anchor or
// focus equals no key and stays empty.
harbeck::HbRowSelection ArtistsListState::selectionIn(const QList<ArtistPtr>& rows) const {
  std::set<int> selected;
  std::optional<int> anchor, focus;
  for (int i = 0; i < rows.size(); ++i) {
    const QString& key = rows[i]->key;
    if (selected_.contains(key)) selected.insert(i);
    if (anchor_ == key) anchor = i;
    if (focus_ == key) focus = i;
  }
  return harbeck::HbRowSelection(std::move(selected), focus, anchor);
}

ArtistsListView::ArtistsListView(ArtistsListState& state, QWidget* parent)
    : QWidget(parent), state_(&state), list_(new harbeck::HbColumnList(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  list_->setObjectName(QStringLiteral("artists-list"));
  setFocusProxy(list_);
  list_->setOnSelectionChanged([this](const harbeck::HbRowSelection& next) {
    // state_ is a QPointer and turns null when the state object is destroyed before the view, so
    // it is tested before use.
    if (state_) state_->setSelection(next, rows_);
  });
  list_->setOnSortChanged([this](const harbeck::HbColumnSort& sort) {
    if (state_) state_->setSort(sort);
  });
  list_->setOnActivate([this](int row) {
    if (row < 0 || row >= rows_.size() || !open_) return;
    // After the table's own handling: opening the artist replaces this page.
    QPointer<ArtistsListView> self(this);
    // The artist is taken now rather than the row number, since the rows may be reordered before
    // the timer fires.
    const ArtistPtr artist = rows_[row];
    QTimer::singleShot(0, this, [self, artist] {
      if (self && self->open_) {
        // Runs a copy, because opening may destroy this view and with it the open_ being executed.
        auto open = self->open_;
        open(artist);
      }
    });
  });
  list_->setOnRowContextMenu([this](int row, QPoint global) {
    if (row < 0 || row >= rows_.size() || !menu_) return;
    harbeck::showContextMenu(this, menu_(rows_[row]), global);
  });
  list_->setCellPainter([this](QPainter& p, const QRectF& content, int row, const harbeck::HbColumn& column) {
    paintCell(p, content, row, column.key);
  });
  list_->setCellText([this](int row, const harbeck::HbColumn& column) -> QString {
    const LocalizationScope* scope = LocalizationScope::find(this);
    if (!scope || row < 0 || row >= rows_.size()) return {};
    const ArtistGroup& a = *rows_[row];
    if (column.key == QLatin1String("albums")) return QString::number(a.albums.size());
    if (column.key == QLatin1String("songs")) return QString::number(a.songs.size());
    return artistOrUnknown(a.name, scope->core());
  });
  list_->setRowSemanticsLabel([this](int row) { return rowLabel(row); });
  connect(&state, &ArtistsListState::stateChanged, this, &ArtistsListView::refresh);
  connect(&ArtworkDecodeCache::instance(), &ArtworkDecodeCache::decoded, this,
          [this](const QString&, int width) {
            // The path is not compared, just the pixel width: 20 px artwork at a ratio of 2
            // repaints for any finished picture 40 px wide.
            if (width == artworkPixelWidth(kArtworkSize, devicePixelRatioF())) list_->viewport()->update();
          });
  applyTexts();
}

void ArtistsListView::setArtists(QList<ArtistPtr> artists) {
  artists_ = std::move(artists);
  // The sort itself is unchanged here, so without the reset refresh would keep showing the old
  // rows.
  rowsSort_.reset();
  refresh();
}

QString ArtistsListView::rowLabel(int row) const {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope || row < 0 || row >= rows_.size()) return {};
  const VelodiaCoreLocalizations& core = scope->core();
  const ArtistGroup& a = *rows_[row];
  return core.joinWithDot(artistOrUnknown(a.name, core),
                          core.joinWithDot(core.albumCount(a.albums.size()), core.songCount(a.songs.size())));
}

void ArtistsListView::applyTexts() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  // The columns carry translated titles, so they are rebuilt as a whole.
  list_->setColumns(artistColumns(scope->app()));
  list_->setSemanticsLabel(scope->app().artists());
  rowsSort_.reset();  // the unknown artist's sort name is a text of the language
  refresh();
}

void ArtistsListView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The constructor skips the texts when it finds no localization scope; getting a parent gives
  // the lookup another chance.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) applyTexts();
}

void ArtistsListView::refresh() {
  if (!state_) return;
  // An empty rowsSort_ differs from every sort, so a reset forces this branch. A mere selection
  // change skips it and avoids sorting again.
  if (rowsSort_ != state_->sort()) {
    const LocalizationScope* scope = LocalizationScope::find(this);
    rows_ = sortedArtists(artists_, state_->sort(), scope ? scope->core().unknownArtist() : QString());
    rowsSort_ = state_->sort();
    list_->setRowCount(int(rows_.size()));
  }
  list_->setSort(state_->sort());
  // Has to follow the update of rows_, since the keys are turned into row numbers of the new
  // order.
  list_->setSelection(state_->selectionIn(rows_));
  list_->viewport()->update();
}

void ArtistsListView::paintCell(QPainter& p, const QRectF& content, int row, const QString& column) {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope || row < 0 || row >= rows_.size()) return;
  const ArtistGroup& a = *rows_[row];
  const quillon::QlTextStyle body = quillon::bodyTextStyle(this);
  if (column == QLatin1String("name")) {
    const bool rtl = isRightToLeft();
    const double x = rtl ? content.right() - kArtworkSize : content.left();
    const QRectF art(x, content.center().y() - kArtworkSize / 2.0, kArtworkSize, kArtworkSize);
    // The small picture is asked for, cut to a circle. A picture not decoded yet is painted as the
    // placeholder, and the decoded signal brings the repaint.
    paintArtwork(p, art, a.artworkKey, false, true, quillon::QlIcons::person, quillon::kitThemeOf(this),
                 devicePixelRatioF());
    // The text gives up 24 px on the leading side: the artwork's 20 and a gap of 4.
    const QRectF text =
        rtl ? content.adjusted(0, 0, -(kArtworkSize + 4), 0) : content.adjusted(kArtworkSize + 4, 0, 0, 0);
    harbeck::drawElidedLine(p, text, body, artistOrUnknown(a.name, scope->core()),
                            QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter));
    return;
  }
  const qsizetype n = column == QLatin1String("albums") ? a.albums.size() : a.songs.size();
  harbeck::drawElidedLine(p, content, body, QString::number(n),
                          QStyle::visualAlignment(layoutDirection(), Qt::AlignTrailing | Qt::AlignVCenter));
}

}  // namespace velodia

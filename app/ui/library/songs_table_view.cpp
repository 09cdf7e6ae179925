/*
 * Shows the songs table on screen: it connects an HbColumnList to a SongsTableController and
 * paints the cells, drags and drops itself. User actions go from the list to the controller, and
 * its stateChanged signal leads back to refresh, which pushes the whole state into the list. An
 * event filter on the list's viewport sees mouse and drag events first; it tracks the left press
 * in pressAt_, turns a long enough move into a song drag and holds an activation back until the
 * button is up. Drops are handled only while the inputs name a playlist and a reorder callback.
 */
#include "app/ui/library/songs_table_view.h"

#include "app/messages/localization_scope.h"
#include "app/ui/library/cloud_indicator.h"
#include "app/ui/library/song_texts.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"
#include "kits/quillon/ql_typography.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace velodia {

namespace {

// The 2 px insertion line of a reorder drop, over the rows; it takes no pointer events.
class SongsTableDropLine : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
    p.fillRect(rect(), scheme.accent.toQColor());
  }
};

}  // namespace

// A 16 px square at the left edge, centred vertically: a cell centred on y 20 gets a box from 12
// to 28. Painting and the tooltip's hit test both use it, so the hover area stays on the icon.
QRectF titleIconBox(const QRectF& content) {
  return {content.left(), content.center().y() - 8, 16, 16};
}

// dropLine_ is created on the list's viewport, so list_ has to be declared before it in the class:
// members are initialised in declaration order. The texts go in before the first refresh so that
// the columns are there when widths and sort arrive.
SongsTableView::SongsTableView(SongsTableController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(&controller),
      list_(new harbeck::HbColumnList(this)),
      dragStarter_(startSongDrag),
      dropLine_(new SongsTableDropLine(list_->viewport())) {
  dropLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dropLine_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  list_->setObjectName(QStringLiteral("songs-list"));
  list_->viewport()->installEventFilter(this);

  SongsTableController* c = &controller;
  // These callbacks hold the controller's plain address and call it without a check, so the
  // controller has to outlive any input to the table.
  list_->setOnSelectionChanged([c](const harbeck::HbRowSelection& s) { c->setSelection(s); });
  list_->setOnSortChanged([c](const harbeck::HbColumnSort& s) { c->setSort(s); });
  list_->setOnColumnResized([c](const QString& key, double width) { c->setColumnWidth(key, width); });
  list_->setOnColumnVisibilityChanged(
      [c](const QString& key, bool visible) { c->setColumnVisible(key, visible); });
  list_->setOnActivate([this](int row) { onActivated(row); });
  // The items are asked for when the menu opens, so they reflect the state at that moment. The
  // clicked row itself is not passed on.
  list_->setOnRowContextMenu([this](int, QPoint global) {
    if (inputs_.contextMenuItems) harbeck::showContextMenu(this, inputs_.contextMenuItems(), global);
  });
  list_->setCellPainter([this](QPainter& p, const QRectF& content, int row, const harbeck::HbColumn& column) {
    paintCell(p, content, row, column.key);
  });
  // The warning icon of a song whose folder is unavailable says so.
  list_->setCellTooltip([this](int row, const harbeck::HbColumn& column, const QRectF& content,
                               QPoint at) -> std::optional<harbeck::HbTooltipSpot> {
    const LocalizationScope* scope = LocalizationScope::find(this);
    const SongsTableState& state = controller_->state();
    if (!scope || column.key != QLatin1String("title") || row < 0 || row >= state.rows.size()) return {};
    const Song& song = *state.rows[row];
    // Same condition as for the warning icon in paintCell: the song has a file, but it cannot be
    // reached. Songs without a file show no such icon and get no tooltip.
    if (!song.hasFile || songFileReachableIn(song, state.importState.availableFileKeys)) return {};
    const QRect icon = titleIconBox(content).toAlignedRect();
    if (!icon.contains(at)) return {};
    return harbeck::HbTooltipSpot{icon, scope->app().songFolderUnavailable()};
  });
  list_->setCellText([this](int row, const harbeck::HbColumn& column) -> QString {
    const LocalizationScope* scope = LocalizationScope::find(this);
    const SongList& rows = controller_->state().rows;
    if (!scope || row < 0 || row >= rows.size()) return {};
    return songCellText(*rows[row], column.key, {scope->app(), scope->core()});
  });
  list_->setRowSemanticsLabel([this](int row) -> QString {
    const LocalizationScope* scope = LocalizationScope::find(this);
    const SongsTableState& state = controller_->state();
    if (!scope || row < 0 || row >= state.rows.size()) return {};
    const Song& song = *state.rows[row];
    return songRowLabel(song, inputs_.playingSongId == song.id,
                        songFileReachableIn(song, state.importState.availableFileKeys),
                        {scope->app(), scope->core()});
  });
  connect(&controller, &SongsTableController::stateChanged, this, &SongsTableView::refresh);
  // Download progress is not part of the table's state, so a change in it only repaints. The empty
  // qOverload picks the update() that takes no arguments.
  connect(&MediaDownloadStatusNotifier::instance(), &MediaDownloadStatusNotifier::changed, list_->viewport(),
          qOverload<>(&QWidget::update));
  applyTexts();
  refresh();
}

void SongsTableView::setInputs(SongsTableViewInputs inputs) {
  // Has to be worked out before the move below, which overwrites the old values it compares with.
  const bool repaint =
      inputs.playingSongId != inputs_.playingSongId || inputs.cloudBadges != inputs_.cloudBadges;
  inputs_ = std::move(inputs);
  // Both the playlist id and the callback are needed for a reorder. When drops are switched off, a
  // mark that is still showing is cleared with them.
  list_->viewport()->setAcceptDrops(inputs_.reorderPlaylistId && inputs_.reorder);
  if (!list_->viewport()->acceptDrops()) setDropMark(std::nullopt);
  if (LocalizationScope::find(this)) list_->setSemanticsLabel(tableLabel());
  if (repaint) list_->viewport()->update();
}

QString SongsTableView::tableLabel() const {
  if (!inputs_.label.isEmpty()) return inputs_.label;
  const LocalizationScope* scope = LocalizationScope::find(this);
  return scope ? scope->app().songs() : QString();
}

void SongsTableView::applyTexts() {
  // Between pages the table has no window above it: it keeps what it had.
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  list_->setColumns(songColumns(scope->app()));
  list_->setSemanticsLabel(tableLabel());
}

// The texts come from the LocalizationScope found from this widget, so a new parent can bring
// other texts just as a language change does.
void SongsTableView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) applyTexts();
}

void SongsTableView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Built before the window gave it its catalogues: the columns come now.
  if (list_->columns().empty()) applyTexts();
  if (LocalizationScope::find(this)) list_->setSemanticsLabel(tableLabel());
}

void SongsTableView::refresh() {
  if (!controller_) return;
  const SongsTableState& state = controller_->state();
  list_->setHiddenColumns(state.hiddenColumns);
  list_->setColumnWidths(state.columnWidths);
  // Outside the songs and folder sections the list gets only a sort chosen for the section. The
  // title order that effectiveSort falls back to in a search is therefore not passed on as a sort.
  list_->setSort(state.usesSavedSort() ? std::optional<harbeck::HbColumnSort>(state.savedSort)
                                       : state.sectionSort);
  // The row count must be right before the selection is set, because the selection is given in row
  // numbers of the new rows. An equal count can still mean other songs, hence the repaint at the
  // end in every case.
  if (list_->rowCount() != state.rows.size()) list_->setRowCount(int(state.rows.size()));
  list_->setSelection(state.rowSelection());
  if (LocalizationScope::find(this)) list_->setSemanticsLabel(tableLabel());
  list_->viewport()->update();
}

// Songs without a file take the first branch, which can add a cloud indicator to the duration
// cell; the others take the second, which can put an icon before the title. Both end by drawing
// the cell's text, cut short if it does not fit.
void SongsTableView::paintCell(QPainter& p, const QRectF& content, int row, const QString& column) {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const SongsTableState& state = controller_->state();
  if (!scope || row < 0 || row >= state.rows.size()) return;
  const Song& song = *state.rows[row];
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  const bool playing = inputs_.playingSongId == song.id;
  const bool title = column == QLatin1String("title");
  quillon::QlTextStyle style = quillon::bodyTextStyle(this);
  if (title && playing) style.font.setWeight(QFont::DemiBold);
  const QString text = songCellText(song, column, {scope->app(), scope->core()});
  const bool end = column == QLatin1String("duration") || column == QLatin1String("year") ||
                   column == QLatin1String("plays");
  // Resolves leading and trailing to left or right for the layout direction, so number columns
  // line up at the end of the cell in right-to-left layouts too.
  const Qt::Alignment align = QStyle::visualAlignment(
      layoutDirection(), (end ? Qt::AlignTrailing : Qt::AlignLeading) | Qt::AlignVCenter);
  QRectF textBox = content;

  if (!song.hasFile) {
    const MediaDownloadStatus& status = MediaDownloadStatusNotifier::instance().current();
    if (!status.online) style.color = scheme.textSecondary;
    if (column == QLatin1String("duration")) {
      const std::optional<double> progress = status.progress.contains(song.id)
                                                 ? std::optional<double>(status.progress.value(song.id))
                                                 : std::nullopt;
      const CloudIndicatorLook look =
          cloudIndicatorLook(progress, status.online, inputs_.cloudBadges, quillon::animationsOff(this));
      const double textW = harbeck::textWidth(style, text);
      // Leaves room for the text and a 4 px gap. With the right edge at 200 and a text 40 wide,
      // the icon spans 140 to 156; without text it spans 184 to 200.
      const double iconRight = content.right() - (text.isEmpty() ? 0 : textW + 4);
      const QRectF icon(iconRight - 16, content.center().y() - 8, 16, 16);
      // *progress is read only for the percent look, so cloudIndicatorLook must not choose that
      // look when there is no progress.
      const QString percent = look.kind == CloudIndicatorLook::Kind::percent
                                  ? cloudIndicatorPercentText(*progress, scope->core())
                                  : QString();
      paintCloudIndicator(p, icon, look, percent, this);
    }
    harbeck::drawElidedLine(p, textBox, style, text, align);
    return;
  }

  const bool reachable = songFileReachableIn(song, state.importState.availableFileKeys);
  if (!reachable) style.color = scheme.textSecondary;
  // One icon at most: for a song that is playing but cannot be reached, the warning takes the
  // place of the volume icon. The text then starts 20 px in, which is the 16 px icon and a 4 px
  // gap.
  if (title && (playing || !reachable)) {
    const quillon::QlIcons icon = reachable ? quillon::QlIcons::volume : quillon::QlIcons::warning;
    const quillon::QlColor tint = reachable ? scheme.icon : scheme.textSecondary;
    p.drawImage(titleIconBox(content), quillon::renderIcon(icon, 16, tint, devicePixelRatioF()));
    textBox.setLeft(content.left() + 20);
  }
  harbeck::drawElidedLine(p, textBox, style, text, align);
}

void SongsTableView::onActivated(int row) {
  // After the table's own handling: a press still held waits for its release.
  QPointer<SongsTableView> self(this);
  QTimer::singleShot(0, this, [self, row] {
    if (!self) return;
    // pressAt_ is still set while the left button is down, as after the second press of a
    // double-click. The row then waits in heldActivation_ for the release, and a drag in between
    // discards it. An activation without a press, such as from the keyboard, runs right away.
    if (self->pressAt_) {
      self->heldActivation_ = row;
      return;
    }
    if (self->inputs_.activate) self->inputs_.activate(row);
  });
}

// Runs before the viewport handles the event. Returning true keeps the event from the list, which
// happens for moves that belong to a drag and for reorder events; presses and releases are noted
// here and still reach the list.
bool SongsTableView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      // Qt sends a double-click event in place of the second press, so it has to start a press as
      // well.
      case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
          pressAt_ = e->position().toPoint();
          pressMoved_ = false;
        }
        break;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (pressAt_ && (e->buttons() & Qt::LeftButton) &&
            QLineF(e->position(), QPointF(*pressAt_)).length() > kDragSlop) {
          pressMoved_ = true;
          heldActivation_.reset();  // the press became a drag
          // The drag may run an event loop of its own, and dragging_ keeps moves arriving in it
          // from starting a second one. This widget may also be gone when startDrag returns, so
          // nothing after the call may touch a member.
          if (!dragging_) startDrag();
          return true;
        }
        break;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        if (reorderEvent(event)) return true;
        break;
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        // Read before the resets below, which clear it. A press that became a drag activates
        // nothing on release.
        const std::optional<int> held = pressMoved_ ? std::nullopt : heldActivation_;
        pressAt_.reset();
        heldActivation_.reset();
        dragging_ = false;
        if (held) {
          QPointer<SongsTableView> self(this);
          const int row = *held;
          // Deferred so that the list finishes handling this release before the activation, which
          // may change the table.
          QTimer::singleShot(0, this, [self, row] {
            if (self && self->inputs_.activate) self->inputs_.activate(row);
          });
        }
        break;
      }
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Does nothing if the press was not on a row; dragging_ then stays false and the next move tries
// again. The payload is built from the pressed row and the selection, and it carries the playlist
// id only when reordering is possible.
void SongsTableView::startDrag() {
  if (!controller_ || !pressAt_) return;
  const SongsTableState& state = controller_->state();
  const std::optional<int> row = list_->rowAt(*pressAt_);
  if (!row || *row >= state.rows.size()) return;
  dragging_ = true;
  const std::optional<qint64> reorderKey = inputs_.reorder ? inputs_.reorderPlaylistId : std::nullopt;
  const SongDragPayload payload = songDragPayloadForRow(*row, state.rows, state.selectedIds, reorderKey);
  SongDragChip chip;
  chip.count = int(payload.songIds.size());
  if (chip.count == 1) chip.title = state.rows[*row]->title;
  const LocalizationScope* scope = LocalizationScope::find(this);
  const QString countText = scope ? scope->core().songCount(chip.count) : QString::number(chip.count);
  // Copied because pressAt_ is cleared before the position is needed for the release event below.
  const QPoint pressedAt = *pressAt_;
  QPointer<SongsTableView> self(this);
  dragStarter_(list_->viewport(), payload, renderSongDragChip(chip, countText, this));
  if (!self) return;
  // The drag took the release; the table hears one far from the press, so
  // a selection that was dragged stays selected.
  dragging_ = false;
  pressAt_.reset();
  heldActivation_.reset();
  const QPointF away = QPointF(pressedAt) + QPointF(0, 10000);
  QMouseEvent release(QEvent::MouseButtonRelease, away, list_->viewport()->mapToGlobal(away), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // This release passes through eventFilter as well. With heldActivation_ already cleared it
  // activates no row there.
  QApplication::sendEvent(list_->viewport(), &release);
}

bool SongsTableView::reorderEvent(QEvent* event) {
  if (!inputs_.reorder || !inputs_.reorderPlaylistId) return false;
  // Must come before the cast: a drag-leave event is not a QDropEvent, while enter, move and drop
  // all are.
  if (event->type() == QEvent::DragLeave) {
    setDropMark(std::nullopt);
    return true;
  }
  auto* e = static_cast<QDropEvent*>(event);
  const std::optional<SongDragPayload> payload = songDragPayloadOf(e->mimeData());
  if (!payload || !reorderAccepts(*payload, inputs_.reorderPlaylistId)) {
    e->ignore();
    setDropMark(std::nullopt);
    return true;
  }
  const QPoint at = e->position().toPoint();
  std::optional<int> row = list_->rowAt(at);
  std::optional<std::pair<int, bool>> mark;
  if (row) {
    const QRect r = list_->rowRect(*row);
    // The pointer's half of the row decides the side: for a row from y 100 with height 40, y 119
    // marks before it and y 120 after it.
    mark = std::make_pair(*row, at.y() >= r.top() + r.height() / 2);
  } else if (list_->rowCount() > 0) {
    mark = std::make_pair(list_->rowCount() - 1, true);  // below the last row
  }
  if (event->type() == QEvent::Drop) {
    setDropMark(std::nullopt);
    e->acceptProposedAction();
    // Without a mark the list has no rows, and the drop goes to index 0.
    const int target = mark ? reorderTargetIndex(mark->first, mark->second) : 0;
    // Calls a copy, because the callback may lead to setInputs, which would replace the function
    // while it is still running.
    const auto reorder = inputs_.reorder;
    reorder(target, *payload);
    return true;
  }
  e->acceptProposedAction();
  setDropMark(mark);
  return true;
}

// An unchanged mark returns early, so the many move events over one half of a row do not touch the
// line.
void SongsTableView::setDropMark(std::optional<std::pair<int, bool>> mark) {
  if (mark == dropMark_) return;
  dropMark_ = mark;
  if (!mark) {
    dropLine_->hide();
    return;
  }
  const QRect r = list_->rowRect(mark->first);
  const int y = mark->second ? r.bottom() : r.top();
  // Centres the line on the edge where possible: a row top at 100 gives y 99 and 100. The lower
  // limit of 0 keeps the line fully visible above the first row, where y would be -1.
  dropLine_->setGeometry(0, std::max(0, y - 1), list_->viewport()->width(), 2);
  dropLine_->show();
  dropLine_->raise();
}

}  // namespace velodia

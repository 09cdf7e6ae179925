/*
 * Shows the play queue as a reorderable list that also takes dropped songs. The sources wrap the
 * player and library, the state keeps the latest copy of both and signals only when the panel
 * would look different, and the panel rebuilds from that state. Edits go the other way: a click,
 * reorder, removal or drop starts a command, and the list changes only once a new snapshot comes
 * back. Texts need a localization scope, which may appear after construction, so they are applied
 * again on reparenting or first show.
 */
#include "app/ui/player/up_next_panel.h"

#include "app/messages/localization_scope.h"
#include "app/model/library_view_model.h"
#include "app/playback/player_facade.h"
#include "app/ui/library/song_texts.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/shell/song_drag.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_drop_indicator.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_reorderable_list.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_typography.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace velodia {

namespace {
// The queue's commands are the controller's to run and log; the next snapshot shows the outcome.
void upNextDetach(Task<void> task, QObject* context) {
  task.then(
      context, [] {}, [](std::exception_ptr) {});
}
}  // namespace

// --- sources

PlayerUpNextSources::PlayerUpNextSources(PlayerFacade& facade, PlaybackController& controller,
                                         LibraryViewModel& library, QObject* parent)
    : UpNextSources(parent), facade_(&facade), controller_(&controller) {
  // The connection is kept so that the destructor can cut it by handle.
  playback_ =
      connect(&controller, &PlaybackController::snapshotChanged, this, &UpNextSources::playbackChanged);
  // The listener is held as a member because library() reads its current value long after
  // construction.
  library_ = library.librarySnapshots();
  connect(library_.get(), &LibrarySnapshotListener::changed, this, &UpNextSources::libraryChanged);
}

PlayerUpNextSources::~PlayerUpNextSources() {
  // Runs before the members are destroyed, so no playback signal is passed on from a
  // half-destroyed object.
  disconnect(playback_);
}

PlaybackSnapshot PlayerUpNextSources::playback() const {
  // Without a controller the panel gets a default snapshot, so callers need no null check.
  return controller_ ? controller_->snapshot() : PlaybackSnapshot{};
}

LibrarySnapshotPtr PlayerUpNextSources::library() const {
  return library_ ? library_->current() : nullptr;
}

Task<void> PlayerUpNextSources::jumpToQueueItem(int index) {
  // Each queue command falls back to a ready task when the facade is gone, so callers can chain
  // then() in either case.
  return facade_ ? facade_->jumpToQueueItem(index) : readyTask();
}
Task<void> PlayerUpNextSources::removeFromQueue(int index) {
  return facade_ ? facade_->removeFromQueue(index) : readyTask();
}
Task<void> PlayerUpNextSources::moveQueueItem(int from, int to) {
  return facade_ ? facade_->moveQueueItem(from, to) : readyTask();
}
Task<void> PlayerUpNextSources::insertIntoQueue(int index, SongIds ids) {
  return facade_ ? facade_->insertIntoQueue(index, std::move(ids)) : readyTask();
}
Task<void> PlayerUpNextSources::clearUpcoming() {
  return facade_ ? facade_->clearUpcoming() : readyTask();
}

// --- rules

bool upNextShowsDifferently(const PlaybackSnapshot& before, const PlaybackSnapshot& after) {
  // A shared queue compares in constant time; a new one element by element.
  return before.songIds != after.songIds || before.index != after.index || before.playing != after.playing ||
         before.song != after.song || before.source != after.source;
}

// Turns a pointer position into the gap between rows where songs go in. Rounding picks the nearest
// boundary: 1.4 row heights down the content gives 1, 1.6 gives 2. The result runs from 0 to the
// queue length inclusive, the length meaning after the last row. Clamping happens before the cast
// to int, and the inner max keeps the upper bound from falling below the lower one.
int upNextDropIndex(double localY, double scrollOffset, int queueLength) {
  const double boundary = std::round((localY + scrollOffset) / kUpNextRowHeight);
  return int(std::clamp(boundary, 0.0, double(std::max(0, queueLength))));
}

QString upNextSourceLabel(const PlaySource& source, const LibrarySnapshot* library,
                          const std::optional<QString>& selectionFolder, const UpNextTexts& texts) {
  const VelodiaCoreLocalizations& core = texts.core;
  if (std::holds_alternative<AllSongsSource>(source)) return texts.app.songs();
  if (const auto* album = std::get_if<AlbumSource>(&source)) {
    // An album that is not in the library, or no library at all, leaves the name empty, and the
    // heading is still built from it.
    QString name;
    if (library)
      if (const AlbumPtr a = library->index->albumByKey.value(album->key)) name = a->title;
    return core.albumHeading(name);
  }
  if (const auto* artist = std::get_if<ArtistSource>(&source)) {
    // The name stays unset when the artist cannot be found, and artistOrUnknown then supplies the
    // text.
    std::optional<QString> name;
    if (library)
      if (const ArtistPtr a = library->index->artistByKey.value(artist->key)) name = a->name;
    return core.artistHeading(artistOrUnknown(name, core));
  }
  if (const auto* playlist = std::get_if<PlaylistSource>(&source)) {
    // Playlists are searched by id, so a renamed one shows its new name. One that is no longer
    // there falls back to the plain selection label.
    if (library)
      for (const Playlist& p : library->playlists)
        if (p.id == playlist->id) return core.playlistHeading(p.name);
    return core.selectionLabel();
  }
  if (std::holds_alternative<FavoritesSource>(source)) return texts.app.favoritesLabel();
  if (std::holds_alternative<MostPlayedSource>(source)) return texts.app.mostPlayedLabel();
  if (std::holds_alternative<RecentlyPlayedSource>(source)) return texts.app.recentlyPlayedLabel();
  if (std::holds_alternative<RecentlyAddedSource>(source)) return texts.app.recentlyAddedLabel();
  if (const auto* search = std::get_if<SearchSource>(&source)) return core.searchHeading(search->query);
  // A selection without a folder name falls through to the general label below, as does any source
  // not matched above.
  if (std::holds_alternative<SelectionSource>(source) && selectionFolder) return *selectionFolder;
  return core.selectionLabel();
}

namespace {
// Returns null for a missing library, an index outside the queue or an id the library does not
// hold. Callers must check, since the queue can name songs that the library snapshot lacks.
SongPtr upNextSongOf(const PlaybackSnapshot& playback, const LibrarySnapshot* library, int index) {
  if (!library || index < 0 || index >= playback.songIds.size()) return nullptr;
  return library->songById.value(playback.songIds[index]);
}
}  // namespace

QString upNextRowLabel(const PlaybackSnapshot& playback, const LibrarySnapshot* library, int index,
                       const UpNextTexts& texts) {
  const SongPtr song = upNextSongOf(playback, library, index);
  if (!song) return {};
  // A length of zero or less counts as unknown and adds an empty part instead of a formatted time.
  const QString duration = song->durationMs <= 0 ? QString() : formatDurationMs(song->durationMs);
  const QString label =
      texts.core.joinThreeWithCommas(song->title, songArtistText(*song, texts.core), duration);
  // With index 2 playing, row 2 gets the now-playing suffix, rows 0 and 1 the already-played one,
  // and row 3 the bare label.
  if (index == playback.index) return texts.app.nowPlayingSuffix(label);
  if (index < playback.index) return texts.app.alreadyPlayedSuffix(label);
  return label;
}

// --- state

UpNextPanelState::UpNextPanelState(std::shared_ptr<UpNextSources> sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  // Both copies are taken before any signal arrives, so the panel can build itself from them at
  // once.
  playback_ = sources_->playback();
  library_ = sources_->library();
  connect(sources_.get(), &UpNextSources::playbackChanged, this, &UpNextPanelState::onPlayback);
  connect(sources_.get(), &UpNextSources::libraryChanged, this, [this] {
    // Library changes are passed on without a comparison, because titles, artists and the source
    // name can all come from the library.
    library_ = sources_->library();
    Q_EMIT stateChanged();
  });
}

void UpNextPanelState::onPlayback() {
  PlaybackSnapshot next = sources_->playback();
  // Compared before the move below replaces the old copy. The new snapshot is stored even when
  // nothing visible changed, so playback() stays current while changes in other fields cause no
  // rebuild.
  const bool differs = upNextShowsDifferently(playback_, next);
  playback_ = std::move(next);
  if (differs) Q_EMIT stateChanged();
}

SongPtr UpNextPanelState::songAt(int index) const {
  return upNextSongOf(playback_, library_.get(), index);
}

void UpNextPanelState::setDropIndex(std::optional<int> index) {
  // Drag moves arrive far more often than the boundary changes, so an equal index stops here and
  // the drop line is not placed again.
  if (index == dropIndex_) return;
  dropIndex_ = index;
  Q_EMIT dropIndexChanged();
}

// --- view

namespace {
constexpr int kUpNextLeft = 12, kUpNextRight = 4, kUpNextLead = 20, kUpNextLeadGap = 4, kUpNextRemove = 28,
              kUpNextDropInset = 8;
}  // namespace

UpNextPanel::UpNextPanel(std::shared_ptr<UpNextSources> sources, UpNextPanelInputs inputs, QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<UpNextPanelState>(std::move(sources))),
      inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("up-next"));
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QWidget;
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(12, 8, 4, 4);
  row->setSpacing(8);
  source_ = new harbeck::HbTextBlock(QString(), quillon::captionTextStyle, 1);
  source_->setObjectName(QStringLiteral("up-next-source"));
  row->addWidget(source_, 1);
  clear_ = new harbeck::HbButton(QString(), {}, harbeck::HbButtonKind::text);
  clear_->setObjectName(QStringLiteral("up-next-clear"));
  row->addWidget(clear_);
  column->addWidget(header_);

  list_ = new harbeck::HbReorderableList;
  list_->setObjectName(QStringLiteral("up-next-list"));
  // The list handles scrolling and dragging, while each row's look comes from paintRow, which also
  // draws the copy that follows the pointer.
  list_->setItemPainter([this](QPainter& p, const QRectF& r, int index, harbeck::HbReorderableItemState s) {
    paintRow(p, r, index, s.dragging);
  });
  list_->setOnActivate([this](int index) { upNextDetach(state_->sources().jumpToQueueItem(index), this); });
  list_->setOnRemove([this](int index) { removeWithUndo(index); });
  list_->setOnReorder(
      [this](int from, int to) { upNextDetach(state_->sources().moveQueueItem(from, to), this); });
  list_->setOnRowClick([this](int index, QPointF inRow) {
    // The row is set at the origin because the click point is relative to the row. Using the same
    // removeButtonRect as the painting keeps the clickable area on the drawn icon. Clicks
    // elsewhere return false and change nothing here.
    const QRectF row(0, 0, list_->viewport()->width(), kUpNextRowHeight);
    if (!removeButtonRect(row).contains(inRow)) return false;
    removeWithUndo(index);
    return true;
  });
  list_->setRowSemanticsLabel([this](int index) {
    const LocalizationScope* scope = LocalizationScope::find(this);
    if (!scope) return QString();
    return upNextRowLabel(state_->playback(), state_->library().get(), index, {scope->app(), scope->core()});
  });
  column->addWidget(list_, 1);

  // A direct child of the panel outside the layout, so placeDropLine must position it by hand.
  dropLine_ = new harbeck::HbDropIndicator(this);
  connect(state_.get(), &UpNextPanelState::stateChanged, this, &UpNextPanel::rebuild);
  connect(state_.get(), &UpNextPanelState::dropIndexChanged, this, &UpNextPanel::placeDropLine);
  // Texts come first, because applyTexts creates the empty state whose visibility rebuild then
  // sets.
  applyTexts();
  rebuild();
}

UpNextPanel::~UpNextPanel() = default;

QString UpNextPanel::headerText() const {
  return source_->text();
}

// Centres the button vertically and keeps it off the right edge. A row 300 wide and 44 high at the
// origin gives a 28 by 28 square at x 268, y 8.
QRectF UpNextPanel::removeButtonRect(const QRectF& row) {
  return QRectF(row.right() - kUpNextRight - kUpNextRemove, row.top() + (row.height() - kUpNextRemove) / 2,
                kUpNextRemove, kUpNextRemove);
}

void UpNextPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new parent can bring a different localization scope, or the first one, so texts and content
  // are both redone.
  if (event->type() == QEvent::ParentChange) {
    applyTexts();
    rebuild();
  }
}

// The panel may be made before it is in the window: its texts wait for a catalogue.
void UpNextPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (textsApplied_) return;
  applyTexts();
  rebuild();
}

void UpNextPanel::applyTexts() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  // Leaves textsApplied_ as it was, so a panel without a scope tries again when it is next shown.
  if (!scope) return;
  textsApplied_ = true;
  clear_->setLabel(scope->app().clear());
  list_->setSemanticsLabel(scope->app().upNext());
  // The empty state takes its texts in the constructor, so it is replaced rather than updated.
  // Deleting a widget also takes it out of its layout. The new one needs a rebuild afterwards to
  // get the right visibility, which is why callers run the two in this order.
  delete empty_;
  empty_ = new harbeck::HbEmptyState(scope->app().queueEmpty(), scope->app().queueEmptyHint(),
                                     quillon::QlIcons::queue);
  empty_->setObjectName(QStringLiteral("up-next-empty"));
  static_cast<QVBoxLayout*>(layout())->addWidget(empty_, 1);
}

void UpNextPanel::rebuild() {
  ++rebuilds_;
  const int count = state_->queueLength();
  const bool empty = count == 0;
  // The header and list show only with songs in the queue, the empty state only without, so the
  // two stretching widgets never share the column.
  header_->setVisible(!empty);
  list_->setVisible(!empty);
  if (empty_) empty_->setVisible(empty);
  list_->setItemCount(count);
  list_->viewport()->update();
  // Clearing is offered from two songs up. With one or none the button gets an empty handler.
  if (count >= 2) {
    QPointer<UpNextPanel> self(this);
    clear_->setOnPressed([self] {
      if (self) self->askToClear();
    });
  } else {
    clear_->setOnPressed({});
  }
  // Only the source line needs the scope, so the list, visibility and clear button are already
  // right when the texts are not available yet.
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  // Asked again on each rebuild, since the folder is not part of the snapshot. Without a callback
  // there is simply no folder name.
  const std::optional<QString> folder = inputs_.selectionFolder ? inputs_.selectionFolder() : std::nullopt;
  source_->setText(scope->app().playingFrom(upNextSourceLabel(
      state_->playback().source, state_->library().get(), folder, {scope->app(), scope->core()})));
}

void UpNextPanel::removeWithUndo(int index) {
  const PlaybackSnapshot& playback = state_->playback();
  if (index < 0 || index >= playback.songIds.size()) return;
  // Read before the removal, because afterwards this index belongs to another song or to none.
  const qint64 songId = playback.songIds[index];
  // The removal finishes later and the undo can be pressed later still, so both hold guarded
  // pointers. The undo needs only the sources, and therefore still works after the panel is gone
  // if something else keeps the sources alive.
  QPointer<UpNextPanel> self(this);
  QPointer<UpNextSources> guardedSources(&state_->sources());
  state_->sources().removeFromQueue(index).then(
      this,
      [self, guardedSources, index, songId] {
        const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
        // Without a scope or a toast callback the removal stands, just without an offer to undo
        // it.
        if (!scope || !self->inputs_.toast) return;
        self->inputs_.toast(scope->app().removedFromQueue(), harbeck::harbeckStringsOf(self.data()).undo(),
                            [guardedSources, index, songId] {
                              // Undo is a fresh insert, not a rollback: removing song 42 from row
                              // 3 makes undo insert 42 at index 3. The sources serve as context
                              // because the panel may no longer exist.
                              if (guardedSources)
                                upNextDetach(guardedSources->insertIntoQueue(index, {songId}),
                                             guardedSources);
                            });
      },
      [](std::exception_ptr) {});
}

void UpNextPanel::askToClear() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  QPointer<UpNextPanel> self(this);
  harbeck::HbModalOptions options{dialogBarrierColor(quillon::kitThemeOf(this)), true};
  harbeck::showConfirmDialog(this, scope->app().clearQueueQuestion(), scope->app().clearQueueKeepsCurrent(),
                             scope->app().clear(), options)
      .then(
          this,
          [self](std::optional<bool> confirmed) {
            // Only an explicit true clears. Both false and no answer leave the queue alone, and
            // the guard covers a panel destroyed while the dialog was open.
            if (self && confirmed == true) upNextDetach(self->state_->sources().clearUpcoming(), self);
          },
          [](std::exception_ptr) {});
}

// Paints one row from the state alone. The drag copy leaves out the highlight and the remove
// button and gives the button's space to the text.
void UpNextPanel::paintRow(QPainter& p, const QRectF& row, int index, bool dragCopy) const {
  const auto& scheme = quillon::kitThemeOf(this);
  const PlaybackSnapshot& playback = state_->playback();
  const bool current = index == playback.index;
  const bool played = index < playback.index;
  if (current && !dragCopy) harbeck::fillRounded(p, row, 4, quillon::pressedOverlayColor(scheme));
  const double x = row.left() + kUpNextLeft;
  if (current) {
    // The playing row is marked with a volume icon, or a pause icon while paused. Rendering at the
    // device's pixel ratio keeps it sharp on scaled screens, with 1.0 used if the painter has no
    // device.
    const QImage icon =
        quillon::renderIcon(playback.playing ? quillon::QlIcons::volume : quillon::QlIcons::playerPause, 16,
                            scheme.icon, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    p.drawImage(QRectF(x + (kUpNextLead - 16) / 2.0, row.top() + (row.height() - 16) / 2.0, 16, 16), icon);
  }
  // The lead column is reserved in every row, so titles line up whether or not an icon is drawn.
  // In a row 300 wide the text runs from 36 to 264, and in a drag copy to 296.
  const double textLeft = x + kUpNextLead + kUpNextLeadGap;
  const double textRight = row.right() - kUpNextRight - (dragCopy ? 0 : kUpNextRemove + 4);
  const SongPtr song = state_->songAt(index);
  const VelodiaCoreLocalizations* core = coreLocalizationsOf(this);
  // A song the library does not know leaves the text blank, but its row still gets the remove
  // button and can be taken out.
  if (song && core) {
    quillon::QlTextStyle title = current ? quillon::strongTextStyle(this) : quillon::bodyTextStyle(this);
    quillon::QlTextStyle second = quillon::kitSmallTextStyle(this);
    // Played rows are faded through the alpha of the theme's own colours, so they stay readable
    // against light and dark themes alike.
    if (played) {
      title.color = scheme.text.withAlpha(0.45);
      second.color = scheme.textSecondary.withAlpha(0.6);
    }
    // A very narrow row would give a negative width, so it stops at zero.
    const double w = std::max(0.0, textRight - textLeft);
    // The title takes y 3 to 22 and the artist 22 to 38, so the two lines meet without
    // overlapping.
    harbeck::drawElidedLine(p, QRectF(textLeft, row.top() + 3, w, 19), title, song->title);
    harbeck::drawElidedLine(p, QRectF(textLeft, row.top() + 22, w, 16), second, songArtistText(*song, *core));
  }
  if (!dragCopy) {
    const QRectF button = removeButtonRect(row);
    const QImage icon = quillon::renderIcon(quillon::QlIcons::close, 16, scheme.icon,
                                            p.device() ? p.device()->devicePixelRatioF() : 1.0);
    p.drawImage(QRectF(button.center().x() - 8, button.center().y() - 8, 16, 16), icon);
  }
}

// --- drops

int UpNextPanel::dropIndexAt(QPoint panelPos) const {
  // With the list hidden there is no row to aim at, so the drop goes to the end, which is 0 for an
  // empty queue.
  const int length = state_->queueLength();
  if (!list_->isVisible()) return length;
  // The header sits above the list, so the panel position is first mapped into the viewport. The
  // scroll offset is then added to count from the first row.
  const QPoint local = list_->viewport()->mapFrom(this, panelPos);
  return upNextDropIndex(local.y(), list_->scrollOffset(), length);
}

void UpNextPanel::dragEnterEvent(QDragEnterEvent* event) {
  // Drags that carry no songs are refused, and no drop line appears for them.
  if (!songDragPayloadOf(event->mimeData())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  state_->setDropIndex(dropIndexAt(event->position().toPoint()));
}

void UpNextPanel::dragMoveEvent(QDragMoveEvent* event) {
  if (!songDragPayloadOf(event->mimeData())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  state_->setDropIndex(dropIndexAt(event->position().toPoint()));
}

void UpNextPanel::dragLeaveEvent(QDragLeaveEvent*) {
  state_->setDropIndex(std::nullopt);
}

void UpNextPanel::dropEvent(QDropEvent* event) {
  const std::optional<SongDragPayload> payload = songDragPayloadOf(event->mimeData());
  // Cleared before the payload is checked, so the line disappears whether or not the drop is
  // taken.
  state_->setDropIndex(std::nullopt);
  if (!payload) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  const int index = state_->queueLength() == 0 ? 0 : dropIndexAt(event->position().toPoint());
  // A payload with no songs is accepted but changes nothing.
  if (inputs_.dropSongs && !payload->songIds.isEmpty()) inputs_.dropSongs(index, payload->songIds);
}

void UpNextPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layout does not move the drop line, so a resize during a drag has to place it again.
  placeDropLine();
}

void UpNextPanel::placeDropLine() {
  const std::optional<int> index = state_->dropIndex();
  if (!index || !list_->isVisible()) {
    dropLine_->hide();
    return;
  }
  // The line sits one pixel above the boundary. With rows 44 high and a scroll offset of 10, index
  // 2 gives 88 - 10 - 1 = 77. A boundary scrolled out above the top is held at the list's upper
  // edge.
  const double y = std::max(0.0, *index * double(kUpNextRowHeight) - list_->scrollOffset()) - 1;
  // Mapped back to panel coordinates, because the line is a child of the panel and not of the
  // viewport.
  const QPoint origin = list_->viewport()->mapTo(this, QPoint(0, int(std::lround(y))));
  dropLine_->showAt(origin.x() + kUpNextDropInset, origin.x() + list_->viewport()->width() - kUpNextDropInset,
                    origin.y());
}

}  // namespace velodia

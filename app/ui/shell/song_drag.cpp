/*
 * Carries songs through drag and drop: a payload of ids is written as JSON into mime data, shown
 * as a small painted chip, and read back by the drop target, which passes the ids to its callback.
 * Free functions choose which songs a row drags and whether a drop may reorder. RowPressGuard
 * stands apart from that path: it watches mouse events on rows and holds back an activation until
 * the button is released without having moved.
 */
#include "app/ui/shell/song_drag.h"

#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_typography.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace velodia {

QByteArray encodeSongDragPayload(const SongDragPayload& payload) {
  QJsonArray ids;
  // The ids pass through double, which is exact for whole numbers up to 2^53.
  for (qint64 id : payload.songIds) ids.append(double(id));
  QJsonObject o{{"songIds", ids}};
  if (payload.playlistId) o.insert("playlistId", double(*payload.playlistId));
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// One id that is not a number rejects the whole payload, so a drop never acts on part of a list.
// An empty array is still valid, and a playlistId of another type counts as absent.
std::optional<SongDragPayload> decodeSongDragPayload(const QByteArray& bytes) {
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  if (!doc.isObject() || !doc.object().value("songIds").isArray()) return std::nullopt;
  SongDragPayload p;
  for (const QJsonValue& v : doc.object().value("songIds").toArray()) {
    if (!v.isDouble()) return std::nullopt;
    p.songIds << qint64(v.toDouble());
  }
  const QJsonValue playlist = doc.object().value("playlistId");
  if (playlist.isDouble()) p.playlistId = qint64(playlist.toDouble());
  return p;
}

std::optional<SongDragPayload> songDragPayloadOf(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(kSongDragMimeType)) return std::nullopt;
  return decodeSongDragPayload(mime->data(kSongDragMimeType));
}

QMimeData* songDragMimeData(const SongDragPayload& payload) {
  auto* mime = new QMimeData;
  mime->setData(kSongDragMimeType, encodeSongDragPayload(payload));
  return mime;
}

// With songs 10, 20, 30 and 30 and 10 selected, dragging row 0 carries 10, 30 in list order, while
// dragging the unselected row 1 carries only 20. A row out of range yields no ids but keeps the
// playlist.
SongDragPayload songDragPayloadForRow(int row, const SongList& songs, const QSet<qint64>& selectedIds,
                                      std::optional<qint64> reorderKey) {
  SongDragPayload p;
  p.playlistId = reorderKey;
  if (row < 0 || row >= songs.size()) return p;
  if (!selectedIds.contains(songs[row]->id)) {
    p.songIds = {songs[row]->id};
    return p;
  }
  for (const SongPtr& s : songs)
    if (selectedIds.contains(s->id)) p.songIds << s->id;
  return p;
}

bool reorderAccepts(const SongDragPayload& payload, std::optional<qint64> reorderKey) {
  // The first test matters: without it, two empty optionals would compare equal and a list with no
  // key would accept the drop.
  return reorderKey && payload.playlistId == reorderKey;
}

// Gives the gap to insert at, not a row: the lower half of row 3 means gap 4, so the result can
// equal the row count.
int reorderTargetIndex(int row, bool lowerHalf) {
  return lowerHalf ? row + 1 : row;
}

QPixmap renderSongDragChip(const SongDragChip& chip, const QString& countText, const QWidget* context) {
  constexpr int kMaxWidth = 280, kPad = 8, kIcon = 16, kGap = 6, kShadow = 4;
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(context);
  const QString text = chip.count == 1 && chip.title ? *chip.title : countText;
  const QFont font = quillon::bodyTextStyle(context).font;
  const QFontMetricsF fm(font);
  // 280 - 16 - 16 - 6 leaves 242 px for the text.
  const double textWidth = kMaxWidth - 2 * kPad - kIcon - kGap;
  // Two lines at most; the second ends with an ellipsis when cut.
  QStringList lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(textWidth);
    if (lines.size() == 1) {
      // Takes all the text from the start of the second line, not just what fits there, so the
      // elision can tell that something was cut.
      lines << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, textWidth);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  if (lines.isEmpty()) lines << QString();
  double widest = 0;
  for (const QString& l : lines) widest = std::max(widest, fm.horizontalAdvance(l));
  const int width = int(std::ceil(2 * kPad + kIcon + kGap + widest));
  const int height = int(std::ceil(2 * kPad + lines.size() * fm.height()));
  const double dpr = context ? context->devicePixelRatioF() : 1.0;
  // Sized in device pixels, then given the ratio so painting stays in logical units: text 100 px
  // wide makes a chip of 138, a pixmap of 142, and 284 device pixels at ratio 2. The 4 extra px
  // hold the shadow, which is shifted by 2 and 3.
  QPixmap pixmap(QSize(width + kShadow, height + kShadow) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QColor shadow(0, 0, 0, 40);
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawRoundedRect(QRectF(2, 3, width, height), 8, 8);
  p.setBrush(scheme.elevatedSurface.toQColor());
  p.setPen(QPen(scheme.elevatedBorder.toQColor(), 1));
  // The half-pixel inset centres the 1 px border on whole pixels.
  p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 8, 8);
  p.drawImage(QRectF(kPad, kPad + (fm.height() - kIcon) / 2, kIcon, kIcon),
              quillon::renderIcon(quillon::QlIcons::musicNote, kIcon, scheme.text, dpr));
  p.setFont(font);
  p.setPen(scheme.text.toQColor());
  for (int i = 0; i < lines.size(); ++i)
    p.drawText(QPointF(kPad + kIcon + kGap, kPad + i * fm.height() + fm.ascent()), lines[i]);
  return pixmap;
}

Qt::DropAction startSongDrag(QWidget* source, const SongDragPayload& payload, const QPixmap& chip) {
  auto* drag = new QDrag(source);
  drag->setMimeData(songDragMimeData(payload));
  drag->setPixmap(chip);
  // The chip sits 12 px right of and 4 px below the pointer.
  drag->setHotSpot(QPoint(-12, -4));
  // Blocks until the drop or cancel, with events still running meanwhile. Both actions are
  // offered, so a target may pick either; copy is the default.
  return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

RowPressGuard& RowPressGuard::shared() {
  static RowPressGuard* guard = new RowPressGuard;
  return *guard;
}

void RowPressGuard::watch(QWidget* rows) {
  if (rows) rows->installEventFilter(this);
}

// With no button down the activation runs on the next turn of the event loop. During a press it
// waits for the release, and a later call replaces the one held.
void RowPressGuard::schedule(std::function<void()> activation) {
  if (!down_) {
    QTimer::singleShot(0, this, std::move(activation));
    return;
  }
  held_ = std::move(activation);
}

void RowPressGuard::reset() {
  down_ = false;
  moved_ = false;
  held_ = nullptr;
}

bool RowPressGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* e = static_cast<QMouseEvent*>(event);
      down_ = true;
      moved_ = false;
      start_ = e->globalPosition().toPoint();
      break;
    }
    case QEvent::MouseMove: {
      const auto* e = static_cast<QMouseEvent*>(event);
      if (!down_ || moved_) break;
      // Global positions keep the distance right even if the widget moves under the pointer. An
      // offset of 3 and 4 px counts as 5.
      const QPointF d = e->globalPosition() - QPointF(start_);
      if (std::hypot(d.x(), d.y()) > kSlop) {
        moved_ = true;
        held_ = nullptr;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      if (!down_) break;
      // Taken out before reset, which clears held_. After a move it is dropped, even if it was
      // scheduled later in the same press.
      std::function<void()> taken = moved_ ? nullptr : std::move(held_);
      reset();
      // After the widget saw the release.
      if (taken) QTimer::singleShot(0, this, std::move(taken));
      break;
    }
    case QEvent::Hide:
    case QEvent::FocusOut:
    case QEvent::TouchCancel: reset(); break;
    default: break;
  }
  // The base returns false, so the rows still receive each event.
  return QObject::eventFilter(watched, event);
}

SongDropTarget::SongDropTarget(QWidget* child, std::function<void(QList<qint64>)> onDrop, const QString& key,
                               QWidget* parent)
    : QWidget(parent), child_(child), onDrop_(std::move(onDrop)) {
  setObjectName(key);
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Makes the child a child of this widget, so both are destroyed together.
  layout->addWidget(child);
}

void SongDropTarget::dragEnterEvent(QDragEnterEvent* event) {
  if (!songDragPayloadOf(event->mimeData())) {
    event->ignore();
    return;
  }
  // Forces copy even when the source also offers a move, so the drag does not report the songs as
  // moved away.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  hovering_ = true;
  update();
}

void SongDropTarget::dragMoveEvent(QDragMoveEvent* event) {
  if (!songDragPayloadOf(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void SongDropTarget::dragLeaveEvent(QDragLeaveEvent*) {
  hovering_ = false;
  update();
}

void SongDropTarget::dropEvent(QDropEvent* event) {
  // Qt sends no leave event after a drop, so the hover mark has to be cleared here.
  hovering_ = false;
  update();
  const std::optional<SongDragPayload> payload = songDragPayloadOf(event->mimeData());
  if (!payload) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // Called last because it may rebuild the list this target sits in. An empty payload is accepted
  // but not passed on.
  if (onDrop_ && !payload->songIds.isEmpty()) onDrop_(payload->songIds);
}

void SongDropTarget::paintEvent(QPaintEvent*) {
  if (!hovering_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  p.setBrush(quillon::pressedOverlayColor(scheme).toQColor());
  const quillon::QlColor border = scheme.highContrast ? focusRingDecoration(scheme).border : scheme.accent;
  p.setPen(QPen(border.toQColor(), 2));
  // The 2 px pen is centred on its path, so an inset of 1 keeps the whole stroke inside the
  // widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

}  // namespace velodia

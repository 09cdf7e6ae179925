/*
 * Turns a desktop drag into a callback with local paths. A drag that enters with URLs switches the
 * overlay on; leaving or dropping switches it off, and a drop then filters its URLs through
 * droppedFilesOf and hands the result to onDrop_ with the pointer position in the zone's own
 * coordinates. The overlay covers the same rectangle as the child and is raised above it each time
 * a drag begins.
 */
#include "kits/harbeck/hb_drop_zone.h"

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>

namespace harbeck {

std::vector<HbDroppedFile> droppedFilesOf(const QList<QUrl>& urls) {
  std::vector<HbDroppedFile> out;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    // A trailing slash would leave the name empty: "/home/docs/" is cut to "/home/docs", which
    // gives "docs". The size check keeps the root "/" whole, so its name does come out empty.
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (path.isEmpty()) continue;
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    out.push_back({path, name, QFileInfo(path).isDir()});
  }
  return out;
}

namespace {

// The frame and hint card over the zone while files hover.
class HbDropOverlay : public QWidget, public quillon::QlAccessibleNode {
 public:
  HbDropOverlay(HbDropZone* zone) : QWidget(zone), zone_(zone) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  quillon::QlAccessibleInfo accessibleInfo() const override {
    quillon::QlAccessibleInfo info;
    info.role = QAccessible::StaticText;
    info.name = zone_->hint();
    info.hidden = !isVisible();
    return info;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& scheme = quillon::kitThemeOf(this);
    // The 2 px pen is centred on its path, so the 1 px inset keeps the outer half of the dashes
    // inside the widget.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    fillRounded(p, area, 8, quillon::pressedOverlayColor(scheme));
    QPen pen((scheme.highContrast ? scheme.text : scheme.accent).toQColor(), 2, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area, 8, 8);
    const auto style = quillon::strongTextStyle(this);
    // The card is 24 px wider than its text, so this cap leaves 8 px on each side: a 300 px zone
    // allows 260 px of text in a 284 px card.
    const double w = std::min(textWidth(style, zone_->hint()) + 2, double(width() - 40));
    const QFontMetricsF fm(style.font);
    const QRectF card(QPointF((width() - w - 24) / 2.0, (height() - fm.height() - 16) / 2.0),
                      QSizeF(w + 24, fm.height() + 16));
    for (const auto& s : quillon::cardShadows(scheme))
      fillRounded(p, card.translated(s.dx, s.dy).adjusted(-s.spread, -s.spread, s.spread, s.spread),
                  8 + s.blur / 4, s.color);
    fillRounded(p, card, 8, scheme.surface);
    drawElidedLine(p, card.adjusted(12, 8, -12, -8), style, zone_->hint(), Qt::AlignCenter);
  }

 private:
  HbDropZone* zone_;
};

}  // namespace

HbDropZone::HbDropZone(OnDrop onDrop, QWidget* child, const QString& hint, QWidget* parent)
    : QWidget(parent), onDrop_(std::move(onDrop)), child_(child), hint_(hint) {
  setAcceptDrops(true);
  if (child_) child_->setParent(this);
  overlay_ = new HbDropOverlay(this);
}

quillon::QlAccessibleInfo HbDropZone::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Grouping;
  info.name = harbeckStringsOf(this).fileDropArea();
  return info;
}

bool HbDropZone::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbDropZone::resizeEvent(QResizeEvent*) {
  if (child_) child_->setGeometry(rect());
  overlay_->setGeometry(rect());
}

void HbDropZone::setDragging(bool dragging) {
  if (dragging == dragging_) return;
  dragging_ = dragging;
  overlay_->setVisible(dragging);
  if (dragging) overlay_->raise();
}

void HbDropZone::dragEnterEvent(QDragEnterEvent* event) {
  // Qt sends moves and drops only to a widget that accepted the enter, so dragMoveEvent can accept
  // without looking at the data again.
  if (!event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  setDragging(true);
}

void HbDropZone::dragMoveEvent(QDragMoveEvent* event) {
  event->acceptProposedAction();
}

void HbDropZone::dragLeaveEvent(QDragLeaveEvent*) {
  setDragging(false);
}

void HbDropZone::dropEvent(QDropEvent* event) {
  setDragging(false);
  const auto files = droppedFilesOf(event->mimeData()->urls());
  event->acceptProposedAction();
  if (files.empty() || !onDrop_) return;
  // The local copy keeps the callable alive if the handler deletes this zone; no member is touched
  // after the call.
  auto onDrop = onDrop_;
  onDrop(files, event->position().toPoint());
}

}  // namespace harbeck

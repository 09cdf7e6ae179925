/*
 * Lays out a scrolling strip of tabs and a side panel that carries the strip in its header.
 * Changes of segments, selection, callback, size or direction end in rebuild(), which decides
 * between labelled and icon-only tabs, reconfigures the kept tab widgets and places them by hand
 * on a row inside a scroll area. A press does not move the selection: it calls onChanged_ with the
 * index, and the highlight follows when setSelectedIndex() is called. The panel places strip,
 * close button and content itself.
 */
#include "kits/harbeck/hb_tabs.h"

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_scroll_view.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/quillon/ql_config.h"
#include "kits/quillon/ql_strings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace harbeck {

namespace {

// Used for measuring, while the tab widget draws with strongTextStyle() and bodyTextStyle(). A
// change of size or weight there has to be matched here, or the strip turns compact at the wrong
// width.
quillon::QlTextStyle hbTabMeasureStyle(const QWidget* context, bool selected) {
  return quillon::kitTextStyle(context, 14, std::nullopt, selected ? 600 : 400);
}

}  // namespace

double tabsNaturalWidth(const std::vector<HbTabSegment>& segments, int selectedIndex,
                        const QWidget* context) {
  double total = 0;
  for (int i = 0; i < int(segments.size()); ++i) {
    const QFontMetricsF metrics(hbTabMeasureStyle(context, i == selectedIndex).font);
    // 42 is a labelled tab's fixed part: two pads, icon and gap, 2 * 10 + 16 + 6. It has to follow
    // HbSegmentTab's constants. Labels 50 and 60 wide give 92 + 2 + 102 = 196.
    total += metrics.horizontalAdvance(segments[i].label) + 42;
    if (i > 0) total += HbSegmentedTabs::kSpacing;
  }
  return total;
}

// --- tab

HbSegmentTab::HbSegmentTab(const HbTabSegment& segment, QWidget* parent)
    : HbInteractive(parent), segment_(segment), background_(this, [this](HbStates s) {
        return s.testFlag(HbState::hovered) ? quillon::hoverOverlayColor(quillon::kitThemeOf(this))
                                            : quillon::QlColor{};
      }) {
  setSelectable(true);
  background_.reset(states());
}

void HbSegmentTab::configure(const HbTabSegment& segment, bool selected, bool compact,
                             const QString& positionLabel, std::function<void()> onPressed) {
  segment_ = segment;
  compact_ = compact;
  setSelected(selected);
  setSemanticsLabel(positionLabel);
  setOnPressed(std::move(onPressed));
  // isIconOnly() reads the compact flag and the selected state, so both are stored above first.
  // The widget is reused, so a tab that shows its label again has its tooltip's message emptied.
  if (isIconOnly())
    HbTooltip::attach(this, segment.label, std::nullopt, true);
  else if (auto* tip = HbTooltip::of(this))
    tip->setMessage(QString());
  updateGeometry();
  update();
}

QSize HbSegmentTab::sizeHint() const {
  // Icon-only the tab is 2 * 10 + 16 = 36 wide. With a label 50.2 wide it is 36 + 6 + 50.2 = 92.2,
  // rounded up to 93 so the text is not cut.
  double w = 2 * kPad + kIcon;
  if (!isIconOnly()) {
    const quillon::QlTextStyle style =
        isSelected() ? quillon::strongTextStyle(this) : quillon::bodyTextStyle(this);
    w += kGap + textWidth(style, segment_.label);
  }
  return {int(std::ceil(w)), kHeight};
}

quillon::QlAccessibleInfo HbSegmentTab::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
  info.role = QAccessible::PageTab;
  info.mergeChildren = true;
  return info;
}

void HbSegmentTab::statesUpdated(HbStates states) {
  background_.setStates(states);
}

void HbSegmentTab::paintSurface(QPainter& p, HbStates states) {
  const auto& s = quillon::kitThemeOf(this);
  const QRectF box(rect());
  // Top corners rounded, bottom square.
  QPainterPath shape;
  shape.moveTo(box.left(), box.bottom());
  shape.lineTo(box.left(), box.top() + kRadius);
  shape.quadTo(box.topLeft(), QPointF(box.left() + kRadius, box.top()));
  shape.lineTo(box.right() - kRadius, box.top());
  shape.quadTo(box.topRight(), QPointF(box.right(), box.top() + kRadius));
  shape.lineTo(box.right(), box.bottom());
  shape.closeSubpath();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(shape, background_.shown().toQColor());
  p.restore();
  if (isSelected())
    p.fillRect(QRectF(0, height() - kIndicator, width(), kIndicator),
               (s.highContrast ? s.text : s.accent).toQColor());

  const quillon::QlColor color = isSelected() ? s.text : s.textSecondary;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double iconX = rtl ? width() - kPad - kIcon : kPad;
  const QImage icon =
      quillon::renderIcon(segment_.icon, kIcon, color, devicePixelRatioF(), quillon::kitConfigOf(this));
  p.drawImage(QRectF(iconX, (height() - kIcon) / 2.0, kIcon, kIcon), icon);
  if (!isIconOnly()) {
    quillon::QlTextStyle style = isSelected() ? quillon::strongTextStyle(this) : quillon::bodyTextStyle(this);
    style.color = color;
    const double w = std::max(0.0, width() - 2.0 * kPad - kIcon - kGap);
    drawElidedLine(p, QRectF(rtl ? kPad : kPad + kIcon + kGap, 0, w + 1, height()), style, segment_.label);
  }
  if (states.testFlag(HbState::focused)) paintFocusRing(p, box, quillon::focusRingDecoration(this, kRadius));
}

// --- strip

HbSegmentedTabs::HbSegmentedTabs(std::vector<HbTabSegment> segments, int selectedIndex,
                                 std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent),
      segments_(std::move(segments)),
      selected_(selectedIndex),
      onChanged_(std::move(onChanged)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll_ = makeKitScrollArea(this);
  scroll_->setWidgetResizable(false);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row_ = new QWidget;
  // The tabs' unused keys meet the row before the scroll area, which would scroll on the arrows.
  row_->installEventFilter(this);
  setKitScrollContent(scroll_, row_);
  rebuild();
}

void HbSegmentedTabs::setSegments(std::vector<HbTabSegment> segments) {
  segments_ = std::move(segments);
  rebuild();
}

void HbSegmentedTabs::setSelectedIndex(int index) {
  if (index == selected_) return;
  selected_ = index;
  rebuild();
}

void HbSegmentedTabs::setOnChanged(std::function<void(int)> onChanged) {
  onChanged_ = std::move(onChanged);
  rebuild();
}

void HbSegmentedTabs::rebuild() {
  // The pool of tabs grows and is not shrunk. Going from five segments to three hides the last
  // two, and going back shows them again, so rebuilding does not destroy a widget that holds focus
  // or is handling a press.
  while (tabs_.size() < segments_.size()) {
    auto* tab = new HbSegmentTab(segments_[tabs_.size()], row_);
    tab->setObjectName(QStringLiteral("tab-%1").arg(tabs_.size()));
    tabs_.push_back(tab);
  }
  // Measured from the full labels, not from the tabs' present sizes, so the answer does not depend
  // on whether the strip is compact already and cannot flip back and forth.
  compact_ = tabsCompact(tabsNaturalWidth(segments_, selected_, this), width());
  const auto& strings = quillon::quillonStringsOf(this);
  const int n = int(segments_.size());
  int x = 0;
  std::vector<HbSegmentTab*> placed;
  for (int i = 0; i < int(tabs_.size()); ++i) {
    HbSegmentTab* tab = tabs_[i];
    if (i >= n) {
      tab->hide();
      continue;
    }
    std::function<void()> press;
    if (onChanged_)
      press = [this, i] {
        // Called through a copy, since the callback may call setOnChanged() and replace the stored
        // function while it runs.
        if (auto onChanged = onChanged_) onChanged(i);
      };
    tab->configure(segments_[i], i == selected_, compact_,
                   strings.tabPositionLabel(segments_[i].label, i + 1, n), std::move(press));
    const QSize hint = tab->sizeHint();
    tab->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
    tab->show();
    x += hint.width() + kSpacing;
    placed.push_back(tab);
    // Chained by index, whatever the mirroring below does, so Tab follows the reading order in
    // both directions.
    if (i > 0) QWidget::setTabOrder(tabs_[i - 1], tab);
  }
  // x includes a gap after the last tab, which is taken off; without segments this would be -2,
  // hence the clamp. Right to left in a 150 px row, a 92 px tab at 0 moves to 150 - 0 - 92 = 58.
  const int rowWidth = std::max(0, x - kSpacing);
  // Right to left, the first tab is the rightmost.
  if (layoutDirection() == Qt::RightToLeft)
    for (auto* tab : placed) tab->move(rowWidth - tab->x() - tab->width(), tab->y());
  row_->resize(rowWidth, height());
  scroll_->setGeometry(rect());
  // Scrolls when the selection has changed since the last rebuild, so a resize or new labels leave
  // the user's scroll position alone. The queued call reads selected_ when it runs, so after two
  // quick changes it goes to the later one.
  if (selected_ != seenSelected_) {
    seenSelected_ = selected_;
    // After the frame, without animation.
    QPointer<HbSegmentedTabs> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->scrollSelectedIntoView();
        },
        Qt::QueuedConnection);
  }
}

void HbSegmentedTabs::scrollSelectedIntoView() {
  // Checked against the segments, as tabs_ may hold hidden extras beyond them.
  if (selected_ < 0 || selected_ >= int(segments_.size())) return;
  scroll_->ensureWidgetVisible(tabs_[selected_], 0, 0);
}

QSize HbSegmentedTabs::sizeHint() const {
  return {int(std::ceil(tabsNaturalWidth(segments_, selected_, this))), HbSegmentTab::kHeight};
}

quillon::QlAccessibleInfo HbSegmentedTabs::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::PageTabList;
  return info;
}

bool HbSegmentedTabs::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  if (event->type() == QEvent::LayoutDirectionChange) rebuild();
  return QWidget::event(event);
}

bool HbSegmentedTabs::eventFilter(QObject* watched, QEvent* event) {
  if (watched == row_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // keyPressEvent() accepts or ignores the key, and that result decides here: an accepted arrow
    // stops at the row, an ignored key goes on as usual.
    keyPressEvent(key);
    return key->isAccepted();
  }
  return false;
}

void HbSegmentedTabs::keyPressEvent(QKeyEvent* event) {
  const bool rightKey = event->key() == Qt::Key_Right, leftKey = event->key() == Qt::Key_Left;
  if ((!rightKey && !leftKey) || event->modifiers() != Qt::NoModifier) {
    event->ignore();
    return;
  }
  // The arrows walk the tabs in reading order; they stop at the ends.
  const bool forward = rightKey != (layoutDirection() == Qt::RightToLeft);
  int at = -1;
  for (int i = 0; i < int(segments_.size()); ++i)
    if (tabs_[i]->hasFocus()) at = i;
  // Accepted even when no tab has focus or the walk is at an end, so the arrow does not scroll the
  // strip instead.
  event->accept();
  if (at < 0) return;
  // Tabs that do not take Tab focus are skipped: from tab 1 with tab 2 skipped, forward lands on
  // tab 3. Focus moves here, while the selection waits for a press.
  for (int i = at + (forward ? 1 : -1); i >= 0 && i < int(segments_.size()); i += forward ? 1 : -1) {
    if (tabs_[i]->focusPolicy() & Qt::TabFocus) {
      tabs_[i]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      scroll_->ensureWidgetVisible(tabs_[i], 0, 0);
      return;
    }
  }
}

void HbSegmentedTabs::resizeEvent(QResizeEvent*) {
  rebuild();
}

// --- panel

HbTabbedPanel::HbTabbedPanel(std::vector<HbTabSegment> segments, int selectedIndex,
                             std::function<void(int)> onChanged, std::function<void()> onClose,
                             QWidget* content, QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  tabs_ = new HbSegmentedTabs(std::move(segments), selectedIndex, std::move(onChanged), this);
  close_ = new HbIconButton(quillon::QlIcons::close, harbeckStringsOf(this).close(), std::move(onClose), 28,
                            16, this);
  close_->setObjectName(QStringLiteral("panel-close"));
  // Comes last: with content given, setContent() calls resizeEvent(), which uses tabs_ and close_.
  setContent(content);
}

bool HbTabbedPanel::event(QEvent* event) {
  // Made before it has a window, the panel names its close button in the
  // window's language once it is placed there.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
    close_->setLabel(harbeckStringsOf(this).close());
  return QWidget::event(event);
}

void HbTabbedPanel::setContent(QWidget* content) {
  if (content_ == content) return;
  // Deleted on return to the event loop, so the content may be replaced from one of its own
  // handlers.
  if (content_) content_->deleteLater();
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->show();
  }
  resizeEvent(nullptr);
}

void HbTabbedPanel::resizeEvent(QResizeEvent*) {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // In a 300 px panel the strip gets 300 - 16 - 28 = 256 px, from 8 to 264, and the button follows
  // up to 292. Vertically the strip runs from 44 - 1 - 32 = 11 to 43, just above the divider row
  // painted at y 43.
  const int stripWidth = std::max(0, width() - 2 * kHeaderPad - 28);
  // The strip sits at the bottom of the header, on the divider.
  tabs_->setGeometry(rtl ? kHeaderPad + 28 : kHeaderPad, kHeaderHeight - 1 - HbSegmentTab::kHeight,
                     stripWidth, HbSegmentTab::kHeight);
  close_->setGeometry(rtl ? kHeaderPad : width() - kHeaderPad - 28, (kHeaderHeight - 28) / 2, 28, 28);
  if (content_) content_->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
}

void HbTabbedPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& s = quillon::kitThemeOf(this);
  p.fillRect(QRect(0, kHeaderHeight - 1, width(), 1),
             (s.highContrast ? s.dividerStrong : s.divider).toQColor());
}

}  // namespace harbeck

/*
 * Lays out and paints a bar of text entries in two rows, with an optional progress line along its
 * bottom edge. Each row keeps one child widget per entry, shares its width among them and records
 * the dot rectangles that its paintEvent() later draws. The bar asks the trailing row how much
 * room its entries need and gives the leading row the rest, so new entries must reach a row before
 * the bar is laid out; the bar's setters keep that order.
 */
#include "kits/harbeck/hb_status_bar.h"

#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_config.h"
#include "kits/quillon/ql_typography.h"

#include <QPainter>

#include <cmath>
#include <numeric>

namespace harbeck {

namespace {

const QString& hbMetaDot() {
  static const QString dot = QStringLiteral("·");
  return dot;
}

quillon::QlTextStyle hbMetaDotStyle(const QWidget* w) {
  return quillon::kitTextStyle(w, 12, quillon::kitThemeOf(w).textSecondary);
}

}  // namespace

std::vector<double> metaItemWidths(const std::vector<double>& natural, double available, double dotsWidth) {
  std::vector<double> widths;
  if (natural.empty()) return widths;
  // With natural widths 50, 200 and 90, 320 available and 20 for dots, the share is 100 and the
  // result 50, 100, 90. Room a short item leaves is not passed on to a longer one.
  const double share = std::max(0.0, available - dotsWidth) / double(natural.size());
  for (double n : natural) widths.push_back(std::min(n, share));
  return widths;
}

double trailingRowWidth(double natural, double available) {
  return std::min(natural, std::max(0.0, available) * 0.6);
}

double statusProgressFraction(double progress) {
  // std::clamp would hand a NaN back unchanged, so it is turned into 0 first.
  return std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
}

// --- item

HbMetaItem::HbMetaItem(const HbMetaEntry& entry, QWidget* parent) : QWidget(parent), entry_(entry) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void HbMetaItem::setEntry(const HbMetaEntry& entry) {
  if (entry == entry_) return;
  const bool textChanged = entry.text != entry_.text;
  entry_ = entry;
  updateGeometry();
  update();
  // Posted after entry_ is replaced, so accessibleInfo() already gives the new text. The new
  // entry's live flag decides; a changed icon alone stays silent.
  if (textChanged && entry_.live) quillon::postNameChanged(this);
}

double HbMetaItem::naturalWidth() const {
  return (entry_.icon ? kIcon + kGap : 0) + textWidth(quillon::kitSmallTextStyle(this), entry_.text);
}

bool HbMetaItem::isElided() const {
  // width() is whole pixels, so half a pixel of shortfall is tolerated: 50.4 in a width of 50 is
  // not elided.
  return width() + 0.5 < naturalWidth();
}

QSize HbMetaItem::sizeHint() const {
  return {int(std::ceil(naturalWidth())), 16};
}

quillon::QlAccessibleInfo HbMetaItem::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::StaticText;
  info.name = entry_.text;
  return info;
}

bool HbMetaItem::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbMetaItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double x = 0;
  if (entry_.icon) {
    const QImage icon = quillon::renderIcon(*entry_.icon, kIcon, quillon::kitThemeOf(this).icon,
                                            devicePixelRatioF(), quillon::kitConfigOf(this));
    p.drawImage(QRectF(rtl ? width() - kIcon : 0, (height() - kIcon) / 2.0, kIcon, kIcon), icon);
    x = kIcon + kGap;
  }
  const double w = std::max(0.0, width() - x);
  drawElidedLine(p, QRectF(rtl ? 0 : x, 0, w, height()), quillon::kitSmallTextStyle(this), entry_.text,
                 (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

// --- row

HbMetaRow::HbMetaRow(std::vector<HbMetaEntry> entries, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), alignment_(alignment) {
  setAttribute(Qt::WA_TranslucentBackground);
  setEntries(std::move(entries));
}

// Widgets are reused by index, so a changed live entry goes through setEntry() and is announced; a
// newly made item is not. Surplus items are deleted at once, so pointers taken from items() must
// not be kept across this call.
void HbMetaRow::setEntries(std::vector<HbMetaEntry> entries) {
  while (items_.size() > entries.size()) {
    delete items_.back();
    items_.pop_back();
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i < items_.size()) {
      items_[i]->setEntry(entries[i]);
    } else {
      auto* item = new HbMetaItem(entries[i], this);
      item->show();
      items_.push_back(item);
    }
  }
  updateGeometry();
  // New entries need not change the row's size, so a resize event cannot be relied on to place
  // them.
  layOut();
}

double HbMetaRow::dotWidth() const {
  return textWidth(hbMetaDotStyle(this), hbMetaDot()) + 2 * kDotGap;
}

double HbMetaRow::naturalWidth() const {
  double w = 0;
  for (auto* item : items_) w += item->naturalWidth();
  // The check also keeps size() - 1 from wrapping round for an empty row.
  if (items_.size() > 1) w += dotWidth() * double(items_.size() - 1);
  return w;
}

// Does the sums of layOut() for a row maxWidth wide, so the bar learns the room before it sets any
// geometry. The dots count in full even when they alone exceed maxWidth.
double HbMetaRow::extentWithin(double maxWidth) const {
  if (items_.empty()) return 0;
  std::vector<double> natural;
  for (auto* item : items_) natural.push_back(item->naturalWidth());
  const double dots = dotWidth() * double(items_.size() - 1);
  const std::vector<double> widths = metaItemWidths(natural, maxWidth, dots);
  return std::accumulate(widths.begin(), widths.end(), 0.0) + dots;
}

QSize HbMetaRow::sizeHint() const {
  return {int(std::ceil(naturalWidth())), 16};
}

void HbMetaRow::layOut() {
  dots_.clear();
  if (items_.empty()) return;
  std::vector<double> natural;
  for (auto* item : items_) natural.push_back(item->naturalWidth());
  const double dot = dotWidth();
  const double dots = dot * double(items_.size() - 1);
  const std::vector<double> widths = metaItemWidths(natural, width(), dots);
  const double used = std::accumulate(widths.begin(), widths.end(), 0.0) + dots;
  // Qt gives AlignTrailing the value of AlignRight, so either one means the reading end here,
  // which is the left edge in right-to-left layout.
  const bool toEnd = alignment_.testFlag(Qt::AlignRight) || alignment_.testFlag(Qt::AlignTrailing);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // x runs from the reading start (mirrored in place()); an end-aligned row ends flush.
  double x = toEnd ? width() - used : 0;
  // Each call moves x on, so dots and items must be placed in reading order. In a right-to-left
  // row 200 wide, a first item of 50 lands at 150 and a dot slot of 12 after it at 138.
  const auto place = [&](double w) {
    const double left = rtl ? width() - x - w : x;
    x += w;
    return left;
  };
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) dots_.push_back(QRectF(place(dot), 0, dot, height()));
    const double left = place(widths[i]);
    // Rounded up: a width cut below the text's own would elide it.
    items_[i]->setGeometry(int(std::floor(left)), 0, int(std::ceil(widths[i] + left - std::floor(left))),
                           height());
  }
  update();
}

void HbMetaRow::resizeEvent(QResizeEvent*) {
  layOut();
}

void HbMetaRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const quillon::QlTextStyle style = hbMetaDotStyle(this);
  for (const QRectF& r : dots_) drawElidedLine(p, r, style, hbMetaDot(), Qt::AlignCenter);
}

// --- bar

HbStatusBar::HbStatusBar(std::vector<HbMetaEntry> leading, std::vector<HbMetaEntry> trailing,
                         std::optional<double> progress, QWidget* parent)
    : QWidget(parent), progress_(progress) {
  setObjectName(QStringLiteral("status-bar"));
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  leading_ = new HbMetaRow(std::move(leading), Qt::AlignLeading, this);
  trailing_ = new HbMetaRow(std::move(trailing), Qt::AlignTrailing, this);
}

void HbStatusBar::setLeading(std::vector<HbMetaEntry> entries) {
  leading_->setEntries(std::move(entries));
  layOut();
}

void HbStatusBar::setTrailing(std::vector<HbMetaEntry> entries) {
  trailing_->setEntries(std::move(entries));
  layOut();
}

void HbStatusBar::setProgress(std::optional<double> progress) {
  progress_ = progress;
  // Progress takes no part in the layout, so a repaint is enough.
  update();
}

QSize HbStatusBar::sizeHint() const {
  return {400, kMinHeight};
}

quillon::QlAccessibleInfo HbStatusBar::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::StatusBar;
  info.name = harbeckStringsOf(this).statusBar();
  return info;
}

bool HbStatusBar::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbStatusBar::layOut() {
  const int available = std::max(0, width() - 2 * kPad);
  const int rowHeight = 16;
  const int y = (height() - rowHeight) / 2;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const bool hasTrailing = !trailing_->items().empty();
  trailing_->setVisible(hasTrailing);
  if (!hasTrailing) {
    leading_->setGeometry(kPad, y, available, rowHeight);
    return;
  }
  // The trailing row may take up to 60 %; its items share that room, and the
  // leading row gets what they leave.
  const int trailingWidth = int(std::floor(available * 0.6));
  // Dividing by 0.6 undoes the factor inside trailingRowWidth(), so the cap is trailingWidth
  // itself. It matters when the dots alone are wider than that.
  const int extent =
      int(std::ceil(trailingRowWidth(trailing_->extentWithin(trailingWidth), trailingWidth / 0.6)));
  const int leadingWidth = std::max(0, available - kRowGap - extent);
  if (rtl) {
    trailing_->setGeometry(kPad, y, trailingWidth, rowHeight);
    leading_->setGeometry(width() - kPad - leadingWidth, y, leadingWidth, rowHeight);
  } else {
    // In a bar 416 wide with an extent of 100, the leading row spans 8 to 292 and the trailing
    // widget 168 to 408. The widgets overlap, but the trailing items sit flush at the end from
    // 308, so what is drawn keeps the 16 px gap.
    leading_->setGeometry(kPad, y, leadingWidth, rowHeight);
    trailing_->setGeometry(width() - kPad - trailingWidth, y, trailingWidth, rowHeight);
  }
}

void HbStatusBar::resizeEvent(QResizeEvent*) {
  layOut();
}

void HbStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& s = quillon::kitThemeOf(this);
  p.fillRect(rect(), s.background.toQColor());
  p.fillRect(QRect(0, 0, width(), 1), (s.highContrast ? s.dividerStrong : s.divider).toQColor());
  if (progress_) {
    const double fraction = statusProgressFraction(*progress_);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double w = width() * fraction;
    // At 0.25 in a bar 300 wide the line is 75 px long, starting at x 225 in right-to-left layout.
    p.fillRect(QRectF(rtl ? width() - w : 0, height() - kProgressHeight, w, kProgressHeight),
               (s.highContrast ? s.text : s.accent).toQColor());
  }
}

}  // namespace harbeck

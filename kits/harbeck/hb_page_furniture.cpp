/*
 * Sizes and places the children of four page widgets by hand: a wrapping row, a centred empty
 * state, a form row and a set of loading rows. The wrapping row and the form row answer
 * heightForWidth with the same arithmetic that later places their children, so the height a parent
 * grants fits what is then laid out. In the form row the control's width comes first, because the
 * control's height and, in the trailing arrangement, the label's width follow from it.
 * Right-to-left layouts are mirrored by computing x from the far edge.
 */
#include "kits/harbeck/hb_page_furniture.h"

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_shimmer.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icon.h"
#include "kits/quillon/ql_typography.h"

#include <QVBoxLayout>

#include <algorithm>

namespace harbeck {

HbWrapRow::HbWrapRow(std::vector<QWidget*> items, int gap, int runGap, Align align, QWidget* parent)
    : QWidget(parent), gap_(gap), runGap_(runGap), align_(align) {
  for (auto* w : items) add(w);
}

// The row becomes the item's Qt parent and so its owner. Placement waits for the next resize;
// updateGeometry just makes an enclosing layout ask for the hints again.
void HbWrapRow::add(QWidget* item) {
  item->setParent(this);
  items_.push_back(item);
  updateGeometry();
}

// Measures the items as one unwrapped run: widths 50 and 30 with a gap of 8 give 88, and the
// tallest item sets the height.
QSize HbWrapRow::sizeHint() const {
  int w = 0, h = 0;
  for (auto* i : items_) {
    w += i->sizeHint().width() + (w ? gap_ : 0);
    h = std::max(h, i->sizeHint().height());
  }
  return {w, h};
}

// Serves both heightForWidth, which measures with place false, and resizeEvent, which moves the
// items. Sharing the run breaking keeps the reported height equal to the placed one.
int HbWrapRow::arrange(int width, bool place) const {
  // An item wider than the row gets the row's width.
  const auto widthOf = [width](QWidget* i) { return std::min(i->sizeHint().width(), std::max(width, 1)); };
  // Starting with one empty run keeps runs.back() valid for the first item.
  std::vector<std::vector<QWidget*>> runs(1);
  int x = 0;
  for (auto* i : items_) {
    const int w = widthOf(i);
    // With width 100 and gap 8, items of 60 and 30 share a run (98), and a third of 40 would reach
    // 146, so it opens the next. The x > 0 test stops a first item from leaving an empty run
    // behind it.
    if (x > 0 && x + gap_ + w > width) {
      runs.emplace_back();
      x = 0;
    }
    x += (x ? gap_ : 0) + w;
    runs.back().push_back(i);
  }
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int y = 0;
  for (const auto& run : runs) {
    int runWidth = 0, runHeight = 0;
    for (auto* i : run) {
      runWidth += widthOf(i) + (runWidth ? gap_ : 0);
      runHeight = std::max(runHeight, i->sizeHint().height());
    }
    int rx = align_ == Align::centre ? (width - runWidth) / 2 : 0;
    for (auto* i : run) {
      const int w = widthOf(i);
      if (place) i->setGeometry(rtl ? width - rx - w : rx, y, w, i->sizeHint().height());
      rx += w + gap_;
    }
    y += runHeight + runGap_;
  }
  // The loop adds a gap after the last run too, which is taken off here; the clamp covers a row
  // without items, where the result would be negative.
  return std::max(0, y - runGap_);
}

HbEmptyState::HbEmptyState(const QString& title, std::optional<QString> message, quillon::QlIcons icon,
                           std::vector<QWidget*> actions, QWidget* parent)
    : QWidget(parent), content_(new QWidget(this)) {
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(0);
  auto* iconBox = new quillon::QlIcon(icon, 32, quillon::kitThemeOf(parent).textSecondary, content_);
  iconBox->setFixedSize(32, 32);
  column->addWidget(iconBox, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  auto* heading = new HbTextBlock(title, quillon::headingTextStyle, 0, content_);
  heading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  column->addWidget(heading);
  if (message) {
    column->addSpacing(8);
    auto* text = new HbTextBlock(
        *message,
        [](const QWidget* w) {
          auto s = quillon::bodyTextStyle(w);
          s.color = quillon::kitThemeOf(w).textSecondary;
          return s;
        },
        0, content_);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(text);
  }
  if (!actions.empty()) {
    column->addSpacing(16);
    column->addWidget(new HbWrapRow(std::move(actions), 8, 8, HbWrapRow::Align::centre, content_));
  }
}

void HbEmptyState::resizeEvent(QResizeEvent*) {
  const int w = std::min(width(), kMaxWidth);
  // The width is settled first because wrapped text and actions make the height depend on it. A
  // widget 1000 wide gives content 400 wide at x 300; too little height caps the content at the
  // widget's own.
  const int h = std::min(height(), content_->layout()->heightForWidth(w));
  content_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

HbFormRow::HbFormRow(const QString& label, std::optional<QString> description, QWidget* control,
                     double labelWidth, bool trailingControl, QWidget* parent)
    : QWidget(parent),
      labelColumn_(new QWidget(this)),
      control_(control),
      labelWidth_(labelWidth),
      trailing_(trailingControl) {
  label_ = new HbTextBlock(label, quillon::bodyTextStyle, 0, labelColumn_);
  if (description) description_ = new HbTextBlock(*description, quillon::captionTextStyle, 0, labelColumn_);
  if (control_) control_->setParent(this);
}

// The 2 px between label and description must match placeLabel in resizeEvent, or the column is
// centred by a wrong height.
int HbFormRow::labelHeightAt(int width) const {
  int h = label_->heightForWidth(width);
  if (description_) h += 2 + description_->heightForWidth(width);
  return h;
}

// With a 220 px label column, a row of 600 leaves 600 - 220 - 16 = 364 for the control. In the
// trailing arrangement a control hinting 400 is held to 300 there.
int HbFormRow::controlWidthAt(int width) const {
  if (!control_) return 0;
  const int hinted = control_->sizeHint().width();
  switch (formRowArrangement(width, trailing_)) {
    case HbFormRowArrangement::stacked: return std::min(hinted, width);
    case HbFormRowArrangement::labelColumn: return std::max(0, width - int(labelWidth_) - kGap);
    case HbFormRowArrangement::trailing: return std::min(hinted, width / 2);
  }
  return 0;
}

int HbFormRow::controlHeightAt(int controlWidth) const {
  if (!control_) return 0;
  // A control that wraps (a text value of several lines) is as tall as it is at the width it gets.
  if (control_->hasHeightForWidth()) {
    const int h = control_->heightForWidth(controlWidth);
    // A negative answer means the control has no height for that width, so the size hint decides.
    if (h >= 0) return h;
  }
  return control_->sizeHint().height();
}

int HbFormRow::heightForWidth(int width) const {
  const int controlWidth = controlWidthAt(width);
  const int controlHeight = controlHeightAt(controlWidth);
  int h = 0;
  switch (formRowArrangement(width, trailing_)) {
    case HbFormRowArrangement::stacked: h = labelHeightAt(width) + kStackGap + controlHeight; break;
    case HbFormRowArrangement::labelColumn:
      h = std::max(labelHeightAt(int(labelWidth_)), controlHeight);
      break;
    case HbFormRowArrangement::trailing:
      h = std::max(labelHeightAt(width - controlWidth - kGap), controlHeight);
      break;
  }
  // A label and control of 20 px come to 28 with the padding and are raised to the 36 px minimum.
  return std::max(kMinHeight, h + 2 * kPadV);
}

QSize HbFormRow::sizeHint() const {
  // 600 lies above the side-by-side threshold, so the hint describes the unstacked row.
  return {600, heightForWidth(600)};
}

void HbFormRow::resizeEvent(QResizeEvent*) {
  const int w = width(), h = height();
  // Places the texts inside the label column, then the column in the row, and returns the height
  // used so the stacked case can put the control below it.
  const auto placeLabel = [this](int x, int y, int width) {
    const int lh = label_->heightForWidth(width);
    label_->setGeometry(0, 0, width, lh);
    int total = lh;
    if (description_) {
      const int dh = description_->heightForWidth(width);
      description_->setGeometry(0, lh + 2, width, dh);
      total += 2 + dh;
    }
    labelColumn_->setGeometry(x, y, width, total);
    return total;
  };
  const int cw = controlWidthAt(w);
  const int ch = controlHeightAt(cw);
  switch (arrangement()) {
    case HbFormRowArrangement::stacked: {
      const int lh = placeLabel(0, kPadV, w);
      if (control_) control_->setGeometry(0, kPadV + lh + kStackGap, cw, ch);
      break;
    }
    case HbFormRowArrangement::labelColumn: {
      const int lw = int(labelWidth_);
      const int lh = labelHeightAt(lw);
      placeLabel(0, (h - lh) / 2, lw);
      if (control_) control_->setGeometry(lw + kGap, (h - ch) / 2, cw, ch);
      break;
    }
    case HbFormRowArrangement::trailing: {
      const int lw = w - cw - kGap;
      const int lh = labelHeightAt(lw);
      placeLabel(0, (h - lh) / 2, lw);
      if (control_) control_->setGeometry(w - cw, (h - ch) / 2, cw, ch);
      break;
    }
  }
  // Positions are worked out left to right and flipped afterwards. QRect::right() is left + width
  // - 1, hence the extra 1: in a row of 600, a label at 0 and 220 wide moves to 380. Its texts
  // travel with the column.
  if (isRightToLeft()) {
    for (QWidget* child : {labelColumn_, control_}) {
      if (!child) continue;
      QRect g = child->geometry();
      g.moveLeft(w - g.right() - 1);
      child->setGeometry(g);
    }
  }
}

HbSkeletonList::HbSkeletonList(int count, QWidget* parent) : QWidget(parent), count_(std::max(0, count)) {
  shimmer_ = new HbShimmer(harbeckStringsOf(this).loading(), this);
  for (int j = 0; j < count_; ++j) {
    icons_.push_back(new HbShimmerBlock(16, 16, shimmer_));
    texts_.push_back(new HbShimmerBlock(std::nullopt, 10, shimmer_));
  }
}

QSize HbSkeletonList::sizeHint() const {
  return {240, count_ * kRowHeight};
}

void HbSkeletonList::resizeEvent(QResizeEvent*) {
  const int h = count_ * kRowHeight;
  // Spare height is split above and below; when the widget is too short the rows start at the top.
  // The blocks are children of the shimmer, so their y values count from it.
  shimmer_->setGeometry(0, std::max(0, (height() - h) / 2), width(), h);
  for (int j = 0; j < count_; ++j) {
    const int y = j * kRowHeight;
    icons_[j]->setGeometry(8, y + 6, 16, 16);
    // Margin, icon, gap and margin take 40 px. At a width of 240 that leaves 200, of which row 0
    // takes 0.72, or 144.
    const int free = std::max(0, width() - 8 - 16 - 8 - 8);
    const int w = int(std::lround(free * skeletonWidthFraction(j)));
    texts_[j]->setGeometry(isRightToLeft() ? width() - 8 - 16 - 8 - w : 8 + 16 + 8, y + 9, w, 10);
    if (isRightToLeft()) icons_[j]->move(width() - 8 - 16, y + 6);
  }
}

}  // namespace harbeck

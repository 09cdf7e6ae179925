/*
 * Breaks plain text into lines, elides it and paints it. layOut() does the breaking for a given
 * width, and paintEvent(), heightForWidth(), linesAt() and isElidedAt() go through it, so the
 * height asked for agrees with what is drawn. Neither lines nor style are cached: both are worked
 * out again when needed, and the setters that change the look store a value and ask for new
 * geometry or a repaint.
 */
#include "kits/harbeck/hb_text_block.h"

#include "kits/harbeck/hb_text_fit.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace harbeck {

namespace {

// The flag is set when the lines leave some text out, even if the style cuts without an ellipsis.
struct Laid {
  QStringList lines;
  bool elided = false;
};

// A maxLines of 0 sets no limit, and empty text gives no lines at all. A single line is not
// wrapped: without an ellipsis it comes back whole, however wide.
Laid layOut(const QString& text, const quillon::QlTextStyle& style, int maxLines, double width) {
  Laid laid;
  if (text.isEmpty()) return laid;
  const QFontMetricsF fm(style.font);
  if (maxLines == 1) {
    const QString shown = style.ellipsis ? fm.elidedText(text, Qt::ElideRight, width) : text;
    laid.elided = shown != text;
    laid.lines << shown;
    return laid;
  }
  QTextLayout layout(text, style.font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With maxLines 3 this is reached once two lines are stored. Eliding the whole rest, not just
    // the wrapped part, fills the last line up to its edge; a rest that fits comes back unchanged
    // and does not count as elided.
    if (maxLines > 0 && laid.lines.size() == maxLines - 1) {
      // The last allowed line takes everything left, elided.
      const QString rest = text.mid(line.textStart());
      const QString shown = style.ellipsis ? fm.elidedText(rest, Qt::ElideRight, width) : rest;
      const QString fitted = style.ellipsis ? shown : text.mid(line.textStart(), line.textLength());
      laid.elided = style.ellipsis ? shown != rest : line.textStart() + line.textLength() < text.size();
      laid.lines << fitted.trimmed();
      break;
    }
    // A wrapped line's text includes the space it broke at, which would shift centred or
    // end-aligned text.
    laid.lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return laid;
}

double textBlockNaturalWidth(const QString& text, const QFont& font) {
  if (text.isEmpty()) return 0;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  const double width = line.isValid() ? line.naturalTextWidth() : 0;
  layout.endLayout();
  return width;
}

}  // namespace

HbTextBlock::HbTextBlock(const QString& text, StyleOf style, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), styleOf_(std::move(style)), maxLines_(maxLines) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  if (maxLines_ != 1) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
}

void HbTextBlock::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
  // Posted after text_ is stored, because the name is read from it. Equal text has returned above,
  // so screen readers hear of real changes.
  QAccessibleEvent event(this, QAccessible::NameChanged);
  quillon::postAccessibleEvent(event);
}

quillon::QlAccessibleInfo HbTextBlock::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = heading_ ? QAccessible::Heading : QAccessible::StaticText;
  info.name = text_;
  info.hidden = accessibleHidden_;
  return info;
}

bool HbTextBlock::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbTextBlock::setStyleOf(StyleOf style) {
  styleOf_ = std::move(style);
  updateGeometry();
  update();
}

void HbTextBlock::setColorOverride(std::optional<quillon::QlColor> color) {
  colorOverride_ = color;
  update();
}

void HbTextBlock::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void HbTextBlock::setMaxLines(int lines) {
  maxLines_ = lines;
  updateGeometry();
  update();
}

// styleOf_ has to hold a function: calling an empty one throws.
quillon::QlTextStyle HbTextBlock::style() const {
  quillon::QlTextStyle s = styleOf_(this);
  if (colorOverride_) s.color = *colorOverride_;
  return s;
}

QStringList HbTextBlock::linesAt(double width) const {
  return layOut(text_, style(), maxLines_, width).lines;
}

bool HbTextBlock::isElidedAt(double width) const {
  return layOut(text_, style(), maxLines_, width).elided;
}

QSize HbTextBlock::sizeHint() const {
  const quillon::QlTextStyle s = style();
  const QFontMetricsF fm(s.font);
  // Wrapping text is measured by the layout that wraps it: the font's own
  // advance can fall short of it, and the text would wrap at its own width.
  const double width = maxLines_ == 1 ? fm.horizontalAdvance(text_) : textBlockNaturalWidth(text_, s.font);
  return {int(std::ceil(width)), int(std::ceil(fm.height()))};
}

QSize HbTextBlock::minimumSizeHint() const {
  const QFontMetricsF fm(style().font);
  return {0, int(std::ceil(fm.height()))};
}

int HbTextBlock::heightForWidth(int width) const {
  const QFontMetricsF fm(style().font);
  const int lines = std::max<int>(1, int(linesAt(width).size()));
  // The last line needs no leading below it: three lines at a spacing of 18 with a leading of 2
  // take 54 - 2 = 52. Empty text still counts as one line.
  return int(std::ceil(lines * fm.lineSpacing() - fm.leading()));
}

void HbTextBlock::paintEvent(QPaintEvent*) {
  const quillon::QlTextStyle s = style();
  const QFontMetricsF fm(s.font);
  const Laid laid = layOut(text_, s, maxLines_, width());
  const QStringList& lines = laid.lines;
  const double blockHeight = lines.size() * fm.lineSpacing() - fm.leading();
  if (drawnTextListened() && !text_.isEmpty())
    reportDrawnText({this, text_, fm.horizontalAdvance(text_), double(width()),
                     laid.elided || blockHeight > height() + 1});
  // Starts at the top unless centred or bottom-aligned. A block taller than the widget gives a
  // negative y: 52 px in 40 px starts at -6 when centred and at -12 when at the bottom.
  double y = 0;
  if (alignment_ & Qt::AlignVCenter) y = (height() - blockHeight) / 2;
  if (alignment_ & Qt::AlignBottom) y = height() - blockHeight;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(s.font);
  p.setPen(s.color.toQColor());
  // Left in alignment_ means the reading start; visualAlignment() turns it to the right in a
  // right-to-left layout.
  const Qt::Alignment horizontal =
      QStyle::visualAlignment(layoutDirection(), alignment_) & Qt::AlignHorizontal_Mask;
  for (const QString& line : lines) {
    p.drawText(QRectF(0, y, width(), fm.height()), int(horizontal | Qt::AlignTop) | Qt::TextDontClip, line);
    y += fm.lineSpacing();
  }
}

}  // namespace harbeck

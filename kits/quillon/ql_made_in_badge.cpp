/*
 * Lays out one line of text with a flag picture in place of each flag emoji. madeInBadgeParts cuts
 * the text into pieces, and both sizeHint and paintEvent measure those pieces through partsWidth
 * with the same font, so the hinted width and the drawn line agree. No layout is stored between
 * calls.
 */
#include "kits/quillon/ql_made_in_badge.h"

#include "kits/quillon/ql_typography.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace quillon {

namespace {

constexpr double kBadgeFontSize = 12;
constexpr double kFlagWidth = 2 * kBadgeFontSize;  // 24
constexpr double kFlagHeight = 0.7 * kFlagWidth;   // 16.8

QSvgRenderer& flagDrawing() {
  static QSvgRenderer renderer(kBrazilFlagResource);
  return renderer;
}

double partsWidth(const std::vector<QlBadgePart>& parts, const QFontMetricsF& fm) {
  double w = 0;
  for (const auto& part : parts) w += part.flag ? kFlagWidth : fm.horizontalAdvance(part.text);
  return w;
}

}  // namespace

// Each boundary between two pieces stands for one emoji. A, flag, flag, B splits into A, an empty
// piece and B, which gives text, flag, flag, text.
std::vector<QlBadgePart> madeInBadgeParts(const QString& text) {
  std::vector<QlBadgePart> parts;
  const QStringList pieces = text.split(kBrazilFlagEmoji);
  for (int i = 0; i < pieces.size(); ++i) {
    if (i > 0) parts.push_back({true, {}});
    if (!pieces[i].isEmpty()) parts.push_back({false, pieces[i]});
  }
  return parts;
}

QlMadeInBadge::QlMadeInBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize QlMadeInBadge::sizeHint() const {
  const QFontMetricsF fm(kitTextStyle(this, kBadgeFontSize).font);
  // Rounded up so that no fraction of a pixel is cut off; a flag taller than the text gives 17
  // from 16.8.
  return {int(std::ceil(partsWidth(madeInBadgeParts(text_), fm))),
          int(std::ceil(std::max(fm.height(), kFlagHeight)))};
}

QlAccessibleInfo QlMadeInBadge::accessibleInfo() const {
  QlAccessibleInfo info;
  info.role = QAccessible::StaticText;
  info.name = text_;
  info.mergeChildren = true;
  return info;
}

bool QlMadeInBadge::event(QEvent* event) {
  if (event->type() == QEvent::Polish) adoptKitAccessible(this);
  return QWidget::event(event);
}

void QlMadeInBadge::paintEvent(QPaintEvent*) {
  const QlTextStyle style = kitTextStyle(this, kBadgeFontSize);
  const QFontMetricsF fm(style.font);
  const auto parts = madeInBadgeParts(text_);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(style.font);
  p.setPen(style.color.toQColor());
  // Centred; wider than the box it overflows on both sides.
  double x = (width() - partsWidth(parts, fm)) / 2;
  const double middle = height() / 2.0;
  // Centres the ascent and descent together on the middle: with an ascent of 13 and a descent of 3
  // the baseline lies 5 pixels below it.
  const double baseline = middle + (fm.ascent() - fm.descent()) / 2;
  for (const auto& part : parts) {
    if (part.flag) {
      // Keeps the picture's own proportions inside its 24 x 16.8 box.
      flagDrawing().setAspectRatioMode(Qt::KeepAspectRatio);
      flagDrawing().render(&p, QRectF(x, middle - kFlagHeight / 2, kFlagWidth, kFlagHeight));
      x += kFlagWidth;
    } else {
      p.drawText(QPointF(x, baseline), part.text);
      x += fm.horizontalAdvance(part.text);
    }
  }
}

}  // namespace quillon

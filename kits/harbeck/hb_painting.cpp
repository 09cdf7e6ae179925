/*
 * Draws rounded fills, borders, focus rings and single text lines with the caller's QPainter.
 * Painter state is saved and restored around the drawing, so pens, brushes and fonts set here do
 * not leak into the caller's painting.
 */
#include "kits/harbeck/hb_painting.h"

#include "kits/harbeck/hb_text_fit.h"

#include <QFontMetricsF>

namespace harbeck {

void fillRounded(QPainter& p, const QRectF& rect, double radius, const quillon::QlColor& color) {
  if (color.a <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color.toQColor());
  p.drawRoundedRect(rect, radius, radius);
  p.restore();
}

void strokeRounded(QPainter& p, const QRectF& rect, double radius, const quillon::QlColor& color,
                   double width) {
  if (color.a <= 0 || width <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color.toQColor(), width));
  p.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the path moves in by half the width to keep the border inside
  // the rect. Width 2 and radius 4 give an inset of 1 and a radius of 3.
  const double half = width / 2;
  const double r = std::max(0.0, radius - half);
  p.drawRoundedRect(rect.adjusted(half, half, -half, -half), r, r);
  p.restore();
}

void paintFocusRing(QPainter& p, const QRectF& rect, const quillon::QlFocusRing& ring) {
  const double inset = ring.width;
  // The gap band lies just inside the outer border and is left out where it would crowd the
  // control: a 2 px ring needs more than 8 px both ways.
  if (rect.width() > 4 * inset && rect.height() > 4 * inset)
    strokeRounded(p, rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, ring.radius - inset),
                  ring.gap, ring.width);
  strokeRounded(p, rect, ring.radius, ring.border, ring.width);
  const double inner = 2 * ring.width;
  if (ring.inner && rect.width() > 4 * inner && rect.height() > 4 * inner)
    strokeRounded(p, rect.adjusted(inner, inner, -inner, -inner), std::max(0.0, ring.radius - inner),
                  ring.border, 1);
}

void drawElidedLine(QPainter& p, const QRectF& rect, const quillon::QlTextStyle& style, const QString& text,
                    Qt::Alignment alignment) {
  const QFontMetricsF fm(style.font);
  const QString shown = style.ellipsis ? fm.elidedText(text, Qt::ElideRight, rect.width()) : text;
  if (drawnTextListened()) {
    // Without an ellipsis a text wider than its box is clipped at the box's edge.
    const double needed = fm.horizontalAdvance(text);
    // The half pixel of slack keeps rounding in the font metrics from counting as cut text.
    reportDrawnText({p.device(), text, needed, rect.width(), shown != text || needed > rect.width() + 0.5});
  }
  p.save();
  p.setFont(style.font);
  p.setPen(style.color.toQColor());
  p.drawText(rect, int(alignment) | Qt::TextSingleLine, shown);
  p.restore();
}

double textWidth(const quillon::QlTextStyle& style, const QString& text) {
  return QFontMetricsF(style.font).horizontalAdvance(text);
}

}  // namespace harbeck

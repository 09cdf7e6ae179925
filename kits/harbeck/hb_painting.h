#pragma once

#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <QPainter>
#include <QRectF>

namespace harbeck {

// Small painting steps every kit control shares.

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const quillon::QlColor& color);
// A border of `width` drawn inside `rect`.
void strokeRounded(QPainter& painter, const QRectF& rect, double radius, const quillon::QlColor& color,
                   double width);
// The 2 px focus outline, drawn over the content inside `rect`.
void paintFocusRing(QPainter& painter, const QRectF& rect, const quillon::QlFocusRing& ring);

// One line of text in `rect`, ending in "…" when it does not fit.
void drawElidedLine(QPainter& painter, const QRectF& rect, const quillon::QlTextStyle& style,
                    const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
double textWidth(const quillon::QlTextStyle& style, const QString& text);

}  // namespace harbeck

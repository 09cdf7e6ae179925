/*
 * Paints one tinted icon in a fixed square. The image is asked for anew on each paint, so the
 * current scheme, configuration and screen scale apply without any stored state to refresh.
 */
#include "kits/quillon/ql_icon.h"

#include "kits/quillon/ql_color_scheme.h"

#include <QPainter>

namespace quillon {

QlIcon::QlIcon(QlIcons icon, int size, std::optional<QlColor> color, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), color_(color) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void QlIcon::paintEvent(QPaintEvent*) {
  const QImage image = renderIcon(icon_, size_, color_.value_or(defaultIconColor(this)), devicePixelRatioF(),
                                  kitConfigOf(this));
  // Null when the drawing cannot be loaded or the size is not positive.
  if (image.isNull()) return;
  QPainter p(this);
  p.setClipRect(rect());
  p.drawImage(QRectF((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_), image);
}

QlColor defaultIconColor(const QWidget* widget) {
  return kitThemeOf(widget).icon;
}

}  // namespace quillon

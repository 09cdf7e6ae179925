#include "app/ui/library/cloud_indicator.h"

#include <QPainterPath>

#include <cmath>

namespace velodia {

MediaDownloadStatusNotifier& MediaDownloadStatusNotifier::instance() {
  static MediaDownloadStatusNotifier* notifier = new MediaDownloadStatusNotifier;
  return *notifier;
}

void MediaDownloadStatusNotifier::set(MediaDownloadStatus status) {
  if (status == status_) return;
  status_ = std::move(status);
  Q_EMIT changed();
}

CloudIndicatorLook cloudIndicatorLook(std::optional<double> progress, bool online, bool showWhenIdle,
                                      bool reduceMotion) {
  CloudIndicatorLook look;
  look.dimmed = !online;
  if (!progress) {
    look.kind = showWhenIdle ? CloudIndicatorLook::Kind::glyph : CloudIndicatorLook::Kind::nothing;
    return look;
  }
  look.kind = reduceMotion ? CloudIndicatorLook::Kind::percent : CloudIndicatorLook::Kind::ring;
  look.ringFraction = std::max(*progress, 0.05);
  look.percent = int(std::lround(100 * *progress));
  return look;
}

void paintCloudGlyph(QPainter& painter, const QRectF& box, const quillon::QlColor& color) {
  const double s = box.width() / 16.0;
  QPainterPath cloud;
  cloud.addEllipse(QPointF(box.left() + 5.5 * s, box.top() + 9.5 * s), 3.5 * s, 3 * s);
  cloud.addEllipse(QPointF(box.left() + 9 * s, box.top() + 7 * s), 4 * s, 4 * s);
  cloud.addEllipse(QPointF(box.left() + 11.5 * s, box.top() + 10 * s), 3 * s, 2.5 * s);
  cloud.addRect(QRectF(box.left() + 5.5 * s, box.top() + 9 * s, 6 * s, 3.5 * s));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color.toQColor(), 1.3 * s);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(cloud.simplified());
  painter.restore();
}

void paintProgressRing(QPainter& painter, const QRectF& box, double fraction, const quillon::QlColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF ring = box.adjusted(1, 1, -1, -1);
  QColor faint = color.toQColor();
  faint.setAlphaF(faint.alphaF() * 0.25);
  painter.setPen(QPen(faint, 2));
  painter.drawEllipse(ring);
  painter.setPen(QPen(color.toQColor(), 2, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(ring, 90 * 16, -int(std::lround(std::clamp(fraction, 0.0, 1.0) * 360 * 16)));
  painter.restore();
}

}  // namespace velodia

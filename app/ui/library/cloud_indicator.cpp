/*
 * Works out what to show for a song that may be downloading, and paints it. The shared notifier
 * holds the progress of all songs and the connection state; its changed signal makes each
 * CloudIndicator refresh its tooltip, size and picture. The widget stores no look: size,
 * accessibility, tooltip and painting each compute it again from the notifier, so there is no
 * second copy to keep in step. The look and paint functions are free functions, so they can also
 * be used without the widget.
 */
#include "app/ui/library/cloud_indicator.h"

#include "app/messages/localization_scope.h"
#include "app/messages/number_format.h"
#include "app/messages/velodia_core_localizations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"
#include "kits/quillon/ql_typography.h"

#include <QEvent>
#include <QPainterPath>

#include <cmath>

namespace velodia {

// Created on the first call and never deleted, so it outlives the widgets connected to it and
// takes no part in static destruction at exit.
MediaDownloadStatusNotifier& MediaDownloadStatusNotifier::instance() {
  static MediaDownloadStatusNotifier* notifier = new MediaDownloadStatusNotifier;
  return *notifier;
}

void MediaDownloadStatusNotifier::set(MediaDownloadStatus status) {
  // An equal status stops here, so repeating it costs the listeners no relayout or repaint. The
  // new one is stored before the signal because the slots read current().
  if (status == status_) return;
  status_ = std::move(status);
  Q_EMIT changed();
}

CloudIndicatorLook cloudIndicatorLook(std::optional<double> progress, bool online, bool showWhenIdle,
                                      bool reduceMotion) {
  CloudIndicatorLook look;
  // Set before the early return so that the idle cloud is dimmed offline too, not only a running
  // download.
  look.dimmed = !online;
  // Progress decides first: showWhenIdle matters only without it, and reduceMotion only with it.
  if (!progress) {
    look.kind = showWhenIdle ? CloudIndicatorLook::Kind::glyph : CloudIndicatorLook::Kind::nothing;
    return look;
  }
  look.kind = reduceMotion ? CloudIndicatorLook::Kind::percent : CloudIndicatorLook::Kind::ring;
  // The floor keeps a short arc visible at the start of a download, while the percent stays exact:
  // progress 0.01 gives a ring of 0.05 but 1 percent.
  look.ringFraction = std::max(*progress, 0.05);
  look.percent = int(std::lround(100 * *progress));
  return look;
}

void paintCloudGlyph(QPainter& painter, const QRectF& box, const quillon::QlColor& color) {
  // The shape is laid out on a 16 by 16 grid and scaled by the width alone, so the box should be
  // square. A box 32 wide gives s = 2 and a pen 2.6 wide.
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
  // simplified() merges the three ellipses and the rectangle into one outline; without it their
  // edges inside the cloud would be stroked as well.
  painter.drawPath(cloud.simplified());
  painter.restore();
}

void paintProgressRing(QPainter& painter, const QRectF& box, double fraction, const quillon::QlColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Half of the 2 px stroke falls outside the ellipse, so an inset of 1 keeps the ring within the
  // box.
  const QRectF ring = box.adjusted(1, 1, -1, -1);
  QColor faint = color.toQColor();
  faint.setAlphaF(faint.alphaF() * 0.25);
  painter.setPen(QPen(faint, 2));
  painter.drawEllipse(ring);
  painter.setPen(QPen(color.toQColor(), 2, Qt::SolidLine, Qt::RoundCap));
  // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting at
  // 90 * 16 is the top, and the negative span runs clockwise: a fraction of 0.25 spans -1440, a
  // quarter turn. The clamp keeps it within one full turn.
  painter.drawArc(ring, 90 * 16, -int(std::lround(std::clamp(fraction, 0.0, 1.0) * 360 * 16)));
  painter.restore();
}

QString cloudIndicatorTooltip(const CloudIndicatorLook& look, bool online,
                              const VelodiaCoreLocalizations& core) {
  switch (look.kind) {
    case CloudIndicatorLook::Kind::nothing: return {};
    case CloudIndicatorLook::Kind::glyph:
      return online ? core.onlyInTheCloud() : core.noConnectionSongOnlyInCloud();
    case CloudIndicatorLook::Kind::ring:
    case CloudIndicatorLook::Kind::percent: break;
  }
  return core.downloadingPercent(look.percent);
}

QString cloudIndicatorPercentText(double progress, const VelodiaCoreLocalizations& core) {
  // A locale name that the formatter rejects must not break painting or sizing, so the text falls
  // back to a plain rounded number: 0.426 becomes 43%.
  try {
    return formatPercent(progress, core.localeName());
  } catch (const InvalidLocaleError&) {
    return QString::number(std::lround(100 * progress)) + QLatin1Char('%');
  }
}

namespace {
std::optional<double> cloudIndicatorProgressOf(qint64 songId) {
  const MediaDownloadStatus& status = MediaDownloadStatusNotifier::instance().current();
  const auto found = status.progress.constFind(songId);
  // No entry means the song is not downloading, which differs from an entry of 0: the first leads
  // to the idle look, the second to a ring or percent.
  if (found == status.progress.constEnd()) return std::nullopt;
  return *found;
}

quillon::QlTextStyle cloudIndicatorPercentStyle(const QWidget* context, const quillon::QlColor& color) {
  quillon::QlTextStyle style = quillon::captionTextStyle(context);
  // Qt 6.4 cannot ask for tabular figures; the kit's families space digits evenly.
  style.color = color;
  return style;
}
}  // namespace

void paintCloudIndicator(QPainter& painter, const QRectF& icon, const CloudIndicatorLook& look,
                         const QString& percentText, const QWidget* context) {
  const quillon::QlColor color =
      look.dimmed ? quillon::kitThemeOf(context).textSecondary : quillon::captionTextStyle(context).color;
  switch (look.kind) {
    case CloudIndicatorLook::Kind::glyph: paintCloudGlyph(painter, icon, color); break;
    case CloudIndicatorLook::Kind::ring: paintProgressRing(painter, icon, look.ringFraction, color); break;
    case CloudIndicatorLook::Kind::percent: {
      const quillon::QlTextStyle style = cloudIndicatorPercentStyle(context, color);
      // The text can be wider than the icon, so its box grows leftwards from the icon's right edge
      // by the measured width. The extra pixel and the 4 px above and below leave some slack: an
      // icon 16 high gets a text box 24 high.
      const double w = harbeck::textWidth(style, percentText);
      harbeck::drawElidedLine(painter, QRectF(icon.right() - w, icon.top() - 4, w + 1, icon.height() + 8),
                              style, percentText, Qt::AlignRight | Qt::AlignVCenter);
      break;
    }
    case CloudIndicatorLook::Kind::nothing: break;
  }
}

CloudIndicator::CloudIndicator(qint64 songId, bool showWhenIdle, QWidget* parent)
    : QWidget(parent), songId_(songId), showWhenIdle_(showWhenIdle) {
  setObjectName(QStringLiteral("cloud-indicator-") + QString::number(songId));
  // With this as the context object, Qt drops the connection when the widget is destroyed; the
  // notifier lives on and would otherwise call into a dead widget.
  connect(&MediaDownloadStatusNotifier::instance(), &MediaDownloadStatusNotifier::changed, this,
          &CloudIndicator::refresh);
  refresh();
}

CloudIndicatorLook CloudIndicator::look() const {
  return cloudIndicatorLook(cloudIndicatorProgressOf(songId_),
                            MediaDownloadStatusNotifier::instance().current().online, showWhenIdle_,
                            quillon::animationsOff(this));
}

QSize CloudIndicator::sizeHint() const {
  const CloudIndicatorLook l = look();
  // An empty size lets the widget take no room in a layout while it has nothing to show.
  if (l.kind == CloudIndicatorLook::Kind::nothing) return {0, 0};
  if (l.kind != CloudIndicatorLook::Kind::percent) return {16, 16};
  // The percent look is as wide as its current text. Without a scope there are no texts to format
  // with, so the width of 100% is used.
  const LocalizationScope* scope = LocalizationScope::find(this);
  const QString text =
      scope ? cloudIndicatorPercentText(cloudIndicatorProgressOf(songId_).value_or(0), scope->core())
            : QStringLiteral("100%");
  return {int(std::ceil(harbeck::textWidth(cloudIndicatorPercentStyle(this, {}), text))), 16};
}

quillon::QlAccessibleInfo CloudIndicator::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  const CloudIndicatorLook l = look();
  info.role = QAccessible::StaticText;
  // The percent text repeats the row's own label; the other looks speak their tooltip.
  info.hidden = l.kind == CloudIndicatorLook::Kind::nothing || l.kind == CloudIndicatorLook::Kind::percent;
  info.name = toolTip();
  return info;
}

bool CloudIndicator::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  // The scope is looked up from this widget, so a new parent can change which texts it finds; a
  // language change alters the texts themselves.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) refresh();
  return QWidget::event(event);
}

void CloudIndicator::refresh() {
  const CloudIndicatorLook l = look();
  const LocalizationScope* scope = LocalizationScope::find(this);
  // The tooltip is also the accessible name, so it has to be brought up to date here. The look
  // carries the connection state inverted, as dimmed.
  setToolTip(scope ? cloudIndicatorTooltip(l, !l.dimmed, scope->core()) : QString());
  // The size hint depends on the look and on the percent text, for instance from 9% to 10%, so the
  // layout has to ask again; update() alone would only repaint.
  updateGeometry();
  update();
}

void CloudIndicator::paintEvent(QPaintEvent*) {
  const CloudIndicatorLook l = look();
  if (l.kind == CloudIndicatorLook::Kind::nothing) return;
  QPainter p(this);
  const LocalizationScope* scope = LocalizationScope::find(this);
  const QString percent =
      scope ? cloudIndicatorPercentText(cloudIndicatorProgressOf(songId_).value_or(0), scope->core())
            : QString();
  // The icon sits at the right edge, centred vertically: a widget 24 wide and 20 high puts it at
  // 8, 2. Percent text ends at that same edge and extends to the left.
  paintCloudIndicator(p, QRectF(width() - 16, (height() - 16) / 2.0, 16, 16), l, percent, this);
}

}  // namespace velodia

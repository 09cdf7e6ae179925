#pragma once

#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_color.h"

#include <QHash>
#include <QObject>
#include <QPainter>
#include <QWidget>

#include <optional>

namespace velodia {

// What the cloud-download service tells the screens: the fraction done of
// each song downloading now, and whether the cloud can be reached.
struct MediaDownloadStatus {
  QHash<qint64, double> progress;
  bool online = true;
  bool operator==(const MediaDownloadStatus&) const = default;
};

// The process-wide status; the download service sets it, views follow it.
class MediaDownloadStatusNotifier : public QObject {
  Q_OBJECT
 public:
  static MediaDownloadStatusNotifier& instance();
  const MediaDownloadStatus& current() const { return status_; }
  void set(MediaDownloadStatus status);

 Q_SIGNALS:
  void changed();

 private:
  MediaDownloadStatus status_;
};

// What the indicator of one song shows.
struct CloudIndicatorLook {
  enum class Kind { nothing, glyph, ring, percent } kind = Kind::nothing;
  double ringFraction = 0;  // at least 0.05 while downloading
  int percent = 0;          // round(100 x progress)
  bool dimmed = false;      // offline: the secondary text colour
  bool operator==(const CloudIndicatorLook&) const = default;
};

CloudIndicatorLook cloudIndicatorLook(std::optional<double> progress, bool online, bool showWhenIdle,
                                      bool reduceMotion);

class VelodiaCoreLocalizations;
// The indicator's tooltip: downloading with its percent, else where the song is.
QString cloudIndicatorTooltip(const CloudIndicatorLook& look, bool online,
                              const VelodiaCoreLocalizations& core);
// The percent shown in place of the ring when motion is reduced.
QString cloudIndicatorPercentText(double progress, const VelodiaCoreLocalizations& core);

// Beside a song that is not on this computer: its download's progress, or a
// cloud with a tooltip; follows the download status while it lives.
class CloudIndicator : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  CloudIndicator(qint64 songId, bool showWhenIdle, QWidget* parent = nullptr);

  CloudIndicatorLook look() const;
  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  qint64 songId_;
  bool showWhenIdle_;
};

// Paints what `look` says into the 16 px `icon` box (the percent text ends at its right edge).
void paintCloudIndicator(QPainter& painter, const QRectF& icon, const CloudIndicatorLook& look,
                         const QString& percentText, const QWidget* context);

// A 16 px cloud outline in `color`, in `box`.
void paintCloudGlyph(QPainter& painter, const QRectF& box, const quillon::QlColor& color);
// A 16 px ring of stroke 2 showing `fraction`.
void paintProgressRing(QPainter& painter, const QRectF& box, double fraction, const quillon::QlColor& color);

}  // namespace velodia

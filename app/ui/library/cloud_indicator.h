#pragma once

#include "kits/quillon/ql_color.h"

#include <QHash>
#include <QObject>
#include <QPainter>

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

// A 16 px cloud outline in `color`, in `box`.
void paintCloudGlyph(QPainter& painter, const QRectF& box, const quillon::QlColor& color);
// A 16 px ring of stroke 2 showing `fraction`.
void paintProgressRing(QPainter& painter, const QRectF& box, double fraction, const quillon::QlColor& color);

}  // namespace velodia

/*
 * Keeps the fractions and emits changed only when a snapped value differs, so a download that only
 * advances costs at most 51 update signals, however often it reports.
 */
#include "app/cloud/media/download_progress.h"

#include <cmath>

namespace velodia {

double DownloadProgress::snapped(double fraction) {
  // NaN would pass through clamp and never equal the stored value, so each update would be
  // announced.
  if (std::isnan(fraction)) return 0;
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  return std::round(clamped * 50) / 50;
}

std::optional<double> DownloadProgress::of(qint64 songId) const {
  const auto found = fractions_.constFind(songId);
  if (found == fractions_.constEnd()) return std::nullopt;
  return *found;
}

void DownloadProgress::update(qint64 songId, double fraction) {
  const double value = snapped(fraction);
  const auto found = fractions_.constFind(songId);
  if (found != fractions_.constEnd() && *found == value) return;
  fractions_.insert(songId, value);
  Q_EMIT changed(songId);
}

void DownloadProgress::remove(qint64 songId) {
  if (fractions_.remove(songId) > 0) Q_EMIT changed(songId);
}

}  // namespace velodia

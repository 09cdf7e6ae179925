/*
 * Holds the volume and the mute flag, sends their combined value to the output and keeps both as
 * settings. Mute does not touch the volume: the output gets 0 while muted, and unmuting brings the
 * old level back. A change updates the fields first and is saved last, if at all; a failed read or
 * write is logged and goes no further.
 */
#include "app/playback/volume_settings.h"

#include "app/core/log.h"
#include "app/platform/settings_text.h"

#include <algorithm>
#include <cmath>

namespace velodia {

namespace volume_text {

QString volumeText(double volume) {
  return QString::number(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
}

std::optional<double> readVolume(const std::optional<QString>& text) {
  bool ok = false;
  // Only a whole number passes: "250" gives 1.0 after the clamp, "80.5" gives none.
  const qint64 percent = text.value_or(QString()).toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return double(std::clamp<qint64>(percent, 0, 100)) / 100.0;
}

}  // namespace volume_text

VolumeSettings::VolumeSettings(SettingsStore store, VolumeOutput& output, QObject* parent)
    : QObject(parent), store_(store), output_(&output) {}

Task<void> VolumeSettings::restoreVolume() {
  co_await bindTo(this);
  try {
    Task<std::optional<QString>> volumeRead = store_.readSetting(QString::fromLatin1(volume_text::volumeKey));
    const std::optional<QString> volumeText = co_await volumeRead;
    // With no usable value the volume already held stays.
    if (const auto v = volume_text::readVolume(volumeText)) volume_ = *v;
    Task<std::optional<QString>> mutedRead = store_.readSetting(QString::fromLatin1(volume_text::mutedKey));
    const std::optional<QString> mutedText = co_await mutedRead;
    // Anything but the exact text "true", a missing value included, means not muted.
    muted_ = mutedText && *mutedText == QLatin1String("true");
  } catch (const std::exception& e) {
    logLine(QStringLiteral("volume"), QStringLiteral("falha ao ler (") + errorTypeName(e) + u')');
  }
  // Outside the try, so the output gets a volume even when the settings could not be read.
  co_await applyVolume();
  Q_EMIT changed();
}

void VolumeSettings::setVolumeLive(double volume) {
  // NaN is caught first because std::clamp lets it through: its comparisons with NaN are false.
  volume_ = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
  muted_ = false;
  applyVolume();
  Q_EMIT changed();
}

Task<void> VolumeSettings::setVolume(double volume) {
  co_await bindTo(this);
  setVolumeLive(volume);
  co_await saveVolume();
}

Task<void> VolumeSettings::toggleMuted() {
  co_await bindTo(this);
  muted_ = !muted_;
  co_await applyVolume();
  Q_EMIT changed();
  co_await saveVolume();
}

Task<void> VolumeSettings::saveVolume() {
  co_await bindTo(this);
  try {
    // Two separate writes; when the first fails, the second is not tried.
    co_await store_.writeSettingRaw(QString::fromLatin1(volume_text::volumeKey),
                                    volume_text::volumeText(volume_));
    co_await store_.writeSettingRaw(QString::fromLatin1(volume_text::mutedKey),
                                    settings_text::boolText(muted_));
  } catch (const std::exception& e) {
    logLine(QStringLiteral("volume"), QStringLiteral("falha ao gravar (") + errorTypeName(e) + u')');
  }
}

Task<void> VolumeSettings::applyVolume() {
  return output_->engineSetVolume(muted_ ? 0.0 : volume_);
}

}  // namespace velodia

#pragma once

#include "app/core/task.h"
#include "app/platform/settings_store.h"

#include <QObject>
#include <QString>

#include <optional>

namespace velodia {

// Where the effective volume goes (the player engine).
class VolumeOutput {
 public:
  virtual ~VolumeOutput() = default;
  virtual Task<void> engineSetVolume(double volume) = 0;
};

namespace volume_text {
inline constexpr const char* volumeKey = "desktop_volume";
inline constexpr const char* mutedKey = "desktop_volume_muted";

// Whole percent, rounded half away from zero ("96" for 0.955).
QString volumeText(double volume);
// The stored percent clamped to 0..100 as 0.0..1.0; none when it is no integer.
std::optional<double> readVolume(const std::optional<QString>& text);
}  // namespace volume_text

// The player's volume and mute flag, kept across launches. Changes are
// announced by changed().
class VolumeSettings : public QObject {
  Q_OBJECT

 public:
  VolumeSettings(SettingsStore store, VolumeOutput& output, QObject* parent = nullptr);

  double volume() const { return volume_; }
  bool muted() const { return muted_; }

  Task<void> restoreVolume();
  // Live change (slider drag): clamps, unmutes, applies without waiting; not saved.
  void setVolumeLive(double volume);
  // The live change, then saved.
  Task<void> setVolume(double volume);
  Task<void> toggleMuted();
  Task<void> saveVolume();
  Task<void> applyVolume();

 Q_SIGNALS:
  void changed();

 private:
  SettingsStore store_;
  VolumeOutput* output_;
  double volume_ = 1.0;
  bool muted_ = false;
};

}  // namespace velodia

/*
 * Holds one flag in memory, backed by a stored setting. Asking and changing both wait first for
 * the same single read; a change is then announced from memory before its write to storage is
 * awaited.
 */
#include "app/model/cloud_library_visibility.h"

namespace velodia {

CloudLibraryVisibility::CloudLibraryVisibility(SettingsStore settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

Task<void> CloudLibraryVisibility::readOnce() {
  co_await bindTo(this);
  try {
    const Task<std::optional<QString>> read = settings_.readSetting(settingKey());
    const std::optional<QString> stored = co_await read;
    const bool visible = stored && *stored == QLatin1String("true");
    if (visible != visible_) {
      visible_ = visible;
      Q_EMIT visibleChanged();
    }
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    // The flag keeps false.
  }
}

Task<bool> CloudLibraryVisibility::isBackupLibraryVisible() {
  co_await bindTo(this);
  // Callers that arrive while the read is running share its task, so the setting is not read
  // twice.
  if (!firstRead_) firstRead_ = readOnce();
  const Task<void> first = *firstRead_;
  co_await first;
  co_return visible_;
}

Task<void> CloudLibraryVisibility::setBackupLibraryVisible(bool visible) {
  co_await bindTo(this);
  const Task<bool> known = isBackupLibraryVisible();
  // Without this wait, a read still under way could finish later and overwrite the value set here.
  co_await known;
  if (visible == visible_) co_return;
  visible_ = visible;
  Q_EMIT visibleChanged();
  try {
    const Task<void> write = visible ? settings_.writeSettingRaw(settingKey(), QStringLiteral("true"))
                                     : settings_.removeSetting(settingKey());
    co_await write;
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
  }
}

}  // namespace velodia

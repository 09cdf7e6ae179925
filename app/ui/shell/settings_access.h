#pragma once

#include "app/core/task.h"

#include <QString>

#include <functional>
#include <optional>

namespace velodia {

class SettingsStore;

// Plain reads and writes of text settings, so state holders can be tested
// with fakes that fail per key.
struct SettingsAccess {
  std::function<Task<std::optional<QString>>(QString key)> read;
  std::function<Task<void>(QString key, QString value)> write;
};

// Reads with readSetting, writes with writeSettingRaw (no sync mark).
SettingsAccess settingsAccessOf(const SettingsStore& store);

}  // namespace velodia

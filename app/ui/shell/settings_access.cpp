/*
 * Wraps a settings store in two functions that each hold their own copy of the store object.
 */
#include "app/ui/shell/settings_access.h"

#include "app/platform/settings_store.h"

namespace velodia {

SettingsAccess settingsAccessOf(const SettingsStore& store) {
  return {[store](QString key) { return store.readSetting(key); },
          [store](QString key, QString value) { return store.writeSettingRaw(key, value); }};
}

}  // namespace velodia

#include "app/ui/window/window_prefs_access.h"

#include "app/platform/settings_store.h"

namespace velodia {

harbeck::HbPrefsAccess windowPrefsAccess(const SettingsStore& store) {
  // A copy: the store is a small handle, and callers often pass a temporary.
  const SettingsStore s = store;
  return {[s](QString key) { return s.readSetting(key); },
          [s](QString key, QString text) { return s.writeSettingRaw(key, text); }};
}

}  // namespace velodia

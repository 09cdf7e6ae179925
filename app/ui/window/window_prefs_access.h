#pragma once

#include "kits/harbeck/hb_window_layout.h"

namespace velodia {

class SettingsStore;

// The window layout's preferences, read and written through the settings store.
harbeck::HbPrefsAccess windowPrefsAccess(const SettingsStore& store);

}  // namespace velodia

/*
 * Declares the starting appearance and the functions that read and write its settings. The readers
 * need only a plain store, while the writers go through the synced writer. The gathered seeds are
 * passed to AppStateHolder::load, which falls back on them when its own reads fail.
 */
#pragma once

#include "app/core/task.h"
#include "app/messages/app_languages.h"
#include "app/platform/settings_store.h"
#include "kits/quillon/ql_theme_types.h"

#include <QStringList>

#include <optional>

namespace velodia {

// The appearance read once before the window opens.
struct AppearanceSeeds {
  // These initial values remain for a setting whose read throws, except the language, which is
  // first derived from the platform's locales.
  quillon::QlThemeMode themeMode = quillon::QlThemeMode::system;
  AppLanguages language = AppLanguages::english;
  quillon::QlThemeVariant lightVariant = quillon::QlThemeVariant::standard;
  quillon::QlThemeVariant darkVariant = quillon::QlThemeVariant::standard;
  quillon::QlFontFamily fontFamily = quillon::QlFontFamily::notoSans;

  bool operator==(const AppearanceSeeds&) const = default;
};

// Each reader fails only when the store fails.
Task<std::optional<quillon::QlThemeMode>> readThemeMode(SettingsStore store);
Task<quillon::QlThemeVariant> readLightVariant(SettingsStore store);
Task<quillon::QlThemeVariant> readDarkVariant(SettingsStore store);
Task<quillon::QlFontFamily> readFontFamily(SettingsStore store);
Task<std::optional<AppLanguages>> readAppLanguage(SettingsStore store);

// A write changes only the stored text; the state that screens read follows at the next
// AppStateHolder::reload.
Task<void> writeThemeMode(SyncedSettingsWriter writer, quillon::QlThemeMode mode);
Task<void> writeLightVariant(SyncedSettingsWriter writer, quillon::QlThemeVariant variant);
Task<void> writeDarkVariant(SyncedSettingsWriter writer, quillon::QlThemeVariant variant);
Task<void> writeFontFamily(SyncedSettingsWriter writer, quillon::QlFontFamily family);
Task<void> writeAppLanguage(SyncedSettingsWriter writer, AppLanguages language);

// Never fails: each unreadable value is logged under "sementes" and defaulted.
Task<AppearanceSeeds> loadAppearanceSeeds(SettingsStore store, QStringList preferredLocales,
                                          QString localeName);

}  // namespace velodia

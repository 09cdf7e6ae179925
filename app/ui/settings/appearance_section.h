#pragma once

#include "app/messages/app_languages.h"
#include "app/ui/settings/settings_section_editor.h"
#include "kits/quillon/ql_theme_types.h"

#include <QString>

#include <functional>
#include <memory>

namespace velodia {

class AppStateHolder;

struct AppearanceSettings {
  quillon::QlThemeMode themeMode = quillon::QlThemeMode::system;
  quillon::QlThemeVariant lightVariant = quillon::QlThemeVariant::standard;
  quillon::QlThemeVariant darkVariant = quillon::QlThemeVariant::standard;
  AppLanguages language = AppLanguages::english;
  quillon::QlFontFamily fontFamily = quillon::QlFontFamily::notoSans;
  bool operator==(const AppearanceSettings&) const = default;
};

enum class AppearanceField { themeMode, lightVariant, darkVariant, language, fontFamily };

// A copy with exactly one field replaced; the value is the field's enum.
AppearanceSettings appearanceSettingsCopyWith(const AppearanceSettings& from, quillon::QlThemeMode mode);
AppearanceSettings appearanceSettingsCopyWith(const AppearanceSettings& from, AppearanceField variantField,
                                              quillon::QlThemeVariant variant);
AppearanceSettings appearanceSettingsCopyWith(const AppearanceSettings& from, AppLanguages language);
AppearanceSettings appearanceSettingsCopyWith(const AppearanceSettings& from, quillon::QlFontFamily family);

// A synced settings write (key, value text); it fails when the store does.
using AppearanceWriter = std::function<Task<void>(QString key, QString value)>;

using AppearanceEditor = SettingsSectionEditor<AppearanceSettings>;

// What the application state holds, with the gaps filled: system mode,
// standard variants, the locale's language (English when it has none here),
// Noto Sans.
AppearanceSettings appearanceSectionLoad(const AppStateHolder& appState, const QString& localeName);
// Writes the changed fields one by one, in field order; the first failure
// ends the save and what was written before it stays.
Task<void> appearanceSectionWrite(AppearanceWriter writer, AppearanceSettings saved,
                                  AppearanceSettings draft);

// The dialog's appearance editor. A save that outlives the dialog still
// reloads the application state when its write ends.
std::shared_ptr<AppearanceEditor> makeAppearanceEditor(AppearanceWriter writer, AppStateHolder& appState,
                                                       QString localeName);

}  // namespace velodia

/*
 * Reads and writes the appearance settings one at a time and gathers them into the seeds for the
 * first load. The single readers let store exceptions through; loadAppearanceSeeds catches them,
 * logs them and carries on with what it has. Theme mode, variants and font are stored as names
 * from the toolkit's lists, and readers and writers use the same lists, so a written value can be
 * read back.
 */
#include "app/ui/shell/appearance_seeds.h"

#include "app/core/log.h"
#include "app/platform/settings_text.h"

#include <QRegularExpression>

namespace velodia {

using quillon::QlFontFamily;
using quillon::QlThemeMode;
using quillon::QlThemeVariant;

namespace {
// AppStateHolder::run spells out these same key strings, so a key changed here must be changed
// there too, or the two would read different settings.
const QString kTheme = QStringLiteral("theme_mode");
const QString kLight = QStringLiteral("light_theme_variant");
const QString kDark = QStringLiteral("dark_theme_variant");
const QString kFont = QStringLiteral("font_family");
const QString kLanguage = QStringLiteral("app_language");
const QString kTag = QStringLiteral("sementes");

void logFailure(const QString& what, std::exception_ptr e) {
  logLine(kTag, QStringLiteral("falha ao ler ") + what + QStringLiteral(": ") + errorTypeName(e));
}
}  // namespace

Task<std::optional<QlThemeMode>> readThemeMode(SettingsStore store) {
  Task<std::optional<QString>> read = store.readSetting(kTheme);
  const std::optional<QString> text = co_await read;
  // Leaves the choice of a default to the caller, who can tell an unset theme from a stored one.
  if (!text) co_return std::nullopt;
  co_return settings_text::readEnum(text, quillon::qlThemeModeNames(), QlThemeMode::system);
}

namespace {
// The key is taken by value so that the coroutine owns its copy while it is suspended.
Task<QlThemeVariant> readVariant(SettingsStore store, QString key) {
  Task<std::optional<QString>> read = store.readSetting(key);
  const std::optional<QString> text = co_await read;
  co_return settings_text::readEnum(text, quillon::qlThemeVariantNames(), QlThemeVariant::standard);
}
}  // namespace

Task<QlThemeVariant> readLightVariant(SettingsStore store) {
  return readVariant(store, kLight);
}
Task<QlThemeVariant> readDarkVariant(SettingsStore store) {
  return readVariant(store, kDark);
}

Task<QlFontFamily> readFontFamily(SettingsStore store) {
  Task<std::optional<QString>> read = store.readSetting(kFont);
  const std::optional<QString> text = co_await read;
  co_return settings_text::readEnum(text, quillon::qlFontFamilyNames(), QlFontFamily::notoSans);
}

// Empty both when nothing is stored and when the stored name maps to no language, so callers treat
// the two cases alike.
Task<std::optional<AppLanguages>> readAppLanguage(SettingsStore store) {
  Task<std::optional<QString>> read = store.readSetting(kLanguage);
  const std::optional<QString> text = co_await read;
  if (!text) co_return std::nullopt;
  co_return languageOfLocaleName(*text);
}

Task<void> writeThemeMode(SyncedSettingsWriter writer, QlThemeMode mode) {
  // The enum's integer value is the index into the name list, so the list must hold the names in
  // the order of the enumerators. The other enum writers rely on the same match.
  return writer.writeSetting(kTheme, quillon::qlThemeModeNames().at(int(mode)));
}
Task<void> writeLightVariant(SyncedSettingsWriter writer, QlThemeVariant variant) {
  return writer.writeSetting(kLight, quillon::qlThemeVariantNames().at(int(variant)));
}
Task<void> writeDarkVariant(SyncedSettingsWriter writer, QlThemeVariant variant) {
  return writer.writeSetting(kDark, quillon::qlThemeVariantNames().at(int(variant)));
}
Task<void> writeFontFamily(SyncedSettingsWriter writer, QlFontFamily family) {
  return writer.writeSetting(kFont, quillon::qlFontFamilyNames().at(int(family)));
}
Task<void> writeAppLanguage(SyncedSettingsWriter writer, AppLanguages language) {
  return writer.writeSetting(kLanguage, appLanguageCode(language));
}

Task<AppearanceSeeds> loadAppearanceSeeds(SettingsStore store, QStringList preferredLocales,
                                          QString localeName) {
  AppearanceSeeds seeds;
  try {
    Task<std::optional<QlThemeMode>> mode = readThemeMode(store);
    seeds.themeMode = (co_await mode).value_or(QlThemeMode::system);
  } catch (...) {
    logFailure(QStringLiteral("o tema"), std::current_exception());
  }
  // The two variants share one try block: if the light read throws, the dark one is not attempted;
  // if only the dark read throws, the light value already assigned stays.
  try {
    Task<QlThemeVariant> light = readLightVariant(store);
    seeds.lightVariant = co_await light;
    Task<QlThemeVariant> dark = readDarkVariant(store);
    seeds.darkVariant = co_await dark;
  } catch (...) {
    logFailure(QStringLiteral("as variantes do tema"), std::current_exception());
  }
  try {
    Task<QlFontFamily> font = readFontFamily(store);
    seeds.fontFamily = co_await font;
  } catch (...) {
    logFailure(QStringLiteral("a fonte"), std::current_exception());
  }
  std::optional<AppLanguages> platform;
  // The first preferred locale that maps to a language wins. If the first entry is unknown and the
  // second is known, the second is taken; localeName and then English follow only when the whole
  // list gives nothing.
  for (const QString& locale : preferredLocales) {
    if ((platform = languageOfLocaleName(locale))) break;
  }
  if (!platform) platform = languageOfLocaleName(localeName);
  // Set before the stored language is read, so a failure of that read still leaves the platform's
  // language.
  seeds.language = platform.value_or(AppLanguages::english);
  try {
    Task<std::optional<AppLanguages>> stored = readAppLanguage(store);
    if (const auto language = co_await stored) seeds.language = *language;
  } catch (...) {
    logFailure(QStringLiteral("o idioma"), std::current_exception());
  }
  co_return seeds;
}

}  // namespace velodia

/*
 * Loads, copies and saves the user's presentation choices as one AppearanceSettings value.
 * makeAppearanceEditor ties the parts together: the editor loads through appearanceSectionLoad,
 * which reads the application state, and saves through appearanceSectionWrite, which compares the
 * draft with the saved value and hands the differences to the writer. The copy functions derive a
 * new draft from an old one and leave the original untouched.
 */
#include "app/ui/settings/appearance_section.h"

#include "app/ui/shell/app_state.h"

#include <QPointer>

namespace velodia {

using quillon::QlFontFamily;
using quillon::QlThemeMode;
using quillon::QlThemeVariant;

AppearanceSettings appearanceSettingsCopyWith(const AppearanceSettings& from, QlThemeMode mode) {
  AppearanceSettings next = from;
  next.themeMode = mode;
  return next;
}

AppearanceSettings appearanceSettingsCopyWith(const AppearanceSettings& from, AppearanceField variantField,
                                              QlThemeVariant variant) {
  AppearanceSettings next = from;
  // Only darkVariant is told apart; any other field value lands in the light variant, so pass one
  // of the two variant fields here.
  if (variantField == AppearanceField::darkVariant)
    next.darkVariant = variant;
  else
    next.lightVariant = variant;
  return next;
}

AppearanceSettings appearanceSettingsCopyWith(const AppearanceSettings& from, AppLanguages language) {
  AppearanceSettings next = from;
  next.language = language;
  return next;
}

AppearanceSettings appearanceSettingsCopyWith(const AppearanceSettings& from, QlFontFamily family) {
  AppearanceSettings next = from;
  next.fontFamily = family;
  return next;
}

AppearanceSettings appearanceSectionLoad(const AppStateHolder& appState, const QString& localeName) {
  const AppState& s = appState.state();
  AppearanceSettings out;
  out.themeMode = s.themeMode.value_or(QlThemeMode::system);
  out.lightVariant = s.lightVariant.value_or(QlThemeVariant::standard);
  out.darkVariant = s.darkVariant.value_or(QlThemeVariant::standard);
  // A stored language wins. The locale is consulted only when none is stored, and English is used
  // only when the locale maps to no known language.
  out.language = s.language ? *s.language : languageOfLocaleName(localeName).value_or(AppLanguages::english);
  out.fontFamily = s.fontFamily.value_or(QlFontFamily::notoSans);
  return out;
}

Task<void> appearanceSectionWrite(AppearanceWriter writer, AppearanceSettings saved,
                                  AppearanceSettings draft) {
  // The enum's integer value is the index into the name list, so the two must keep the same order.
  // A draft that differs in theme mode and font makes two writes, theme_mode and then font_family.
  if (draft.themeMode != saved.themeMode) {
    Task<void> w = writer(QStringLiteral("theme_mode"), quillon::qlThemeModeNames().at(int(draft.themeMode)));
    co_await w;
  }
  if (draft.lightVariant != saved.lightVariant) {
    Task<void> w = writer(QStringLiteral("light_theme_variant"),
                          quillon::qlThemeVariantNames().at(int(draft.lightVariant)));
    co_await w;
  }
  if (draft.darkVariant != saved.darkVariant) {
    Task<void> w = writer(QStringLiteral("dark_theme_variant"),
                          quillon::qlThemeVariantNames().at(int(draft.darkVariant)));
    co_await w;
  }
  if (draft.language != saved.language) {
    Task<void> w = writer(QStringLiteral("app_language"), appLanguageCode(draft.language));
    co_await w;
  }
  if (draft.fontFamily != saved.fontFamily) {
    Task<void> w =
        writer(QStringLiteral("font_family"), quillon::qlFontFamilyNames().at(int(draft.fontFamily)));
    co_await w;
  }
}

std::shared_ptr<AppearanceEditor> makeAppearanceEditor(AppearanceWriter writer, AppStateHolder& appState,
                                                       QString localeName) {
  QPointer<AppStateHolder> holder(&appState);
  auto editor = std::make_shared<AppearanceEditor>(
      [holder, localeName]() -> Task<AppearanceSettings> {
        // A load that comes after the state holder is gone ends as a failed task instead of
        // reading a dead object.
        if (!holder)
          return Task<AppearanceSettings>::fromException(std::runtime_error("no application state"));
        return readyTask(appearanceSectionLoad(*holder, localeName));
      },
      [writer](AppearanceSettings saved, AppearanceSettings draft) {
        return appearanceSectionWrite(writer, saved, draft);
      });
  editor->setOnWriteEndedAfterClose([holder] {
    if (holder) holder->reload();
  });
  return editor;
}

}  // namespace velodia

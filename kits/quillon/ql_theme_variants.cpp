/*
 * Turns a theme choice into a colour scheme and a theme mode into the one to apply. Each variant
 * other than `standard` has one row of colours, expanded once into a full scheme and then served
 * by reference. The lists of variants on offer come from ranges of the enum instead of the rows,
 * so a new variant needs both a row and a place in the right range. The scheduled mode keeps no
 * state and depends only on the time passed in.
 */
#include "kits/quillon/ql_theme_variants.h"

#include "app/core/clock.h"

#include <map>

namespace quillon {

namespace {

// One row per variant, its colours written as 0xAARRGGBB. `dark` selects the base scheme the
// colours go into, and with it which roles are filled.
struct VariantColours {
  QlThemeVariant variant;
  bool dark;
  std::uint32_t accent, background, icon, surface, line, text;
};

// clang-format off
constexpr VariantColours kVariants[] = {
    {QlThemeVariant::ocean,      false, 0xFF1D6FB8, 0xFFF6FAFD, 0xFF2C4A63, 0xFFEEF5FA, 0xFFE2EDF5, 0xFF13293D},
    {QlThemeVariant::sage,       false, 0xFF4F7942, 0xFFF7FAF6, 0xFF3A4D36, 0xFFEFF5EC, 0xFFE4EDDF, 0xFF1E2B1C},
    {QlThemeVariant::lavender,   false, 0xFF6A4FB8, 0xFFFAF8FD, 0xFF453563, 0xFFF3F0FA, 0xFFEAE4F5, 0xFF241B38},
    {QlThemeVariant::peach,      false, 0xFFA85B1D, 0xFFFDF9F5, 0xFF5C4326, 0xFFFAF1E9, 0xFFF4E5D7, 0xFF33220F},
    {QlThemeVariant::rose,       false, 0xFFB84A6E, 0xFFFDF8F9, 0xFF5F3242, 0xFFF9EFF2, 0xFFF3E2E8, 0xFF351721},
    {QlThemeVariant::mint,       false, 0xFF177863, 0xFFF5FBF9, 0xFF2A5348, 0xFFEBF6F2, 0xFFDEEEE8, 0xFF10322A},
    {QlThemeVariant::sand,       false, 0xFF866B3A, 0xFFFBF8F2, 0xFF55492E, 0xFFF6F1E6, 0xFFEEE6D4, 0xFF2E2718},
    {QlThemeVariant::sky,        false, 0xFF1D74B3, 0xFFF4FAFE, 0xFF2A4E6E, 0xFFE9F4FC, 0xFFDBEBF8, 0xFF0F2A40},
    {QlThemeVariant::terracotta, false, 0xFFB25438, 0xFFFCF8F6, 0xFF5E3B2C, 0xFFF8EFEA, 0xFFF1E1D9, 0xFF351F16},
    {QlThemeVariant::mist,       false, 0xFF3B4754, 0xFFF8F9FA, 0xFF343A42, 0xFFF1F3F5, 0xFFE7EAEE, 0xFF1B1F24},
    {QlThemeVariant::midnight,   true,  0xFF6FA8E8, 0xFF0A1220, 0xFFB7C7DD, 0xFF101A2B, 0xFF16233A, 0xFFD6E1F0},
    {QlThemeVariant::abyss,      true,  0xFF4FC3D9, 0xFF071417, 0xFFAECDD2, 0xFF0C1B1F, 0xFF122529, 0xFFD2E6E9},
    {QlThemeVariant::forest,     true,  0xFF6FBF73, 0xFF0B140D, 0xFFB4CBB7, 0xFF101B12, 0xFF162419, 0xFFD8E5D9},
    {QlThemeVariant::wine,       true,  0xFFD96A8B, 0xFF170B10, 0xFFD4B6C0, 0xFF1F1016, 0xFF2A161E, 0xFFEBD9DF},
    {QlThemeVariant::amethyst,   true,  0xFFA17FE0, 0xFF120D1C, 0xFFC5B8DA, 0xFF191226, 0xFF221933, 0xFFE2DAEE},
    {QlThemeVariant::amber,      true,  0xFFE0A458, 0xFF121110, 0xFFC8C2B8, 0xFF181715, 0xFF201E1B, 0xFFE0DCD5},
    {QlThemeVariant::petrol,     true,  0xFF3FB8AF, 0xFF0A1416, 0xFFAFC9CC, 0xFF101D20, 0xFF15272B, 0xFFD4E4E6},
    {QlThemeVariant::chocolate,  true,  0xFFC88A5E, 0xFF150F0B, 0xFFD0BFB1, 0xFF1D1510, 0xFF271C15, 0xFFE8DDD4},
    {QlThemeVariant::slate,      true,  0xFF8FA6C2, 0xFF10141A, 0xFFB9C1CC, 0xFF161B23, 0xFF1E252F, 0xFFD9DEE6},
    {QlThemeVariant::moss,       true,  0xFF9CB868, 0xFF10130C, 0xFFBEC7AD, 0xFF161A11, 0xFF1D2317, 0xFFDCE2D2},
};
// clang-format on

const std::map<QlThemeVariant, QlColorScheme>& variantTable() {
  // Built on the first call and never changed afterwards, so references to its schemes stay valid
  // until the process exits.
  static const std::map<QlThemeVariant, QlColorScheme> table = [] {
    std::map<QlThemeVariant, QlColorScheme> m;
    for (const auto& v : kVariants) {
      const auto c = [](std::uint32_t x) { return QlColor::fromArgb(x); };
      // Dark rows also reuse two colours: the background is drawn on top of the accent and the
      // accent marks a switch that is on. For midnight that puts 0xFF0A1220 on 0xFF6FA8E8,
      // near-black on light blue. Light rows leave both roles to the defaults of the light
      // scheme's arguments.
      m.emplace(v.variant, v.dark ? QlColorScheme::dark({.accent = c(v.accent),
                                                         .background = c(v.background),
                                                         .icon = c(v.icon),
                                                         .onAccent = c(v.background),
                                                         .switchOn = c(v.accent),
                                                         .surface = c(v.surface),
                                                         .line = c(v.line),
                                                         .text = c(v.text)})
                                  : QlColorScheme::light({.accent = c(v.accent),
                                                          .background = c(v.background),
                                                          .icon = c(v.icon),
                                                          .surface = c(v.surface),
                                                          .line = c(v.line),
                                                          .text = c(v.text)}));
    }
    return m;
  }();
  return table;
}

}  // namespace

const std::vector<QlThemeVariant>& lightThemeVariants() {
  static const std::vector<QlThemeVariant> list = [] {
    std::vector<QlThemeVariant> l{QlThemeVariant::standard};
    // Walks the enum by number, both ends included, which gives `standard` plus ten variants. A
    // light variant declared after mist would be left out.
    for (int v = int(QlThemeVariant::ocean); v <= int(QlThemeVariant::mist); ++v)
      l.push_back(QlThemeVariant(v));
    return l;
  }();
  return list;
}

const std::vector<QlThemeVariant>& darkThemeVariants() {
  static const std::vector<QlThemeVariant> list = [] {
    std::vector<QlThemeVariant> l{QlThemeVariant::standard};
    // Moss is the upper end, so a dark variant added after it needs this bound moved.
    for (int v = int(QlThemeVariant::midnight); v <= int(QlThemeVariant::moss); ++v)
      l.push_back(QlThemeVariant(v));
    return l;
  }();
  return list;
}

// A variant without a row falls through to the standard scheme for the brightness, so the caller
// gets a usable reference for any value.
const QlColorScheme& paletteFor(QlBrightness brightness, QlThemeVariant variant) {
  if (variant != QlThemeVariant::standard) {
    const auto& table = variantTable();
    if (auto it = table.find(variant); it != table.end()) return it->second;
  }
  return brightness == QlBrightness::dark ? standardDarkScheme() : standardLightScheme();
}

QlAppliedThemeMode effectiveThemeMode(QlThemeMode mode, const QDateTime& now) {
  switch (mode) {
    case QlThemeMode::light: return QlAppliedThemeMode::light;
    case QlThemeMode::dark: return QlAppliedThemeMode::dark;
    case QlThemeMode::system: return QlAppliedThemeMode::system;
    case QlThemeMode::scheduled: {
      // Converted first, so a time given in UTC is judged by the local clock: 16:30 UTC in a zone
      // two hours ahead is hour 18, which is dark.
      const int hour = now.toLocalTime().time().hour();
      // Only the hour is compared, so 17 covers everything up to 17:59:59 and 18:00 is already
      // dark.
      return hour >= 8 && hour <= 17 ? QlAppliedThemeMode::light : QlAppliedThemeMode::dark;
    }
  }
  // Reached only by a value outside the enum, for instance one cast from a bad number.
  return QlAppliedThemeMode::system;
}

// Reads the clock once per call and keeps nothing, so a caller sees the change at 8 or 18 only
// when it asks again.
QlAppliedThemeMode effectiveThemeMode(QlThemeMode mode, const velodia::Clock& clock) {
  return effectiveThemeMode(mode, clock.now());
}

}  // namespace quillon

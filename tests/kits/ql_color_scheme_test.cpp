/*
 * Checks the kit's colours: rounding to hex, the full role tables of four schemes, the
 * high-contrast scheme, blending, and the tints derived from a scheme. It also covers how a widget
 * finds its scheme, first from an ancestor and then from global defaults chosen by palette
 * brightness. The role tables are compared by name through qlColorRoles, so a wrong role is
 * reported with its name.
 */
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_theme_variants.h"

#include <QWidget>

#include <gtest/gtest.h>
#include <cmath>

using namespace quillon;

namespace {

// One role with its expected colour in each of two schemes, as ARGB.
struct RoleRow {
  const char* role;
  std::uint32_t first;
  std::uint32_t second;
};

// Expected values go through the same formatting as the actual ones, so a mismatch prints as two
// comparable hex texts.
QString hexOf(std::uint32_t v) {
  return QlColor::fromArgb(v).hex();
}

// qlColorRoles pairs each name with a pointer to a member. A misspelt name records a failure and
// returns a default colour, because gtest's fatal checks can't be used in a function that returns
// a value.
QlColor roleOf(const QlColorScheme& s, const QString& name) {
  for (const auto& [n, role] : qlColorRoles())
    if (n == name) return s.*role;
  ADD_FAILURE() << "no role " << name.toStdString();
  return {};
}

void expectRoles(const QlColorScheme& first, const QlColorScheme& second, const std::vector<RoleRow>& rows) {
  // The count catches a row left out of a table. A fatal failure ends only this helper, not the
  // test that called it.
  ASSERT_EQ(rows.size(), 24u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.role);
    EXPECT_EQ(roleOf(first, row.role).hex(), hexOf(row.first));
    EXPECT_EQ(roleOf(second, row.role).hex(), hexOf(row.second));
  }
}

}  // namespace

TEST(QlColor, HexRoundsHalfUpFromFractions) {
  EXPECT_EQ(QlColor::fromArgb(0xFF1D6FB8).hex(), "FF1D6FB8");
  // 0.75 * 255 = 191.25 rounds down to 191, which is BF.
  EXPECT_EQ(QlColor::fromArgb(0xFFF5F5F5).withAlpha(0.75).hex(), "BFF5F5F5");  // 191.25
  // The first field is the alpha, so only the leading pair of digits changes: 128 is 80.
  EXPECT_EQ((QlColor{0.5, 0, 0, 0}).hex(), "80000000");                        // 127.5 rounds up
}

// The light scheme is the first column and the dark one the second. In both, disabledFill is
// buttonSecondary at an alpha of 0.75, hence the leading BF.
TEST(QlColorScheme, StandardSchemesMatchTheTable) {
  // clang-format off
  expectRoles(standardLightScheme(), standardDarkScheme(), {
      {"background", 0xFFFFFFFF, 0xFF0D0D0D},      {"text", 0xFF222222, 0xFFDDDDDD},
      {"textSecondary", 0xFF454545, 0xFFDDDDDD},   {"cursor", 0xFF222222, 0xFFDDDDDD},
      {"placeholder", 0xFF607D8B, 0xFF454545},     {"surface", 0xFFFAFAFA, 0xFF121212},
      {"icon", 0xFF323232, 0xFFCDCDCD},            {"buttonSecondary", 0xFFF5F5F5, 0xFF171717},
      {"disabledFill", 0xBFF5F5F5, 0xBF171717},    {"accent", 0xFF0D0D0D, 0xFFFFFFFF},
      {"onAccent", 0xFFFFFFFF, 0xFF0D0D0D},        {"divider", 0xFFF5F5F5, 0xFF171717},
      {"dividerStrong", 0xFFF5F5F5, 0xFF323232},   {"elevatedSurface", 0xFFFAFAFA, 0xFF0D0D0D},
      {"elevatedBorder", 0xFFF5F5F5, 0xFF171717},  {"fieldBorder", 0xFFF5F5F5, 0xFF171717},
      {"tooltipBackground", 0xFFFAFAFA, 0xFF121212}, {"tooltipBorderStrong", 0xFFFAFAFA, 0xFF121212},
      {"switchTrackOn", 0xFF171717, 0xFFDDDDDD},   {"switchTrackOff", 0xFFE1E1E1, 0xFF282828},
      {"switchThumb", 0xFFFFFFFF, 0xFF0D0D0D},     {"skeletonBase", 0xFFE6E6E6, 0xFF2B2B2B},
      {"skeletonHighlight", 0xFFF6F6F6, 0xFF404040}, {"themeTint", 0xFF0D0D0D, 0xFF0D0D0D},
  });
  // clang-format on
  EXPECT_FALSE(standardLightScheme().highContrast);
  EXPECT_FALSE(standardDarkScheme().highContrast);
}

// Derived roles come from unrounded fractions: ocean's switchTrackOff would
// read FFD2DDE4 if lineTint were rounded first.
TEST(QlColorScheme, VariantsDeriveTheirRoles) {
  // clang-format off
  expectRoles(paletteFor(QlBrightness::light, QlThemeVariant::ocean),
              paletteFor(QlBrightness::dark, QlThemeVariant::midnight), {
      {"background", 0xFFF6FAFD, 0xFF0A1220},       {"text", 0xFF13293D, 0xFFD6E1F0},
      {"textSecondary", 0xFF4C5D6D, 0xFF99A3B2},    {"cursor", 0xFF13293D, 0xFFD6E1F0},
      {"placeholder", 0xFF4C5D6D, 0xFF99A3B2},      {"surface", 0xFFEEF5FA, 0xFF101A2B},
      {"icon", 0xFF2C4A63, 0xFFB7C7DD},             {"buttonSecondary", 0xFFE2EDF5, 0xFF16233A},
      {"disabledFill", 0xBFE2EDF5, 0xBF16233A},     {"accent", 0xFF1D6FB8, 0xFF6FA8E8},
      {"onAccent", 0xFFFFFFFF, 0xFF0A1220},         {"divider", 0xFFE2EDF5, 0xFF16233A},
      {"dividerStrong", 0xFFE2EDF5, 0xFF465368},    {"elevatedSurface", 0xFFEEF5FA, 0xFF0A1220},
      {"elevatedBorder", 0xFFE2EDF5, 0xFF16233A},   {"fieldBorder", 0xFFE2EDF5, 0xFF16233A},
      {"tooltipBackground", 0xFFEEF5FA, 0xFF101A2B}, {"tooltipBorderStrong", 0xFFEEF5FA, 0xFF101A2B},
      {"switchTrackOn", 0xFF2C4A63, 0xFF6FA8E8},    {"switchTrackOff", 0xFFD2DCE4, 0xFF2D3A50},
      {"switchThumb", 0xFFF6FAFD, 0xFF0A1220},      {"skeletonBase", 0xFFD4DFE8, 0xFF29364C},
      {"skeletonHighlight", 0xFFEAF1F6, 0xFF3E4B60}, {"themeTint", 0xFF1D6FB8, 0xFF0A1220},
  });
  // clang-format on
}

TEST(QlColorScheme, HighContrastIsALightSchemeWithTheFlag) {
  const auto& hc = highContrastScheme();
  EXPECT_TRUE(hc.highContrast);
  EXPECT_EQ(hc.background.hex(), "FFFFFFFF");
  EXPECT_EQ(hc.text.hex(), "FF000000");
  EXPECT_EQ(hc.textSecondary.hex(), "FF444444");
  EXPECT_EQ(hc.buttonSecondary.hex(), "FF000000");
  // Disabled fill is opaque here, and it isn't a faded buttonSecondary, which is black in this
  // scheme.
  EXPECT_EQ(hc.disabledFill.hex(), "FFEFEFEF");
  EXPECT_EQ(hc.divider.hex(), "FF000000");
}

TEST(QlColorScheme, LerpTakesTheFlagFromTheOtherFromHalfway) {
  const auto& a = standardLightScheme();
  const auto& b = highContrastScheme();
  // A flag can't be blended, so it switches over at exactly 0.5.
  EXPECT_TRUE(a.lerp(b, 0.5).highContrast);
  EXPECT_FALSE(a.lerp(b, 0.49).highContrast);
  // Comparisons with NaN are false, so a check of the form t < 0.5 ends up on the other scheme's
  // side.
  EXPECT_TRUE(a.lerp(b, std::nan("")).highContrast);
  // Without another scheme there is nothing to blend with, and the result is the scheme itself at
  // any fraction tried here.
  EXPECT_EQ(a.lerp(nullptr, 0.7), a);
  // FF222222 -> FF000000 halfway: 0x11.
  EXPECT_EQ(a.lerp(b, 0.5).text.hex(), "FF111111");
}

TEST(QlColorScheme, SharedTintsFollowTheFlag) {
  const auto& s = standardLightScheme();
  const auto& hc = highContrastScheme();
  // High contrast doubles the hover strength, from 0.06 to 0.12, on the scheme's own text colour.
  EXPECT_EQ(hoverOverlayColor(s), s.text.withAlpha(0.06));
  EXPECT_EQ(hoverOverlayColor(hc), hc.text.withAlpha(0.12));
  // The base colour changes as well as the strength: accent normally, text in high contrast.
  EXPECT_EQ(pressedOverlayColor(s), s.accent.withAlpha(0.12));
  EXPECT_EQ(pressedOverlayColor(hc), hc.text.withAlpha(0.16));
  EXPECT_EQ(pressTintColor(s), s.text.withAlpha(0.10));
  EXPECT_EQ(pressTintColor(hc), hc.text.withAlpha(0.20));
  EXPECT_EQ(cardShadows(s), (std::vector<QlShadow>{{s.text.withAlpha(0.16), 0, 4, 16, 0}}));
  // High contrast still returns a shadow entry, but a fully transparent one, so at(0) is valid.
  EXPECT_EQ(cardShadows(hc).at(0).color.a, 0.0);
  // The focus ring follows the accent, except in high contrast, where it takes the text colour.
  EXPECT_EQ(focusRingDecoration(standardDarkScheme()).border, standardDarkScheme().accent);
  EXPECT_EQ(focusRingDecoration(hc, 4).border, hc.text);
  EXPECT_EQ(focusRingDecoration(hc, 4).radius, 4);
}

TEST(QlColorScheme, LookupFallsBackByPaletteBrightness) {
  // Neither widget has a scheme or a parent, so only the window colour of its palette can decide
  // between the defaults.
  QWidget dark, light;
  QPalette p = dark.palette();
  p.setColor(QPalette::Window, Qt::black);
  dark.setPalette(p);
  p.setColor(QPalette::Window, Qt::white);
  light.setPalette(p);
  EXPECT_EQ(kitThemeOf(&dark), defaultDarkScheme());
  EXPECT_EQ(kitThemeOf(&light), defaultLightScheme());

  // Both defaults become high contrast, so the flag shows up whichever one the brightness selects.
  setDefaultSchemes(highContrastScheme(), highContrastScheme());
  EXPECT_TRUE(kitThemeOf(&dark).highContrast);
  EXPECT_TRUE(kitThemeOf(&light).highContrast);
  // The defaults are global, so they are put back to keep this change out of later tests.
  setDefaultSchemes(standardLightScheme(), standardDarkScheme());

  // A scheme set on an ancestor wins.
  QWidget child(&light);
  // The scheme is set on the parent alone, so the child has to find it by walking up.
  setSchemeOf(&light, std::make_shared<QlColorScheme>(paletteFor(QlBrightness::light, QlThemeVariant::rose)));
  EXPECT_EQ(kitThemeOf(&child).accent.hex(), "FFB84A6E");
}

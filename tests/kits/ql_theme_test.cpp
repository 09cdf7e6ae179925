/*
 * Checks the theme layer by calling its free functions directly, with no window. A palette comes
 * from a brightness and a variant, a theme from a scheme and a font family, and the applied light
 * or dark mode from a setting and a time. Two settings outlive the call that makes them, the
 * animation switch and the kit configuration, so the tests that change them put them back before
 * they end. Text styles are asked for with a null widget and so show the fallback colours and
 * family.
 */
#include <gtest/gtest.h>
#include "app/core/clock.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_config.h"
#include "kits/quillon/ql_motion.h"
#include "kits/quillon/ql_theme_variants.h"
#include "kits/quillon/ql_typography.h"

using namespace quillon;

// The named variants are asked for with the brightness they do not belong to, which shows that
// brightness is ignored for them: dark with ocean still gives accent FF1D6FB8. Only standard has
// two palettes to choose from.
TEST(QlThemeVariants, PaletteForCrossesBrightnessOnlyForStandard) {
  struct Case {
    QlBrightness brightness;
    QlThemeVariant variant;
    QString accent;
  } cases[] = {
      {QlBrightness::dark, QlThemeVariant::standard, "FFFFFFFF"},
      {QlBrightness::light, QlThemeVariant::standard, "FF0D0D0D"},
      {QlBrightness::dark, QlThemeVariant::ocean, "FF1D6FB8"},      // the light variant as it is
      {QlBrightness::light, QlThemeVariant::midnight, "FF6FA8E8"},  // the dark variant as it is
      {QlBrightness::light, QlThemeVariant::moss, "FF9CB868"},
  };
  for (const auto& c : cases) {
    // The name list is indexed by the enum's integer value, so its order has to follow the enum.
    SCOPED_TRACE(qlThemeVariantNames()[int(c.variant)].toStdString());
    EXPECT_EQ(paletteFor(c.brightness, c.variant).accent.hex(), c.accent);
  }
  // This compares the whole scheme, where the loop compares the accent alone.
  EXPECT_EQ(paletteFor(QlBrightness::dark, QlThemeVariant::standard), standardDarkScheme());
  // Dark variants put the background on the accent and switch the tracks with the accent.
  const auto& wine = paletteFor(QlBrightness::dark, QlThemeVariant::wine);
  EXPECT_EQ(wine.onAccent.hex(), "FF170B10");
  EXPECT_EQ(wine.switchTrackOn.hex(), "FFD96A8B");
}

TEST(QlThemeVariants, ListsOfferStandardThenTenEach) {
  // The sizes are asserted first because front(), back() and [1] are undefined on a list that is
  // too short.
  ASSERT_EQ(lightThemeVariants().size(), 11u);
  ASSERT_EQ(darkThemeVariants().size(), 11u);
  EXPECT_EQ(lightThemeVariants().front(), QlThemeVariant::standard);
  EXPECT_EQ(lightThemeVariants().back(), QlThemeVariant::mist);
  EXPECT_EQ(darkThemeVariants()[1], QlThemeVariant::midnight);
  EXPECT_EQ(darkThemeVariants().back(), QlThemeVariant::moss);
}

// Light runs from 08:00 inclusive to 18:00 exclusive: 7:59 is dark, 8:00 light, 17:59 light and
// 18:00 dark.
TEST(QlThemeMode, ScheduledFollowsTheLocalHour) {
  struct Case {
    int hour, minute;
    QlAppliedThemeMode mode;
  } cases[] = {{7, 59, QlAppliedThemeMode::dark},
               {8, 0, QlAppliedThemeMode::light},
               {17, 59, QlAppliedThemeMode::light},
               {18, 0, QlAppliedThemeMode::dark},
               {0, 0, QlAppliedThemeMode::dark}};
  velodia::ManualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hour * 100 + c.minute);
    // The time is built as local time and then turned into epoch milliseconds, so the clock
    // overload has to convert back to local time. The same hours hold in whichever zone the test
    // runs.
    const QDateTime local(QDate(2026, 6, 1), QTime(c.hour, c.minute), Qt::LocalTime);
    clock.setNow(local.toMSecsSinceEpoch());
    EXPECT_EQ(effectiveThemeMode(QlThemeMode::scheduled, clock), c.mode);
    EXPECT_EQ(effectiveThemeMode(QlThemeMode::scheduled, local), c.mode);
  }
  // The clock still stands at 00:00 from the last case, when the schedule would give dark, so a
  // light result shows that a fixed mode ignores the time. System is passed through for others to
  // resolve.
  EXPECT_EQ(effectiveThemeMode(QlThemeMode::light, clock), QlAppliedThemeMode::light);
  EXPECT_EQ(effectiveThemeMode(QlThemeMode::dark, clock), QlAppliedThemeMode::dark);
  EXPECT_EQ(effectiveThemeMode(QlThemeMode::system, clock), QlAppliedThemeMode::system);
}

TEST(QlKitTheme, StandardDarkMenusAndTooltips) {
  const QlKitTheme t = themeForFont(QlBrightness::dark, QlFontFamily::notoSans, standardDarkScheme());
  EXPECT_EQ(t.menu.borderWidth, 1);
  EXPECT_EQ(t.menu.border, QlColor::fromArgb(0xFFDDDDDD).withAlpha(0.14));
  ASSERT_TRUE(t.menu.shadow);
  EXPECT_EQ(t.tooltip.borderWidth, 1);
  EXPECT_EQ(t.tooltip.border.hex(), "FF171717");
  EXPECT_EQ(t.tooltip.fill.hex(), "FF121212");
  EXPECT_EQ(t.tooltip.waitMs, 600);
  EXPECT_EQ(t.scrollbar.thumb, standardDarkScheme().textSecondary.withAlpha(0.4));
  EXPECT_EQ(t.divider.color, standardDarkScheme().divider);
  EXPECT_EQ(t.dialog.borderWidth, 0);
  EXPECT_EQ(t.selectionColor, standardDarkScheme().accent.withAlpha(0.25));
  EXPECT_EQ(t.typeScale.title.font.pixelSize(), 17);
  EXPECT_EQ(t.typeScale.title.font.weight(), 600);
  EXPECT_EQ(t.tooltip.text.font.pixelSize(), 12);
}

// No brightness or scheme is passed in; the results show that this theme is light and built on the
// high contrast scheme. A 1.5 px black border takes the place of the shadow on menus and dialogs.
TEST(QlKitTheme, HighContrastBordersInsteadOfShadows) {
  const QlKitTheme t = defaultThemeForFont(QlFontFamily::manrope);
  EXPECT_EQ(t.brightness, QlBrightness::light);
  EXPECT_EQ(t.menu.borderWidth, 1.5);
  EXPECT_EQ(t.menu.border.hex(), "FF000000");
  EXPECT_FALSE(t.menu.shadow);
  EXPECT_EQ(t.dialog.borderWidth, 1.5);
  EXPECT_EQ(t.dialog.border.hex(), "FF000000");
  EXPECT_FALSE(t.dialog.shadow);
  EXPECT_EQ(t.divider.color, highContrastScheme().dividerStrong);
  EXPECT_EQ(t.tooltip.border, highContrastScheme().tooltipBorderStrong);
  EXPECT_EQ(t.focusColor, highContrastScheme().text.withAlpha(0.12));
}

TEST(QlMotion, ReduceMotionZeroesEveryDuration) {
  EXPECT_EQ(motionDuration(180), 180);
  setAnimationsOff(true);
  for (int ms : {0, 120, 250, 1500}) EXPECT_EQ(motionDuration(ms), 0);
  // The switch would otherwise stay off for later tests. The next line shows that durations come
  // back unchanged.
  setAnimationsOff(false);
  EXPECT_EQ(motionDuration(motion::sidePane), 180);
}

TEST(QlTypography, NamedStylesAndTheConfiguredFamily) {
  struct Case {
    const char* name;
    QlTextStyle style;
    int size, weight;
    QlColor color;
  };
  const auto& s = standardLightScheme();
  // All the styles are built here, before the configuration changes below, so they carry the
  // default family. With no widget to ask, their colours come from the standard light scheme.
  const Case cases[] = {
      {"caption", captionTextStyle(nullptr), 12, 400, s.textSecondary},
      {"small", kitSmallTextStyle(nullptr), 12, 400, s.text},
      {"label", labelTextStyle(nullptr), 13, 500, s.text},
      {"body", bodyTextStyle(nullptr), 14, 400, s.text},
      {"strong", strongTextStyle(nullptr), 14, 600, s.text},
      {"sectionTitle", sectionTitleStyle(nullptr), 15, 600, s.text},
      {"heading", headingTextStyle(nullptr), 17, 600, s.text},
      {"title", titleTextStyle(nullptr), 20, 600, s.text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.font.pixelSize(), c.size);
    EXPECT_EQ(c.style.font.weight(), c.weight);
    EXPECT_EQ(c.style.color, c.color);
    // value(0) gives an empty string for an empty list, so a missing family fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(c.style.font.families().value(0), "Noto Sans");
    EXPECT_TRUE(c.style.ellipsis);
  }
  // Installed by the project's dependencies.
  EXPECT_TRUE(prepareFontFamily(QlFontFamily::notoSans));
  EXPECT_TRUE(prepareFontFamily(QlFontFamily::manrope));
  provideKitConfig(QlConfig{.fontFamily = QlFontFamily::ibmPlexSans});
  // Asked for even where it is not installed; Noto Sans stands in behind it.
  EXPECT_EQ(bodyTextStyle(nullptr).font.families(),
            (QStringList{"IBM Plex Sans", "Noto Sans", "DejaVu Sans"}));
  // An empty configuration removes the override, which would otherwise reach later tests; the last
  // check shows Noto Sans leading again.
  provideKitConfig(std::nullopt);
  EXPECT_EQ(bodyTextStyle(nullptr).font.families().value(0), "Noto Sans");
}

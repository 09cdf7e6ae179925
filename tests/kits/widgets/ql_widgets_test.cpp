/*
 * Checks that a theme applied to the application reaches the palette, the style, plain widgets and
 * icons, mostly by painting into images and reading pixels. Applying a theme changes state shared
 * by the whole program, so each test that depends on one applies its own first and does not rely
 * on test order. The images start out transparent, so alpha 0 means that nothing was painted
 * there. The remaining tests cover the icon file lookup and the licence texts.
 */
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_icon.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_licences.h"
#include "kits/quillon/ql_style.h"
#include "kits/quillon/ql_theme_variants.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QSvgRenderer>

using namespace quillon;

namespace {

// Paints the accent of the scheme it finds, as every kit control will.
class Swatch : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    // The scheme is looked up at each paint and not stored, which lets one swatch follow a change
    // of theme. The temporary painter ends with this statement, before the event returns.
    QPainter(this).fillRect(rect(), kitThemeOf(this).accent.toQColor());
  }
};

// Without the window background, so only what the widget paints shows.
QImage grab(QWidget& w) {
  QImage image(w.size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it must be cleared before alpha can tell painted from
  // unpainted.
  image.fill(Qt::transparent);
  w.render(&image, {}, {}, QWidget::DrawChildren);
  return image;
}

// Whether every painted pixel has the tint's colour, and at least one is painted.
bool tintedOnly(const QImage& source, QRgb tint) {
  // This format stores colour channels that are not multiplied by alpha, so they can be compared
  // with the tint directly.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  int painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      // A fully transparent pixel has no colour worth comparing.
      if (qAlpha(p) == 0) continue;
      ++painted;
      // Faint edge pixels lose precision when unpremultiplied.
      const int slack = qAlpha(p) >= 128 ? 1 : 255 / qAlpha(p) + 1;
      // The slack grows as alpha falls: 1 from alpha 128 up, 255 / 100 + 1 = 3 at alpha 100, and
      // 255 / 10 + 1 = 26 at alpha 10.
      if (std::abs(qRed(p) - qRed(tint)) > slack || std::abs(qGreen(p) - qGreen(tint)) > slack ||
          std::abs(qBlue(p) - qBlue(tint)) > slack)
        return false;
    }
  // A blank image has no wrong pixel either, so it has to be refused here or a drawing that
  // rendered nothing would pass.
  return painted > 0;
}

}  // namespace

TEST(QlApplicationTheme, PaintedSwatchHasTheAccent) {
  const auto& ocean = paletteFor(QlBrightness::light, QlThemeVariant::ocean);
  applyApplicationTheme(themeForFont(QlBrightness::light, QlFontFamily::notoSans, ocean));

  Swatch swatch;
  swatch.resize(12, 12);
  EXPECT_EQ(grab(swatch).pixel(6, 6), 0xFF1D6FB8u);
  EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).rgba(), 0xFF1D6FB8u);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFFF6FAFDu);
  ASSERT_TRUE(dynamic_cast<QlStyle*>(QApplication::style()));

  // Switching themes repaints from the new scheme.
  applyApplicationTheme(themeForFont(QlBrightness::dark, QlFontFamily::notoSans,
                                     paletteFor(QlBrightness::dark, QlThemeVariant::forest)));
  // The same swatch is painted again without being told of the change, so the new accent can only
  // come from a fresh lookup.
  EXPECT_EQ(grab(swatch).pixel(6, 6), 0xFF6FBF73u);
}

TEST(QlApplicationTheme, StylePaintsTooltipsAndThinScrollbars) {
  applyApplicationTheme(themeForFont(QlBrightness::dark, QlFontFamily::notoSans, standardDarkScheme()));
  QStyle* style = QApplication::style();

  QImage tip(60, 30, QImage::Format_ARGB32);
  tip.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is read.
    QPainter p(&tip);
    QStyleOption option;
    option.rect = tip.rect();
    style->drawPrimitive(QStyle::PE_PanelTipLabel, &option, &p);
  }
  EXPECT_EQ(tip.pixel(30, 15), 0xFF121212u);  // tooltipBackground

  EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent), 12);  // 8 thick, 2 either side
  QScrollBar bar(Qt::Vertical);
  bar.setRange(0, 100);
  // A page as large as the range takes half of the total of 200, so by Qt's usual proportion the
  // thumb covers about the top half of the 200 px bar at value 0. Row 50, sampled below, falls
  // inside it.
  bar.setPageStep(100);
  bar.resize(12, 200);
  const QImage shown = grab(bar);
  // fromRgba keeps the alpha channel, which the next check needs; the plain QRgb constructor would
  // drop it.
  const QColor thumb = QColor::fromRgba(shown.pixel(6, 50));
  EXPECT_NEAR(thumb.alphaF(), 0.4, 0.01);
  EXPECT_NEAR(thumb.red(), 0xDD, 2);
  EXPECT_EQ(qAlpha(shown.pixel(0, 50)), 0);  // the cross-axis margin stays clear
  // The owner fades the thumb out after scrolling stops.
  bar.setProperty(kScrollbarThumbOpacityProperty, 0.0);
  EXPECT_EQ(qAlpha(grab(bar).pixel(6, 50)), 0);
}

TEST(QlIcons, EveryIconResolvesToADrawingThatRenders) {
  // The count is fixed, so adding or removing an icon means changing it here too.
  ASSERT_EQ(allIcons().size(), 50u);
  const QlColor tint = QlColor::fromArgb(0xFF1D6FB8);
  for (QlIcons icon : allIcons()) {
    // Names the icon in any failure inside the loop, which would otherwise not say which one it
    // was.
    SCOPED_TRACE(iconName(icon).toStdString());
    const QString path = assetResourcePath(iconAsset(icon));
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QSvgRenderer(path).isValid());
    for (const auto& config :
         {QlConfig{}, QlConfig{.iconRendering = QlIconRendering::vector, .useSmallIcons = true}}) {
      // 16 px at a device ratio of 2.0 gives an image 32 pixels wide. Both the default rendering
      // and the vector one with small icons must keep to the tint.
      const QImage image = renderIcon(icon, 16, tint, 2.0, config);
      ASSERT_EQ(image.width(), 32);
      EXPECT_TRUE(tintedOnly(image, tint.toArgb()));
    }
    if (iconHasSmall(icon)) {
      // Only icons that have a small drawing are checked here; the others keep their normal asset,
      // as the heart does in the next test.
      const QlAsset small = resolveIconAsset(iconAsset(icon), true, 16);
      EXPECT_TRUE(small.name.startsWith("assets/icons16/"));
      EXPECT_TRUE(QSvgRenderer(assetResourcePath(small)).isValid());
    }
  }
}

TEST(QlIcons, FileNamesAndSmallDrawings) {
  EXPECT_EQ(iconFileForName("playerPause"), "player_pause.svg");
  // A digit starts a new word just as a capital letter does.
  EXPECT_EQ(iconFileForName("settings2"), "settings_2.svg");
  EXPECT_EQ(iconFile(QlIcons::playlistMusicSongSound), "playlist_music_song_sound.svg");

  const QlAsset close = iconAsset(QlIcons::close);
  // The small drawing is chosen at 16 px with small icons on. At 18 px, or with them off, the
  // normal asset comes back unchanged.
  EXPECT_EQ(resolveIconAsset(close, true, 16).name, "assets/icons16/close.svg");
  EXPECT_EQ(resolveIconAsset(close, true, 18), close);
  // Resolving works backwards too: an asset already switched to the small drawing returns to the
  // normal one at a larger size.
  EXPECT_EQ(resolveIconAsset(resolveIconAsset(close, true, 16), true, 18), close);
  EXPECT_EQ(resolveIconAsset(close, false, 16), close);
  const QlAsset heart = iconAsset(QlIcons::heart);  // no 16-px drawing
  EXPECT_EQ(resolveIconAsset(heart, true, 12), heart);
  const QlAsset other{"app", "assets/icons/close.svg"};  // another package's image
  EXPECT_EQ(resolveIconAsset(other, true, 16), other);
}

TEST(QlIcons, IconWidgetTakesTheSchemesIconColour) {
  // An earlier test may have left a dark theme in place, so the light one is applied before its
  // icon colour is expected.
  applyApplicationTheme(themeForFont(QlBrightness::light, QlFontFamily::notoSans, standardLightScheme()));
  QlIcon icon(QlIcons::playerPlay, 24);
  EXPECT_EQ(icon.sizeHint(), QSize(24, 24));
  EXPECT_TRUE(tintedOnly(grab(icon), 0xFF323232));
  // A colour passed to the widget wins over the scheme's.
  QlIcon red(QlIcons::playerPlay, 24, QlColor::fromArgb(0xFFFF0000));
  EXPECT_TRUE(tintedOnly(grab(red), 0xFFFF0000));
}

TEST(QlLicences, FontsAndIconsCarryTheirTexts) {
  const auto fonts = fontLicenceEntries();
  // Asserted before indexing, since a shorter list would be read past its end. The checks also fix
  // the order of the entries.
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0].package, "Noto Sans");
  EXPECT_EQ(fonts[1].package, "IBM Plex Sans");
  EXPECT_EQ(fonts[2].package, "Manrope");
  for (const auto& entry : fonts) EXPECT_TRUE(entry.text.contains("SIL OPEN FONT LICENSE Version 1.1"));
  const auto icons = iconLicenceEntries();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_TRUE(icons[0].text.contains("MIT License"));
}

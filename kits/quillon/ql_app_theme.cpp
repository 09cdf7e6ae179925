/*
 * Turns a colour scheme and a font family into a complete theme and installs it on the
 * application. A theme is built in two passes: the first copies the general colours and the
 * family's type scale, the second derives the component colours and text styles from them.
 * Installing stores a copy that scheme lookups fall back to, then hands style, palettes and fonts
 * to Qt. The stored copy is set even when no QApplication exists.
 */
#include "kits/quillon/ql_app_theme.h"

#include "kits/quillon/ql_style.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QToolTip>

namespace quillon {

namespace {

std::optional<QlKitTheme>& current() {
  static std::optional<QlKitTheme> theme;
  return theme;
}

// Fills the general part only; the menu, tooltip, dialog and other component colours stay unset
// until applyKitTheme runs on the result.
QlKitTheme baseTheme(QlBrightness brightness, QlFontFamily family, const QlColorScheme& scheme) {
  QlKitTheme t;
  t.brightness = brightness;
  t.fontFamily = family;
  t.scheme = scheme;
  t.windowBackground = scheme.background;
  t.tintedBackground = scheme.background;
  t.tint = scheme.themeTint;
  t.typeScale = familyTypeScale(family);
  t.cursorColor = scheme.cursor;
  t.selectionColor = scheme.accent.withAlpha(0.25);
  t.selectionHandleColor = scheme.accent;
  return t;
}

// Maps the scheme to Qt's roles for widgets that paint from the palette. Setting a role without a
// group writes it for the active, inactive and disabled groups alike, so the disabled colours have
// to come last or they would be overwritten.
QPalette paletteOf(const QlKitTheme& t) {
  const QlColorScheme& s = t.scheme;
  QPalette p;
  const auto set = [&p](QPalette::ColorRole role, const QlColor& c) { p.setColor(role, c.toQColor()); };
  set(QPalette::Window, t.windowBackground);
  set(QPalette::WindowText, s.text);
  set(QPalette::Base, s.background);
  set(QPalette::AlternateBase, s.surface);
  set(QPalette::Text, s.text);
  set(QPalette::BrightText, s.onAccent);
  set(QPalette::Button, s.buttonSecondary);
  set(QPalette::ButtonText, s.text);
  set(QPalette::Highlight, s.accent);
  set(QPalette::HighlightedText, s.onAccent);
  set(QPalette::ToolTipBase, s.tooltipBackground);
  set(QPalette::ToolTipText, s.text);
  set(QPalette::PlaceholderText, s.placeholder);
  set(QPalette::Link, s.accent);
  set(QPalette::LinkVisited, s.accent);
  set(QPalette::Light, s.surface);
  set(QPalette::Midlight, s.divider);
  set(QPalette::Mid, s.dividerStrong);
  set(QPalette::Dark, s.textSecondary);
  set(QPalette::Shadow, s.text.withAlpha(0.3));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, s.textSecondary.toQColor());
  p.setColor(QPalette::Disabled, QPalette::Button, s.disabledFill.toQColor());
  return p;
}

}  // namespace

// Works on its own copy of the theme and returns it. High contrast swaps faint edges and shadows
// for solid outlines: the menu border, for example, goes from 14% text colour at width 1 to full
// text colour at width 1.5.
QlKitTheme applyKitTheme(QlKitTheme t, const QlColorScheme& s) {
  const bool hc = s.highContrast;
  t.kitDefaults = true;
  t.hoverColor = hoverOverlayColor(s);
  t.focusColor = hc ? s.text.withAlpha(0.12) : s.accent.withAlpha(0.12);
  t.highlightColor = pressTintColor(s);
  // Must precede the tooltip, menu and dialog steps below, which copy their text styles out of
  // this scale and would otherwise keep the unadjusted ones.
  t.typeScale = applicationTypeScale(t.typeScale, s);
  t.iconColor = s.icon;

  t.scrollbar.thumb = s.textSecondary.withAlpha(0.4);

  t.tooltip.fill = s.tooltipBackground;
  t.tooltip.border = hc ? s.tooltipBorderStrong : s.fieldBorder;
  t.tooltip.shadows = cardShadows(s);
  t.tooltip.text = t.typeScale.smallBody;
  // Set after the style is copied, because the copy brings its own colour along.
  t.tooltip.text.color = s.text;

  t.menu.background = s.background;
  // An empty optional means no shadow at all, which differs from a colour with zero alpha.
  t.menu.shadow = hc ? std::nullopt : std::optional(s.text.withAlpha(0.3));
  t.menu.borderWidth = hc ? 1.5 : 1;
  t.menu.border = hc ? s.text : s.text.withAlpha(0.14);

  t.menuBar.background = s.background;

  t.menuItem.text = t.typeScale.body;
  t.menuItem.foreground = s.text;
  t.menuItem.disabledForeground = s.textSecondary;
  t.menuItem.icon = s.icon;
  t.menuItem.disabledIcon = s.textSecondary;
  t.menuItem.pressedOverlay = pressTintColor(s);
  t.menuItem.hoverOverlay = hoverOverlayColor(s);

  t.dialog.background = s.background;
  t.dialog.shadow = hc ? std::nullopt : std::optional(s.text.withAlpha(0.3));
  // A normal dialog has width 0, so the border colour set below takes effect only in high
  // contrast.
  t.dialog.borderWidth = hc ? 1.5 : 0;
  t.dialog.border = s.text;
  t.dialog.title = t.typeScale.title;
  t.dialog.content = t.typeScale.body;

  t.divider.color = hc ? s.dividerStrong : s.divider;
  return t;
}

QlKitTheme themeForFont(QlBrightness brightness, QlFontFamily family, const QlColorScheme& scheme) {
  return applyKitTheme(baseTheme(brightness, family, scheme), scheme);
}

// Blackens every level of the type scale before the second pass, so applicationTypeScale starts
// from black text and the component styles are copied from its result.
QlKitTheme defaultThemeForFont(QlFontFamily family) {
  const QlColorScheme& hc = highContrastScheme();
  QlKitTheme t = baseTheme(QlBrightness::light, family, hc);
  const QlColor black = QlColor::fromArgb(0xFF000000);
  t.windowBackground = QlColor::fromArgb(0xFFFFFFFF);
  t.tintedBackground = t.windowBackground;
  t.tint = black;
  for (QlTextStyle* level :
       {&t.typeScale.headline, &t.typeScale.largeTitle, &t.typeScale.title, &t.typeScale.smallTitle,
        &t.typeScale.largeBody, &t.typeScale.body, &t.typeScale.smallBody, &t.typeScale.label,
        &t.typeScale.smallLabel, &t.typeScale.tinyLabel})
    level->color = black;
  return applyKitTheme(t, hc);
}

void applyApplicationTheme(const QlKitTheme& theme) {
  // Stored before the style is installed, because setStyle makes widgets polish again and any
  // scheme lookup they do then should find the new theme.
  current() = theme;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Null without an application object, or with one that has no widgets; the theme is still kept
  // for currentApplicationTheme().
  if (!app) return;
  const QPalette palette = paletteOf(theme);
  QApplication::setStyle(new QlStyle(theme));  // the application owns the style
  // Follows setStyle, since changing the style can reset the application palette.
  QApplication::setPalette(palette);
  // Tooltips keep a palette and font of their own, so the application's settings don't reach them.
  QToolTip::setPalette(palette);
  QToolTip::setFont(theme.tooltip.text.font);
  QApplication::setFont(theme.typeScale.body.font);
}

// Null until a theme is first applied. The pointer stays good afterwards, but a later theme is
// assigned into the same storage, so its contents change under a caller that holds it.
const QlKitTheme* currentApplicationTheme() {
  return current() ? &*current() : nullptr;
}

}  // namespace quillon

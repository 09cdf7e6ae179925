/*
 * Builds colour schemes from a few given colours and decides which scheme a widget paints with.
 * Roles that the caller leaves out are mixed from those given, with different rules for light and
 * dark. A lookup goes from the widget up its parents, then to the application theme, and last to a
 * default scheme chosen by how dark the palette is. The widget table and the defaults are shared,
 * unlocked state, so they belong to the interface thread. Setters here only store; they don't ask
 * anything to repaint.
 */
#include "kits/quillon/ql_color_scheme.h"

#include "kits/quillon/ql_app_theme.h"

#include <QApplication>
#include <QHash>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <cmath>

Q_DECLARE_METATYPE(std::shared_ptr<const quillon::QlColorScheme>)

namespace quillon {

namespace {

QlColor hex(std::uint32_t v) {
  return QlColor::fromArgb(v);
}

// The schemes set on widgets, looked up by pointer: every paint asks for its
// widget's scheme up the parent chain, and a lookup by property name costs a
// meta-object search per ancestor. Widgets live on the interface thread.
QHash<const QWidget*, std::shared_ptr<const QlColorScheme>>& widgetSchemes() {
  static QHash<const QWidget*, std::shared_ptr<const QlColorScheme>> schemes;
  return schemes;
}

// Starts as copies of the standard schemes, made on first use, so replacing the defaults leaves
// the standard ones unchanged.
struct Defaults {
  QlColorScheme light = standardLightScheme();
  QlColorScheme dark = standardDarkScheme();
};

Defaults& defaults() {
  static Defaults d;
  return d;
}

}  // namespace

// Optional arguments win over derived colours. Later roles build on earlier results, so the order
// of the lines matters: the placeholder falls back to the finished secondary text, and the
// skeleton highlight starts from the finished skeleton base.
QlColorScheme QlColorScheme::light(const QlLightSchemeArgs& a) {
  QlColorScheme s;
  s.background = a.background;
  s.text = a.text;
  s.surface = a.surface;
  s.icon = a.icon;
  s.accent = a.accent;
  s.cursor = a.text;
  s.onAccent = hex(0xFFFFFFFF);
  s.themeTint = a.accent;
  // A quarter of the way from text to background: black on white gives a grey of 0.25, or 0x40 per
  // channel.
  s.textSecondary = a.textSecondary.value_or(quillon::lerp(a.text, a.background, 0.25));
  s.placeholder = a.placeholder.value_or(s.textSecondary);
  s.buttonSecondary = s.divider = s.elevatedBorder = s.fieldBorder = a.line;
  s.disabledFill = a.line.withAlpha(0.75);
  s.dividerStrong = a.dividerStrong.value_or(a.line);
  s.elevatedSurface = s.tooltipBackground = s.tooltipBorderStrong = a.surface;
  s.switchTrackOn = a.switchTrackOn.value_or(a.icon);
  // Feeds nothing but the fallback for the switch's off track, so it has no effect when that
  // colour is given.
  const QlColor lineTint = a.lineTint.value_or(quillon::lerp(a.line, a.text, 0.15));
  s.switchTrackOff = a.switchTrackOff.value_or(quillon::lerp(lineTint, a.background, 0.3));
  s.switchThumb = a.background;
  s.skeletonBase = quillon::lerp(a.line, a.text, 0.07);
  s.skeletonHighlight = quillon::lerp(s.skeletonBase, a.background, 0.65);
  return s;
}

// Differs from the light rules in more than its fractions: the theme tint and elevated surfaces
// take the background, the colour on the accent comes from the caller, and the strong divider
// falls back to the line tint instead of the plain line.
QlColorScheme QlColorScheme::dark(const QlDarkSchemeArgs& a) {
  QlColorScheme s;
  s.background = a.background;
  s.text = a.text;
  s.surface = a.surface;
  s.icon = a.icon;
  s.accent = a.accent;
  s.onAccent = a.onAccent;
  s.cursor = a.text;
  s.switchTrackOn = a.switchOn;
  s.themeTint = a.background;
  s.textSecondary = a.textSecondary.value_or(quillon::lerp(a.text, a.background, 0.3));
  s.placeholder = a.placeholder.value_or(s.textSecondary);
  s.buttonSecondary = s.divider = s.elevatedBorder = s.fieldBorder = a.line;
  s.disabledFill = a.line.withAlpha(0.75);
  const QlColor lineTint = a.lineTint.value_or(quillon::lerp(a.line, a.text, 0.25));
  s.dividerStrong = a.dividerStrong.value_or(lineTint);
  s.elevatedSurface = a.background;
  s.tooltipBackground = s.tooltipBorderStrong = a.surface;
  // Mixed from the line itself, not from the line tint as in the light scheme.
  s.switchTrackOff = a.switchTrackOff.value_or(quillon::lerp(a.line, a.text, 0.12));
  s.switchThumb = a.background;
  s.skeletonBase = quillon::lerp(a.line, a.text, 0.1);
  // Moves towards the text, where the light scheme moves towards the background; on a dark ground
  // with light text, either way gives a highlight brighter than its base.
  s.skeletonHighlight = quillon::lerp(s.skeletonBase, a.text, 0.12);
  return s;
}

QlColorScheme QlColorScheme::lerp(const QlColorScheme& other, double t) const {
  QlColorScheme s;
  // Walks the role table, so a colour missing from it would keep its default in the result instead
  // of being mixed.
  for (const auto& [name, role] : qlColorRoles()) s.*role = quillon::lerp(this->*role, other.*role, t);
  // A flag can't be mixed, so it switches halfway: t = 0.4 keeps this scheme's flag and 0.5 takes
  // the other's. NaN fails every comparison and is tested by name to land on the other side.
  s.highContrast = (std::isnan(t) || t >= 0.5) ? other.highContrast : highContrast;
  return s;
}

// Pairs each colour's name with a pointer to its member, so code can go through a scheme without
// naming the fields. A new colour role has to be added here for lerp to include it.
const std::vector<std::pair<QString, QlColorRole>>& qlColorRoles() {
  using S = QlColorScheme;
  static const std::vector<std::pair<QString, QlColorRole>> roles{
      {"background", &S::background},
      {"text", &S::text},
      {"textSecondary", &S::textSecondary},
      {"cursor", &S::cursor},
      {"placeholder", &S::placeholder},
      {"surface", &S::surface},
      {"icon", &S::icon},
      {"buttonSecondary", &S::buttonSecondary},
      {"disabledFill", &S::disabledFill},
      {"accent", &S::accent},
      {"onAccent", &S::onAccent},
      {"divider", &S::divider},
      {"dividerStrong", &S::dividerStrong},
      {"elevatedSurface", &S::elevatedSurface},
      {"elevatedBorder", &S::elevatedBorder},
      {"fieldBorder", &S::fieldBorder},
      {"tooltipBackground", &S::tooltipBackground},
      {"tooltipBorderStrong", &S::tooltipBorderStrong},
      {"switchTrackOn", &S::switchTrackOn},
      {"switchTrackOff", &S::switchTrackOff},
      {"switchThumb", &S::switchThumb},
      {"skeletonBase", &S::skeletonBase},
      {"skeletonHighlight", &S::skeletonHighlight},
      {"themeTint", &S::themeTint},
  };
  return roles;
}

const QlColorScheme& standardLightScheme() {
  // Designated initialisers must keep the order in which the struct declares its members. The line
  // tint is left out without effect, as the off track that would use it is given.
  static const QlColorScheme s = QlColorScheme::light({.accent = hex(0xFF0D0D0D),
                                                       .background = hex(0xFFFFFFFF),
                                                       .icon = hex(0xFF323232),
                                                       .surface = hex(0xFFFAFAFA),
                                                       .line = hex(0xFFF5F5F5),
                                                       .text = hex(0xFF222222),
                                                       .textSecondary = hex(0xFF454545),
                                                       .placeholder = hex(0xFF607D8B),
                                                       .switchTrackOn = hex(0xFF171717),
                                                       .switchTrackOff = hex(0xFFE1E1E1),
                                                       .dividerStrong = hex(0xFFF5F5F5)});
  return s;
}

const QlColorScheme& standardDarkScheme() {
  // Both roles that could fall back to the line tint, the strong divider and the off track, are
  // given here, so its derived value goes unused.
  static const QlColorScheme s = QlColorScheme::dark({.accent = hex(0xFFFFFFFF),
                                                      .background = hex(0xFF0D0D0D),
                                                      .icon = hex(0xFFCDCDCD),
                                                      .onAccent = hex(0xFF0D0D0D),
                                                      .switchOn = hex(0xFFDDDDDD),
                                                      .surface = hex(0xFF121212),
                                                      .line = hex(0xFF171717),
                                                      .text = hex(0xFFDDDDDD),
                                                      .textSecondary = hex(0xFFDDDDDD),
                                                      .placeholder = hex(0xFF454545),
                                                      .switchTrackOff = hex(0xFF282828),
                                                      .dividerStrong = hex(0xFF323232)});
  return s;
}

const QlColorScheme& highContrastScheme() {
  // Filled role by role instead of through light(), whose mixing would bring in intermediate greys
  // and partly transparent fills.
  static const QlColorScheme s = [] {
    QlColorScheme h;
    const QlColor white = hex(0xFFFFFFFF), black = hex(0xFF000000), grey = hex(0xFF444444),
                  pale = hex(0xFFEFEFEF);
    h.background = white;
    h.text = black;
    h.textSecondary = grey;
    h.cursor = black;
    h.placeholder = grey;
    h.surface = white;
    h.icon = black;
    h.buttonSecondary = black;
    h.disabledFill = pale;
    h.accent = black;
    h.onAccent = white;
    h.divider = black;
    h.themeTint = black;
    // Roles the constant leaves open: black outlines on white surfaces.
    h.dividerStrong = black;
    h.elevatedSurface = white;
    h.elevatedBorder = black;
    h.fieldBorder = black;
    h.tooltipBackground = white;
    h.tooltipBorderStrong = black;
    h.switchTrackOn = black;
    h.switchTrackOff = grey;
    h.switchThumb = white;
    h.skeletonBase = pale;
    h.skeletonHighlight = white;
    // Read by the overlay, shadow and focus ring helpers below and by applyKitTheme, which choose
    // stronger values from it.
    h.highContrast = true;
    return h;
  }();
  return s;
}

const QlColorScheme& defaultLightScheme() {
  return defaults().light;
}
const QlColorScheme& defaultDarkScheme() {
  return defaults().dark;
}
// Assigns into the existing objects, so references handed out earlier show the new colours.
// Widgets covered by their own scheme, a parent's or an application theme are not affected.
void setDefaultSchemes(const QlColorScheme& light, const QlColorScheme& dark) {
  defaults().light = light;
  defaults().dark = dark;
}

// Gives a widget, and the children below it, a scheme; null takes it away again, so lookups fall
// through to the parents. The destroyed handler uses the pointer just as a key, since the widget
// part is already gone when it runs, and removing a key that is no longer there does nothing.
void setSchemeOf(QWidget* widget, std::shared_ptr<const QlColorScheme> scheme) {
  auto& schemes = widgetSchemes();
  if (!scheme) {
    schemes.remove(widget);
    return;
  }
  // A widget that goes takes its scheme with it: another one made at its
  // address must not inherit it.
  if (!schemes.contains(widget))
    QObject::connect(widget, &QObject::destroyed, [widget] { widgetSchemes().remove(widget); });
  schemes.insert(widget, std::move(scheme));
}

// The nearest scheme wins, so a panel can differ from its window. The result is a reference into
// shared storage: replacing or removing that scheme can end its life, so use it at once or copy
// it.
const QlColorScheme& kitThemeOf(const QWidget* widget) {
  const auto& schemes = widgetSchemes();
  // Skips the walk up the parents when no widget has a scheme, as this runs on every paint.
  if (!schemes.isEmpty()) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
      const auto found = schemes.constFind(w);
      if (found != schemes.constEnd()) return **found;
    }
  }
  if (const QlKitTheme* theme = currentApplicationTheme()) return theme->scheme;
  const QPalette palette = widget ? widget->palette() : QApplication::palette();
  // Without any scheme or theme, the window colour decides: a background of 0x0D per channel has a
  // lightness of about 0.05 and selects the dark default.
  return palette.color(QPalette::Window).lightnessF() < 0.5 ? defaultDarkScheme() : defaultLightScheme();
}

QlColor schemeTextColor(const QWidget* widget) {
  return kitThemeOf(widget).text;
}

// High contrast doubles the alpha from 0.06 to 0.12, so the hover stays visible over plain black
// and white.
QlColor hoverOverlayColor(const QlColorScheme& s) {
  return s.text.withAlpha(s.highContrast ? 0.12 : 0.06);
}
QlColor pressedOverlayColor(const QlColorScheme& s) {
  // The normal press uses the accent, but high contrast uses the text colour at a higher alpha.
  return s.highContrast ? s.text.withAlpha(0.16) : s.accent.withAlpha(0.12);
}
QlColor pressTintColor(const QlColorScheme& s) {
  return s.text.withAlpha(s.highContrast ? 0.20 : 0.10);
}

std::vector<QlShadow> cardShadows(const QlColorScheme& s) {
  // High contrast keeps the entry but makes it fully transparent, so the list has one shadow in
  // both cases.
  return {QlShadow{s.text.withAlpha(s.highContrast ? 0.0 : 0.16), 0, 4, 16, 0}};
}

QlFocusRing focusRingDecoration(const QlColorScheme& s, double borderRadius) {
  // The ring takes the accent normally and the text colour in high contrast; the scheme's
  // background and its flag go along with it.
  return {s.highContrast ? s.text : s.accent, 2, borderRadius, s.background, s.highContrast};
}
QlFocusRing focusRingDecoration(const QWidget* widget, double borderRadius) {
  return focusRingDecoration(kitThemeOf(widget), borderRadius);
}

}  // namespace quillon

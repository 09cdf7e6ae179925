/*
 * Builds the kit's fonts and text styles. A family and weight lead to a cached font without a
 * size; size and colour are then set on a copy, so one cached font serves many styles. The styles
 * that take a widget get family and colours from the config and theme found for it, while the type
 * scales work from a family or scheme passed in. The caches are plain statics without a lock, so
 * calls belong on one thread.
 */
#include "kits/quillon/ql_typography.h"

#include "kits/quillon/ql_config.h"

#include <QFontDatabase>

#include <map>

namespace quillon {

namespace {

QFont makeFont(QlFontFamily family, int weight) {
  QFont font;
  // Qt tries the families in order, so a missing first choice, or a glyph it lacks, is taken from
  // the next.
  font.setFamilies({fontFamilyName(family), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Weight(weight));
  return font;
}

// The font comes in by value, so cached fonts keep their state. Pixel sizes are whole numbers:
// 12.6 becomes 13.
QlTextStyle sized(QFont font, double size, QlColor color, int weight) {
  font.setPixelSize(qRound(size));
  font.setWeight(QFont::Weight(weight));
  return {font, color, true};
}

}  // namespace

QString fontFamilyName(QlFontFamily family) {
  switch (family) {
    case QlFontFamily::notoSans: return QStringLiteral("Noto Sans");
    case QlFontFamily::ibmPlexSans: return QStringLiteral("IBM Plex Sans");
    case QlFontFamily::manrope: return QStringLiteral("Manrope");
  }
  return QStringLiteral("Noto Sans");
}

bool isFontFamilyInstalled(QlFontFamily family) {
  return QFontDatabase::families().contains(fontFamilyName(family), Qt::CaseInsensitive);
}

bool prepareFontFamily(QlFontFamily family) {
  // Run only to fill the cache; the returned fonts are dropped.
  for (int weight : {400, 500, 600, 700}) familyWeightFont(family, weight);
  return isFontFamilyInstalled(family);
}

QFont familyWeightFont(QlFontFamily family, int weight) {
  static std::map<std::pair<QlFontFamily, int>, QFont> cache;
  const auto key = std::pair(family, weight);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, makeFont(family, weight)).first;
  return it->second;
}

QFont fontFamilyStyle(const QWidget* widget) {
  // Keyed by family alone because the weight is fixed at 400; a changed configuration simply finds
  // or adds another entry.
  static std::map<QlFontFamily, QFont> cache;
  const QlFontFamily family = kitConfigOf(widget).fontFamily;
  auto it = cache.find(family);
  if (it == cache.end()) it = cache.emplace(family, makeFont(family, 400)).first;
  return it->second;
}

QFont familyWeightStyle(const QWidget* widget, int weight) {
  return familyWeightFont(kitConfigOf(widget).fontFamily, weight);
}

QlTextStyle kitTextStyle(const QWidget* widget, double size, std::optional<QlColor> color, int weight) {
  // The weight is used twice, to pick the cached font and again in sized(), and both must be the
  // same.
  return sized(familyWeightStyle(widget, weight), size, color.value_or(kitThemeOf(widget).text), weight);
}

QlTextStyle captionTextStyle(const QWidget* w) {
  return kitTextStyle(w, 12, kitThemeOf(w).textSecondary, 400);
}
QlTextStyle kitSmallTextStyle(const QWidget* w) {
  return kitTextStyle(w, 12, std::nullopt, 400);
}
QlTextStyle labelTextStyle(const QWidget* w) {
  return kitTextStyle(w, 13, std::nullopt, 500);
}
QlTextStyle bodyTextStyle(const QWidget* w) {
  return kitTextStyle(w, 14, std::nullopt, 400);
}
QlTextStyle strongTextStyle(const QWidget* w) {
  return kitTextStyle(w, 14, std::nullopt, 600);
}
QlTextStyle sectionTitleStyle(const QWidget* w) {
  return kitTextStyle(w, 15, std::nullopt, 600);
}
QlTextStyle headingTextStyle(const QWidget* w) {
  return kitTextStyle(w, 17, std::nullopt, 600);
}
QlTextStyle titleTextStyle(const QWidget* w) {
  return kitTextStyle(w, 20, std::nullopt, 600);
}

QlTypeScale familyTypeScale(QlFontFamily family) {
  const auto level = [family](double size, int weight) {
    // No scheme is known here, so opaque black stands in until applicationTypeScale() sets the
    // scheme's text colour.
    return sized(familyWeightFont(family, weight), size, QlColor::fromArgb(0xFF000000), weight);
  };
  // Filled by position: the order must follow the members of QlTypeScale.
  return {level(24, 400), level(22, 400), level(16, 500), level(14, 500), level(16, 400),
          level(14, 400), level(12, 400), level(14, 500), level(12, 500), level(11, 500)};
}

// Only the font's family and style hint survive from `base`; size, weight and colour are replaced.
// The large title goes from 22 at 400 to 20 at 600, and `{}` as weight means 400.
QlTypeScale applicationTypeScale(const QlTypeScale& base, const QlColorScheme& scheme) {
  const auto level = [&scheme](const QlTextStyle& from, double size, std::optional<int> weight) {
    return sized(from.font, size, scheme.text, weight.value_or(400));
  };
  return {level(base.headline, 24, 600),   level(base.largeTitle, 20, 600), level(base.title, 17, 600),
          level(base.smallTitle, 15, 600), level(base.largeBody, 14, {}),   level(base.body, 14, {}),
          level(base.smallBody, 12, {}),   level(base.label, 14, 500),      level(base.smallLabel, 12, 500),
          level(base.tinyLabel, 11, 600)};
}

}  // namespace quillon

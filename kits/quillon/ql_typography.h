#pragma once

#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_theme_types.h"

#include <QFont>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace quillon {

// A font with its colour; kit text elides at its end.
struct QlTextStyle {
  QFont font;
  QlColor color;
  bool ellipsis = true;
};

QString fontFamilyName(QlFontFamily family);
// Whether the system has the family's fonts; text falls back to Noto Sans
// (then the platform's sans) when it does not.
bool isFontFamilyInstalled(QlFontFamily family);

// Resolves the family in the weights 400, 500, 600 and 700 before the window
// shows; false when the system lacks it and text will use the fall-back.
bool prepareFontFamily(QlFontFamily family);

// The family at a weight (400, 500, 600, 700), resolved once per process.
QFont familyWeightFont(QlFontFamily family, int weight);
// The configured family, at its default weight and at a weight.
QFont fontFamilyStyle(const QWidget* widget);
QFont familyWeightStyle(const QWidget* widget, int weight);

// Pixel size, colour (default: the scheme's `text`) and weight (default 400).
QlTextStyle kitTextStyle(const QWidget* widget, double size, std::optional<QlColor> color = std::nullopt,
                         int weight = 400);
QlTextStyle captionTextStyle(const QWidget* widget);
QlTextStyle kitSmallTextStyle(const QWidget* widget);
QlTextStyle labelTextStyle(const QWidget* widget);
QlTextStyle bodyTextStyle(const QWidget* widget);
QlTextStyle strongTextStyle(const QWidget* widget);
QlTextStyle sectionTitleStyle(const QWidget* widget);
QlTextStyle headingTextStyle(const QWidget* widget);
QlTextStyle titleTextStyle(const QWidget* widget);

// The text levels the application theme uses.
struct QlTypeScale {
  QlTextStyle headline, largeTitle, title, smallTitle, largeBody, body, smallBody, label, smallLabel,
      tinyLabel;
};

QlTypeScale familyTypeScale(QlFontFamily family);
QlTypeScale applicationTypeScale(const QlTypeScale& base, const QlColorScheme& scheme);

}  // namespace quillon

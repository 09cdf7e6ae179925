/*
 * Defines the theme choices as enums, with a list of names for each that must keep the same order.
 */
#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

enum class QlThemeMode { light, dark, system, scheduled };

// The order matters: ocean to mist are offered as light variants and midnight to moss as dark
// ones, by range.
enum class QlThemeVariant {
  standard,
  ocean,
  sage,
  lavender,
  peach,
  rose,
  mint,
  sand,
  sky,
  terracotta,
  mist,
  midnight,
  abyss,
  forest,
  wine,
  amethyst,
  amber,
  petrol,
  chocolate,
  slate,
  moss,
};

enum class QlFontFamily { notoSans, ibmPlexSans, manrope };

// Value names in declaration order, as settings store them.
const QStringList& qlThemeModeNames();
const QStringList& qlThemeVariantNames();
const QStringList& qlFontFamilyNames();

}  // namespace quillon

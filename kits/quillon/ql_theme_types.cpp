/*
 * Builds each list of names on first use and hands out a reference to it; the names stand in the
 * enumerators' order, so an enum value cast to int is the index of its name.
 */
#include "kits/quillon/ql_theme_types.h"

namespace quillon {

const QStringList& qlThemeModeNames() {
  static const QStringList names{"light", "dark", "system", "scheduled"};
  return names;
}

const QStringList& qlThemeVariantNames() {
  static const QStringList names{"standard",  "ocean",  "sage", "lavender",   "peach", "rose",
                                 "mint",      "sand",   "sky",  "terracotta", "mist",  "midnight",
                                 "abyss",     "forest", "wine", "amethyst",   "amber", "petrol",
                                 "chocolate", "slate",  "moss"};
  return names;
}

const QStringList& qlFontFamilyNames() {
  static const QStringList names{"notoSans", "ibmPlexSans", "manrope"};
  return names;
}

}  // namespace quillon

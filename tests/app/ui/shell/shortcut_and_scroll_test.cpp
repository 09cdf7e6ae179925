/*
 * Checks which views get the kit's scrollbar, by orientation and platform, and what makes two
 * primary shortcuts equal.
 */
#include "app/ui/shell/scroll_behaviour.h"
#include "kits/harbeck/hb_primary_shortcut.h"

#include <gtest/gtest.h>

using namespace harbeck;

TEST(ScrollBehaviour, OnlyVerticalViewsOnDesktopsGetTheKitScrollbar) {
  EXPECT_TRUE(velodia::usesKitScrollbar(Qt::Vertical, HbPlatform::macOS));
  EXPECT_TRUE(velodia::usesKitScrollbar(Qt::Vertical, HbPlatform::linuxOS));
  EXPECT_FALSE(velodia::usesKitScrollbar(Qt::Horizontal, HbPlatform::macOS));
  EXPECT_FALSE(velodia::usesKitScrollbar(Qt::Vertical, HbPlatform::iOS));
  EXPECT_FALSE(velodia::usesKitScrollbar(Qt::Vertical, HbPlatform::android));
}

TEST(PrimaryShortcutEquality, ComparesKeysAndModifiersOnly) {
  PrimaryShortcut a = PrimaryShortcut::of(Qt::Key_N);
  PrimaryShortcut noRepeat = a;
  // Repeats are switched off in both variants, so equality has to ignore the flag in each.
  noRepeat.apple.includeRepeats = false;
  noRepeat.other.includeRepeats = false;
  EXPECT_EQ(a, noRepeat);

  PrimaryShortcut shifted = a;
  // One differing variant is enough to make the shortcuts unequal.
  shifted.other.shift = true;  // Cmd+N with Ctrl+Shift+N
  EXPECT_NE(a, shifted);
  EXPECT_NE(a, PrimaryShortcut::of(Qt::Key_M));
}

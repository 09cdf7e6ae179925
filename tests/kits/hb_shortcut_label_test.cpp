/*
 * Checks the text that shortcutLabel and keyLabel give for keys and modifiers, and how a
 * PrimaryShortcut compares and picks its activator. One table pairs each shortcut with an Apple
 * text and a text for the rest. Every row runs on four platforms, so iOS has to agree with macOS
 * and Windows with Linux.
 */
#include "kits/harbeck/hb_shortcut_label.h"
#include <gtest/gtest.h>

using namespace harbeck;

namespace {
// The keypad flag sits in the same int as the key, so the label code has to see past it: keypad
// minus reads as the plain minus sign.
constexpr int kKeypadMinus = int(Qt::Key_Minus) | int(Qt::KeypadModifier);
constexpr int kKeypadEnter = int(Qt::Key_Enter) | int(Qt::KeypadModifier);
}  // namespace

TEST(HbShortcutLabel, BothPlatforms) {
  const QString minus = QString(QChar(0x2212));
  struct Case {
    const char* name;
    // A braced pair is the Apple activator, then the other one. The flags after the key are
    // control, shift, alt and meta, so {F, true, false, false, true} reads ⌃⌘F.
    PrimaryShortcut shortcut;
    QString apple, other;
  } cases[] = {
      {"shift W", PrimaryShortcut::of(Qt::Key_W, true), "⇧⌘W", "Ctrl+Shift+W"},
      {"alt W", PrimaryShortcut::of(Qt::Key_W, false, true), "⌥⌘W", "Ctrl+Alt+W"},
      {"space", {{Qt::Key_Space}, {Qt::Key_Space}}, "Space", "Space"},
      {"delete", {{Qt::Key_Delete}, {Qt::Key_Delete}}, "⌦", "Del"},
      {"minus", PrimaryShortcut::of(Qt::Key_Minus), "⌘" + minus, "Ctrl+" + minus},
      {"keypad minus", {{kKeypadMinus}, {kKeypadMinus}}, minus, minus},
      {"keypad enter", {{kKeypadEnter}, {kKeypadEnter}}, "⏎", "Enter"},
      {"unrelated pair",
       {{Qt::Key_W, false, true, false, true}, {Qt::Key_F4, false, false, true, false}},
       "⇧⌘W",
       "Alt+F4"},
      {"full screen", {{Qt::Key_F, true, false, false, true}, {Qt::Key_F11}}, "⌃⌘F", "F11"},
      {"all modifiers",
       {{Qt::Key_K, true, true, true, true}, {Qt::Key_K, true, true, true, true}},
       "⌃⌥⇧⌘K",
       "Ctrl+Alt+Shift+Win+K"},
      {"page down", {{Qt::Key_PageDown}, {Qt::Key_PageDown}}, "⇟", "PgDn"},
      {"escape", {{Qt::Key_Escape}, {Qt::Key_Escape}}, "⎋", "Esc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortcutLabel(c.shortcut, HbPlatform::macOS), c.apple);
    EXPECT_EQ(shortcutLabel(c.shortcut, HbPlatform::iOS), c.apple);
    EXPECT_EQ(shortcutLabel(c.shortcut, HbPlatform::linuxOS), c.other);
    EXPECT_EQ(shortcutLabel(c.shortcut, HbPlatform::windows), c.other);
  }
  // The label is U+2212, the true minus sign, and not the ASCII hyphen.
  EXPECT_NE(keyLabel(Qt::Key_Minus, false), "-");
  EXPECT_EQ(keyLabel(Qt::Key_QuoteDbl, true), "'");
  EXPECT_EQ(keyLabel(Qt::Key_F11, true), "F11");
}

TEST(PrimaryShortcut, EqualityIgnoresRepeatsAndActivatorFollowsPlatform) {
  auto a = PrimaryShortcut::of(Qt::Key_S);
  auto b = a;
  // Only one of the two activators changes, and the pair must still compare equal.
  b.other.includeRepeats = false;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, PrimaryShortcut::of(Qt::Key_S, true));
  EXPECT_TRUE(a.activatorFor(HbPlatform::macOS).meta);
  EXPECT_TRUE(a.activatorFor(HbPlatform::linuxOS).control);
}

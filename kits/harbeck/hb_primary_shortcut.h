#pragma once

#include "kits/harbeck/hb_platform.h"

#include <Qt>

namespace harbeck {

// One key with its modifiers, as a binding triggers on it. Repeats and the
// num-lock state never decide whether two combinations are the same.
// `key` is a Qt::Key; a keypad key carries Qt::KeypadModifier or-ed in, so the
// keypad's Enter, + and - stay apart from the main keys.
struct HbKeyCombination {
  int key = 0;  // Qt::Key
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  bool includeRepeats = true;

  bool operator==(const HbKeyCombination& o) const {
    return key == o.key && control == o.control && shift == o.shift && alt == o.alt && meta == o.meta;
  }
};

// A shortcut described once: the combination for Apple platforms and the one
// for every other platform.
struct PrimaryShortcut {
  HbKeyCombination apple;
  HbKeyCombination other;

  // Meta + key on Apple platforms, Control + key elsewhere.
  static PrimaryShortcut of(int key, bool shift = false, bool alt = false) {
    return {HbKeyCombination{key, false, shift, alt, true, true},
            HbKeyCombination{key, true, shift, alt, false, true}};
  }

  // The combination a binding uses on a platform.
  const HbKeyCombination& activatorFor(HbPlatform platform) const {
    return isApplePlatform(platform) ? apple : other;
  }

  bool operator==(const PrimaryShortcut& o) const { return apple == o.apple && other == o.other; }
};

}  // namespace harbeck

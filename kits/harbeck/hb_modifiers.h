#pragma once

#include "kits/harbeck/hb_platform.h"

#include <Qt>

namespace harbeck {

// The modifier keys held during an event (either the left or the right key).
struct HbModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;

  static HbModifiers fromQt(Qt::KeyboardModifiers m) {
    return {bool(m & Qt::ShiftModifier), bool(m & Qt::ControlModifier), bool(m & Qt::AltModifier),
            bool(m & Qt::MetaModifier)};
  }

  // Command on Apple platforms, Control elsewhere.
  bool primary(HbPlatform p) const { return isApplePlatform(p) ? meta : control; }
  // Alt everywhere, plus Control on Apple platforms and Meta elsewhere.
  bool other(HbPlatform p) const { return alt || (isApplePlatform(p) ? control : meta); }
  bool any() const { return shift || control || alt || meta; }
};

}  // namespace harbeck

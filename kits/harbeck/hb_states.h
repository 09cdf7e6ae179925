#pragma once

#include <QFlags>

namespace harbeck {

// The states a kit control draws from.
enum class HbState : unsigned {
  hovered = 1u << 0,
  pressed = 1u << 1,
  focused = 1u << 2,
  selected = 1u << 3,
  disabled = 1u << 4,
};
Q_DECLARE_FLAGS(HbStates, HbState)
Q_DECLARE_OPERATORS_FOR_FLAGS(HbStates)

// What a surface knows at one moment.
struct HbSurfaceFlags {
  bool hovered = false;
  bool pressed = false;
  bool focused = false;           // the surface's own focus flag
  bool hasFocus = false;          // its node holds keyboard focus now
  bool highlightVisible = false;  // focusHighlightVisible
  bool selected = false;
  bool enabled = false;  // it has an activation callback
};

// Focus shows only while the node holds focus and the keyboard was used last;
// a disabled surface is never pressed.
inline HbStates hbStateSet(const HbSurfaceFlags& f) {
  HbStates s;
  if (f.hovered) s |= HbState::hovered;
  if (f.pressed && f.enabled) s |= HbState::pressed;
  if (f.focused && f.hasFocus && f.highlightVisible) s |= HbState::focused;
  if (f.selected) s |= HbState::selected;
  if (!f.enabled) s |= HbState::disabled;
  return s;
}

}  // namespace harbeck

#pragma once

// What the kit's text painting tells a listener: every text it draws, its
// width and its box's, and whether it had to be cut (an ellipsis, or lines
// beyond the box). A layout check listens while it paints the screens; with
// no listener nothing is measured or kept.

#include <QString>

#include <functional>

class QPaintDevice;

namespace harbeck {

struct HbDrawnText {
  const QPaintDevice* device = nullptr;  // what was painted into
  QString text;                          // the whole text
  double needed = 0;                     // its width on one line
  double available = 0;                  // the width of its box
  bool cut = false;                      // shown shortened
};

using HbDrawnTextListener = std::function<void(const HbDrawnText&)>;

// Replaces the listener; an empty one stops listening.
void setDrawnTextListener(HbDrawnTextListener listener);
bool drawnTextListened();
void reportDrawnText(const HbDrawnText& text);

}  // namespace harbeck

/*
 * Keeps one process-wide listener in a function-local static, built on first use, and hands it the
 * reported texts; with an empty listener a report does nothing.
 */
#include "kits/harbeck/hb_text_fit.h"

namespace harbeck {

namespace {
HbDrawnTextListener& drawnTextListener() {
  static HbDrawnTextListener listener;
  return listener;
}
}  // namespace

void setDrawnTextListener(HbDrawnTextListener listener) {
  drawnTextListener() = std::move(listener);
}

bool drawnTextListened() {
  return bool(drawnTextListener());
}

void reportDrawnText(const HbDrawnText& text) {
  if (const HbDrawnTextListener& listener = drawnTextListener()) listener(text);
}

}  // namespace harbeck

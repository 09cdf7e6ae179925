/*
 * Keeps the current window layout in memory and passes changes on to the stored preferences. A new
 * frame goes into both the layout and a pending slot, and each further one replaces the timer, so
 * a drag ends in one write of its last frame. Pane setters skip the timer: they compare, update,
 * signal, then save. To keep a waiting frame, flush before disposing, because disposing drops it.
 */
#include "kits/harbeck/hb_window_layout_controller.h"

#include "app/core/clock.h"

namespace harbeck {

HbWindowLayoutController::HbWindowLayoutController(HbWindowPrefs prefs, HbWindowLayout layout,
                                                   velodia::Clock& clock, int debounceMs, QObject* parent)
    : QObject(parent),
      prefs_(std::move(prefs)),
      layout_(std::move(layout)),
      clock_(&clock),
      debounceMs_(debounceMs) {}

HbWindowLayoutController::~HbWindowLayoutController() = default;

void HbWindowLayoutController::onBoundsChanged(HbWindowBounds bounds) {
  pending_ = bounds;
  // The layout holds the new frame at once, though no layoutChanged is sent for it.
  layout_ = windowLayoutCopyWith(layout_, {.bounds = bounds});
  timer_ = clock_->startTimer(debounceMs_, [this] { flushPendingWindowLayout(); });
}

velodia::Task<void> HbWindowLayoutController::flushPendingWindowLayout() {
  timer_.reset();
  // Emptying the slot before the write means a second flush finds nothing and returns a finished
  // task.
  const auto pending = std::exchange(pending_, std::nullopt);
  if (!pending) return velodia::readyTask();
  return prefs_.saveBounds(*pending);
}

void HbWindowLayoutController::disposeLayoutController() {
  timer_.reset();
  pending_.reset();
}

void HbWindowLayoutController::change(const HbWindowLayoutChanges& changes) {
  const HbWindowLayout next = windowLayoutCopyWith(layout_, changes);
  if (next == layout_) return;
  layout_ = next;
  Q_EMIT layoutChanged();
}

void HbWindowLayoutController::setSidebarWidth(double width) {
  if (width == layout_.sidebarWidth) return;
  change({.sidebarWidth = width});
  prefs_.saveSidebarWidth(width);
}

void HbWindowLayoutController::setInspectorWidth(double width) {
  if (width == layout_.inspectorWidth) return;
  change({.inspectorWidth = width});
  prefs_.saveInspectorWidth(width);
}

void HbWindowLayoutController::setSidebarVisible(bool visible) {
  if (visible == layout_.sidebarVisible) return;
  change({.sidebarVisible = visible});
  prefs_.saveSidebarVisible(visible);
}

void HbWindowLayoutController::setInspectorVisible(bool visible) {
  if (visible == layout_.inspectorVisible) return;
  change({.inspectorVisible = visible});
  prefs_.saveInspectorVisible(visible);
}

}  // namespace harbeck

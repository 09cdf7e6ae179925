#pragma once

#include "kits/harbeck/hb_window_layout.h"

#include <QObject>

#include <memory>
#include <optional>

namespace velodia {
class Clock;
class Timer;
}  // namespace velodia

namespace harbeck {

// Holds the window layout while the main window lives. Moves and resizes are
// saved once they have settled for the debounce; pane changes are saved at once.
class HbWindowLayoutController : public QObject {
  Q_OBJECT

 public:
  HbWindowLayoutController(HbWindowPrefs prefs, HbWindowLayout layout, velodia::Clock& clock,
                           int debounceMs = 500, QObject* parent = nullptr);
  ~HbWindowLayoutController() override;

  const HbWindowLayout& layout() const { return layout_; }

  void onBoundsChanged(HbWindowBounds bounds);
  // Saves bounds still waiting for the debounce; the exit hook awaits it.
  velodia::Task<void> flushPendingWindowLayout();
  // Stops the debounce without saving.
  void disposeLayoutController();

  void setSidebarWidth(double width);
  void setInspectorWidth(double width);
  void setSidebarVisible(bool visible);
  void setInspectorVisible(bool visible);
  void toggleSidebar() { setSidebarVisible(!layout_.sidebarVisible); }
  void toggleInspector() { setInspectorVisible(!layout_.inspectorVisible); }

 Q_SIGNALS:
  void layoutChanged();

 private:
  void change(const HbWindowLayoutChanges& changes);

  HbWindowPrefs prefs_;
  HbWindowLayout layout_;
  velodia::Clock* clock_;
  int debounceMs_;
  std::optional<HbWindowBounds> pending_;
  std::unique_ptr<velodia::Timer> timer_;
};

}  // namespace harbeck

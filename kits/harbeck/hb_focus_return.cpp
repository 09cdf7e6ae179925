#include "kits/harbeck/hb_focus_return.h"

#include <QApplication>

namespace harbeck {

HbFocusReturn::HbFocusReturn() : control_(QApplication::focusWidget()) {
  QWidget* w = control_ ? control_->window() : QApplication::activeWindow();
  window_ = w;
}

void HbFocusReturn::restore() {
  if (!window_ || !window_->isVisible()) return;
  // Focus given while the window is inactive is kept as the window's focus
  // child and takes effect when the activation arrives.
  if (control_ && control_->isVisible() && control_->isEnabled() && control_->window() == window_)
    control_->setFocus(Qt::ActiveWindowFocusReason);
  window_->raise();
  window_->activateWindow();
}

}  // namespace harbeck

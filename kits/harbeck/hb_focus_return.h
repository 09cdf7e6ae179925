#pragma once

#include <QPointer>
#include <QWidget>

namespace harbeck {

// A desktop window (the file chooser, in this process or the portal's) takes
// the activation from ours and, when it closes, the window manager does not
// always give it back: then nothing has focus and no key reaches the window.
// Made before the chooser opens, this remembers the focused control and its
// window; restore() activates that window again and puts the focus back on
// the control, or leaves it to the window's own node when the control went.
class HbFocusReturn {
 public:
  HbFocusReturn();
  // The window to make the chooser's parent, so the desktop keeps it above.
  QWidget* window() const { return window_; }
  void restore();

 private:
  QPointer<QWidget> control_;
  QPointer<QWidget> window_;
};

}  // namespace harbeck

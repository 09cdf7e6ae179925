/*
 * Keeps one application-wide flag that key presses set and pointer presses clear, and emits
 * changed only when it really flips.
 */
#include "kits/harbeck/hb_focus_highlight.h"

#include <QCoreApplication>
#include <QEvent>

namespace harbeck {

HbFocusHighlight::HbFocusHighlight() {
  // Without an application object at first use no filter is installed, and the flag then moves
  // only through setVisible.
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

HbFocusHighlight& HbFocusHighlight::instance() {
  static HbFocusHighlight* highlight = new HbFocusHighlight;  // lives as long as the application
  return *highlight;
}

void HbFocusHighlight::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Q_EMIT changed(visible);
}

bool HbFocusHighlight::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: setVisible(true); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: setVisible(false); break;
    default: break;
  }
  return false;
}

}  // namespace harbeck

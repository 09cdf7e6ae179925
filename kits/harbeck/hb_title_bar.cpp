/*
 * Lets a strip of the window act as its title bar: left presses feed a double-press rule, and a
 * held press that travels far enough hands the window to the window manager. Both kinds of press
 * event go through pressAt, which also records where a drag would start.
 */
#include "kits/harbeck/hb_title_bar.h"

#include "kits/quillon/ql_animation.h"

#include "app/core/clock.h"

#include <QApplication>
#include <QMouseEvent>

#include <cmath>

namespace harbeck {

HbTitleBarPressRule::HbTitleBarPressRule() = default;
HbTitleBarPressRule::~HbTitleBarPressRule() = default;

bool HbTitleBarPressRule::press(QPointF position) {
  const bool running = timer_ && timer_->isActive();
  if (running && remembered_ &&
      std::hypot(position.x() - remembered_->x(), position.y() - remembered_->y()) <= kMaxDistance) {
    // Forgotten, so a third quick press starts a new pair instead of completing a second one.
    timer_.reset();
    remembered_.reset();
    return true;
  }
  remembered_ = position;
  // Replaces the previous timer, so the time limit runs from the latest press.
  timer_ = quillon::kitClock().startTimer(kWindowMs, [this] { remembered_.reset(); });
  return false;
}

HbTitleBarArea::HbTitleBarArea(HbTitleBarWindow* window, QWidget* parent)
    : QWidget(parent), window_(window) {}

void HbTitleBarArea::pressAt(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  panFrom_ = event->position();
  // The rule compares screen positions, so it still holds if the window moves between presses.
  if (rule_.press(event->globalPosition()) && window_ && window_->hasNativeWindow())
    window_->performTitleBarDoubleClick();
}

void HbTitleBarArea::mousePressEvent(QMouseEvent* event) {
  pressAt(event);
}

// Qt turns a quick second press into a double click; the rule decides for itself.
void HbTitleBarArea::mouseDoubleClickEvent(QMouseEvent* event) {
  pressAt(event);
}

void HbTitleBarArea::mouseMoveEvent(QMouseEvent* event) {
  if (!panFrom_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPointF moved = event->position() - *panFrom_;
  if (moved.manhattanLength() < QApplication::startDragDistance()) return;
  panFrom_.reset();  // one drag per press; the window manager has the pointer now
  if (window_ && window_->hasNativeWindow()) window_->startWindowDrag();
}

void HbTitleBarArea::mouseReleaseEvent(QMouseEvent* event) {
  panFrom_.reset();
  event->accept();
}

}  // namespace harbeck

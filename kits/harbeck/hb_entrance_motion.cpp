/*
 * Drives the progress from a Show event filter on the pop-up, which is also this object's parent.
 */
#include "kits/harbeck/hb_entrance_motion.h"

#include "kits/quillon/ql_motion.h"

#include <QEvent>

namespace harbeck {

HbEntranceMotion::HbEntranceMotion(QWidget* popup, bool animateIn)
    : QObject(popup), popup_(popup), pending_(animateIn), progress_(animateIn ? 0 : 1) {
  popup->installEventFilter(this);
  // A pop-up that is already on screen sends no Show event, so its run starts here.
  if (animateIn && popup->isVisible()) replay();
}

void HbEntranceMotion::replay() {
  pending_ = false;
  progress_.jumpTo(0);
  progress_.animateTo(1, quillon::motionDuration(quillon::motion::popupEntrance, popup_), popup_);
}

bool HbEntranceMotion::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popup_ && event->type() == QEvent::Show && pending_) replay();
  return false;
}

}  // namespace harbeck

/*
 * Keeps one process-wide switch for reduced motion, which durations read when asked for, and a
 * notifier for motion already running.
 */
#include "kits/quillon/ql_motion.h"

namespace quillon {

namespace {
bool& offFlag() {
  static bool off = false;
  return off;
}
}  // namespace

void setAnimationsOff(bool off) {
  // Listeners hear of real changes only. The flag is set before the signal, so they already read
  // the new value.
  if (offFlag() == off) return;
  offFlag() = off;
  Q_EMIT QlMotionNotifier::instance().animationsOffChanged(off);
}
bool animationsOff(const QWidget*) {
  return offFlag();
}
int motionDuration(int ms, const QWidget* widget) {
  return animationsOff(widget) ? 0 : ms;
}

QlMotionNotifier& QlMotionNotifier::instance() {
  static QlMotionNotifier notifier;
  return notifier;
}

}  // namespace quillon

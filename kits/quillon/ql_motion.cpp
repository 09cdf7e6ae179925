#include "kits/quillon/ql_motion.h"

namespace quillon {

namespace {
bool& offFlag() {
  static bool off = false;
  return off;
}
}  // namespace

void setAnimationsOff(bool off) {
  offFlag() = off;
}
bool animationsOff(const QWidget*) {
  return offFlag();
}
int motionDuration(int ms, const QWidget* widget) {
  return animationsOff(widget) ? 0 : ms;
}

}  // namespace quillon

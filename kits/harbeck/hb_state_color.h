#pragma once

#include "kits/harbeck/hb_states.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_motion.h"

#include <functional>

namespace harbeck {

// A colour that follows a control's states, moving over 120 ms (zero with
// reduced motion) from what is shown to the colour of the new states. While
// still, it is computed afresh, so a new scheme shows at the next repaint.
class HbStateColor {
 public:
  using Rule = std::function<quillon::QlColor(HbStates)>;

  HbStateColor(QWidget* owner, Rule rule) : owner_(owner), rule_(std::move(rule)) {}

  quillon::QlColor shown() const { return tween_.isRunning() ? tween_.value() : rule_(states_); }
  // Without motion: the control's first states.
  void reset(HbStates states) {
    states_ = states;
    tween_.jumpTo(rule_(states));
  }
  void setStates(HbStates states) {
    const quillon::QlColor from = shown();
    states_ = states;
    moveFrom(from);
  }
  // The rule's other inputs changed; `from` is what was shown before the change.
  void moveFrom(const quillon::QlColor& from) {
    tween_.jumpTo(from);
    tween_.animateTo(rule_(states_), quillon::motionDuration(quillon::motion::controlState, owner_), owner_);
  }

 private:
  QWidget* owner_;
  Rule rule_;
  HbStates states_;
  quillon::QlColorTween tween_;
};

}  // namespace harbeck

/*
 * Feeds runs of presses to HbTitleBarPressRule on a manual clock and counts the double clicks. A
 * press completes a double click when it comes less than 300 ms after the remembered one and at
 * most 100 px away. A double click clears the memory, while a press that misses becomes the
 * remembered one.
 */
#include "kits/harbeck/hb_title_bar.h"
#include "kits/quillon/ql_animation.h"

#include "app/core/clock.h"

#include <gtest/gtest.h>

using namespace harbeck;

namespace {

struct Press {
  qint64 afterMs;
  QPointF at;
};

// How many double clicks a run of presses makes, on a hand-driven clock.
int doubleClicks(const std::vector<Press>& presses, std::vector<bool>* each = nullptr) {
  velodia::ManualClock clock;
  // The kit's clock is global and points at a local here, so it has to be reset before this
  // function returns.
  quillon::setKitClock(&clock);
  int count = 0;
  {
    // The rule lives in an inner scope, so it is gone before the clock is reset.
    HbTitleBarPressRule rule;
    for (const Press& p : presses) {
      clock.advance(p.afterMs);
      const bool hit = rule.press(p.at);
      count += hit;
      if (each) each->push_back(hit);
    }
  }
  quillon::setKitClock(nullptr);
  return count;
}

}  // namespace

TEST(HbTitleBarPressRule, DoublePressWithinTimeAndDistance) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    // The 100 px limit is inclusive, as (60, 80) is exactly 100 px from the origin; the 300 ms
    // limit is not.
    int doubles;
  } cases[] = {
      {"200 ms and 40 px apart", {{0, {10, 10}}, {200, {50, 10}}}, 1},
      {"exactly 100 px", {{0, {0, 0}}, {100, {60, 80}}}, 1},
      {"150 px away", {{0, {10, 10}}, {100, {160, 10}}}, 0},
      {"400 ms later", {{0, {10, 10}}, {400, {12, 10}}}, 0},
      {"300 ms: the window has closed", {{0, {10, 10}}, {300, {10, 10}}}, 0},
      {"a third press starts over", {{0, {10, 10}}, {200, {50, 10}}, {10, {50, 10}}}, 1},
      {"third and fourth make a second", {{0, {10, 10}}, {50, {10, 10}}, {50, {10, 10}}, {50, {10, 10}}}, 2},
      {"far press becomes the remembered one", {{0, {10, 10}}, {100, {300, 10}}, {100, {310, 10}}}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(doubleClicks(c.presses), c.doubles) << c.name;

  std::vector<bool> each;
  doubleClicks({{0, {10, 10}}, {200, {50, 10}}, {10, {50, 10}}}, &each);
  EXPECT_EQ(each, (std::vector<bool>{false, true, false}));
}

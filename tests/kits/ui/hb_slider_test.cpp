/*
 * Drives a volume slider and a media position slider with mouse, keys, wheel and accessibility
 * calls, and checks what they report. The fixture's callbacks log each report and store changed
 * values and seeks back into the slider, so later steps start from the reported value. Volume
 * changes and their ends go to two lists; on the position slider a click or key goes to the seek
 * list, while a drag goes to the drag log. Starting values are 0.5 for the volume and 20 s of 60 s
 * for the position, and the expected numbers follow from them.
 */
#include "kits/harbeck/hb_slider.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QHBoxLayout>

using namespace harbeck;
using std::chrono::seconds;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

// The transport's two sliders over an owner that keeps their values, as the
// volume settings and the player do.
class HbSliderTest : public KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    auto* row = new QHBoxLayout(window());
    row->setContentsMargins(20, 20, 20, 20);
    auto* volume = new HbSlider;
    volume->setObjectName("transport-volume");
    volume->setFixedWidth(96);
    // The first number is the step for arrow keys and the wheel, the second the one for Page Up
    // and Page Down.
    volume->setSteps(0.05, 0.25);
    volume->setLabel("Volume");
    volume->setValueText([](double v) -> QString { return QString::number(qRound(v * 100)) + "%"; });
    volume->setValue(0.5);
    // The local pointer is captured because it hides the member of the same name, which is still
    // null at this point.
    volume->setOnChanged([this, volume](double v) {
      changes.push_back(v);
      volume->setValue(v);
    });
    volume->setOnChangeEnd([this](double v) { ends.push_back(v); });
    row->addWidget(volume);

    auto* position = new HbMediaSlider;
    position->setObjectName("transport-position");
    position->setFixedWidth(212);
    position->setStep(seconds(5));
    position->setLabel("Position");
    position->setDuration(seconds(60));
    position->setPosition(seconds(20));
    position->setPositionText(
        [](HbMicros p) -> QString { return QString::number(p.count() / 1'000'000) + " s"; });
    // Storing the seek back makes consecutive keys add up, as in 20 s, 25 s and back to 20 s.
    position->setOnSeek([this, position](HbMicros p) {
      seeks.push_back(p);
      position->setPosition(p);
    });
    position->setOnDragStart([this](HbMicros p) { dragLog.push_back({'s', p}); });
    position->setOnDragUpdate([this](HbMicros p) { dragLog.push_back({'u', p}); });
    position->setOnDragEnd([this](HbMicros p) { dragLog.push_back({'e', p}); });
    row->addWidget(position);
    row->addStretch();
    showWindow();
    this->volume = ui::findByKey<HbSlider>(window(), "transport-volume");
    this->position = ui::findByKey<HbMediaSlider>(window(), "transport-position");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use both
    // pointers without checking them.
    ASSERT_TRUE(this->volume && this->position);
  }

  // The kinds are 's' for start, 'u' for update and 'e' for end.
  int count(char kind) const {
    return int(std::count_if(dragLog.begin(), dragLog.end(), [kind](auto& e) { return e.first == kind; }));
  }

  HbSlider* volume = nullptr;
  HbMediaSlider* position = nullptr;
  std::vector<double> changes, ends;
  std::vector<HbMicros> seeks;
  // One list for the three drag callbacks keeps their order, so the last entry can be checked to
  // be the end.
  std::vector<std::pair<char, HbMicros>> dragLog;
};

TEST_F(HbSliderTest, ClickSetsTheValueOnceWithAnEnd) {
  ui::click(volume, QPoint(7 + 41, 14));  // the middle of the 82 px track
  // The value was 0.5 already, and the click still reports one change and one end.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NEAR(changes[0], 0.5, 1e-9);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NEAR(ends[0], 0.5, 1e-9);
  EXPECT_FALSE(volume->dragValue());

  // The track runs from x = 6 to 206, so x = 106 is (106 - 6) / 200 = 0.5, which is 30 s of 60 s.
  ui::click(position, QPoint(106, 14));
  EXPECT_EQ(seeks, (std::vector<HbMicros>{seconds(30)}));
  EXPECT_TRUE(dragLog.empty());
}

TEST_F(HbSliderTest, DragReportsChangesAndOneEnd) {
  // From one end of the 82 px track to the other: x = 7 gives 0 and x = 89 gives 1.
  ui::drag(volume, {7, 14}, {89, 14}, 5);
  EXPECT_GE(changes.size(), 5u);
  EXPECT_NEAR(changes.front(), 0, 1e-9);  // the drag starts where the press was
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NEAR(ends[0], 1, 1e-9);
  EXPECT_FALSE(volume->dragValue());

  // Four moves give one start, four updates and one end. The final position arrives with the end,
  // and the seek callback stays silent for the whole drag.
  ui::drag(position, {6, 14}, {206, 14}, 4);
  EXPECT_EQ(count('s'), 1);
  EXPECT_EQ(count('u'), 4);
  ASSERT_EQ(count('e'), 1);
  EXPECT_EQ(dragLog.back(), std::pair('e', HbMicros(seconds(60))));
  EXPECT_TRUE(seeks.empty());
}

TEST_F(HbSliderTest, ThumbGrowsWhileDraggingAndHovered) {
  volume->clearFocus();  // a focused slider shows the large thumb too
  advance(120);
  EXPECT_EQ(volume->thumbDiameter(), 10);
  ui::hover(volume);
  advance(60);
  EXPECT_NEAR(volume->thumbDiameter(), 12, 0.01);  // halfway through 120 ms
  advance(60);
  EXPECT_EQ(volume->thumbDiameter(), 14);
  ui::unhover(volume);
  advance(120);
  EXPECT_EQ(volume->thumbDiameter(), 10);
  // The pointer was moved away above, so from here the held drag is what enlarges the thumb.
  ui::press(volume, {20, 14});
  ui::moveHeld(volume, {30, 14});
  advance(120);
  EXPECT_EQ(volume->thumbDiameter(), 14);
  ui::release(volume, {30, 14});
}

TEST_F(HbSliderTest, KeysOnTheVolume) {
  volume->setFocus();
  // Arrows move by 0.05 and page keys by 0.25, clamped to the range: 0.9 + 0.25 would be 1.15 and
  // becomes 1. Shift makes no difference, while Ctrl, Alt or Meta leaves the key unhandled.
  struct Case {
    const char* name;
    double from;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<double> to;  // none: not handled, nothing reported
  } cases[] = {
      {"Home", 0.5, Qt::Key_Home, {}, 0},
      {"End", 0.5, Qt::Key_End, {}, 1},
      {"Page Up clamps", 0.9, Qt::Key_PageUp, {}, 1},
      {"Page Down", 0.5, Qt::Key_PageDown, {}, 0.25},
      {"Up", 0.5, Qt::Key_Up, {}, 0.55},
      {"Left", 0.5, Qt::Key_Left, {}, 0.45},
      {"Shift+Right", 0.5, Qt::Key_Right, Qt::ShiftModifier, 0.55},
      {"Ctrl+Right", 0.5, Qt::Key_Right, Qt::ControlModifier, std::nullopt},
      {"Alt+Home", 0.5, Qt::Key_Home, Qt::AltModifier, std::nullopt},
      {"Meta+Up", 0.5, Qt::Key_Up, Qt::MetaModifier, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    volume->setValue(c.from);
    // Cleared after the start value is set, so the lists hold nothing but what the key causes.
    changes.clear();
    ends.clear();
    ui::key(c.key, c.modifiers);
    if (!c.to) {
      EXPECT_TRUE(changes.empty());
      continue;
    }
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0], *c.to, 1e-9);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends[0], *c.to, 1e-9);
  }
}

TEST_F(HbSliderTest, RightToLeftMirrorsKeysAndClicks) {
  window()->setLayoutDirection(Qt::RightToLeft);
  volume->setFocus();
  // Left now points toward the maximum, so 0.5 rises by one step.
  ui::key(Qt::Key_Left);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NEAR(changes[0], 0.55, 1e-9);
  ui::click(volume, QPoint(9, 14));  // near the left end: near the maximum
  // Mirrored, the value is (89 - 9) / 82, about 0.976.
  EXPECT_GT(changes.back(), 0.95);

  position->setFocus();
  ui::key(Qt::Key_Left);
  EXPECT_EQ(seeks.back(), seconds(25));
  ui::key(Qt::Key_Right);
  EXPECT_EQ(seeks.back(), seconds(20));
}

TEST_F(HbSliderTest, KeysOnThePosition) {
  position->setFocus();
  ui::key(Qt::Key_Right);
  EXPECT_EQ(seeks.back(), seconds(25));
  ui::key(Qt::Key_End);
  EXPECT_EQ(seeks.back(), seconds(60));
  ui::key(Qt::Key_Right);  // clamped to the duration
  EXPECT_EQ(seeks.back(), seconds(60));
  // The position has no page step and ignores vertical arrows and Meta, so the number of seeks
  // must not change.
  const std::size_t before = seeks.size();
  ui::key(Qt::Key_PageUp);
  ui::key(Qt::Key_Up);
  ui::key(Qt::Key_Right, Qt::MetaModifier);
  EXPECT_EQ(seeks.size(), before);

  // Home seeks to 0 even while a drag is in progress.
  ui::press(position, {100, 14});
  ui::moveHeld(position, {150, 14});
  // Without a live drag, the Home check below would say nothing about seeking during one.
  ASSERT_TRUE(position->dragPosition());
  ui::key(Qt::Key_Home);
  EXPECT_EQ(seeks.back(), HbMicros(0));
  ui::release(position, {150, 14});
}

TEST_F(HbSliderTest, WheelStepsTheVolumeOnly) {
  ui::wheel(volume, QPoint(0, -120));  // toward the user: down
  EXPECT_NEAR(changes.back(), 0.45, 1e-9);
  ui::wheel(volume, QPoint(-120, 0));  // right
  EXPECT_NEAR(changes.back(), 0.5, 1e-9);
  // Each wheel step is complete in itself and reports its own end, so two steps give two ends.
  EXPECT_EQ(ends.size(), 2u);
  ui::wheel(position, QPoint(0, -120));
  EXPECT_TRUE(seeks.empty());
}

TEST_F(HbSliderTest, ZeroDurationDisablesThePosition) {
  position->setDuration(HbMicros(0));
  EXPECT_FALSE(position->sliderEnabled());
  // The position is still the 20 s from SetUp; with no duration to divide by, the fraction is 0.
  EXPECT_EQ(position->shownFraction(), 0);
  EXPECT_EQ(position->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(position->cursor().shape(), Qt::ArrowCursor);
  ui::hover(position);
  advance(120);
  // This slider rests at 8, not at 10 like the volume.
  EXPECT_EQ(position->thumbDiameter(), 8);  // no growth
  ui::click(position, QPoint(100, 14));
  ui::drag(position, {10, 14}, {150, 14});
  position->setFocus();
  // The slider is passed as the target, so the key is aimed at it whatever its focus policy.
  ui::key(Qt::Key_End, Qt::NoModifier, position);
  EXPECT_TRUE(seeks.empty());
  EXPECT_TRUE(dragLog.empty());
  QAccessibleInterface* a = ui::accessibleOf(position);
  EXPECT_TRUE(a->state().disabled);
  EXPECT_TRUE(a->actionInterface()->actionNames().isEmpty());
}

TEST_F(HbSliderTest, AccessibleValueAndActions) {
  QAccessibleInterface* a = ui::accessibleOf(volume);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::Slider);
  EXPECT_EQ(a->text(QAccessible::Name), "Volume");
  EXPECT_EQ(a->text(QAccessible::Value), "50%");
  ASSERT_TRUE(a->valueInterface());
  EXPECT_DOUBLE_EQ(a->valueInterface()->currentValue().toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(a->valueInterface()->maximumValue().toDouble(), 1);
  EXPECT_DOUBLE_EQ(a->valueInterface()->minimumStepSize().toDouble(), 0.05);
  QAccessibleActionInterface* actions = a->actionInterface();
  EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::increaseAction(),
                                                 QAccessibleActionInterface::decreaseAction()}));
  // The action is described by the value it would lead to: 0.5 + 0.05 reads as 55%. At the maximum
  // the step is clamped, so the text stays at 100%.
  EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::increaseAction()), "55%");
  actions->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_NEAR(changes.back(), 0.55, 1e-9);
  EXPECT_EQ(a->text(QAccessible::Value), "55%");
  volume->setValue(1);
  EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::increaseAction()), "100%");

  QAccessibleInterface* p = ui::accessibleOf(position);
  EXPECT_EQ(p->text(QAccessible::Value), "20 s");
  p->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(seeks.back(), seconds(15));
  // The accessible value of the position is in seconds, whereas the volume uses its 0 to 1 range.
  p->valueInterface()->setCurrentValue(42.0);
  EXPECT_EQ(seeks.back(), seconds(42));
}

TEST_F(HbSliderTest, FocusRingOnlyAfterKeys) {
  volume->setFocus();
  // The pixel at x = 0 lies outside the track, which starts at x = 7, and far from the thumb at
  // 0.5, so just the focus ring can colour it.
  const QRgb corner = ui::pixelAt(ui::renderWidget(volume), {0, 14});
  EXPECT_EQ(qAlpha(corner), 0);
  // The switch for showing focus is one shared object. It is turned on directly here, in place of
  // a key press.
  HbFocusHighlight::instance().setVisible(true);
  const QRgb ring = ui::pixelAt(ui::renderWidget(volume), {0, 14});
  EXPECT_GT(qAlpha(ring), 200);
}

}  // namespace

/*
 * Checks the arithmetic behind two sliders: a value slider over doubles and a media slider over
 * whole microseconds. Both turn a pointer position into a value, mirror it for right-to-left, and
 * turn a key into a target value. An empty optional means that the input isn't for the slider.
 */
#include "kits/harbeck/hb_slider_math.h"

#include <QPoint>

#include <gtest/gtest.h>

using namespace harbeck;
using std::chrono::seconds;

TEST(HbSliderMath, ValueAtAPointMirrorsInRightToLeft) {
  // A 96 px volume slider: the track runs from 7 to 89.
  struct Case {
    double x;
    bool rtl;
    double value;
  } cases[] = {
      {7, false, 0},   {89, false, 1}, {48, false, 0.5}, {0, false, 0},
      {200, false, 1}, {7, true, 1},   {89, true, 0},    {10, true, 1 - 3.0 / 82},
  };
  // The track is 96 - 2 * 7 = 82 px long. At x = 10 the pointer is 3 px in, so right-to-left gives
  // 1 - 3/82. Points outside the track take the nearer end.
  for (const auto& c : cases) EXPECT_NEAR(sliderValueAt(c.x, 96, 0, 1, c.rtl), c.value, 1e-9) << c.x << c.rtl;
  // A width of 14 is used up by the two 7 px insets, so there is no length to divide by.
  EXPECT_EQ(sliderValueAt(5, 14, 0.2, 1, false), 0.2);  // no track: the minimum
  // The thumb box is placed by its left edge, so no inset is added: 82 * 0.25 = 20.5 from the
  // left, or 61.5 when mirrored.
  EXPECT_DOUBLE_EQ(kValueSliderMetrics.thumbBoxLeft(96, 0.25, false), 82 * 0.25);
  EXPECT_DOUBLE_EQ(kValueSliderMetrics.thumbBoxLeft(96, 0.25, true), 82 * 0.75);
}

TEST(HbSliderMath, KeysStepFromTheClampedValue) {
  // The fields are minimum, maximum, arrow step and page step.
  const HbSliderSteps volume{0, 1, 0.05, 0.25};
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    double value;
    bool rtl;
    // The target itself may leave the range, as 0.9 + 0.25 = 1.15 shows, so the caller has to
    // clamp it. Only the starting value is clamped first: 3 becomes 1, and Up then gives 1.05.
    std::optional<double> target;
  } cases[] = {
      {"Home", Qt::Key_Home, Qt::NoModifier, 0.4, false, 0},
      {"End", Qt::Key_End, Qt::NoModifier, 0.4, false, 1},
      {"Page Up (clamped later)", Qt::Key_PageUp, Qt::NoModifier, 0.9, false, 1.15},
      {"Page Down", Qt::Key_PageDown, Qt::NoModifier, 0.5, false, 0.25},
      {"Up", Qt::Key_Up, Qt::NoModifier, 0.5, false, 0.55},
      {"Down", Qt::Key_Down, Qt::NoModifier, 0.5, false, 0.45},
      {"Right", Qt::Key_Right, Qt::NoModifier, 0.5, false, 0.55},
      {"Left", Qt::Key_Left, Qt::NoModifier, 0.5, false, 0.45},
      {"Left in right-to-left", Qt::Key_Left, Qt::NoModifier, 0.5, true, 0.55},
      {"Right in right-to-left", Qt::Key_Right, Qt::NoModifier, 0.5, true, 0.45},
      {"from a value past the range", Qt::Key_Up, Qt::NoModifier, 3, false, 1.05},
      {"Shift is allowed", Qt::Key_Up, Qt::ShiftModifier, 0.5, false, 0.55},
      {"Ctrl passes", Qt::Key_Up, Qt::ControlModifier, 0.5, false, std::nullopt},
      {"Alt passes", Qt::Key_Home, Qt::AltModifier, 0.5, false, std::nullopt},
      {"Meta passes", Qt::Key_Right, Qt::MetaModifier, 0.5, false, std::nullopt},
      {"other keys pass", Qt::Key_A, Qt::NoModifier, 0.5, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = sliderKeyTarget(c.key, c.modifiers, c.value, volume, c.rtl);
    // This has to be an ASSERT: once both sides agree, a filled target means that c.target can be
    // dereferenced too.
    ASSERT_EQ(target.has_value(), c.target.has_value());
    if (target) {
      EXPECT_NEAR(*target, *c.target, 1e-9);
    }
  }
}

TEST(HbSliderMath, ScrollDownLowersAndScrollRightRaises) {
  const HbSliderSteps volume{0, 1, 0.05, 0.25};
  // Qt: a wheel turned toward the user is negative y; a scroll to the right is negative x.
  EXPECT_NEAR(*sliderScrollTarget(QPoint(0, -120), 0.5, volume), 0.45, 1e-9);
  // A delta of 120 moves the value by one arrow step, 0.05.
  EXPECT_NEAR(*sliderScrollTarget(QPoint(0, 120), 0.5, volume), 0.55, 1e-9);
  EXPECT_NEAR(*sliderScrollTarget(QPoint(-120, 0), 0.5, volume), 0.55, 1e-9);
  EXPECT_NEAR(*sliderScrollTarget(QPoint(120, 0), 0.5, volume), 0.45, 1e-9);
  EXPECT_NEAR(*sliderScrollTarget(QPoint(120, -120), 0.5, volume), 0.45, 1e-9);  // vertical first
  // A zero delta has no direction, so there is no target.
  EXPECT_FALSE(sliderScrollTarget(QPoint(0, 0), 0.5, volume));
}

TEST(HbMediaSliderMath, PositionsFractionsAndKeys) {
  const HbMicros minute = seconds(60);
  EXPECT_FALSE(mediaSliderEnabled(HbMicros(0)));
  EXPECT_TRUE(mediaSliderEnabled(HbMicros(1)));
  // With an unknown length of zero the fraction is 0, which avoids a division by zero.
  EXPECT_EQ(mediaFraction(seconds(30), HbMicros(0)), 0);
  EXPECT_EQ(mediaFraction(seconds(30), minute), 0.5);
  EXPECT_EQ(mediaFraction(seconds(90), minute), 1);
  EXPECT_EQ(mediaClamp(seconds(-5), minute), HbMicros(0));
  // A 212 px bar: the track runs from 6 to 206.
  EXPECT_EQ(mediaPositionAt(106, 212, minute, false), seconds(30));
  // The pointer is 50 px into a 200 px track, a quarter; mirrored that is three quarters of 60 s.
  EXPECT_EQ(mediaPositionAt(56, 212, minute, true), seconds(45));
  // One pixel is 1/200 of the length, 5000.005 microseconds, and the fraction is dropped.
  EXPECT_EQ(mediaPositionAt(7, 212, HbMicros(1'000'001), false), HbMicros(5000));  // whole microseconds
  // Two insets of 6 px don't fit in 10 px, so the position is the start.
  EXPECT_EQ(mediaPositionAt(50, 10, minute, false), HbMicros(0));

  const HbMicros step = seconds(5);
  EXPECT_EQ(mediaKeyTarget(Qt::Key_Home, {}, seconds(20), minute, step, false), HbMicros(0));
  EXPECT_EQ(mediaKeyTarget(Qt::Key_End, {}, seconds(20), minute, step, false), minute);
  EXPECT_EQ(mediaKeyTarget(Qt::Key_Right, {}, seconds(20), minute, step, false), seconds(25));
  EXPECT_EQ(mediaKeyTarget(Qt::Key_Right, {}, seconds(20), minute, step, true), seconds(15));
  // The position is clamped before the step: 80 s becomes 60 s, then 55 s.
  EXPECT_EQ(mediaKeyTarget(Qt::Key_Left, {}, seconds(80), minute, step, false), seconds(55));
  // Unlike the value slider, this one leaves Page Up and the Up arrow alone.
  EXPECT_FALSE(mediaKeyTarget(Qt::Key_PageUp, {}, seconds(20), minute, step, false));
  EXPECT_FALSE(mediaKeyTarget(Qt::Key_Up, {}, seconds(20), minute, step, false));
  EXPECT_FALSE(mediaKeyTarget(Qt::Key_Home, Qt::ControlModifier, seconds(20), minute, step, false));
}

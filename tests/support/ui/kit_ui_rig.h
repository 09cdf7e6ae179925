#pragma once

// What kit UI tests share: a fixture with a hand-driven kit clock and a shown,
// active top-level window, and helpers that find a control by its key (its
// objectName) and drive it with QTest mouse and key events on the offscreen
// platform.
//
//   class SliderTest : public velodia::testing::KitUiRig {};
//   TEST_F(SliderTest, ...) {
//     auto* s = new HbSlider(window());  ... s->setObjectName("transport-volume");
//     showWindow();
//     auto* found = findByKey<HbSlider>(window(), "transport-volume");
//     click(found, {10, 14});
//     advance(120);        // kit animations and timers move only here
//   }
//
// Mouse events go straight to the widget (QApplication::notify, so an ignored
// event climbs to the parents and application filters see it). Hover is sent
// as Enter/Leave events, since nothing moves a real pointer offscreen. Keys go
// to the window's focus widget unless a target is given.

#include "app/core/clock.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace velodia::testing {

class KitUiRig : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A 640 x 480 top-level widget, deleted after the test.
  QWidget* window();
  // Shows and activates the window (keyboard focus needs an active window).
  void showWindow();
  // Moves the kit clock, firing kit timers and animation frames on the way.
  void advance(qint64 ms) { clock.advance(ms); }

  ManualClock clock;

 private:
  std::unique_ptr<QWidget> window_;
};

// The one widget under `root` (or `root` itself) whose objectName is `key`;
// a test failure naming the key when there is none or more than one.
QWidget* findKey(QWidget* root, const QString& key);
template <typename T = QWidget>
T* findByKey(QWidget* root, const QString& key) {
  QWidget* found = findKey(root, key);
  T* typed = qobject_cast<T*>(found);
  if (found && !typed) ADD_FAILURE() << "control \"" << key.toStdString() << "\" has another type";
  return typed;
}

QPoint centreOf(const QWidget* w);

void press(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void release(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void click(QWidget* w, std::optional<QPoint> pos = std::nullopt, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Press, release, Qt's double-click event, release: what a quick second click sends.
void doubleClick(QWidget* w, std::optional<QPoint> pos = std::nullopt);
// A move with the left button held.
void moveHeld(QWidget* w, QPoint pos);
// Press at `from`, `steps` moves to `to`, release there.
void drag(QWidget* w, QPoint from, QPoint to, int steps = 4);
void wheel(QWidget* w, QPoint angleDelta, std::optional<QPoint> pos = std::nullopt);

void hover(QWidget* w, std::optional<QPoint> pos = std::nullopt);
void unhover(QWidget* w);

// A key press (and its release) to `target`, or to the focused widget of the
// active window when null.
void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* target = nullptr,
         bool autoRepeat = false);

// The widget painted alone (no window background) at a device pixel ratio.
QImage renderWidget(QWidget* w, qreal devicePixelRatio = 1);
// The colour at a logical point, unpremultiplied.
QRgb pixelAt(const QImage& image, QPoint logical);

QAccessibleInterface* accessibleOf(QWidget* w);

// The kits' accessibility events posted while it lives (through the kits'
// observer: Qt itself drops them while no screen reader listens).
class AccessibleEventLog {
 public:
  struct Entry {
    QPointer<QObject> object;
    QAccessible::Event type;
    // The node the event is about (a row or cell has no object of its own).
    QAccessibleInterface* node = nullptr;
  };
  AccessibleEventLog();
  ~AccessibleEventLog();
  const std::vector<Entry>& entries() const;
  int count(QObject* object, QAccessible::Event type) const;
  int count(QAccessibleInterface* node, QAccessible::Event type) const;
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace velodia::testing

/*
 * Sets up the kit's global state around each test and turns simple calls into Qt mouse, wheel,
 * hover and key events. The fixture puts its own clock into the kits, creates the window on first
 * use and undoes both at the end. The free helpers work in widget coordinates and aim at the
 * centre when no point is given, while the event log counts the accessibility events that reach it
 * through the kits' observer.
 */
#include "tests/support/ui/kit_ui_rig.h"

#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_motion.h"
#include "tests/support/await.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

namespace velodia::testing {

void KitUiRig::SetUp() {
  quillon::setKitClock(&clock);
  quillon::setAnimationsOff(false);
  harbeck::setThemePlatform(std::nullopt);
  harbeck::HbFocusHighlight::instance().setVisible(false);
}

void KitUiRig::TearDown() {
  // The window and everything waiting for deleteLater go first, while the kit clock is still
  // installed, so code run by their destructors does not meet a missing clock. The clock is a
  // member of the fixture and must be out of the kits before the fixture ends.
  window_.reset();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  quillon::setKitClock(nullptr);
  quillon::setAnimationsOff(false);
  harbeck::setThemePlatform(std::nullopt);
}

QWidget* KitUiRig::window() {
  if (!window_) {
    window_ = std::make_unique<QWidget>();
    window_->resize(640, 480);
  }
  return window_.get();
}

void KitUiRig::showWindow() {
  QWidget* w = window();
  w->show();
  w->activateWindow();
  // The failure is not fatal: the test goes on, and later key events may then find no focus
  // widget.
  if (!QTest::qWaitForWindowActive(w, velodia::testing::kWaitLimitMs)) ADD_FAILURE() << "the test window did not become active";
  // Showing may press no key, but activation must not leave the ring on.
  harbeck::HbFocusHighlight::instance().setVisible(false);
}

QWidget* findKey(QWidget* root, const QString& key) {
  QList<QWidget*> found = root->findChildren<QWidget*>(key);
  // findChildren leaves out the root itself, so it is added by hand and counts towards the one
  // allowed match.
  if (root->objectName() == key) found.prepend(root);
  if (found.size() != 1) {
    ADD_FAILURE() << found.size() << " controls have the key \"" << key.toStdString() << "\"";
    return nullptr;
  }
  return found.front();
}

QPoint centreOf(const QWidget* w) {
  return {w->width() / 2, w->height() / 2};
}

void press(QWidget* w, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QTest::mousePress(w, button, modifiers, pos);
}

void release(QWidget* w, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QTest::mouseRelease(w, button, modifiers, pos);
}

void click(QWidget* w, std::optional<QPoint> pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  const QPoint at = pos.value_or(centreOf(w));
  press(w, at, button, modifiers);
  release(w, at, button, modifiers);
}

void doubleClick(QWidget* w, std::optional<QPoint> pos) {
  const QPoint at = pos.value_or(centreOf(w));
  // A click handler may delete the widget, so each later step first checks that it still exists.
  QPointer<QWidget> alive(w);
  click(w, at);
  if (alive) QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);  // the double-click event alone
  if (alive) release(w, at);
}

void moveHeld(QWidget* w, QPoint pos) {
  // No button causes a move, so the button is NoButton and the held left one is given in the
  // buttons state, which drag handlers read.
  QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapTo(w->window(), pos)),
                   QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

void drag(QWidget* w, QPoint from, QPoint to, int steps) {
  press(w, from);
  // Multiplying before dividing makes the last move land exactly on the end point. From x 0 to 10
  // in four steps, rounding gives 3, 5, 8 and 10.
  for (int i = 1; i <= steps; ++i) moveHeld(w, from + (to - from) * i / steps);
  release(w, to);
}

void wheel(QWidget* w, QPoint angleDelta, std::optional<QPoint> pos) {
  const QPoint at = pos.value_or(centreOf(w));
  // The pixel delta stays empty, so the widget has to scroll by the angle delta, in eighths of a
  // degree.
  QWheelEvent event(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), angleDelta, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

void hover(QWidget* w, std::optional<QPoint> pos) {
  const QPoint at = pos.value_or(centreOf(w));
  QEnterEvent event(QPointF(at), QPointF(w->mapTo(w->window(), at)), QPointF(w->mapToGlobal(at)));
  QApplication::sendEvent(w, &event);
}

void unhover(QWidget* w) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(w, &event);
}

void key(int k, Qt::KeyboardModifiers modifiers, QWidget* target, bool autoRepeat) {
  QWidget* to = target ? target : QApplication::focusWidget();
  if (!to) to = QApplication::activeWindow();
  if (!to) {
    ADD_FAILURE() << "no widget to send a key to";
    return;
  }
  // A repeat is one press marked as such, with no release, as from a key still held down.
  if (autoRepeat) {
    QKeyEvent repeat(QEvent::KeyPress, k, modifiers, QString(), true);
    QApplication::sendEvent(to, &repeat);
    return;
  }
  QTest::keyClick(to, Qt::Key(k), modifiers);
}

QImage renderWidget(QWidget* w, qreal dpr) {
  // The image is sized in device pixels, so a 100 x 40 widget at ratio 2 gives 200 x 80. Without
  // the transparent fill, unpainted pixels would hold leftover memory.
  QImage image(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QRgb pixelAt(const QImage& image, QPoint logical) {
  const qreal dpr = image.devicePixelRatio();
  const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
  // Truncates to a device pixel: (10, 5) at ratio 1.5 reads (15, 7).
  return plain.pixel(int(logical.x() * dpr), int(logical.y() * dpr));
}

QAccessibleInterface* accessibleOf(QWidget* w) {
  return QAccessible::queryAccessibleInterface(w);
}

AccessibleEventLog::AccessibleEventLog() {
  // The lambda holds this, so the destructor must clear the observer. Nodes are kept as bare
  // pointers and only compared.
  quillon::setAccessibleEventObserver([this](QAccessibleEvent& event) {
    entries_.push_back({event.object(), event.type(), event.accessibleInterface()});
  });
}

AccessibleEventLog::~AccessibleEventLog() {
  quillon::setAccessibleEventObserver({});
}

const std::vector<AccessibleEventLog::Entry>& AccessibleEventLog::entries() const {
  return entries_;
}

int AccessibleEventLog::count(QObject* object, QAccessible::Event type) const {
  int n = 0;
  for (const auto& e : entries_)
    if (e.object == object && e.type == type) ++n;
  return n;
}

int AccessibleEventLog::count(QAccessibleInterface* node, QAccessible::Event type) const {
  int n = 0;
  for (const auto& e : entries_)
    if (e.node == node && e.type == type) ++n;
  return n;
}

}  // namespace velodia::testing

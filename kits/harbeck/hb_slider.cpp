/*
 * Draws two kinds of slider and turns mouse, keyboard, wheel and screen-reader input into requests
 * to an owner. HbSliderBase handles the events, thumb size and painting, and calls hooks such as
 * tapped() and dragMoved(), which HbSlider answers with numbers and HbMediaSlider with times. A
 * requested value is not stored: it goes to the owner's callback, and the slider changes when the
 * owner calls setValue() or setPosition(). During a drag the slider keeps a value of its own in
 * drag_, which is shown in place of the owner's until the drag ends.
 */
#include "kits/harbeck/hb_slider.h"

#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <cmath>

namespace harbeck {

namespace {

// Slider semantics: the value as a number with its range, and increase and
// decrease actions whose descriptions are the values they lead to.
class HbSliderAccessible : public quillon::QlAccessibleControl, public QAccessibleValueInterface {
 public:
  explicit HbSliderAccessible(HbSliderBase* slider) : QlAccessibleControl(slider, slider), slider_(slider) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast matters: this class has two bases, and the void pointer must point at the value
    // interface part of the object, not at its start.
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QlAccessibleControl::interface_cast(t);
  }

  QVariant currentValue() const override { return slider_->accessibleValue(); }
  void setCurrentValue(const QVariant& value) override {
    // Goes through the same request path as other input, so the owner decides whether the value
    // changes. A disabled slider ignores it.
    if (slider_->sliderEnabled()) slider_->setAccessibleValue(value.toDouble());
  }
  QVariant maximumValue() const override { return slider_->accessibleMaximum(); }
  QVariant minimumValue() const override { return slider_->accessibleMinimum(); }
  QVariant minimumStepSize() const override { return slider_->accessibleStep(); }

  QString localizedActionDescription(const QString& action) const override {
    if (action == QAccessibleActionInterface::increaseAction()) return slider_->accessibleValueText(1);
    if (action == QAccessibleActionInterface::decreaseAction()) return slider_->accessibleValueText(-1);
    return QlAccessibleControl::localizedActionDescription(action);
  }

 private:
  HbSliderBase* slider_;
};

}  // namespace

// --- shared body

HbSliderBase::HbSliderBase(const HbSliderMetrics& metrics, QWidget* parent)
    : QWidget(parent), metrics_(metrics), thumb_(metrics.thumbSmall) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(int(HbSliderMetrics::kBodyHeight));
  // Whether the ring shows depends on more than this widget's focus, so a change of the shared
  // highlight needs a repaint here.
  connect(&HbFocusHighlight::instance(), &HbFocusHighlight::changed, this, [this] { update(); });
}

QSize HbSliderBase::sizeHint() const {
  return {96, int(HbSliderMetrics::kBodyHeight)};
}

// Brings focus policy, cursor and thumb size in line with the current state. Call it after
// anything that can change whether the slider is enabled, hovered, focused or dragged.
void HbSliderBase::refresh() {
  const bool enabled = sliderEnabled();
  if (enabled != lastEnabled_) {
    // Stored before the steps below because clearFocus() and cancelDrag() can lead back into
    // refresh(); the nested call then finds no change and skips this block.
    lastEnabled_ = enabled;
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    if (!enabled && hasFocus()) clearFocus();
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!enabled) cancelDrag();
  }
  const bool large = enabled && (hovered_ || hasFocus() || isDragging());
  const double diameter = large ? metrics_.thumbLarge : metrics_.thumbSmall;
  // Compared with the target, not the current size, so a repeated call doesn't restart an
  // animation already on its way there.
  if (diameter != thumb_.target())
    thumb_.animateTo(diameter, quillon::motionDuration(quillon::motion::controlState, this), this);
  update();
}

quillon::QlAccessibleInfo HbSliderBase::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Slider;
  info.name = label_;
  info.value = accessibleValueText(0);
  // Qt's bridge carries no value text for a slider; the description does.
  info.description = info.value;
  info.disabled = !sliderEnabled();
  info.focusable = sliderEnabled();
  if (sliderEnabled())
    info.actions << QAccessibleActionInterface::increaseAction()
                 << QAccessibleActionInterface::decreaseAction();
  return info;
}

// Reports a change only when the spoken text differs, so a position that moves without altering
// its text stays silent. If the text shows whole seconds, going from 25.1 to 25.9 sends nothing.
// The first call just remembers the text, as an initial value is no change.
void HbSliderBase::tellValueChange() {
  const QString text = accessibleValueText(0);
  if (toldValue_ == text) return;
  const bool first = !toldValue_;
  toldValue_ = text;
  if (first) return;
  QAccessibleValueChangeEvent event(this, accessibleValue());
  quillon::postAccessibleEvent(event);
  // accessibleInfo() repeats the value text as the description, so that has changed as well.
  QAccessibleEvent described(this, QAccessible::DescriptionChanged);
  quillon::postAccessibleEvent(described);
}

void HbSliderBase::doAccessibleAction(const QString& action) {
  if (!sliderEnabled()) return;
  if (action == QAccessibleActionInterface::increaseAction()) stepBy(1);
  if (action == QAccessibleActionInterface::decreaseAction()) stepBy(-1);
}

QAccessibleInterface* HbSliderBase::createAccessibleInterface(QWidget*) {
  return new HbSliderAccessible(this);
}

bool HbSliderBase::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbSliderBase::paintEvent(QPaintEvent*) {
  const quillon::QlColorScheme& s = quillon::kitThemeOf(this);
  const bool enabled = sliderEnabled();
  const bool rtl = isRightToLeft();
  const double w = width(), track = metrics_.trackWidth(w), f = shownFraction();
  const double midY = HbSliderMetrics::kBodyHeight / 2;
  const quillon::QlColor active = enabled ? s.icon : s.textSecondary;

  QPainter p(this);
  const QRectF trackRect(metrics_.inset, midY - HbSliderMetrics::kTrackHeight / 2, track,
                         HbSliderMetrics::kTrackHeight);
  fillRounded(p, trackRect, HbSliderMetrics::kTrackRadius, s.textSecondary.withAlpha(0.35));
  // With a track of 100 px and a fraction of 0.25 the filled part is 25 px wide. It starts at the
  // track's left end, or 75 px in when the layout runs right to left.
  const double activeWidth = track * f;
  const QRectF activeRect =
      rtl ? QRectF(trackRect.right() - activeWidth, trackRect.top(), activeWidth, trackRect.height())
          : QRectF(trackRect.left(), trackRect.top(), activeWidth, trackRect.height());
  fillRounded(p, activeRect, HbSliderMetrics::kTrackRadius, active);

  const double boxLeft = metrics_.thumbBoxLeft(w, f, rtl);
  const double d = thumb_.value();
  // The thumb is centred in a box of the large size whatever its current diameter, so it grows and
  // shrinks without shifting sideways.
  const QPointF centre(boxLeft + metrics_.thumbLarge / 2, midY);
  fillRounded(p, QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d), d / 2, active);

  if (enabled && hasFocus() && focusHighlightVisible())
    paintFocusRing(p, QRectF(rect()), quillon::focusRingDecoration(s));
}

void HbSliderBase::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  refresh();
  QWidget::enterEvent(event);
}

void HbSliderBase::leaveEvent(QEvent* event) {
  hovered_ = false;
  refresh();
  QWidget::leaveEvent(event);
}

void HbSliderBase::mousePressEvent(QMouseEvent* event) {
  if (!sliderEnabled() || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  // A press only notes where it happened. Whether it becomes a tap or a drag is decided by later
  // moves and the release.
  pressX_ = event->position().x();
}

void HbSliderBase::mouseMoveEvent(QMouseEvent* event) {
  if (!sliderEnabled() || !(event->buttons() & Qt::LeftButton)) return;
  const double x = event->position().x();
  if (!isDragging()) {
    // Without a noted press no drag begins, so one that was cancelled doesn't start again while
    // the button is still down. Movement up to kDragSlop still counts as a tap.
    if (!pressX_ || std::abs(x - *pressX_) <= kDragSlop) return;
    // The drag starts where the press was, then follows the pointer.
    QPointer<HbSliderBase> self(this);
    dragStarted(*pressX_);
    if (!self) return;
    pressX_.reset();
    refresh();
  }
  dragMoved(x);
}

void HbSliderBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  event->accept();
  // Tested before the tap, so releasing a drag doesn't also send a tap.
  if (isDragging()) {
    dragEnded();
    return;
  }
  if (pressX_ && sliderEnabled()) {
    // Cleared before tapped(), as that runs the owner's code and the slider may be gone
    // afterwards.
    pressX_.reset();
    tapped(event->position().x());
    return;
  }
  pressX_.reset();
}

void HbSliderBase::keyPressEvent(QKeyEvent* event) {
  // Keys on the number pad carry an extra modifier; removing it lets them act like their plain
  // counterparts. A key that no hook takes is ignored and so passes on to the parent.
  if (sliderEnabled() && keyPressed(event->key(), event->modifiers() & ~Qt::KeypadModifier))
    event->accept();
  else
    event->ignore();
}

void HbSliderBase::wheelEvent(QWheelEvent* event) {
  // Claimed whenever the slider is enabled, so no scroll view behind it moves too.
  if (!sliderEnabled()) {
    event->ignore();
    return;
  }
  event->accept();
  // Some devices report only pixel movement, so that is used when the angle is null.
  const QPoint delta = event->angleDelta().isNull() ? event->pixelDelta() : event->angleDelta();
  wheeled(delta);
}

void HbSliderBase::focusInEvent(QFocusEvent* event) {
  // Qt has already moved the focus at this point, so hasFocus() in refresh() gives the new answer.
  // The same holds for focusOutEvent().
  refresh();
  QWidget::focusInEvent(event);
}

void HbSliderBase::focusOutEvent(QFocusEvent* event) {
  refresh();
  QWidget::focusOutEvent(event);
}

void HbSliderBase::hideEvent(QHideEvent* event) {
  // A hidden widget can miss the leave and release events, so hover and drag are ended here and
  // don't linger until it is shown again.
  hovered_ = false;
  cancelDrag();
  refresh();
  QWidget::hideEvent(event);
}

// A cancelled drag ends like a finished one: the owner always hears the end.
void HbSliderBase::cancelDrag() {
  // Forgetting the press keeps a later release from counting as a tap.
  pressX_.reset();
  if (isDragging()) dragEnded();
}

// --- HbSlider

HbSlider::HbSlider(QWidget* parent) : HbSliderBase(kValueSliderMetrics, parent) {
  // Called here and not in the base constructor, because refresh() asks isDragging(), and virtual
  // calls don't reach a subclass until the base is built.
  refresh();
}

void HbSlider::setValue(double value) {
  // Stored as given and clamped where it is read, so value and range can be set in either order.
  value_ = value;
  update();
  tellValueChange();
}

void HbSlider::setRange(double min, double max) {
  steps_.min = min;
  steps_.max = max;
  update();
}

void HbSlider::setSteps(double step, double pageStep) {
  steps_.step = step;
  steps_.pageStep = pageStep;
}

void HbSlider::setOnChanged(std::function<void(double)> onChanged) {
  onChanged_ = std::move(onChanged);
  refresh();
}

void HbSlider::setOnChangeEnd(std::function<void(double)> onChangeEnd) {
  onChangeEnd_ = std::move(onChangeEnd);
}

void HbSlider::setValueText(std::function<QString(double)> valueText) {
  valueText_ = std::move(valueText);
  tellValueChange();
}

double HbSlider::shownFraction() const {
  // During a drag the thumb follows the pointer even if the owner hasn't set the new value yet.
  return sliderFraction(drag_.value_or(value_), steps_.min, steps_.max);
}

double HbSlider::accessibleValue() const {
  return sliderClamp(value_, steps_.min, steps_.max) * scale_;
}

QString HbSlider::accessibleValueText(int stepDirection) const {
  // Clamped before and after the step. With a range of 0 to 10 and a step of 3, a value of 9 goes
  // up to 10, and an out-of-range 15 goes down to 7, not 12. Direction 0 gives the current value.
  const double v = sliderClamp(sliderClamp(value_, steps_.min, steps_.max) + stepDirection * steps_.step,
                               steps_.min, steps_.max);
  return valueText_ ? valueText_(v) : QString::number(v);
}

double HbSlider::valueAtX(double x) const {
  return sliderValueAt(x, width(), steps_.min, steps_.max, isRightToLeft());
}

// Used for taps, keys, wheel and accessible steps, which are complete at once, so change and
// change end are sent together.
void HbSlider::requestValue(double requested) {
  const double v = sliderClamp(requested, steps_.min, steps_.max);
  QPointer<HbSlider> self(this);
  // The callback is copied because the owner may replace it, or delete the slider with it, while
  // it runs. The guard then protects the read of onChangeEnd_.
  if (auto onChanged = onChanged_) onChanged(v);
  if (!self) return;
  if (auto onChangeEnd = onChangeEnd_) onChangeEnd(v);
}

void HbSlider::tapped(double x) {
  requestValue(valueAtX(x));
}

void HbSlider::dragStarted(double x) {
  drag_ = valueAtX(x);
  if (auto onChanged = onChanged_) onChanged(*drag_);
}

void HbSlider::dragMoved(double x) {
  if (!drag_) return;
  drag_ = valueAtX(x);
  // Repaint is asked for before the callback, after which the slider may no longer exist.
  update();
  if (auto onChanged = onChanged_) onChanged(*drag_);
}

void HbSlider::dragEnded() {
  if (!drag_) return;
  const double last = *drag_;
  // Emptied before refresh() and the callback, so the slider no longer counts as dragging and a
  // nested dragEnded() returns at once. The thumb now shows value_ again, so the owner should have
  // set it by then to avoid a jump back.
  drag_.reset();
  refresh();
  if (auto onChangeEnd = onChangeEnd_) onChangeEnd(last);
}

bool HbSlider::keyPressed(int key, Qt::KeyboardModifiers modifiers) {
  const auto target = sliderKeyTarget(key, modifiers, value_, steps_, isRightToLeft());
  // No target means the key isn't one for sliders, and false lets keyPressEvent() pass it on.
  if (!target) return false;
  requestValue(*target);
  return true;
}

bool HbSlider::wheeled(const QPoint& angleDelta) {
  const auto target = sliderScrollTarget(angleDelta, value_, steps_);
  if (!target) return false;
  requestValue(*target);
  return true;
}

void HbSlider::stepBy(int direction) {
  // Starts from the clamped value, like accessibleValueText(), so the step lands on the value that
  // was announced.
  requestValue(sliderClamp(value_, steps_.min, steps_.max) + direction * steps_.step);
}

// --- HbMediaSlider

HbMediaSlider::HbMediaSlider(QWidget* parent) : HbSliderBase(kMediaSliderMetrics, parent) {
  refresh();
}

void HbMediaSlider::setPosition(HbMicros position) {
  position_ = position;
  update();
  tellValueChange();
}

void HbMediaSlider::setDuration(HbMicros duration) {
  duration_ = duration;
  refresh();
  // A shorter duration can pull the clamped position back, and so change the spoken text without a
  // new position.
  tellValueChange();
}

double HbMediaSlider::shownFraction() const {
  return mediaFraction(drag_.value_or(position_), duration_);
}

HbMicros HbMediaSlider::positionAtX(double x) const {
  return mediaPositionAt(x, width(), duration_, isRightToLeft());
}

// Clamps every tap, key and accessible request in one place. Nothing is stored, so the thumb stays
// until setPosition() is called.
void HbMediaSlider::seek(HbMicros position) {
  if (auto onSeek = onSeek_) onSeek(mediaClamp(position, duration_));
}

// Whole seconds: a screen reader reads 25, not 25.056159.
double HbMediaSlider::accessibleValue() const {
  return std::floor(mediaClamp(position_, duration_).count() / 1e6);
}
double HbMediaSlider::accessibleMaximum() const {
  // Rounded down like the value, so that both agree at the end: 90.7 seconds gives 90 for each.
  return std::floor(duration_.count() / 1e6);
}
double HbMediaSlider::accessibleStep() const {
  return step_.count() / 1e6;
}
void HbMediaSlider::setAccessibleValue(double seconds) {
  // Turns seconds back into microseconds, 25.5 into 25500000. Rounding avoids losing one to a
  // floating-point result just below the whole number.
  seek(HbMicros(std::llround(seconds * 1e6)));
}

QString HbMediaSlider::accessibleValueText(int stepDirection) const {
  // At 58 seconds of 60 with a step of 5, one step up gives 63 and is cut to 60.
  const HbMicros p = mediaClamp(mediaClamp(position_, duration_) + stepDirection * step_, duration_);
  return positionText_ ? positionText_(p) : QString::number(p.count() / 1e6);
}

void HbMediaSlider::tapped(double x) {
  seek(positionAtX(x));
}

// A drag reports through its own three callbacks and never calls onSeek_, so the owner has to seek
// from them if it wants to.
void HbMediaSlider::dragStarted(double x) {
  drag_ = positionAtX(x);
  if (auto f = onDragStart_) f(*drag_);
}

void HbMediaSlider::dragMoved(double x) {
  if (!drag_) return;
  drag_ = positionAtX(x);
  update();
  if (auto f = onDragUpdate_) f(*drag_);
}

void HbMediaSlider::dragEnded() {
  if (!drag_) return;
  const HbMicros last = *drag_;
  // Same order as in HbSlider: keep the last position, leave the dragging state, then tell the
  // owner.
  drag_.reset();
  refresh();
  if (auto f = onDragEnd_) f(last);
}

bool HbMediaSlider::keyPressed(int key, Qt::KeyboardModifiers modifiers) {
  const auto target = mediaKeyTarget(key, modifiers, position_, duration_, step_, isRightToLeft());
  if (!target) return false;
  seek(*target);
  return true;
}

void HbMediaSlider::stepBy(int direction) {
  // Clamping first makes a step back count from the end: at 70 seconds of 60, a step of 5 leads to
  // 55.
  seek(mediaClamp(position_, duration_) + direction * step_);
}

}  // namespace harbeck

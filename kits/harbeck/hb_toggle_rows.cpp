/*
 * Draws and runs two on/off controls, a checkbox with an optional label and a bare switch, over
 * one shared base. A press does not change the value: it offers the opposite value to the owner's
 * callback, and the control moves only when setValue is called. The base then animates progress
 * between 0 and 1, which the painting reads, while accessibility reads the value itself. Both
 * controls paint in the same order: hover fill, control, focus ring.
 */
#include "kits/harbeck/hb_toggle_rows.h"

#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_checkbox.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"
#include "kits/quillon/ql_switch.h"

#include <cmath>

namespace harbeck {

using quillon::QlColor;

QlColor HbToggleBox::hoverFor(const quillon::QlColorScheme& s, HbStates states) {
  // Without hover this is a default colour, which gives the hover animation something to return
  // to.
  return states.testFlag(HbState::hovered) ? quillon::hoverOverlayColor(s) : QlColor{};
}

void HbToggleBox::paintBehind(QPainter& p, const QRectF& box, double radius, const QlColor& hover) {
  fillRounded(p, box, radius, hover);
}

void HbToggleBox::paintInFront(QPainter& p, const QRectF& box, double radius, const QWidget* context,
                               HbStates states) {
  if (states.testFlag(HbState::focused))
    paintFocusRing(p, box, quillon::focusRingDecoration(context, radius));
}

// --- shared

HbToggleRow::HbToggleRow(bool value, int motionMs, quillon::QlCurve curve, QWidget* parent)
    : HbInteractive(parent),
      value_(value),
      motionMs_(motionMs),
      curve_(curve),
      hover_(this, [this](HbStates s) { return HbToggleBox::hoverFor(quillon::kitThemeOf(this), s); }),
      progress_(value ? 1 : 0) {
  // The rows report a role of their own in accessibleInfo.
  setIsButton(false);
  hover_.reset(states());
}

void HbToggleRow::setValue(bool value) {
  // An unchanged value starts no animation and announces nothing.
  if (value == value_) return;
  // The value switches at once; only the drawn progress takes time, so a screen reader never hears
  // a halfway state.
  value_ = value;
  progress_.animateTo(value ? 1 : 0, quillon::motionDuration(motionMs_, this), this, curve_);
  update();
  QAccessible::State changed;
  // This marks which state changed, not its new value, so it is true when switching off as well.
  // The new value comes from accessibleInfo.
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  quillon::postAccessibleEvent(event);
}

void HbToggleRow::setOnChanged(std::function<void(bool)> onChanged) {
  onChanged_ = std::move(onChanged);
  if (onChanged_)
    setOnPressed([this] {
      auto onChanged = onChanged_;  // the owner may rebuild the row from inside
      // Passes on the flipped value without storing it. An owner that refuses the change just
      // leaves setValue uncalled, and the row stays as it was.
      onChanged(!value_);
    });
  else
    setOnPressed({});
  update();  // a label turns secondary while disabled
  // The label is a child that draws its own text, and its colour depends on whether a callback is
  // set.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->update();
}

quillon::QlAccessibleInfo HbToggleRow::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
  info.checkable = true;
  info.checked = value_;
  info.mergeChildren = true;
  // Put first, ahead of the actions of the base class, and offered only while the row can be used.
  if (isActionEnabled()) info.actions.prepend(QAccessibleActionInterface::toggleAction());
  return info;
}

void HbToggleRow::doAccessibleAction(const QString& action) {
  if (action == QAccessibleActionInterface::toggleAction())
    activate();
  else
    HbInteractive::doAccessibleAction(action);
}

// --- checkbox row

HbCheckboxRow::HbCheckboxRow(bool value, std::function<void(bool)> onChanged, std::optional<QString> label,
                             QWidget* parent)
    : HbToggleRow(value, quillon::motion::checkbox, quillon::QlCurve::linear, parent) {
  if (label) {
    // Secondary while disabled, read on every paint so a new scheme shows.
    label_ = new HbTextBlock(
        *label,
        [this](const QWidget* w) {
          quillon::QlTextStyle style = quillon::bodyTextStyle(w);
          if (!hasOnChanged()) style.color = quillon::kitThemeOf(w).textSecondary;
          return style;
        },
        2, this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSizePolicy policy(label ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Only wrapped text makes the height depend on the width; a bare box has one fixed size.
  policy.setHeightForWidth(label_ != nullptr);
  setSizePolicy(policy);
  // Comes last, so that the label already exists when setOnChanged asks the children to repaint.
  setOnChanged(std::move(onChanged));
}

void HbCheckboxRow::setRowSemanticsLabel(const QString& label) {
  rowSemanticsLabel_ = label;
}

QRectF HbCheckboxRow::boxRect() const {
  // The box includes the inset around the checkbox, so the hover fill and focus ring have room. It
  // sits at the left edge, centred vertically.
  const QSizeF box = HbToggleBox::sizeAround({kCheckbox, kCheckbox});
  return {0, (height() - box.height()) / 2, box.width(), box.height()};
}

QSize HbCheckboxRow::sizeHint() const {
  const QSizeF box = HbToggleBox::sizeAround({kCheckbox, kCheckbox});
  if (!label_) return {int(std::ceil(box.width())), int(std::ceil(box.height()))};
  const QSize text = label_->sizeHint();
  const int natural = int(std::ceil(box.width() + kLabelGap)) + text.width();
  // Held narrower than its label, the row is as tall as the wrapped lines.
  const int width = std::min(natural, maximumWidth());
  // No endless recursion with heightForWidth: that one calls back here only without a label, and
  // then this method has already returned above.
  return {width, heightForWidth(width)};
}

int HbCheckboxRow::heightForWidth(int width) const {
  if (!label_) return sizeHint().height();
  // Zero when the box and gap alone fill the width, so the label is never asked about a negative
  // width.
  const int labelWidth = std::max(
      0, width - int(std::ceil(HbToggleBox::sizeAround({kCheckbox, kCheckbox}).width() + kLabelGap)));
  // Short labels still get the minimum row height, while wrapped lines can make the row taller.
  return std::max(int(kMinRowHeight), label_->heightForWidth(labelWidth));
}

void HbCheckboxRow::resizeEvent(QResizeEvent* event) {
  HbInteractive::resizeEvent(event);
  if (!label_) return;
  // Rounded up in the same way as in heightForWidth, so the label wraps here just as it was
  // measured.
  const int left = int(std::ceil(boxRect().right() + kLabelGap));
  const int labelWidth = std::max(0, width() - left);
  // In a row held lower than its text needs, the label is cut to the row instead of spilling out
  // of it.
  const int labelHeight = std::min(height(), label_->heightForWidth(labelWidth));
  label_->setGeometry(left, (height() - labelHeight) / 2, labelWidth, labelHeight);
}

quillon::QlAccessibleInfo HbCheckboxRow::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbToggleRow::accessibleInfo();
  info.role = QAccessible::CheckBox;
  info.name = label_ ? label_->text() : rowSemanticsLabel_;  // a visible label speaks for itself
  return info;
}

void HbCheckboxRow::paintSurface(QPainter& p, HbStates states) {
  const QRectF box = boxRect();
  HbToggleBox::paintBehind(p, box, kRadius, hover());
  // Takes the inset off again, leaving the bare checkbox inside the larger box.
  const QRectF check =
      box.adjusted(HbToggleBox::kInset, HbToggleBox::kInset, -HbToggleBox::kInset, -HbToggleBox::kInset);
  // Draws the animated progress rather than the value, so the mark moves smoothly between the two
  // states.
  quillon::paintCheckbox(p, check, quillon::kitThemeOf(this), progress(), isActionEnabled());
  HbToggleBox::paintInFront(p, box, kRadius, this, states);
}

// --- switch row

namespace {
QSizeF switchBox() {
  // sizeHint and paintSurface both measure through here, so the widget's size and the drawn box
  // agree.
  const quillon::QlSwitchGeometry g = quillon::switchGeometry(quillon::QlSwitchSize::xs);
  return HbToggleBox::sizeAround({g.trackWidth, g.trackHeight});
}
}  // namespace

HbSwitchRow::HbSwitchRow(bool value, std::function<void(bool)> onChanged, const QString& semanticsLabel,
                         QWidget* parent)
    : HbToggleRow(value, quillon::motion::switchToggle, quillon::QlCurve::easeInOutCubic, parent) {
  setSemanticsLabel(semanticsLabel);
  // The switch has no label to stretch or wrap, so layouts may not resize it.
  setFixedSize(sizeHint());
  setOnChanged(std::move(onChanged));
}

QSize HbSwitchRow::sizeHint() const {
  const QSizeF box = switchBox();
  return {int(std::ceil(box.width())), int(std::ceil(box.height()))};
}

quillon::QlAccessibleInfo HbSwitchRow::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbToggleRow::accessibleInfo();
  // Qt's AT-SPI bridge has no toggle-button role: a checked Button reaches
  // screen readers as a plain push button and its on/off state is lost. A
  // check box is the role that carries the state.
  info.role = QAccessible::CheckBox;
  return info;
}

void HbSwitchRow::paintSurface(QPainter& p, HbStates states) {
  const QSizeF size = switchBox();
  // sizeHint rounds up to whole pixels; centring splits any leftover fraction evenly between the
  // sides.
  const QRectF box((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  HbToggleBox::paintBehind(p, box, kRadius, hover());
  // The track starts one inset inside the box, matching the margin that switchBox adds around it.
  quillon::paintSwitch(p, box.topLeft() + QPointF(HbToggleBox::kInset, HbToggleBox::kInset),
                       quillon::switchGeometry(quillon::QlSwitchSize::xs), quillon::kitThemeOf(this),
                       progress());
  // Painted last, so the hover fill and the switch cannot cover the focus ring.
  HbToggleBox::paintInFront(p, box, kRadius, this, states);
}

}  // namespace harbeck

/*
 * Draws a tinted box, a centred icon and a focus ring from the states that HbInteractive tracks. A
 * state change arrives in statesUpdated and goes on to background_, and paintSurface reads the
 * shown colour back from there. The icon's colour is computed directly from the states at each
 * paint.
 */
#include "kits/harbeck/hb_icon_button.h"

#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_config.h"

namespace harbeck {

using quillon::QlColor;

HbIconButton::HbIconButton(quillon::QlIcons icon, const QString& label, std::function<void()> onPressed,
                           int boxSize, int iconSize, QWidget* parent)
    : HbInteractive(parent),
      icon_(icon),
      boxSize_(boxSize),
      iconSize_(iconSize),
      background_(this, [this](HbStates s) { return backgroundFor(quillon::kitThemeOf(this), s); }) {
  // This can already call statesUpdated, which uses background_, so background_ has to be built in
  // the initialiser list. The reset that follows then sees the button's real enablement.
  setOnPressed(std::move(onPressed));
  background_.reset(states());
  setFixedSize(boxSize, boxSize);
  setLabel(label);
}

void HbIconButton::setIcon(quillon::QlIcons icon) {
  icon_ = icon;
  update();
}

// The tooltip is attached again with the stored shortcut, as setShortcut does with the stored
// label, so the two setters may be called in either order.
void HbIconButton::setLabel(const QString& label) {
  setSemanticsLabel(label);
  tooltip_ = HbTooltip::attach(this, label, shortcut_, true);
}

void HbIconButton::setShortcut(std::optional<PrimaryShortcut> shortcut) {
  shortcut_ = shortcut;
  tooltip_ = HbTooltip::attach(this, label(), shortcut_, true);
}

// The order of the tests is the precedence: a selected button under the pointer keeps its selected
// tint, and a press overrides both.
QlColor HbIconButton::backgroundFor(const quillon::QlColorScheme& s, HbStates states) {
  if (states.testFlag(HbState::pressed)) return quillon::pressTintColor(s);
  if (states.testFlag(HbState::selected)) return quillon::pressedOverlayColor(s);
  if (states.testFlag(HbState::hovered)) return quillon::hoverOverlayColor(s);
  return {};
}

QlColor HbIconButton::iconColorFor(const quillon::QlColorScheme& s, HbStates states) {
  if (states.testFlag(HbState::disabled)) return s.textSecondary;
  if (states.testFlag(HbState::selected)) return s.text;
  return s.icon;
}

QlColor HbIconButton::shownBackground() const {
  return background_.shown();
}

void HbIconButton::statesUpdated(HbStates states) {
  background_.setStates(states);
}

void HbIconButton::paintSurface(QPainter& p, HbStates states) {
  const quillon::QlColorScheme& s = quillon::kitThemeOf(this);
  const QRectF box(rect());
  fillRounded(p, box, kRadius, shownBackground());
  const QImage image = quillon::renderIcon(icon_, iconSize_, iconColorFor(s, states), devicePixelRatioF(),
                                           quillon::kitConfigOf(this));
  // A 16 px icon in a 28 px box starts at (28 - 16) / 2 = 6 px from the left and top.
  p.drawImage(QRectF((width() - iconSize_) / 2.0, (height() - iconSize_) / 2.0, iconSize_, iconSize_), image);
  if (states.testFlag(HbState::focused)) paintFocusRing(p, box, quillon::focusRingDecoration(s, kRadius));
}

}  // namespace harbeck

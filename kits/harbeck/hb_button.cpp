/*
 * Turns a button's kind, default flag and interaction states into colours and paints the button
 * with them. The colour rules depend on nothing but their arguments; the widget applies them to
 * its own theme and fields, and two HbStateColor members carry the background and foreground from
 * one result to the next. Painting reads those moving colours, while the border follows the target
 * at once. The label's rectangle is computed in one place, which painting, the icon's position and
 * the elision test share.
 */
#include "kits/harbeck/hb_button.h"

#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_config.h"
#include "kits/quillon/ql_motion.h"
#include "kits/quillon/ql_typography.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>

namespace harbeck {

using quillon::QlColor;

HbButtonKind effectiveButtonKind(HbButtonKind kind, bool isDefault) {
  return isDefault ? HbButtonKind::primary : kind;
}

HbButtonColors hbButtonColors(const quillon::QlColorScheme& s, HbButtonKind kind, bool isDefault,
                              HbStates states) {
  const HbButtonKind k = effectiveButtonKind(kind, isDefault);
  const QlColor transparent{};
  HbButtonColors c;
  // Handled apart from the overlays, so a disabled button keeps its flat colours even if the
  // hovered or pressed flag is still set.
  if (states.testFlag(HbState::disabled)) {
    c.background = k == HbButtonKind::text ? transparent : s.disabledFill;
    c.foreground = s.textSecondary;
  } else {
    c.foreground = s.text;
    switch (k) {
      case HbButtonKind::text: c.background = transparent; break;
      // The high-contrast scheme gives buttonSecondary the text colour, which
      // would hide the label and the border: there a secondary button is outlined.
      case HbButtonKind::secondary: c.background = s.highContrast ? s.background : s.buttonSecondary; break;
      case HbButtonKind::primary:
        c.background = s.accent;
        c.foreground = s.onAccent;
        break;
    }
    // Pressed wins over hovered. A primary button is tinted with its own label colour, at 16% or
    // 8%, as its fill is the accent and not a surface colour; the other kinds use the scheme's
    // shared tints.
    std::optional<QlColor> overlay;
    if (states.testFlag(HbState::pressed))
      overlay = k == HbButtonKind::primary ? c.foreground.withAlpha(0.16) : quillon::pressTintColor(s);
    else if (states.testFlag(HbState::hovered))
      overlay = k == HbButtonKind::primary ? c.foreground.withAlpha(0.08) : quillon::hoverOverlayColor(s);
    if (overlay) c.background = quillon::alphaBlend(*overlay, c.background);
  }
  // Outside the enabled branch on purpose: a disabled secondary button keeps its outline in high
  // contrast too.
  if (s.highContrast && k == HbButtonKind::secondary) c.border = s.text;
  return c;
}

HbButton::HbButton(const QString& label, std::function<void()> onPressed, HbButtonKind kind, QWidget* parent)
    : HbInteractive(parent),
      label_(label),
      kind_(kind),
      background_(this, [this](HbStates s) { return targetColors(s).background; }),
      foreground_(this, [this](HbStates s) { return targetColors(s).foreground; }) {
  setOnPressed(std::move(onPressed));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Comes after setOnPressed, so the starting colours reflect any state that call sets.
  background_.reset(states());
  foreground_.reset(states());
}

HbButton* HbButton::fromAction(const HbDialogAction& action, QWidget* parent) {
  // The parent owns the new button; without one, the caller does.
  auto* button = new HbButton(action.label, action.onPressed, action.kind, parent);
  button->setDefault(action.isDefault);
  return button;
}

void HbButton::setLabel(const QString& label) {
  if (label == label_) return;
  label_ = label;
  updateGeometry();
  update();
}

void HbButton::setKind(HbButtonKind kind) {
  // The colours must be read before kind_ changes, because the target colours are computed from
  // the current fields. Starting from what is on screen also avoids a jump when an earlier
  // transition is still running.
  const HbButtonColors before = shownColors();
  kind_ = kind;
  restyle(before);
}

void HbButton::setDefault(bool isDefault) {
  const HbButtonColors before = shownColors();
  isDefault_ = isDefault;
  restyle(before);
}

void HbButton::setLeadingIcon(std::optional<quillon::QlIcons> icon) {
  leadingIcon_ = icon;
  updateGeometry();
  update();
}

HbButtonColors HbButton::targetColors(HbStates states) const {
  return hbButtonColors(quillon::kitThemeOf(this), kind_, isDefault_, states);
}

void HbButton::restyle(const HbButtonColors& before) {
  background_.moveFrom(before.background);
  foreground_.moveFrom(before.foreground);
  update();
}

void HbButton::statesUpdated(HbStates states) {
  background_.setStates(states);
  foreground_.setStates(states);
}

HbButtonColors HbButton::shownColors() const {
  // The target supplies the border, which isn't animated; the other two colours are then replaced
  // by the ones on screen.
  HbButtonColors c = targetColors(states());
  c.background = background_.shown();
  c.foreground = foreground_.shown();
  return c;
}

QRectF HbButton::labelRect() const {
  const quillon::QlTextStyle style = quillon::labelTextStyle(this);
  const double inner = width() - 2 * kPadding;
  const double iconPart = leadingIcon_ ? kIcon + kIconGap : 0;
  // The outer limit of zero keeps the width from going negative when the button is narrower than
  // its padding and icon.
  const double labelWidth = std::min(textWidth(style, label_), std::max(0.0, inner - iconPart));
  // Icon and label are centred as one group. At width 100 with an icon and a 40 px label, the
  // group is 22 + 40 = 62, so the label starts at 19 + 22 = 41 and the icon at 19.
  const double left = (width() - (iconPart + labelWidth)) / 2 + iconPart;
  return {left, 0, labelWidth, double(height())};
}

bool HbButton::isLabelElided() const {
  // The half pixel keeps tiny differences in measured width from counting as a cut label.
  return labelRect().width() + 0.5 < textWidth(quillon::labelTextStyle(this), label_);
}

QSize HbButton::sizeHint() const {
  const double content =
      textWidth(quillon::labelTextStyle(this), label_) + (leadingIcon_ ? kIcon + kIconGap : 0);
  // Rounded up so a fractional text width still fits: 50.2 gives 51 + 24 = 75, while 30 gives 54
  // and is raised to 64.
  return {std::max(kMinWidth, int(std::ceil(content)) + 2 * kPadding), kHeight};
}

QSize HbButton::minimumSizeHint() const {
  return {kMinWidth, kHeight};
}

quillon::QlAccessibleInfo HbButton::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
  if (info.name.isEmpty()) info.name = label_;
  return info;
}

void HbButton::paintSurface(QPainter& p, HbStates states) {
  const HbButtonColors c = shownColors();
  const QRectF box(rect());
  fillRounded(p, box, kRadius, c.background);
  if (c.border) strokeRounded(p, box, kRadius, *c.border, 1);

  const QRectF text = labelRect();
  if (leadingIcon_) {
    // Tinted with the moving foreground, so the icon changes colour in step with the label.
    const QImage icon = quillon::renderIcon(*leadingIcon_, kIcon, c.foreground, devicePixelRatioF(),
                                            quillon::kitConfigOf(this));
    p.drawImage(QRectF(text.left() - kIconGap - kIcon, (height() - kIcon) / 2.0, kIcon, kIcon), icon);
  }
  quillon::QlTextStyle style = quillon::labelTextStyle(this);
  style.color = c.foreground;
  // One spare pixel keeps rounding from eliding a label that just fits.
  drawElidedLine(p, text.adjusted(0, 0, 1, 0), style, label_, Qt::AlignLeft | Qt::AlignVCenter);

  if (states.testFlag(HbState::focused)) paintFocusRing(p, box, quillon::focusRingDecoration(this, kRadius));
}

}  // namespace harbeck

/*
 * Lays out and paints a row button from measured text. The size hint, the icon's place and the
 * painting each work from the same body and caption line heights, so a change to the layout has to
 * be made in all three. State changes go to background_, and painting takes the colour shown there
 * instead of choosing one from the states it is handed. Theme and text styles are looked up again
 * on each call, so no measurement is kept between calls.
 */
#include "kits/harbeck/hb_action_tile.h"

#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_config.h"
#include "kits/quillon/ql_typography.h"

#include <QFontMetricsF>

#include <cmath>

namespace harbeck {

namespace {

// Pressed is tested first because a tile held down under the pointer can carry both flags. At rest
// the default colour lets whatever lies behind the tile show through.
quillon::QlColor tileBackground(const quillon::QlColorScheme& s, HbStates states) {
  if (states.testFlag(HbState::pressed)) return quillon::pressTintColor(s);
  if (states.testFlag(HbState::hovered)) return quillon::hoverOverlayColor(s);
  return {};
}

double lineHeight(const quillon::QlTextStyle& style) {
  return QFontMetricsF(style.font).height();
}

}  // namespace

HbActionTile::HbActionTile(quillon::QlIcons icon, const QString& title, std::optional<QString> subtitle,
                           std::function<void()> onPressed, QWidget* parent)
    : HbInteractive(parent),
      icon_(icon),
      title_(title),
      subtitle_(std::move(subtitle)),
      background_(this, [this](HbStates s) { return tileBackground(quillon::kitThemeOf(this), s); }) {
  setFocusOnClick(true);
  setOnPressed(std::move(onPressed));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Gives the background its first colour; later changes arrive through statesUpdated.
  background_.reset(states());
}

QSize HbActionTile::sizeHint() const {
  const double text = std::max(textWidth(quillon::bodyTextStyle(this), title_),
                               subtitle_ ? textWidth(quillon::captionTextStyle(this), *subtitle_) : 0.0);
  const double column = lineHeight(quillon::bodyTextStyle(this)) +
                        (subtitle_ ? lineHeight(quillon::captionTextStyle(this)) : 0.0) + 2 * kPadV;
  // The constants are lower bounds, so larger fonts still fit: lines of 18 and 14 px with 2 px
  // above and below need 36, which stays at 44, while lines of 26 and 20 need 50 and get it.
  const int minimum = subtitle_ ? kHeightWithSubtitle : kHeight;
  return {int(std::ceil(2 * kPadH + kLead + kGap + text)), std::max(minimum, int(std::ceil(column)))};
}

QSize HbActionTile::minimumSizeHint() const {
  // Counts just the fixed parts, 2 * 8 + 16 + 8 = 40 px, so a narrow layout may squeeze the text
  // down to nothing.
  return {2 * kPadH + kLead + kGap, sizeHint().height()};
}

QRectF HbActionTile::iconRect() const {
  const double title = lineHeight(quillon::bodyTextStyle(this));
  double centreY = height() / 2.0;
  if (subtitle_) {
    const double column = title + lineHeight(quillon::captionTextStyle(this));
    // Centre of the title's line within the centred pair. At height 44 with lines of 18 and 14 the
    // pair starts at 6, so the centre is 15 and the icon's top is 7.
    centreY = (height() - column) / 2 + title / 2;
  }
  return {double(kPadH), centreY - kLead / 2.0, double(kLead), double(kLead)};
}

quillon::QlAccessibleInfo HbActionTile::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
  // A name already supplied by the base class wins over the visible text.
  if (info.name.isEmpty()) info.name = subtitle_ ? title_ + QStringLiteral(", ") + *subtitle_ : title_;
  return info;
}

void HbActionTile::paintSurface(QPainter& p, HbStates states) {
  const quillon::QlColorScheme& s = quillon::kitThemeOf(this);
  const QRectF box(rect());
  fillRounded(p, box, kRadius, background_.shown());

  const QImage icon =
      quillon::renderIcon(icon_, kLead, s.icon, devicePixelRatioF(), quillon::kitConfigOf(this));
  p.drawImage(iconRect(), icon);

  const quillon::QlTextStyle titleStyle = quillon::bodyTextStyle(this);
  const double left = kPadH + kLead + kGap;
  const double width = box.width() - left - kPadH;
  const double titleHeight = lineHeight(titleStyle);
  if (subtitle_) {
    const quillon::QlTextStyle captionStyle = quillon::captionTextStyle(this);
    const double top = (height() - titleHeight - lineHeight(captionStyle)) / 2;
    drawElidedLine(p, QRectF(left, top, width, titleHeight), titleStyle, title_);
    drawElidedLine(p, QRectF(left, top + titleHeight, width, lineHeight(captionStyle)), captionStyle,
                   *subtitle_);
  } else {
    drawElidedLine(p, QRectF(left, 0, width, height()), titleStyle, title_);
  }
  // Drawn last so that neither the fill nor the content covers the ring.
  if (states.testFlag(HbState::focused)) paintFocusRing(p, box, quillon::focusRingDecoration(s, kRadius));
}

}  // namespace harbeck

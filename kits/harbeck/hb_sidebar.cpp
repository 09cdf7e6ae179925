/*
 * Builds the parts of a sidebar as hand-painted widgets: a column that scrolls its sections above
 * a fixed footer, rows, folding groups, an account button and a photo tile. Rows, headings and the
 * account button draw themselves in paintSurface() from the states HbInteractive hands over, while
 * resizeEvent() places their child widgets with the same measures, so a change to one must be
 * matched in the other. Ready-made widgets passed in are reparented here, which leaves their
 * deletion to Qt's object tree. The photo tile instead watches a state object it doesn't own and
 * repaints when that reports a change.
 */
#include "kits/harbeck/hb_sidebar.h"

#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_count_badge.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_scroll_view.h"
#include "kits/harbeck/hb_title_bar.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icon.h"
#include "kits/quillon/ql_motion.h"
#include "kits/quillon/ql_typography.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace harbeck {

namespace {

// Selected is tested first, so a selected row keeps its colour while the pointer is over it.
quillon::QlColor hbSidebarBackground(const QWidget* w, HbStates states) {
  const auto& scheme = quillon::kitThemeOf(w);
  if (states & HbState::selected) return quillon::pressedOverlayColor(scheme);
  if (states & HbState::hovered) return quillon::hoverOverlayColor(scheme);
  return {};
}

// Only the box's width sets the icon size, so the box has to be square. The device pixel ratio
// goes along so that the icon is rendered for the screen's real pixels.
void hbSidebarIcon(QPainter& p, const QWidget* w, quillon::QlIcons icon, const QRectF& box,
                   const quillon::QlColor& c) {
  p.drawImage(box, quillon::renderIcon(icon, int(box.width()), c, w->devicePixelRatioF()));
}

}  // namespace

// Stacks strip, scroll area, divider and footer from top to bottom. Without a window, or with one
// that leaves the title bar to the system, strip_ stays null, so callers of titleStrip() must
// check it. A null footer leaves out its box but keeps the divider.
HbSidebar::HbSidebar(std::vector<QWidget*> sections, QWidget* footer, HbTitleBarWindow* window,
                     const QString& semanticsLabel, QWidget* parent)
    : QWidget(parent), label_(semanticsLabel) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Only a window that draws its own title bar needs a strip to drag it by.
  if (window && window->usesCustomTitleBar()) {
    strip_ = new HbTitleBarArea(window, this);
    strip_->setFixedHeight(kStripHeight);
    column->addWidget(strip_);
  }
  scroll_ = makeKitScrollArea(this);
  auto* content = new QWidget;
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  // The layout already belongs to content, so adding a section makes it content's child.
  for (QWidget* s : sections) list->addWidget(s);
  list->addSpacing(8);
  // The stretch takes up spare height, which keeps short sections at the top instead of spreading
  // them out.
  list->addStretch(1);
  setKitScrollContent(scroll_, content);
  // Stretch 1 gives the scroll area all the height that strip, divider and footer leave over.
  column->addWidget(scroll_, 1);
  auto* divider = new QWidget(this);
  // paintEvent() finds the divider by this name; change both together or the line is no longer
  // drawn.
  divider->setObjectName("sidebar-divider");
  divider->setFixedHeight(1);
  column->addWidget(divider);
  if (footer) {
    auto* box = new QWidget(this);
    auto* pad = new QVBoxLayout(box);
    pad->setContentsMargins(4, 4, 4, 4);
    pad->addWidget(footer);
    column->addWidget(box);
  }
}

quillon::QlAccessibleInfo HbSidebar::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Pane;
  info.name = label_;
  return info;
}

bool HbSidebar::event(QEvent* event) {
  // Polish arrives after construction and before the widget is first shown, so accessibleInfo()
  // can be asked for by then.
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbSidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& scheme = quillon::kitThemeOf(this);
  p.fillRect(rect(), scheme.surface.toQColor());
  // The divider is a bare widget that only reserves one pixel of height; its colour is painted
  // here, beneath it. Searching direct children only keeps a widget of the same name inside a
  // section from being picked.
  if (auto* divider = findChild<QWidget*>("sidebar-divider", Qt::FindDirectChildrenOnly))
    p.fillRect(divider->geometry(), scheme.divider.toQColor());
}

HbSidebarItem::HbSidebarItem(const QString& label, quillon::QlIcons icon, std::function<void()> onPressed,
                             QWidget* parent)
    : HbInteractive(parent),
      label_(label),
      icon_(icon),
      background_(this, [this](HbStates s) { return hbSidebarBackground(this, s); }) {
  setSelectable(true);
  setOnPressed(std::move(onPressed));
  setFocusOnClick(true);
  setSemanticsLabel(label);
  // The row is one pixel taller than what it paints: 33 px high with a 32 px surface, which leaves
  // a gap between stacked rows. Painting and centring therefore use kHeight, not height().
  setFixedHeight(kHeight + 1);
  // Runs after the setters above, so it starts from the states they leave behind.
  background_.reset(states());
}

// No count removes the badge, while zero is a count like any other and gets one. An existing badge
// is updated in place, so a pointer from badge() holds until the count is cleared.
void HbSidebarItem::setCount(std::optional<qint64> count) {
  if (!count) {
    delete badge_;
    badge_ = nullptr;
  } else if (badge_) {
    badge_->setValue(*count);
  } else {
    badge_ = new HbCountBadge(*count, 999, this);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    badge_->show();
  }
  // A new number can change the badge's width while the row keeps its size, so Qt sends no resize
  // event. Passing null works only because resizeEvent() doesn't touch its argument.
  resizeEvent(nullptr);
  update();
}

void HbSidebarItem::setMenuItems(HbMenuEntries items) {
  menu_ = std::move(items);
  if (menu_.empty()) {
    setOnContextMenu({});
  } else {
    // The handler reads menu_ when the menu opens, so the entries must live in the member and not
    // in the argument.
    setOnContextMenu([this](QPoint global) { showContextMenu(this, menu_, global); });
  }
}

void HbSidebarItem::setTooltip(const std::optional<QString>& tooltip) {
  if (tooltip) HbTooltip::attach(this, *tooltip);
}

// Puts the badge at the row's trailing edge. With a 200 px row and a 24 x 16 badge, x is 200 - 8 -
// 24 = 168 and y is (32 - 16) / 2 = 8; right to left, x is 8.
void HbSidebarItem::resizeEvent(QResizeEvent*) {
  if (!badge_) return;
  const QSize s = badge_->sizeHint();
  const int x = isRightToLeft() ? kPad : width() - kPad - s.width();
  badge_->setGeometry(x, (kHeight - s.height()) / 2, s.width(), s.height());
}

void HbSidebarItem::paintSurface(QPainter& p, HbStates states) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, width(), kHeight);
  fillRounded(p, box, kRadius, background_.shown());
  const bool rtl = isRightToLeft();
  const QRectF iconBox(rtl ? width() - kPad - kIcon : kPad, (kHeight - kIcon) / 2.0, kIcon, kIcon);
  hbSidebarIcon(p, this, icon_, iconBox, quillon::defaultIconColor(this));
  const double badgeWidth = badge_ ? badge_->width() + kGap : 0;
  const double start = kPad + kIcon + kGap;
  // The label gets what icon, pads and badge leave. In a 200 px row it starts at 8 + 16 + 8 = 32
  // and is 160 wide, or 128 with a 24 px badge and its gap. A very narrow row gives zero, not a
  // negative width.
  const double w = std::max(0.0, width() - start - kPad - badgeWidth);
  const QRectF text(rtl ? width() - start - w : start, 0, w, kHeight);
  drawElidedLine(p, text,
                 (states & HbState::selected) ? quillon::strongTextStyle(this) : quillon::bodyTextStyle(this),
                 label_);
  if (states & HbState::focused) paintFocusRing(p, box, quillon::focusRingDecoration(this, kRadius));
}

// turn_ starts at its final value, so a header created collapsed shows its chevron already turned,
// without an animation.
HbDisclosureHeader::HbDisclosureHeader(const QString& title, bool collapsed, std::function<void()> onToggle,
                                       QWidget* trailing, QWidget* parent)
    : HbInteractive(parent),
      title_(title),
      collapsed_(collapsed),
      trailing_(trailing),
      turn_(collapsed ? -0.25 : 0) {
  setOnPressed(std::move(onToggle));
  setFocusOnClick(false);
  setSemanticsLabel(title);
  setFixedHeight(kHeight);
  // The trailing control lies over the header's end but is its sibling, so
  // a screen reader finds no button inside the heading.
  if (trailing_) trailing_->setParent(parent ? parent : this);
}

// Works out the trailing control's place in the header's own coordinates, then maps it if the
// control is a sibling. For a 200 px header at (4, 4) and a 20 x 20 control, (180, 4) becomes
// (184, 8) in the parent.
void HbDisclosureHeader::placeTrailing() {
  if (!trailing_) return;
  const QSize s = trailing_->sizeHint();
  const QPoint at(isRightToLeft() ? 0 : width() - s.width(), (kHeight - s.height()) / 2);
  trailing_->setGeometry(QRect(trailing_->parentWidget() == this ? at : mapToParent(at), s));
  // Raised because it overlaps the header and would lose its clicks to it if it lay below.
  trailing_->raise();
}

// Changes the header alone: flag, chevron and repaint. It doesn't call the toggle callback, so
// that callback can call it without looping.
void HbDisclosureHeader::setCollapsed(bool collapsed) {
  if (collapsed == collapsed_) return;
  collapsed_ = collapsed;
  turn_.animateTo(collapsed ? -0.25 : 0, quillon::motionDuration(quillon::motion::controlState, this), this);
  update();
}

quillon::QlAccessibleInfo HbDisclosureHeader::accessibleInfo() const {
  auto info = HbInteractive::accessibleInfo();
  info.role = QAccessible::Heading;
  info.name = title_;
  if (hasToggle()) {
    // A heading that opens and closes its group, not a push button.
    const auto& s = harbeckStringsOf(this);
    // The description names what a press would do, so a collapsed header offers to expand.
    info.description = collapsed_ ? s.expand() : s.collapse();
    info.expanded = !collapsed_;
  } else {
    // A plain heading has nothing to press, and is not read as dimmed.
    info.disabled = false;
  }
  return info;
}

void HbDisclosureHeader::resizeEvent(QResizeEvent*) {
  placeTrailing();
}

// A sibling doesn't travel with the header, so a move without a resize must place it again.
void HbDisclosureHeader::moveEvent(QMoveEvent*) {
  placeTrailing();
}

void HbDisclosureHeader::paintSurface(QPainter& p, HbStates states) {
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  const double trailingWidth = trailing_ ? trailing_->width() : 0;
  // The surface stops short of the trailing control, so hover fill and focus ring don't run under
  // it. A 200 px header with a 20 px control has a 180 px surface; left to right, its chevron then
  // starts at 180 - 8 - 16 = 156.
  const QRectF surface(isRightToLeft() ? trailingWidth : 0, 0, width() - trailingWidth, kHeight);
  if (hasToggle() && (states & HbState::hovered))
    fillRounded(p, surface, 6, quillon::hoverOverlayColor(scheme));
  auto style = quillon::kitTextStyle(this, 14, scheme.textSecondary, 600);
  const double chevron = hasToggle() ? 4 + 16 : 0;
  const QRectF text = surface.adjusted(8, 0, -8 - chevron, 0);
  drawElidedLine(p, text, style, title_);
  if (hasToggle()) {
    const QRectF icon(isRightToLeft() ? surface.left() + 8 : surface.right() - 8 - 16, (kHeight - 16) / 2.0,
                      16, 16);
    p.save();
    // Moving the origin to the chevron's centre makes it spin in place; the image is then drawn
    // from -8 to 8 around that origin.
    p.translate(icon.center());
    // Collapsed, 360 * -0.25 is -90 degrees, which turns the down chevron to the right. The
    // flipped sign makes it point left in right-to-left layouts.
    p.rotate(360 * turn_.value() * (isRightToLeft() ? -1 : 1));
    p.drawImage(QRectF(-8, -8, 16, 16), quillon::renderIcon(quillon::QlIcons::chevronDown, 16,
                                                            scheme.textSecondary, devicePixelRatioF()));
    p.restore();
    if (states & HbState::focused) paintFocusRing(p, surface, quillon::focusRingDecoration(this, 6));
  }
}

// The header gets the group as parent, so a trailing control becomes the group's child too and
// lies beside the header, not in it.
HbDisclosureGroup::HbDisclosureGroup(const QString& title, std::vector<QWidget*> children, QWidget* trailing,
                                     QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);
  header_ = new HbDisclosureHeader(
      title, false,
      [this] {
        // The header knows nothing of the body, so this callback changes both. The header goes
        // first because the next line reads its new state. body_ is set only further down, which
        // is fine as the callback waits for a press.
        header_->setCollapsed(!header_->collapsed());
        body_->setVisible(!header_->collapsed());
      },
      trailing, this);
  column->addWidget(header_);
  body_ = new QWidget(this);
  auto* list = new QVBoxLayout(body_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  for (QWidget* c : children) list->addWidget(c);
  column->addWidget(body_);
}

HbAvatarButton::HbAvatarButton(const QString& title, std::optional<QString> subtitle, QWidget* avatar,
                               std::function<void(QPoint)> onOpenMenu, HbMenuEntries menuItems,
                               QWidget* parent)
    : HbInteractive(parent),
      title_(title),
      subtitle_(std::move(subtitle)),
      avatar_(avatar),
      menu_(std::move(menuItems)),
      background_(this, [this](HbStates s) {
        return (s & HbState::hovered) ? quillon::hoverOverlayColor(quillon::kitThemeOf(this))
                                      : quillon::QlColor{};
      }) {
  setOnPressed([this, onOpenMenu] {
    // Hands over the button's bottom left corner in screen coordinates.
    if (onOpenMenu) onOpenMenu(mapToGlobal(QPoint(0, height())));
  });
  // The entries are fixed at construction, so whether there is a context menu is settled once
  // here.
  if (!menu_.empty()) setOnContextMenu([this](QPoint global) { showContextMenu(this, menu_, global); });
  setSemanticsLabel(subtitle_ ? title_ + QStringLiteral(", ") + *subtitle_ : title_);
  setExcludeChildSemantics(true);
  if (avatar_) avatar_->setParent(this);
  background_.reset(states());
}

// At the hinted height of 40 px the 28 px avatar sits at y = 6, the same place as the tile in
// paintSurface().
void HbAvatarButton::resizeEvent(QResizeEvent*) {
  if (avatar_)
    avatar_->setGeometry(isRightToLeft() ? width() - 8 - kAvatar : 8, (height() - kAvatar) / 2, kAvatar,
                         kAvatar);
}

void HbAvatarButton::paintSurface(QPainter& p, HbStates states) {
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  fillRounded(p, rect(), 6, background_.shown());
  const bool rtl = isRightToLeft();
  const QRectF tile(rtl ? width() - 8 - kAvatar : 8, (height() - kAvatar) / 2.0, kAvatar, kAvatar);
  // A supplied avatar is a child widget that paints itself over this spot; only without one is a
  // person icon drawn on a tile.
  if (!avatar_) {
    fillRounded(p, tile, 8, quillon::pressedOverlayColor(scheme));
    hbSidebarIcon(p, this, quillon::QlIcons::person, QRectF(tile.center() - QPointF(8, 8), QSizeF(16, 16)),
                  scheme.icon);
  }
  const double start = 8 + kAvatar + 8;
  const double w = std::max(0.0, width() - start - 8);
  const auto title = quillon::labelTextStyle(this);
  const auto caption = quillon::captionTextStyle(this);
  const double th = QFontMetricsF(title.font).height();
  const double ch = subtitle_ ? QFontMetricsF(caption.font).height() : 0;
  // Centres title and subtitle as one block. With a height of 40 and lines of 17 and 13, the title
  // starts at 5 and the subtitle at 22. Without a subtitle ch is 0 and the title is centred alone.
  const double top = (height() - th - ch) / 2;
  const double x = rtl ? width() - start - w : start;
  drawElidedLine(p, QRectF(x, top, w, th), title, title_);
  if (subtitle_) drawElidedLine(p, QRectF(x, top + th, w, ch), caption, *subtitle_);
  if (states & HbState::focused) paintFocusRing(p, rect(), quillon::focusRingDecoration(this, 6));
}

AccountPhotoTile::AccountPhotoTile(double size, std::optional<HbAccountPhotoRef> ref,
                                   HbAccountPhotoState* state, HbInitialsAvatarPainter placeholder,
                                   QWidget* parent)
    : QWidget(parent),
      size_(size),
      ref_(std::move(ref)),
      state_(state),
      placeholder_(std::move(placeholder)) {
  // A fractional size is rounded up so that the painted box fits: 28.5 gives a 29 px widget.
  setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
  // With the tile as context object, Qt drops the connection when either side is destroyed.
  if (state_) connect(state_, &HbAccountPhotoState::changed, this, [this] { update(); });
}

QSize AccountPhotoTile::sizeHint() const {
  return {int(std::ceil(size_)), int(std::ceil(size_))};
}

bool AccountPhotoTile::showsPhoto() const {
  if (!ref_ || !state_ || ref_->photoHidden || !ref_->photoAddress) return false;
  // The address must match because the state may still hold the image of another one; until it
  // catches up, the placeholder shows. state_ is a QPointer, so a state destroyed earlier reads as
  // null above.
  return state_->resolvedAddress() == ref_->photoAddress && !state_->image().isNull();
}

quillon::QlAccessibleInfo AccountPhotoTile::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.hidden = true;
  return info;
}

void AccountPhotoTile::paintEvent(QPaintEvent*) {
  if (!ref_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, size_, size_);
  if (!showsPhoto()) {
    if (placeholder_) placeholder_(p, box, size_);
    return;
  }
  const QImage source = state_->image();
  // Decoded once per image at the pixels it needs; never enlarged.
  const int pixels = int(std::ceil(devicePixelRatioF() * size_));
  // The cache key tells one image's content from another's, so repainting the same photo skips the
  // costly smooth scaling.
  if (scaledKey_ != source.cacheKey() || scaled_.isNull()) {
    scaled_ = source.width() > pixels ? source.scaledToWidth(pixels, Qt::SmoothTransformation) : source;
    scaledKey_ = source.cacheKey();
  }
  QPainterPath clip;
  clip.addRoundedRect(box, cornerRadius(), cornerRadius());
  p.setClipPath(clip);
  p.drawImage(box, scaled_);
  const auto& scheme = quillon::kitThemeOf(this);
  if (scheme.highContrast) {
    // The clip would otherwise cut into the outline, which runs along its edge.
    p.setClipping(false);
    strokeRounded(p, box, cornerRadius(), scheme.text, 1);
  }
}

}  // namespace harbeck

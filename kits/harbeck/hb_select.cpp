/*
 * Shows the chosen option in a trigger and offers all options in a menu laid over the same window.
 * Each opening builds a new HbSelectMenu from the current options, and closeMenu hides it and
 * schedules its deletion. Picking an item closes the menu and then passes the value to onChanged;
 * the select does not store it, so the owner has to call setValue for the trigger to show it.
 * While open, the menu watches the whole application's events to close on outside presses and to
 * follow the window's size.
 */
#include "kits/harbeck/hb_select.h"

#include "kits/harbeck/hb_menu_reveal.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_config.h"
#include "kits/quillon/ql_icons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace harbeck {

namespace {

constexpr int kSelMenuPadding = 4, kSelItemPadH = 12, kSelItemGap = 8;

// Used both to measure and to paint an item, so that the width asked for fits the text drawn.
quillon::QlTextStyle hbSelectItemStyle(const QWidget* w) {
  if (const auto* theme = quillon::currentApplicationTheme()) {
    quillon::QlTextStyle s = theme->menuItem.text;
    s.color = theme->menuItem.foreground;
    return s;
  }
  return quillon::bodyTextStyle(w);
}

// The tick of the chosen option: the check stroke of the kit's icon drawings.
void paintSelectTick(QPainter& p, const QRectF& box, const quillon::QlColor& color) {
  QPainterPath path;
  // The points lie on a 24-unit grid scaled to the box: in a 16 px box k is about 0.67 and the
  // stroke about 1.34 px wide.
  const double k = box.width() / 24.0;
  path.moveTo(box.left() + 6.5 * k, box.top() + 12.5 * k);
  path.lineTo(box.left() + 10 * k, box.top() + 16 * k);
  path.lineTo(box.left() + 17.5 * k, box.top() + 8.5 * k);
  QPen pen(color.toQColor(), 1.75 * k * 1.15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(pen);
  p.drawPath(path);
  p.restore();
}

}  // namespace

// --- trigger

HbSelect::HbSelect(QVariant value, std::vector<HbSelectOption> options,
                   std::function<void(const QVariant&)> onChanged, const QString& semanticsLabel,
                   QWidget* parent)
    : HbInteractive(parent),
      value_(std::move(value)),
      options_(std::move(options)),
      background_(this, [this](HbStates s) {
        const auto& scheme = quillon::kitThemeOf(this);
        const quillon::QlColor base = s.testFlag(HbState::disabled) ? scheme.disabledFill : scheme.background;
        return s.testFlag(HbState::hovered) ? quillon::alphaBlend(quillon::hoverOverlayColor(scheme), base)
                                            : base;
      }) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setSemanticsLabel(semanticsLabel);
  setOnChanged(std::move(onChanged));
  background_.reset(states());
}

HbSelect::~HbSelect() {
  // The menu is a child of the window, not of the select, so it would otherwise outlive its
  // trigger.
  if (menu_) delete menu_.data();
}

void HbSelect::setValue(const QVariant& value) {
  // onChanged is not called from here, so an owner can call setValue inside its own onChanged
  // handler without starting a loop.
  if (value == value_) return;
  value_ = value;
  update();
  QAccessibleValueChangeEvent event(this, chosenLabel());
  quillon::postAccessibleEvent(event);
}

void HbSelect::setOptions(std::vector<HbSelectOption> options) {
  options_ = std::move(options);
  // An open menu holds items built from the old list, so it cannot stay up.
  closeMenu();
  updateGeometry();
  update();
}

void HbSelect::setOnChanged(std::function<void(const QVariant&)> onChanged) {
  onChanged_ = std::move(onChanged);
  if (!onChanged_) closeMenu();
  // Without a change handler the press handler is cleared as well, so a press has nothing to open.
  setOnPressed(onChanged_ ? std::function<void()>([this] { toggle(); }) : std::function<void()>());
}

int HbSelect::chosenIndex() const {
  // When several options share a value, the first one counts as chosen; -1 means that the value
  // matches none, and the label is then empty.
  for (int i = 0; i < int(options_.size()); ++i)
    if (options_[i].value == value_) return i;
  return -1;
}

QString HbSelect::chosenLabel() const {
  const int i = chosenIndex();
  return i < 0 ? QString() : options_[i].label;
}

bool HbSelect::isMenuOpen() const {
  return menu_ && menu_->isVisible();
}

void HbSelect::toggle() {
  if (isMenuOpen()) {
    closeMenu();
    return;
  }
  if (!onChanged_ || !window()) return;
  menu_ = new HbSelectMenu(this);
  menu_->show();
  menu_->raise();
  // The replay has to come before applyReveal, which asks for further frames only while the
  // entrance is running.
  menu_->entrance_->replay();
  menu_->applyReveal();
  // After the frame: the chosen option takes focus, else the first.
  QPointer<HbSelectMenu> menu(menu_);
  // With no option chosen the index is -1, which becomes the first item.
  const int index = std::max(chosenIndex(), 0);
  // The menu may be closed before this runs: the weak pointer covers one already deleted, the
  // visibility test one that is hidden and still waiting for deletion.
  QMetaObject::invokeMethod(
      this,
      [menu, index] {
        if (menu && menu->isVisible()) menu->focusItem(index);
      },
      Qt::QueuedConnection);
}

void HbSelect::closeMenu() {
  if (!menu_) return;
  HbSelectMenu* menu = menu_;
  // Cleared before the menu is hidden, so that a call arriving here again through the events of
  // hiding finds nothing to close.
  menu_ = nullptr;
  // Read before hiding, because hiding moves the focus away from the items. Focus goes back to the
  // trigger only if the menu had it, so a press that moved it elsewhere is respected.
  const bool hadFocus = menu->isAncestorOf(QApplication::focusWidget());
  menu->hide();
  // The call may come from an item's press handler or the menu's own key handler, which still have
  // to return into the object; deleting it at once would pull it from under them.
  menu->deleteLater();
  if (hadFocus) setFocus(Qt::OtherFocusReason);
}

QSize HbSelect::sizeHint() const {
  double widest = 0;
  const quillon::QlTextStyle style = quillon::bodyTextStyle(this);
  // Measures every option, not just the chosen one, so the hint does not change with the value.
  for (const auto& o : options_) widest = std::max(widest, textWidth(style, o.label));
  return {kPadLeft + int(std::ceil(widest)) + kGap + kIcon + kPadRight, kHeight};
}

QSize HbSelect::minimumSizeHint() const {
  return {kPadLeft + kGap + kIcon + kPadRight, kHeight};
}

namespace {

// Qt's AT-SPI bridge passes no value text on, and screen readers on Linux read
// the choice a combo box shows as its text: the chosen label goes out as
// read-only text beside the name.
class HbSelectAccessible : public quillon::QlAccessibleControl, public QAccessibleTextInterface {
 public:
  explicit HbSelectAccessible(HbSelect* select) : QlAccessibleControl(select, select) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed because the text interface is a second base at its own address; the bare
    // `this` pointer would be wrong behind a void pointer.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QlAccessibleControl::interface_cast(type);
  }
  using QlAccessibleControl::text;
  QString text(int startOffset, int endOffset) const override {
    const QString shown = text(QAccessible::Value);
    // Offsets out of range are pulled in, and a negative end means the end of the text: for
    // "Small", 1 to 9 gives "mall" and 0 to -1 the whole word.
    startOffset = std::clamp(startOffset, 0, int(shown.size()));
    endOffset = endOffset < 0 ? int(shown.size()) : std::clamp(endOffset, startOffset, int(shown.size()));
    return shown.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(text(QAccessible::Value).size()); }
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  // The text is read-only and has neither caret nor selection, so requests to change them do
  // nothing.
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }
};

}  // namespace

QAccessibleInterface* HbSelect::createAccessibleInterface(QWidget*) {
  return new HbSelectAccessible(this);
}

quillon::QlAccessibleInfo HbSelect::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
  info.role = QAccessible::ComboBox;
  // The same label feeds the accessible value and, through it, the text interface above.
  info.value = chosenLabel();
  return info;
}

void HbSelect::statesUpdated(HbStates states) {
  background_.setStates(states);
}

void HbSelect::hideEvent(QHideEvent* event) {
  // The menu belongs to the window and would stay on screen after its trigger is hidden.
  closeMenu();
  HbInteractive::hideEvent(event);
}

void HbSelect::paintSurface(QPainter& p, HbStates states) {
  const auto& s = quillon::kitThemeOf(this);
  const bool disabled = states.testFlag(HbState::disabled);
  const QRectF box(rect());
  fillRounded(p, box, kRadius, background_.shown());
  strokeRounded(p, box, kRadius, s.highContrast ? s.text : s.fieldBorder, 1);
  const int chosen = chosenIndex();
  quillon::QlTextStyle style = quillon::bodyTextStyle(this);
  if (chosen < 0 || disabled) style.color = s.textSecondary;
  const QString label = chosen < 0 ? QString() : options_[chosen].label;
  // As narrow as its content: the chevron follows the label, both from the start.
  const double room = std::max(0.0, width() - kPadLeft - kPadRight - kGap - kIcon - 0.0);
  const double labelWidth = std::min(room, textWidth(style, label));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // In right-to-left layouts the label ends kPadLeft short of the right edge and the chevron goes
  // to its left, so the padding names mean start and end rather than left and right.
  const double labelX = rtl ? width() - kPadLeft - labelWidth : kPadLeft;
  // The extra pixel gives a label measured at exactly this width some slack against rounding
  // before it is elided.
  drawElidedLine(p, QRectF(labelX, 0, labelWidth + 1, height()), style, label);
  const double iconX = rtl ? labelX - kGap - kIcon : labelX + labelWidth + kGap;
  const QImage chevron =
      quillon::renderIcon(quillon::QlIcons::chevronUpDown, kIcon, disabled ? s.textSecondary : s.icon,
                          devicePixelRatioF(), quillon::kitConfigOf(this));
  p.drawImage(QRectF(iconX, (height() - kIcon) / 2.0, kIcon, kIcon), chevron);
  if (states.testFlag(HbState::focused)) paintFocusRing(p, box, quillon::focusRingDecoration(this, kRadius));
}

// --- menu

HbSelectMenu::HbSelectMenu(HbSelect* select) : QWidget(select->window()), select_(select) {
  setObjectName(QStringLiteral("select-menu"));
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  const int chosen = select->chosenIndex();
  const auto& options = select->options();
  for (int i = 0; i < int(options.size()); ++i) {
    const QVariant value = options[i].value;
    QPointer<HbSelect> owner(select);
    // The handler keeps its own copy of the value and only a weak pointer to the select, so it
    // depends on neither the option list nor the select staying as they were.
    auto* item = new HbSelectMenuItem(this, i, options[i].label, i == chosen, [owner, value] {
      if (!owner) return;
      // Closing first gives the focus back to the trigger before the owner's code runs, so a focus
      // change made there stands.
      owner->closeMenu();
      // Called through a copy, so the function stays alive if it replaces the select's handler
      // while it runs.
      if (auto onChanged = owner->onChanged_) onChanged(value);
    });
    items_.push_back(item);
  }
  entrance_ = new HbEntranceMotion(this, false);
  // Installed on the application because outside presses go to other widgets and would never reach
  // the menu.
  qApp->installEventFilter(this);
  // Comes last, since the size is worked out from the items created above.
  place();
}

HbSelectMenu::~HbSelectMenu() {
  qApp->removeEventFilter(this);
}

void HbSelectMenu::place() {
  if (!select_) return;
  QWidget* window = parentWidget();
  int width = select_->width();
  for (auto* item : items_) width = std::max(width, item->sizeHint().width() + 2 * kSelMenuPadding);
  fullHeight_ = 2 * kSelMenuPadding + kRowHeight * int(items_.size());
  const QPoint below = select_->mapTo(window, QPoint(0, select_->height() + HbSelect::kMenuOffset));
  // The inner max keeps clamp's limits in order when the menu is wider than the window; the menu
  // then starts at the left edge.
  const int x = std::clamp(below.x(), 0, std::max(0, window->width() - width));
  // Kept inside the window: shifted up when the space below is too short.
  const int y = std::max(0, std::min(below.y(), window->height() - fullHeight_));
  // In a window 600 high, a menu 200 high that would start at 450 is moved up to 400; one taller
  // than the window starts at 0.
  setGeometry(x, y, width, fullHeight_);
  for (int i = 0; i < int(items_.size()); ++i)
    items_[i]->setGeometry(kSelMenuPadding, kSelMenuPadding + i * kRowHeight, width - 2 * kSelMenuPadding,
                           kRowHeight);
}

void HbSelectMenu::applyReveal() {
  const double t = reveal();
  const HbMenuReveal r = menuRevealChildren(int(items_.size()), t);
  // The mask uncovers the menu from the top while its geometry stays at full size: a factor of
  // 0.25 on a height of 200 shows the first 50 px. The items therefore never move during the
  // entrance.
  const int shown = r.identity ? fullHeight_ : int(std::ceil(fullHeight_ * r.heightFactor));
  if (shown >= fullHeight_)
    clearMask();
  else
    setMask(QRegion(0, 0, width(), std::max(1, shown)));
  // Each item reads its own opacity from the reveal when it paints, so all of them need a repaint
  // on each step.
  for (auto* item : items_) item->update();
  update();
  // The frame callback is this method itself, so it must be registered only once; it is dropped on
  // the first call that finds the entrance finished.
  if (entrance_->isRunning() && !frames_) {
    frames_ = quillon::QlAnimationTicker::instance().onEveryFrame([this](qint64) { applyReveal(); });
  } else if (!entrance_->isRunning()) {
    frames_.reset();
  }
}

double HbSelectMenu::itemOpacity(int index) const {
  const HbMenuReveal r = menuRevealChildren(int(items_.size()), reveal());
  // An index without an entry in the reveal counts as fully opaque.
  return index >= 0 && index < int(r.opacities.size()) ? r.opacities[index] : 1.0;
}

HbSelectMenuItem* HbSelectMenu::focusedItem() const {
  for (auto* item : items_)
    if (item->hasFocus()) return item;
  return nullptr;
}

void HbSelectMenu::focusItem(int index) {
  // Key handling relies on this check: in an empty menu Home asks for item 0 and End for item -1,
  // and both are ignored.
  if (index < 0 || index >= int(items_.size())) return;
  items_[index]->setFocus(Qt::OtherFocusReason);
}

quillon::QlAccessibleInfo HbSelectMenu::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::PopupMenu;
  info.name = select_ ? select_->semanticsLabel() : QString();
  return info;
}

bool HbSelectMenu::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

bool HbSelectMenu::eventFilter(QObject* watched, QEvent* event) {
  // An application filter also sees events sent to objects that are not widgets, such as native
  // windows, so the type is checked before the cast.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && select_) {
    auto* w = static_cast<QWidget*>(watched);
    // A press on the trigger is its own toggle; any other press outside closes.
    if (w != this && !isAncestorOf(w) && w != select_ && !select_->isAncestorOf(w)) select_->closeMenu();
  } else if (watched == parentWidget() &&
             (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    place();
  } else if (event->type() == QEvent::WindowDeactivate && watched == parentWidget() && select_) {
    select_->closeMenu();
  }
  // Nothing is consumed: a press that closes the menu still reaches the widget under the pointer.
  return false;
}

void HbSelectMenu::keyPressEvent(QKeyEvent* event) {
  const int count = int(items_.size());
  const auto* focused = focusedItem();
  // The menu takes no focus itself, so keys arrive here when the focused item leaves them
  // unhandled. With no item focused the position is -1, and Down then starts at the first item and
  // Up at the last. Moves stop at either end instead of wrapping round.
  const int at = focused ? int(std::find(items_.begin(), items_.end(), focused) - items_.begin()) : -1;
  switch (event->key()) {
    case Qt::Key_Down: focusItem(at < 0 ? 0 : std::min(at + 1, count - 1)); break;
    case Qt::Key_Up: focusItem(at < 0 ? count - 1 : std::max(at - 1, 0)); break;
    case Qt::Key_Home: focusItem(0); break;
    case Qt::Key_End: focusItem(count - 1); break;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (select_) select_->closeMenu();
      break;
    // Ignored keys travel on to the parent widget.
    default: event->ignore(); return;
  }
  event->accept();
}

void HbSelectMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& s = quillon::kitThemeOf(this);
  const HbMenuStyle style =
      menuRevealStyle(this, reveal(), {s.background, std::nullopt, s.elevatedBorder, 1.0, 8.0, 4.0});
  // The reveal returns optional fields, so each one is checked or given a fallback before it is
  // used.
  const double radius = style.radius.value_or(8);
  const QRectF box(rect());
  if (style.background) fillRounded(p, box, radius, *style.background);
  if (style.border && style.borderWidth.value_or(0) > 0)
    strokeRounded(p, box, radius, *style.border, *style.borderWidth);
}

// --- item

HbSelectMenuItem::HbSelectMenuItem(HbSelectMenu* menu, int index, const QString& label, bool chosen,
                                   std::function<void()> onPressed)
    : HbInteractive(menu), menu_(menu), index_(index), label_(label), chosen_(chosen) {
  setOnPressed(std::move(onPressed));
  setSemanticsLabel(label);
  setObjectName(QStringLiteral("select-option-%1").arg(index));
}

QSize HbSelectMenuItem::sizeHint() const {
  // Room for the tick is counted for every item, chosen or not, so the labels line up: a text 50
  // wide asks for 12 + 16 + 8 + 50 + 12 = 98.
  return {2 * kSelItemPadH + 16 + kSelItemGap + int(std::ceil(textWidth(hbSelectItemStyle(this), label_))),
          HbSelectMenu::kRowHeight};
}

quillon::QlAccessibleInfo HbSelectMenuItem::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
  info.role = QAccessible::MenuItem;
  info.checkable = true;
  info.checked = chosen_;
  return info;
}

void HbSelectMenuItem::enterEvent(QEnterEvent* event) {
  HbInteractive::enterEvent(event);
  // Hover moves the keyboard's place too.
  setFocus(Qt::MouseFocusReason);
}

void HbSelectMenuItem::paintSurface(QPainter& p, HbStates states) {
  // Set before anything is drawn, so highlight, tick, label and focus ring fade in together.
  p.setOpacity(menu_->itemOpacity(index_));
  const auto& s = quillon::kitThemeOf(this);
  const auto* theme = quillon::currentApplicationTheme();
  const QRectF box(rect());
  const double radius = theme ? theme->menuItem.radius : 6;
  // Pressed wins over hover, and an item with keyboard focus gets the same highlight as a hovered
  // one.
  if (states.testFlag(HbState::pressed))
    fillRounded(p, box, radius, theme ? theme->menuItem.pressedOverlay : quillon::pressedOverlayColor(s));
  else if (states.testFlag(HbState::hovered) || hasFocus())
    fillRounded(p, box, radius, theme ? theme->menuItem.hoverOverlay : quillon::hoverOverlayColor(s));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // In an item 200 wide the tick starts at 12 and the text at 36; right to left, the tick starts
  // at 172 and the text at 12. The text is 152 wide either way.
  const QRectF tick(rtl ? width() - kSelItemPadH - 16 : kSelItemPadH, (height() - 16) / 2.0, 16, 16);
  if (chosen_) paintSelectTick(p, tick, s.icon);
  const double textX = rtl ? kSelItemPadH : kSelItemPadH + 16 + kSelItemGap;
  drawElidedLine(p, QRectF(textX, 0, width() - kSelItemPadH * 2 - 16 - kSelItemGap, height()),
                 hbSelectItemStyle(this), label_);
  if (states.testFlag(HbState::focused)) paintFocusRing(p, box, quillon::focusRingDecoration(this, radius));
}

}  // namespace harbeck

/*
 * Shows toasts as a column of cards over a window and takes them away again. The toaster owns the
 * list of toasts; each change goes through publish, which hands the list to the stack and then
 * signals. The stack matches cards to toasts by id, places them and passes their rectangles to a
 * separate shadow widget. A card never removes itself: its timer and buttons call back to
 * dismissToast, and the shorter list then makes the stack drop it. Widgets are deleted on a later
 * turn, since the call often starts inside one of them.
 */
#include "kits/harbeck/hb_toaster.h"

#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icon.h"

#include "app/core/clock.h"

#include <QEvent>
#include <QPainter>

namespace harbeck {

namespace {

quillon::QlIcons toastIcon(HbToastKind kind) {
  switch (kind) {
    case HbToastKind::info: return quillon::QlIcons::info;
    case HbToastKind::success: return quillon::QlIcons::success;
    case HbToastKind::error: return quillon::QlIcons::warning;
  }
  return quillon::QlIcons::info;
}

quillon::QlTextStyle toastMessageStyle(const QWidget* w) {
  quillon::QlTextStyle style = quillon::bodyTextStyle(w);
  style.ellipsis = false;  // six lines at most; the rest is cut, never replaced by "…"
  return style;
}

// The cards' shadows, painted under the stack so the stack itself covers only
// its cards and takes no clicks beside them.
class ToastShadows : public QWidget, public quillon::QlAccessibleNode {
 public:
  explicit ToastShadows(QWidget* overlay) : QWidget(overlay) {
    // This widget covers the whole overlay, so without the attribute it would swallow clicks meant
    // for the content below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
  }
  quillon::QlAccessibleInfo accessibleInfo() const override {
    quillon::QlAccessibleInfo info;
    info.hidden = true;
    return info;
  }
  void setCards(std::vector<QRect> cards) {
    cards_ = std::move(cards);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto shadows = quillon::cardShadows(quillon::kitThemeOf(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const quillon::QlShadow& shadow : shadows) {
      if (shadow.color.a <= 0) continue;
      // A blur of `blur` px approximated by layers that widen as they fade.
      constexpr int kLayers = 8;
      // With a blur of 16 this is 1 px, so the eight layers reach 1 to 8 px beyond the spread.
      const double spreadPerLayer = shadow.blur / 2 / kLayers;
      for (const QRect& card : cards_) {
        const QRectF base = QRectF(card).translated(shadow.dx, shadow.dy);
        // Each layer is faint on its own. Close to the card all eight overlap and add up, while
        // further out fewer remain, which gives the fade.
        for (int i = kLayers; i >= 1; --i) {
          const double grow = shadow.spread + i * spreadPerLayer;
          QColor c = shadow.color.toQColor();
          c.setAlphaF(shadow.color.a / kLayers * 0.9);
          p.setBrush(c);
          // The radius grows with the rectangle, keeping the corners concentric with the card's.
          const double r = HbToastCard::kRadius + grow;
          p.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), r, r);
        }
      }
    }
  }

 private:
  std::vector<QRect> cards_;
};

}  // namespace

// --- toaster

HbToaster::HbToaster(QObject* parent) : QObject(parent) {}

HbToaster::~HbToaster() {
  removeOverlay();
}

int HbToaster::showToast(QWidget* context, const QString& message, HbToastKind kind,
                         std::optional<QString> actionLabel, std::function<void()> onAction) {
  QWidget* overlay = context ? context->window() : nullptr;
  const int id = nextId_++;
  HbToast toast{
      id, message, kind, std::move(actionLabel), std::move(onAction), quillon::motion::toastLifetime};
  // A stack that is already up gets its new card here; the code below only deals with a missing
  // stack or one over another window.
  publish(withToast(toasts_, std::move(toast), kMaxVisible));

  // A stack belongs to one overlay. When the context lies in another window, the old stack goes
  // and a new one is built there with all live toasts, whose cards then start their time afresh.
  if (stack_ && overlay_ != overlay) removeOverlay();
  if (stack_ || !overlay) return id;

  overlay_ = overlay;
  stack_ = new HbToastStack(this, overlay);
  // The toasts take the theme of the place that showed them.
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(context);
  // The stack gets its own copy of the scheme only when the context's differs from the overlay's,
  // so nothing refers back to the context afterwards.
  if (!(scheme == quillon::kitThemeOf(overlay)))
    quillon::setSchemeOf(stack_, std::make_shared<const quillon::QlColorScheme>(scheme));
  // Filled before it is shown, so the stack already has its size and place when it appears.
  stack_->setToasts(toasts_);
  stack_->show();
  return id;
}

void HbToaster::dismissToast(int id) {
  std::vector<HbToast> next = withoutToast(toasts_, id);
  // Nothing was removed, so the id is unknown or already gone. This makes a second dismissal
  // harmless and sends no signal for it.
  if (next.size() == toasts_.size()) return;
  publish(std::move(next));
  // Tested after the signal: if a directly connected listener has shown another toast meanwhile,
  // the overlay stays.
  if (toasts_.empty()) removeOverlay();
}

void HbToaster::publish(std::vector<HbToast> toasts) {
  toasts_ = std::move(toasts);
  if (stack_) stack_->setToasts(toasts_);
  Q_EMIT toastsChanged();
}

void HbToaster::removeOverlay() {
  // Later: the last card may be closing from inside its own button.
  if (stack_) stack_->retire();
  // Cleared at once although deletion comes later, so the next showToast builds a new stack
  // instead of reusing the retiring one.
  stack_ = nullptr;
  overlay_ = nullptr;
}

// --- stack

HbToastStack::HbToastStack(HbToaster* toaster, QWidget* overlay)
    : QWidget(overlay), toaster_(toaster), shadows_(new ToastShadows(overlay)) {
  setObjectName(QStringLiteral("toast-stack"));
  setAttribute(Qt::WA_TranslucentBackground);
  // The stack is not in a layout, so it must watch the overlay's size to stay in the corner.
  overlay->installEventFilter(this);
  shadows_->show();
}

HbToastStack::~HbToastStack() {
  // The shadows are a child of the overlay, not of the stack, and would otherwise outlive it. The
  // pointer is null if the overlay has already deleted them.
  delete shadows_.data();
}

void HbToastStack::retire() {
  hide();
  if (shadows_) shadows_->hide();
  deleteLater();
}

std::vector<HbToastCard*> HbToastStack::cards() const {
  std::vector<HbToastCard*> out;
  for (int id : order_) out.push_back(cards_.at(id));
  return out;
}

HbToastCard* HbToastStack::cardOf(int id) const {
  auto it = cards_.find(id);
  return it == cards_.end() ? nullptr : it->second;
}

void HbToastStack::setToasts(const std::vector<HbToast>& toasts) {
  std::map<int, HbToastCard*> kept;
  order_.clear();
  for (const HbToast& toast : toasts) {
    order_.push_back(toast.id);
    auto it = cards_.find(toast.id);
    if (it != cards_.end()) {
      kept.emplace(toast.id, it->second);
      // Taking kept cards out leaves in cards_ just those whose toast has left. A kept card is the
      // same widget as before, so its running timer is not disturbed.
      cards_.erase(it);
      continue;
    }
    const int id = toast.id;
    // A card waiting for deletion can outlast the toaster, so its callback holds a guarded pointer
    // and the id, not the stack.
    QPointer<HbToaster> toaster(toaster_);
    auto* card = new HbToastCard(
        toast,
        [toaster, id] {
          if (toaster) toaster->dismissToast(id);
        },
        this);
    kept.emplace(id, card);
  }
  // Cards of toasts that left: a card may be closing itself from inside its own handler.
  for (auto& [id, card] : cards_) {
    card->hide();
    card->deleteLater();
  }
  cards_ = std::move(kept);
  relayout();
}

void HbToastStack::relayout() {
  QWidget* overlay = parentWidget();
  int height = 0;
  for (int id : order_) height += cards_.at(id)->heightForWidth(HbToastCard::kWidth);
  if (!order_.empty()) height += kGap * int(order_.size() - 1);
  const int width = HbToastCard::kWidth;
  // In a 1000 by 700 overlay, two cards 40 px high need 88 px with the gap, which puts the stack
  // at 624, 596.
  setGeometry(overlay->width() - kMargin - width, overlay->height() - kMargin - height, width, height);

  std::vector<QRect> shadowRects;
  int y = 0;
  for (int id : order_) {
    HbToastCard* card = cards_.at(id);
    const int h = card->heightForWidth(width);
    card->setGeometry(0, y, width, h);
    card->show();
    // Shifted by the stack's position, because the shadow widget works in overlay coordinates.
    shadowRects.push_back(QRect(pos() + QPoint(0, y), QSize(width, h)));
    y += h + kGap;
  }
  shadows_->setGeometry(overlay->rect());
  static_cast<ToastShadows*>(shadows_.data())->setCards(std::move(shadowRects));
  // The order matters: shadows rise above the content first, then the stack rises above the
  // shadows.
  shadows_->raise();
  raise();
}

bool HbToastStack::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
  // The event is only observed; returning true would keep the overlay from handling its own
  // resize.
  return false;
}

// --- card

HbToastCard::HbToastCard(const HbToast& toast, std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      id_(toast.id),
      message_(toast.message),
      durationMs_(toast.durationMs),
      close_(std::move(close)) {
  setObjectName(QStringLiteral("toast-card"));
  setAttribute(Qt::WA_TranslucentBackground);
  icon_ = new quillon::QlIcon(toastIcon(toast.kind), kIcon, std::nullopt, this);
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* text = new HbTextBlock(toast.message, toastMessageStyle, kMaxLines, this);
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  text->setAccessibleHidden(true);  // the card is named by its message
  text_ = text;
  const velodia::HarbeckLocalizations& strings = harbeckStringsOf(parent);
  if (toast.onAction) {
    auto onAction = toast.onAction;
    auto* button = new HbButton(
        toast.actionLabel.value_or(strings.undo()),
        [this, onAction] {
          auto close = close_;  // the action may close every toast, this one included
          // If the action has already dismissed this toast, the close() that follows finds no such
          // id and does nothing.
          onAction();
          close();
        },
        HbButtonKind::text, this);
    button->setObjectName(QStringLiteral("toast-action"));
    action_ = button;
  }
  auto* closeButton = new HbIconButton(
      quillon::QlIcons::close, strings.closeNotice(),
      [this] {
        auto close = close_;
        close();
      },
      28, 16, this);
  closeButton->setObjectName(QStringLiteral("toast-close"));
  closeButton_ = closeButton;
}

HbToastCard::~HbToastCard() = default;

bool HbToastCard::isTimerRunning() const {
  return timer_ && timer_->isActive();
}

void HbToastCard::startTimer() {
  // Assigning replaces a timer that is still running, so a card has at most one.
  timer_ = quillon::kitClock().startTimer(durationMs_, [this] {
    auto close = close_;
    close();
  });
}

namespace {
int messageWidth(int cardWidth, const QWidget* action) {
  // Without an action the message gets 360 - 12 - 4 - 16 - 8 - 28 = 292 px. The final 28 is the
  // close button. heightForWidth and layOutChildren both use this, so the measured lines match the
  // laid-out ones.
  return cardWidth - HbToastCard::kPadLeft - HbToastCard::kPad - HbToastCard::kIcon - HbToastCard::kIconGap -
         (action ? action->sizeHint().width() : 0) - 28;
}
}  // namespace

int HbToastCard::heightForWidth(int width) const {
  const int message = text_->heightForWidth(std::max(0, messageWidth(width, action_))) + 2 * kPad;
  // The tallest part sets the row. A 20 px text without an action makes 28, so the card is 36 px
  // high.
  const int row = std::max({message, action_ ? HbButton::kHeight : 0, 28});
  return row + 2 * kPad;
}

void HbToastCard::layOutChildren() {
  const int rowTop = kPad, rowHeight = height() - 2 * kPad;
  const auto centred = [&](QWidget* w, int x, int width, int h) {
    w->setGeometry(x, rowTop + (rowHeight - h) / 2, width, h);
  };
  int x = kPadLeft;
  centred(icon_, x, kIcon, kIcon);
  x += kIcon + kIconGap;
  const int textWidth = std::max(0, messageWidth(width(), action_));
  // Capped at the row height, so the text cannot run over the card's padding.
  centred(text_, x, textWidth, std::min(rowHeight, text_->heightForWidth(textWidth)));
  x += textWidth;
  if (action_) {
    const int w = action_->sizeHint().width();
    centred(action_, x, w, HbButton::kHeight);
    x += w;
  }
  centred(closeButton_, x, 28, 28);
}

void HbToastCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutChildren();
}

quillon::QlAccessibleInfo HbToastCard::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::AlertMessage;
  info.name = message_;
  return info;
}

bool HbToastCard::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish: quillon::adoptKitAccessible(this); break;
    case QEvent::Show:
      // A card can be shown again, for instance with its window; only the first time starts the
      // timer and announces the message.
      if (!shown_) {
        shown_ = true;
        startTimer();
        quillon::postNameChanged(this);  // the live region speaks
      }
      break;
    default: break;
  }
  return QWidget::event(event);
}

void HbToastCard::enterEvent(QEnterEvent* event) {
  // Destroying the timer stops the countdown while the pointer is over the card.
  timer_.reset();
  QWidget::enterEvent(event);
}

void HbToastCard::leaveEvent(QEvent* event) {
  // Counts the full duration again, not what was left on entering.
  startTimer();
  QWidget::leaveEvent(event);
}

void HbToastCard::paintEvent(QPaintEvent*) {
  const quillon::QlColorScheme& s = quillon::kitThemeOf(this);
  QPainter p(this);
  const QRectF box(rect());
  fillRounded(p, box, kRadius, s.elevatedSurface);
  if (s.highContrast)
    strokeRounded(p, box, kRadius, s.text, 1.5);
  else
    strokeRounded(p, box, kRadius, s.elevatedBorder, 1);
}

}  // namespace harbeck

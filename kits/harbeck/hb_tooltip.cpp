/*
 * Gives a widget a hover tooltip by filtering the widget's events. An Enter, or in spot mode a
 * move onto another spot, starts a timer on the kit clock; when it fires, show() builds a popup as
 * a child of the target's window and places it by the target or spot. hide() drops the timer, the
 * spot and the popup together, so it ends a wait as well as a showing. A popup gets its texts only
 * at construction, so a change while it is visible builds a new one.
 */
#include "kits/harbeck/hb_tooltip.h"

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_shortcut_label.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_motion.h"

#include "app/core/clock.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>

#include <cmath>

namespace harbeck {

namespace {

constexpr char kTooltipProperty[] = "hbTooltip";
constexpr double kTipPadH = 8, kTipPadV = 4, kTipRadius = 6, kTipGap = 4;

quillon::QlTextStyle tooltipTextStyle(const QWidget* w) {
  if (const auto* theme = quillon::currentApplicationTheme()) return theme->tooltip.text;
  return quillon::kitTextStyle(w, 12);
}

QString separatorAndShortcut(const QString& shortcut) {
  return shortcut.isEmpty() ? QString() : QStringLiteral("  ") + shortcut;
}

}  // namespace

HbTooltip::HbTooltip(QWidget* target, bool excludeFromSemantics)
    : QObject(target), target_(target), excludeFromSemantics_(excludeFromSemantics) {
  // of() finds the tooltip through this property, which keeps attach() and attachSpots() from
  // creating a second one for the same widget.
  target->setProperty(kTooltipProperty, QVariant::fromValue<QObject*>(this));
  target->installEventFilter(this);
}

HbTooltip::~HbTooltip() {
  // The popup is a child of the window, not of this object, so it would outlive the target if it
  // were not deleted here. The QPointer is null if the window has already deleted it.
  if (popup_) popup_->deleteLater();
}

HbTooltip* HbTooltip::attach(QWidget* target, const QString& message, std::optional<PrimaryShortcut> shortcut,
                             bool excludeFromSemantics) {
  HbTooltip* tip = of(target);
  if (!tip) tip = new HbTooltip(target, excludeFromSemantics);
  tip->excludeFromSemantics_ = excludeFromSemantics;
  tip->setMessage(message);
  tip->setShortcut(shortcut);
  return tip;
}

HbTooltip* HbTooltip::attachSpots(QWidget* target, std::function<std::optional<HbTooltipSpot>(QPoint)> spotAt,
                                  bool excludeFromSemantics) {
  HbTooltip* tip = of(target);
  if (!tip) tip = new HbTooltip(target, excludeFromSemantics);
  tip->excludeFromSemantics_ = excludeFromSemantics;
  tip->spotAt_ = std::move(spotAt);
  return tip;
}

HbTooltip* HbTooltip::of(const QWidget* target) {
  return target ? qobject_cast<HbTooltip*>(target->property(kTooltipProperty).value<QObject*>()) : nullptr;
}

void HbTooltip::setMessage(const QString& message) {
  message_ = message;
  if (isShowing()) show();
}

void HbTooltip::setShortcut(std::optional<PrimaryShortcut> shortcut) {
  shortcut_ = shortcut;
  if (isShowing()) show();
}

QString HbTooltip::shortcutText() const {
  return shortcut_ ? shortcutLabel(*shortcut_, themePlatform(target_)) : QString();
}

bool HbTooltip::isShowing() const {
  return popup_ && popup_->isVisible();
}

void HbTooltip::hide() {
  wait_.reset();
  spot_.reset();
  if (popup_) popup_->deleteLater();
  popup_ = nullptr;
}

void HbTooltip::show() {
  QWidget* window = target_->window();
  if (popup_) popup_->deleteLater();
  const QString message = spot_ ? spot_->message : message_;
  popup_ = new HbTooltipPopup(message, spot_ ? QString() : shortcutText(), excludeFromSemantics_, window);
  const QSize size = popup_->sizeHint();
  const QRect anchor = spot_ ? QRect(target_->mapTo(window, spot_->rect.topLeft()), spot_->rect.size())
                             : QRect(target_->mapTo(window, QPoint(0, 0)), target_->size());
  // Centred below the anchor; the + 1 is there because QRect::bottom() is the last row inside the
  // rectangle. In a window 600 high, an anchor at y 560 with height 24 has bottom 583, so y is
  // 588. A popup 25 high would end at 613, so it flips above, to 560 - 4 - 25 = 531.
  int x = anchor.center().x() - size.width() / 2;
  int y = anchor.bottom() + 1 + int(kTipGap);
  if (y + size.height() > window->height()) y = anchor.top() - int(kTipGap) - size.height();
  // std::clamp needs low <= high; the inner max keeps that true when the popup is larger than the
  // window, which then starts at 0.
  x = std::clamp(x, 0, std::max(0, window->width() - size.width()));
  y = std::clamp(y, 0, std::max(0, window->height() - size.height()));
  popup_->setGeometry(QRect(QPoint(x, y), size));
  popup_->show();
  popup_->raise();
}

void HbTooltip::pointAt(QPoint position) {
  std::optional<HbTooltipSpot> spot = spotAt_(position);
  if (spot && spot->message.isEmpty()) spot.reset();
  // Moves inside the same spot end here, so they neither restart the wait nor hide a visible
  // popup.
  if (spot == spot_) return;
  hide();
  // Stored after hide(), which clears spot_.
  spot_ = std::move(spot);
  if (spot_)
    wait_ = quillon::kitClock().startTimer(quillon::motion::tooltipDelay, [this] {
      wait_.reset();
      show();
    });
}

bool HbTooltip::eventFilter(QObject* watched, QEvent* event) {
  if (watched != target_) return false;
  if (spotAt_) {
    // Enter and moves are finished here in spot mode; leaving, pressing and the rest go on to the
    // second switch. Qt reports moves without a button only to widgets with mouse tracking, so
    // spots inside the target need it on.
    switch (event->type()) {
      case QEvent::Enter: pointAt(static_cast<QEnterEvent*>(event)->position().toPoint()); return false;
      case QEvent::MouseMove:
        if (!(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton))
          pointAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        return false;
      default: break;
    }
  }
  switch (event->type()) {
    case QEvent::Enter:
      if (!message_.isEmpty() && !isShowing())
        wait_ = quillon::kitClock().startTimer(quillon::motion::tooltipDelay, [this] {
          wait_.reset();
          show();
        });
      break;
    // After one of these a plain tooltip stays away until the next Enter. In spot mode the next
    // move can start a new wait, since hide() forgot the spot.
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::Hide:
    case QEvent::FocusOut: hide(); break;
    default: break;
  }
  return false;
}

HbTooltipPopup::HbTooltipPopup(const QString& message, const QString& shortcut, bool excludeFromSemantics,
                               QWidget* window)
    : QWidget(window), message_(message), shortcut_(shortcut), excluded_(excludeFromSemantics) {
  setObjectName(QStringLiteral("hb-tooltip"));
  // Otherwise a popup under the pointer would take the mouse from the target and cause the Leave
  // that hides it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

QSize HbTooltipPopup::sizeHint() const {
  const QFontMetricsF fm(tooltipTextStyle(this).font);
  const double w = fm.horizontalAdvance(message_ + separatorAndShortcut(shortcut_));
  // The extra 2 is one pixel of border per side, which paintEvent() takes off again for its inner
  // rectangle. Rounding up leaves room for the text: a width of 50.3 gives 68.3, so 69, with 51
  // inside.
  return {int(std::ceil(w + 2 * kTipPadH + 2)), int(std::ceil(fm.height() + 2 * kTipPadV + 2))};
}

quillon::QlAccessibleInfo HbTooltipPopup::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::ToolTip;
  info.name = message_;
  info.hidden = excluded_;
  return info;
}

void HbTooltipPopup::paintEvent(QPaintEvent*) {
  const quillon::QlColorScheme& s = quillon::kitThemeOf(this);
  QPainter p(this);
  const QRectF box(rect());
  fillRounded(p, box, kTipRadius, s.tooltipBackground);
  strokeRounded(p, box, kTipRadius, s.highContrast ? s.tooltipBorderStrong : s.fieldBorder, 1);
  quillon::QlTextStyle text = tooltipTextStyle(this);
  text.color = s.text;
  const QRectF inner = box.adjusted(kTipPadH + 1, kTipPadV + 1, -kTipPadH - 1, -kTipPadV - 1);
  const double messageWidth = textWidth(text, message_);
  drawElidedLine(p, inner, text, message_);
  if (!shortcut_.isEmpty()) {
    quillon::QlTextStyle hint = text;
    hint.color = s.textSecondary;
    drawElidedLine(p, inner.adjusted(messageWidth, 0, 0, 0), hint, separatorAndShortcut(shortcut_));
  }
}

}  // namespace harbeck

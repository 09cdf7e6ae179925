/*
 * Turns the notice chosen by NoticesPanelState into one card widget, and serves that state object
 * as its host for dialogs, toasts and navigation. A stateChanged signal reaches onState(), which
 * builds a new card if the notice differs from the one shown, then matches the button handlers to
 * the busy flag. Presses travel the other way, carrying a copy of the card's notice to runAction()
 * or close(). Texts come from a LocalizationScope found from this widget, so without one no card
 * is built.
 */
#include "app/ui/notices/notices_panel.h"

#include "app/core/clock.h"
#include "app/messages/localization_scope.h"
#include "app/ui/notices/confirm_destructive.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icon.h"
#include "kits/quillon/ql_typography.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace velodia {

namespace {

constexpr int kNoticeButtonGap = 8, kNoticeRunGap = 4;

// One accessible container, announced as a live region.
class NoticeCardFrame : public QWidget, public quillon::QlAccessibleNode {
 public:
  NoticeCardFrame(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {}
  quillon::QlAccessibleInfo accessibleInfo() const override {
    quillon::QlAccessibleInfo info;
    info.role = QAccessible::Grouping;
    info.name = title_;
    return info;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The pen is 1 wide and centred on the path, so the half-pixel inset keeps the border inside
    // the widget: at width 300 the path runs from 0.5 to 299.5 and the stroke covers 0 to 300.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, scheme.elevatedSurface.toQColor());
    p.setPen(QPen(scheme.elevatedBorder.toQColor(), 1));
    p.drawPath(path);
  }

 private:
  QString title_;
};

quillon::QlTextStyle noticeBodyStyle(const QWidget* w) {
  return quillon::kitTextStyle(w, 13, quillon::kitThemeOf(w).textSecondary, 400);
}

}  // namespace

NoticesPanel::NoticesPanel(NoticesPanelServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("notices-panel"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(12, 8, 12, 4);
  v->setSpacing(0);
  state_ = new NoticesPanelState(services_.sources, this, this);
  connect(state_, &NoticesPanelState::stateChanged, this, &NoticesPanel::onState);
  // The state object picks its first notice in its own constructor, before the connection above
  // exists, so its signal is missed and the first card has to be built by hand.
  rebuildCard();
  applyBusy();
}

NoticesPanel::~NoticesPanel() = default;

void NoticesPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The texts come from the catalogues above: found once the panel is in the window.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) {
    // rebuildCard() records the notice even when it finds no scope and builds nothing. Without
    // this reset the same notice would compare equal in onState() and the card would stay missing,
    // or keep its old language.
    shownNotice_.reset();
    onState();
  }
}

void NoticesPanel::onState() {
  if (state_->state().notice != shownNotice_) rebuildCard();
  // Needed after a rebuild too: new buttons start without a handler, and applyBusy() is what
  // attaches the stored actions.
  applyBusy();
}

void NoticesPanel::rebuildCard() {
  if (card_) {
    // It may be the one whose button is being pressed: it goes later, and its
    // keys go now.
    card_->hide();
    card_->setObjectName(QString());
    for (QWidget* w : card_->findChildren<QWidget*>()) w->setObjectName(QString());
    card_->deleteLater();
  }
  card_ = nullptr;
  buttons_.clear();
  // Recorded before the early return, so that onState() does not repeat the work on later busy
  // changes.
  shownNotice_ = state_->state().notice;
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!shownNotice_ || !scope) {
    setVisible(false);
    return;
  }
  // The handlers below capture this copy, so a press acts on what the card was showing even if the
  // state has moved on to another notice.
  const Notice notice = *shownNotice_;
  // The clock is optional; without one the system time is used.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(services_.clock ? services_.clock->nowMs()
                                                                       : QDateTime::currentMSecsSinceEpoch());
  const BackupCardTexts texts = backupCardTexts(notice, scope->app(), scope->core(), now);

  auto* card = new NoticeCardFrame(texts.title, this);
  card->setObjectName(QStringLiteral("backup-card"));
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(12, 10, 8, 10);
  h->setSpacing(10);
  auto* icon = new quillon::QlIcon(texts.warning ? quillon::QlIcons::warning : quillon::QlIcons::info, 16,
                                   std::nullopt, card);
  // Level with the title's first line.
  auto* iconColumn = new QVBoxLayout;
  iconColumn->setContentsMargins(0, 2, 0, 0);
  iconColumn->addWidget(icon);
  iconColumn->addStretch(1);
  h->addLayout(iconColumn);

  auto* column = new QWidget(card);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  auto* title = new harbeck::HbTextBlock(texts.title, quillon::strongTextStyle, 2, column);
  title->setObjectName(QStringLiteral("backup-card-title"));
  v->addWidget(title);
  auto* body = new harbeck::HbTextBlock(texts.body, noticeBodyStyle, 0, column);
  body->setObjectName(QStringLiteral("backup-card-body"));
  v->addWidget(body);
  auto* row =
      new harbeck::HbWrapRow({}, kNoticeButtonGap, kNoticeRunGap, harbeck::HbWrapRow::Align::leading, column);
  // The handlers check this pointer first, because a button could still call them after the panel
  // is gone.
  QPointer<NoticesPanel> self(this);
  for (const BackupCardButton& b : texts.buttons) {
    auto* button = new harbeck::HbButton(b.label, {}, harbeck::HbButtonKind::secondary);
    button->setObjectName(QStringLiteral("backup-card-") + backupCardActionName(b.action));
    const BackupCardAction action = b.action;
    buttons_.push_back({button, [self, action, notice] {
                          if (self) self->state_->runAction(action, notice);
                        }});
    row->add(button);
  }
  v->addSpacing(4);
  v->addWidget(row);
  h->addWidget(column, 1);

  if (texts.closable) {
    // This button is not in buttons_, so applyBusy() leaves it enabled during an action;
    // NoticesPanelState::close() decides itself what a busy state blocks.
    auto* close = new harbeck::HbIconButton(
        quillon::QlIcons::close, scope->harbeck().close(),
        [self, notice] {
          if (self) self->state_->close(notice);
        },
        24);
    close->setObjectName(QStringLiteral("backup-card-close"));
    h->addWidget(close, 0, Qt::AlignTop);
  }
  // The previous card may still be in this layout until its deferred deletion, but it is hidden
  // and so takes no space.
  layout()->addWidget(card);
  card_ = card;
  setVisible(true);
  // Sent last, when the card is in the layout and no longer hidden.
  quillon::postNameChanged(card);
}

// While busy each button gets an empty handler; the real one stays in buttons_ and is put back
// afterwards.
void NoticesPanel::applyBusy() {
  const bool busy = state_->state().busy;
  for (CardButton& b : buttons_)
    if (b.button) b.button->setOnPressed(busy ? std::function<void()>() : b.action);
}

bool NoticesPanel::isShown() const {
  // The scope is part of the test because appTexts() and coreTexts() dereference it unchecked. A
  // minimized window still counts as visible in Qt.
  return window() && window()->isVisible() && LocalizationScope::find(this) != nullptr;
}

// Requires a scope above the panel, so callers test isShown() first, and again after each wait.
const AppLocalizations& NoticesPanel::appTexts() const {
  return LocalizationScope::find(this)->app();
}

const VelodiaCoreLocalizations& NoticesPanel::coreTexts() const {
  return LocalizationScope::find(this)->core();
}

Task<bool> NoticesPanel::confirmDestructive(QString confirmLabel, QString body, QString title) {
  return confirmDestructiveDialog(this, std::move(confirmLabel), std::move(body), std::move(title));
}

Task<void> NoticesPanel::showMessage(QString title, QString body) {
  return showNoticeMessageDialog(this, std::move(title), std::move(body));
}

void NoticesPanel::showToast(QString text, bool error) {
  if (services_.toaster)
    services_.toaster->showToast(this, text,
                                 error ? harbeck::HbToastKind::error : harbeck::HbToastKind::success);
}

void NoticesPanel::openBackupSettings() {
  if (services_.seeBackup) services_.seeBackup();
}

void NoticesPanel::openSignIn() {
  if (services_.signIn) services_.signIn();
}

}  // namespace velodia

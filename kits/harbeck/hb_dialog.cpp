/*
 * Builds the kit's modal dialogs on a shared frame that paints the box, takes the first focus and
 * handles Escape and Enter. The general dialog stacks a title, a scrolling body and rows of
 * buttons; the about dialog stacks an icon, centred lines and one button. In each, one layout
 * routine serves both measuring and placing, so the height asked for matches the one used. Closing
 * goes through the HbModalLayer around the dialog, and the ready-made questions pass their yes or
 * no to it.
 */
#include "kits/harbeck/hb_dialog.h"

#include <algorithm>

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_scroll_view.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_typography.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace harbeck {

namespace {

constexpr int kDlgTitleLeft = 24, kDlgTitleTop = 16, kDlgTitleRight = 12, kDlgTitleBottom = 8;
constexpr int kDlgBodySide = 24, kDlgBodyBottom = 16, kDlgGap = 12;
constexpr int kDlgActionsTop = 8, kDlgActionsBottom = 16, kDlgActionGap = 8;
constexpr int kDlgCloseBox = 28;

// Spin boxes are included because they are typed into as well.
bool hbDlgIsTextEditor(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

QScrollArea* hbDlgMakeScroll(QWidget* parent, QWidget* column) {
  QScrollArea* scroll = makeKitScrollArea(parent);
  setKitScrollContent(scroll, column);
  return scroll;
}

// Wrapped text grows taller as the dialog narrows, so the layout is asked for its height at this
// width. A column without a layout can offer just its size hint.
int hbDlgColumnHeight(QWidget* column, int width) {
  QLayout* layout = column->layout();
  if (!layout) return column->sizeHint().height();
  return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

}  // namespace

int hbDialogWidth(HbDialogSize size) {
  switch (size) {
    case HbDialogSize::small: return 400;
    case HbDialogSize::medium: return 560;
    case HbDialogSize::large: return 880;
  }
  // Reached just by a value outside the enumerators, which is treated as medium.
  return 560;
}

int hbDialogWidthWithin(int maxWidth, int windowWidth) {
  // Keeps the inset free on both sides; a window narrower than two insets gives 0 instead of a
  // negative width.
  return std::min(maxWidth, std::max(0, windowWidth - 2 * HbDialogFrame::kInset));
}

// Runs the first action marked as default and tells whether Enter was used. A focused control
// blocks the rule, since Enter is then its own; a text field does not, so Enter while typing
// answers the dialog.
bool runDialogEnterRule(const std::vector<HbDialogAction>& actions, HbEnterFocus focus) {
  const auto found = std::find_if(actions.begin(), actions.end(), [](const auto& a) { return a.isDefault; });
  if (found == actions.end() || !found->onPressed) return false;
  if (focus == HbEnterFocus::control) return false;
  auto run = found->onPressed;  // the action may close and delete the dialog
  run();
  return true;
}

// Sorts the focus widget by walking its parents up to the dialog. Text editors get a pass of their
// own first, so an editor anywhere on the path wins even when an HbInteractive lies nearer to the
// focus. No focus widget counts as the dialog itself.
HbEnterFocus enterFocusOf(const QWidget* dialog) {
  const QWidget* focus = QApplication::focusWidget();
  for (const QWidget* w = focus; w && w != dialog; w = w->parentWidget()) {
    if (hbDlgIsTextEditor(w)) return HbEnterFocus::textField;
  }
  for (const QWidget* w = focus; w && w != dialog; w = w->parentWidget()) {
    if (qobject_cast<const HbInteractive*>(w)) return HbEnterFocus::control;
  }
  return HbEnterFocus::dialog;
}

// --- frame

HbDialogFrame::HbDialogFrame(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The dialog's own node: focus lands here first, but Tab never stops on it.
  setFocusPolicy(Qt::NoFocus);
}

quillon::QlAccessibleInfo HbDialogFrame::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Dialog;
  info.name = accessibleLabel_;
  info.modal = true;
  return info;
}

// Asks the layer to pop; a frame that is not inside a layer stays as it is.
void HbDialogFrame::close() {
  if (auto* layer = HbModalLayer::of(this)) layer->maybePop();
}

bool HbDialogFrame::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbDialogFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& s = quillon::kitThemeOf(this);
  // Without an application theme the box falls back to a radius of 12, the colour scheme's
  // background and no border.
  const auto* theme = quillon::currentApplicationTheme();
  const double radius = theme ? theme->dialog.radius : 12;
  const quillon::QlColor fill = theme ? theme->dialog.background : s.background;
  fillRounded(p, rect(), radius, fill);
  if (theme && theme->dialog.borderWidth > 0)
    strokeRounded(p, rect(), radius, theme->dialog.border, theme->dialog.borderWidth);
}

void HbDialogFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Asked once per dialog, so hiding and showing it again does not pull focus from where the user
  // left it.
  if (focusAsked_) return;
  focusAsked_ = true;
  // After the first frame: unless something inside took focus (an autofocus field).
  QPointer<HbDialogFrame> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || !self->isVisible()) return;
        QWidget* focus = QApplication::focusWidget();
        // Also true when nothing has focus. The frame needs focus on itself or on a child, or
        // Escape and Enter would not reach keyPressEvent.
        if (focus != self && !self->isAncestorOf(focus)) self->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

void HbDialogFrame::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // A held key counts once. Otherwise one long Escape could close several stacked dialogs, and the
  // Enter that opened a dialog could go on to answer it.
  if (event->isAutoRepeat()) {
    event->ignore();
    return;
  }
  if (key == Qt::Key_Escape) {
    event->accept();
    // Under a dialog opened from this one, Escape is the top one's.
    HbModalLayer* mine = HbModalLayer::of(this);
    HbModalLayer* top = HbModalLayer::topOf(this);
    if (mine && top && top != mine && top->content())
      top->content()->dismiss();
    else
      dismiss();
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // The default action may delete this dialog, so the pointer is checked before going on. An
    // Enter that nobody used is ignored and travels on to the parent.
    QPointer<HbDialogFrame> self(this);
    const bool used = enterPressed();
    if (!self) return;
    event->setAccepted(used);
    return;
  }
  event->ignore();
}

// --- HbDialog

void HbDialog::orderTabStops(QList<QWidget*>& stops) const {
  // The close button, the body, the actions: controls added to the body later
  // join the end of the focus chain, behind the actions.
  const auto rank = [this](const QWidget* w) {
    // The button or anything inside it counts, as focus may sit on a child widget.
    if (closeButton_ && (w == closeButton_ || closeButton_->isAncestorOf(w))) return 0;
    if (body_->isAncestorOf(w)) return 1;
    for (const HbButton* b : buttons_)
      if (w == b || b->isAncestorOf(w)) return 2;
    return 3;
  };
  // The sort must be stable, so that stops of equal rank keep their order in the focus chain. A
  // chain of close, field A, OK, field B has ranks 0, 1, 2, 1 and becomes close, A, B, OK.
  std::stable_sort(stops.begin(), stops.end(),
                   [&](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
}

HbDialog::HbDialog(HbDialogConfig config, QWidget* parent)
    : HbDialogFrame(parent), config_(std::move(config)) {
  setObjectName(QStringLiteral("kit-dialog"));
  setAccessibleLabel(config_.title);
  title_ = new HbTextBlock(config_.title, quillon::headingTextStyle, 0, this);
  title_->setHeading(true);
  if (config_.showCloseButton) {
    closeButton_ = new HbIconButton(
        quillon::QlIcons::close, harbeckStringsOf(this).close(), [this] { close(); }, kDlgCloseBox, 16, this);
    closeButton_->setObjectName(QStringLiteral("dialog-close"));
  }
  // Made without a parent; hbDlgMakeScroll below puts it into the scroll area.
  bodyColumn_ = new QWidget;
  auto* column = new QVBoxLayout(bodyColumn_);
  column->setContentsMargins(kDlgBodySide, 0, kDlgBodySide, kDlgBodyBottom);
  column->setSpacing(0);
  if (config_.message) {
    message_ = new HbTextBlock(*config_.message, quillon::bodyTextStyle, 0);
    column->addWidget(message_);
  }
  if (config_.content) {
    if (message_) column->addSpacing(kDlgGap);
    // Adding the content to the layout makes it a child of the column, so it is destroyed with the
    // dialog.
    column->addWidget(config_.content);
  }
  // Takes up spare height, which keeps the message and content at the top.
  column->addStretch(0);
  body_ = hbDlgMakeScroll(this, bodyColumn_);
  // Buttons are made in the order of the actions, and layOut fills its button rectangles by the
  // same index.
  for (const auto& action : config_.actions) buttons_.push_back(HbButton::fromAction(action, this));
}

// Computes all rectangles at the dialog's natural height and moves no widget, so heightForWidth
// can call it freely. resizeEvent corrects the result when the real height is smaller.
HbDialog::Layout HbDialog::layOut(int width) const {
  Layout l;
  const int closeWidth = closeButton_ ? kDlgCloseBox : 0;
  // At a width of 400 with a close button, the title gets 400 - 24 - 12 - 28 = 336 and wraps
  // within that.
  const int titleWidth = std::max(0, width - kDlgTitleLeft - kDlgTitleRight - closeWidth);
  const int titleHeight = title_->heightForWidth(titleWidth);
  // The taller of title and close button sets the row, and both are centred in it: a title 20 high
  // beside the 28 box starts 4 lower, at y 20.
  const int rowHeight = std::max(titleHeight, closeButton_ ? kDlgCloseBox : 0);
  l.title = QRect(kDlgTitleLeft, kDlgTitleTop + (rowHeight - titleHeight) / 2, titleWidth, titleHeight);
  if (closeButton_)
    l.close = QRect(width - kDlgTitleRight - kDlgCloseBox, kDlgTitleTop + (rowHeight - kDlgCloseBox) / 2,
                    kDlgCloseBox, kDlgCloseBox);
  const int bodyTop = kDlgTitleTop + rowHeight + kDlgTitleBottom;
  // Measured at the full width because the side margins belong to the column's own layout.
  l.bodyContentHeight = hbDlgColumnHeight(bodyColumn_, width);

  // Actions wrap into runs, each run aligned to the right, in list order.
  int actionsHeight = 0;
  if (!buttons_.empty()) {
    const int inner = std::max(0, width - 2 * kDlgBodySide);
    std::vector<std::vector<int>> runs(1);
    int used = 0;
    for (int i = 0; i < int(buttons_.size()); ++i) {
      // A button wider than the row is cut to the row's width. The same limit is applied in both
      // loops below, or the runs would no longer add up.
      const int w = std::min(inner, buttons_[i]->sizeHint().width());
      // At width 400 the row holds 352. Buttons of 150, 120 and 100 give 150 + 8 + 120 = 278, and
      // a further 8 + 100 makes 386, so the third starts a new run. The first button of a run is
      // accepted without this test, which avoids empty runs.
      if (!runs.back().empty() && used + kDlgActionGap + w > inner) {
        runs.emplace_back();
        used = 0;
      }
      used += (runs.back().empty() ? 0 : kDlgActionGap) + w;
      runs.back().push_back(i);
    }
    l.buttons.resize(buttons_.size());
    int y = 0;
    for (const auto& run : runs) {
      int runWidth = 0;
      for (int i : run) runWidth += std::min(inner, buttons_[i]->sizeHint().width());
      runWidth += kDlgActionGap * (int(run.size()) - 1);
      // The run's full width is known first, so it can end at the right margin: the 278 run starts
      // at 400 - 24 - 278 = 98, the lone 100 at 276.
      int x = width - kDlgBodySide - runWidth;
      for (int i : run) {
        const int w = std::min(inner, buttons_[i]->sizeHint().width());
        l.buttons[i] = QRect(x, y, w, HbButton::kHeight);
        x += w + kDlgActionGap;
      }
      y += HbButton::kHeight + kDlgActionGap;
    }
    // y has counted one gap too many, after the last run, and it is taken off here.
    actionsHeight = kDlgActionsTop + y - kDlgActionGap + kDlgActionsBottom;
  }
  l.body = QRect(0, bodyTop, width, l.bodyContentHeight);
  l.height = bodyTop + l.bodyContentHeight + actionsHeight;
  // The runs were placed from y 0; they move below the body now that its height is known.
  for (auto& r : l.buttons) r.translate(0, bodyTop + l.bodyContentHeight + kDlgActionsTop);
  return l;
}

int HbDialog::heightForWidth(int width) const {
  return layOut(width).height;
}

QSize HbDialog::sizeWithin(QSize window) const {
  const int w = hbDialogWidthWithin(hbDialogWidth(config_.size), window.width());
  // The height is capped by the window. Whatever is lost here comes out of the body in
  // resizeEvent.
  return {w, std::min(heightForWidth(w), std::max(0, window.height() - 2 * kInset))};
}

bool HbDialog::event(QEvent* event) {
  // Made before it has a window, the dialog names its close button in the
  // window's language once it is placed there.
  if (closeButton_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
    closeButton_->setLabel(harbeckStringsOf(this).close());
  return HbDialogFrame::event(event);
}

void HbDialog::resizeEvent(QResizeEvent*) {
  Layout l = layOut(width());
  // The body gives way when the dialog is shorter than its content.
  const int excess = std::max(0, l.height - height());
  // A body that fits keeps its whole width: a scrollbar shown while the dialog
  // was still growing would narrow the text, add a line and leave it cut off.
  body_->setVerticalScrollBarPolicy(excess > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  title_->setGeometry(l.title);
  if (closeButton_) closeButton_->setGeometry(l.close);
  // With a natural height of 700 in 600, the body loses 100 and the buttons move up by 100, so
  // title and actions stay visible and the body scrolls.
  body_->setGeometry(l.body.adjusted(0, 0, 0, -excess));
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setGeometry(l.buttons[i].translated(0, -excess));
}

// The layer's own dismiss action goes first; when it reports that it handled the request, the
// normal pop is skipped.
void HbDialog::dismiss() {
  auto* layer = HbModalLayer::of(this);
  if (!layer) return;
  if (layer->runDismissAction()) return;
  layer->maybePop();
}

bool HbDialog::enterPressed() {
  return runDialogEnterRule(config_.actions, enterFocusOf(this));
}

// --- ready-made questions

namespace {

// Makes an action that pops its dialog with a fixed answer. It takes a pointer to the holder
// because the dialog does not exist yet when the actions are built; the holder is read at the time
// of the click.
HbDialogAction hbDlgPopWith(QPointer<HbDialog>* holder, const QString& label, bool answer, HbButtonKind kind,
                            bool isDefault) {
  return {label,
          [holder, answer] {
            if (*holder)
              if (auto* layer = HbModalLayer::of(holder->data())) layer->pop(answer);
          },
          kind, isDefault};
}

HbDialog* hbDlgMakeTwoWay(const QString& title, const QString& message, const QString& falseLabel,
                          HbButtonKind falseKind, bool falseDefault, const QString& trueLabel,
                          HbButtonKind trueKind, bool trueDefault, bool trueFirst) {
  // The actions find their dialog through a holder the dialog owns.
  auto* holder = new QPointer<HbDialog>;
  HbDialogConfig config;
  config.title = title;
  config.message = message;
  config.size = HbDialogSize::small;
  config.showCloseButton = true;
  HbDialogAction no = hbDlgPopWith(holder, falseLabel, false, falseKind, falseDefault);
  HbDialogAction yes = hbDlgPopWith(holder, trueLabel, true, trueKind, trueDefault);
  // List order is screen order from left to right, independent of which button is the default.
  config.actions = trueFirst ? std::vector{yes, no} : std::vector{no, yes};
  auto* dialog = new HbDialog(std::move(config));
  *holder = dialog;
  // The button actions read the holder for as long as the dialog lives, so it is freed on the
  // dialog's destroyed signal.
  QObject::connect(dialog, &QObject::destroyed, [holder] { delete holder; });
  return dialog;
}

}  // namespace

// Cancel stands on the left, and the primary confirm button on the right is the default, so Enter
// confirms. Without a cancel label the kit's own text is used, in the language of the context.
HbDialog* makeConfirmDialog(const QString& title, const QString& message, const QString& confirmLabel,
                            std::optional<QString> cancelLabel, const QWidget* context) {
  const QString cancel = cancelLabel.value_or(harbeckStringsOf(context).cancel());
  return hbDlgMakeTwoWay(title, message, cancel, HbButtonKind::secondary, false, confirmLabel,
                         HbButtonKind::primary, true, false);
}

HbDialog* makeUnsavedChangesDialog(const QWidget* context) {
  const auto& t = harbeckStringsOf(context);
  // "Leave" answers true and comes first; keeping on editing is the default.
  return hbDlgMakeTwoWay(t.leaveWithoutSavingQuestion(), t.unsavedChangesClickUpdate(), t.keepEditing(),
                         HbButtonKind::primary, true, t.leaveWithoutSaving(), HbButtonKind::secondary, false,
                         true);
}

velodia::Task<std::optional<bool>> showConfirmDialog(QWidget* context, const QString& title,
                                                     const QString& message, const QString& confirmLabel,
                                                     HbModalOptions options,
                                                     std::optional<QString> cancelLabel) {
  return showModal<bool>(context, makeConfirmDialog(title, message, confirmLabel, cancelLabel, context),
                         options);
}

// The context both picks the language of the texts and is what showModal is given to show the
// dialog for.
velodia::Task<std::optional<bool>> showUnsavedChangesDialog(QWidget* context, HbModalOptions options) {
  return showModal<bool>(context, makeUnsavedChangesDialog(context), options);
}

// --- about

namespace {

constexpr int kAboutPadSide = 24, kAboutPadTop = 24, kAboutPadBottom = 16, kAboutIcon = 64;

HbTextBlock* hbAboutCentred(const QString& text, HbTextBlock::StyleOf style, QWidget* parent) {
  auto* block = new HbTextBlock(text, std::move(style), 0, parent);
  block->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  return block;
}

// The icon fitted in its box and left out of the accessibility tree.
class HbAboutIconBox : public QWidget, public quillon::QlAccessibleNode {
 public:
  explicit HbAboutIconBox(QWidget* icon, QWidget* parent) : QWidget(parent), icon_(icon) {
    // The box adopts the icon, which is then destroyed with it. A null icon leaves an empty box
    // and the layout unchanged.
    if (icon_) icon_->setParent(this);
  }
  quillon::QlAccessibleInfo accessibleInfo() const override {
    quillon::QlAccessibleInfo info;
    info.hidden = true;
    return info;
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override {
    if (!icon_) return;
    QSize s = icon_->sizeHint();
    // An icon without a usable size hint fills the whole box.
    if (!s.isValid() || s.isEmpty()) s = size();
    // Scales up or down and keeps the proportions: a hint of 128 by 96 in the 64 box becomes 64 by
    // 48, placed 8 from the top.
    s.scale(size(), Qt::KeepAspectRatio);
    icon_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
  }

 private:
  QWidget* icon_;
};

}  // namespace

HbAboutDialog::HbAboutDialog(HbAboutConfig config, QWidget* parent) : HbDialogFrame(parent) {
  setObjectName(QStringLiteral("about-dialog"));
  setAccessibleLabel(config.name);
  icon_ = new HbAboutIconBox(config.icon, this);
  const auto secondary = [](const QWidget* w) {
    auto s = quillon::bodyTextStyle(w);
    s.color = quillon::kitThemeOf(w).textSecondary;
    return s;
  };
  // lines_ and gapsBefore_ run in parallel: each line pushed needs its gap pushed too, because
  // layOut reads both by the same index.
  lines_.push_back(hbAboutCentred(config.name, quillon::titleTextStyle, this));
  static_cast<HbTextBlock*>(lines_.back())->setHeading(true);
  gapsBefore_.push_back(12);
  lines_.push_back(hbAboutCentred(config.description, secondary, this));
  gapsBefore_.push_back(4);
  lines_.push_back(hbAboutCentred(config.versionLine, quillon::bodyTextStyle, this));
  gapsBefore_.push_back(8);
  for (int i = 0; i < config.extraLines.size(); ++i) {
    lines_.push_back(hbAboutCentred(config.extraLines[i], quillon::captionTextStyle, this));
    // The extra lines form one block: a gap before the first, none between the rest.
    gapsBefore_.push_back(i == 0 ? 4 : 0);
  }
  lines_.push_back(hbAboutCentred(config.legalLine, quillon::captionTextStyle, this));
  gapsBefore_.push_back(12);
  // Enter does not go through this default flag here; enterPressed below closes the dialog itself.
  HbDialogAction action{harbeckStringsOf(this).close(), [this] { close(); }, HbButtonKind::secondary, true};
  button_ = HbButton::fromAction(action, this);
  button_->setObjectName(QStringLiteral("about-close"));
}

// One walk down the column for both uses: with place false it just adds up the height, with place
// true it also sets the geometry. It returns the natural height in either case.
int HbAboutDialog::layOut(int width, bool place) const {
  const int inner = std::max(0, width - 2 * kAboutPadSide);
  int y = kAboutPadTop;
  if (place) icon_->setGeometry((width - kAboutIcon) / 2, y, kAboutIcon, kAboutIcon);
  y += kAboutIcon;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    y += gapsBefore_[i];
    const int h = lines_[i]->heightForWidth(inner);
    if (place) lines_[i]->setGeometry(kAboutPadSide, y, inner, h);
    y += h;
  }
  y += kAboutPadBottom;
  // The button row, 8 above and 16 below, right-aligned, stays at the bottom.
  if (place) {
    // Placed from the real height instead of y. At the natural height both give the same spot, 8
    // below the padding; in a taller dialog the extra space falls above the button.
    const int w = button_->sizeHint().width();
    button_->setGeometry(width - kAboutPadSide - w, height() - kDlgActionsBottom - HbButton::kHeight, w,
                         HbButton::kHeight);
  }
  return y + kDlgActionsTop + HbButton::kHeight + kDlgActionsBottom;
}

int HbAboutDialog::heightForWidth(int width) const {
  return layOut(width, false);
}

QSize HbAboutDialog::sizeWithin(QSize window) const {
  const int w = hbDialogWidthWithin(kWidth, window.width());
  return {w, std::min(heightForWidth(w), std::max(0, window.height() - 2 * kInset))};
}

bool HbAboutDialog::event(QEvent* event) {
  // Made before it has a window, the dialog names its button in the window's
  // language once it is placed there.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    button_->setLabel(harbeckStringsOf(this).close());
    // A new label can change the button's width, so the row is placed again. Before the first
    // resize there is no size to place into.
    if (!size().isEmpty()) layOut(width(), true);
  }
  return HbDialogFrame::event(event);
}

void HbAboutDialog::resizeEvent(QResizeEvent*) {
  layOut(width(), true);
}

// Any Enter closes the dialog, text fields included, unless a control has focus; then false lets
// the key travel on.
bool HbAboutDialog::enterPressed() {
  if (enterFocusOf(this) == HbEnterFocus::control) return false;
  close();
  return true;
}

}  // namespace harbeck

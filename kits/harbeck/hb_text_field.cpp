/*
 * Provides the kit's text entry: a bordered field, a search box built on that field, and a text
 * that turns into an editor in place. The typing is done by a QLineEdit made frameless and
 * transparent, while the widget around it paints the outline. In the field, layOut() places
 * prefix, edit, suffix and error row by hand and runs again when one of them changes. The search
 * box swaps its suffix as text comes and goes. The inline editor shows either its display or its
 * line edit, with editing_ saying which, and moves focus through the event queue.
 */
#include "kits/harbeck/hb_text_field.h"

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_shortcut_label.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_icon.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpressionValidator>
#include <QStyleOptionFrame>
#include <cmath>

namespace harbeck {

namespace {

// The kit's 2 px caret for every kit line edit.
class HbCaretStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TextCursorWidth) return HbTextField::kCaretWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// One style is shared by the line edits. QWidget::setStyle() does not take ownership, so the
// application owns it; the QPointer turns null if it is destroyed, and the next call makes a new
// one.
QStyle* hbCaretStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new HbCaretStyle;
    style->setParent(qApp);
  }
  return style;
}

void hbStyleLineEdit(QLineEdit* edit, const quillon::QlTextStyle& text, const quillon::QlColorScheme& s,
                     std::optional<quillon::QlColor> placeholder = std::nullopt) {
  edit->setFrame(false);
  edit->setStyle(hbCaretStyle());
  edit->setAttribute(Qt::WA_TranslucentBackground);
  edit->setFont(text.font);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Window, Qt::transparent);
  // The caret is drawn in the text colour, which is the scheme's cursor colour.
  pal.setColor(QPalette::Text, text.color.toQColor());
  pal.setColor(QPalette::PlaceholderText, placeholder.value_or(s.placeholder).toQColor());
  pal.setColor(QPalette::Highlight, s.accent.withAlpha(0.3).toQColor());
  pal.setColor(QPalette::HighlightedText, text.color.toQColor());
  edit->setPalette(pal);
  edit->setTextMargins(0, 0, 0, 0);
}

// The warning row under a field in error: a live region carrying the error.
class HbFieldErrorRow : public QWidget, public quillon::QlAccessibleNode {
 public:
  HbFieldErrorRow(QWidget* parent) : QWidget(parent) {
    icon_ = new quillon::QlIcon(quillon::QlIcons::warning, 16, std::nullopt, this);
    label_ = new HbTextBlock(QString(), quillon::kitSmallTextStyle, 0, this);
  }
  HbTextBlock* label() const { return label_; }
  int heightForWidth(int width) const override {
    // 20 is the 16 px icon plus a 4 px gap, as in resizeEvent(). In a row 200 wide the text wraps
    // at 180, and the row is at least as high as the icon.
    return std::max(16, label_->heightForWidth(std::max(0, width - 20)));
  }
  bool hasHeightForWidth() const override { return true; }
  quillon::QlAccessibleInfo accessibleInfo() const override {
    quillon::QlAccessibleInfo info;
    info.role = QAccessible::Grouping;
    return info;
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int w = std::max(0, width() - 20);
    icon_->setGeometry(rtl ? width() - 16 : 0, 0, 16, 16);
    label_->setGeometry(rtl ? 0 : 20, 0, w, label_->heightForWidth(w));
  }

 private:
  quillon::QlIcon* icon_;
  HbTextBlock* label_;
};

constexpr int kFieldErrorGap = 4;

}  // namespace

// setText() raises textChanged but not textEdited, so HbTextField's onChanged_ is not called from
// here. A caller that wants its listener told does so itself, as HbSearchField::clear() does.
void clearTextField(QLineEdit* field) {
  field->setText(QString());
  field->setCursorPosition(0);
  field->deselect();
}

// Checked in order: disabled wins over focus, and focus over error. A focused field in error thus
// has the 2 px focus outline, and shows the 1.5 px error outline in the text colour once focus
// leaves.
HbFieldOutline hbFieldOutline(const quillon::QlColorScheme& s, bool error, bool focused, bool enabled) {
  const quillon::QlColor base = error || s.highContrast ? s.text : s.fieldBorder;
  if (!enabled) return {base.withAlpha(base.a * 0.5), 1};
  if (focused) return {s.highContrast ? s.text : s.accent, 2};
  return {base, error ? 1.5 : 1};
}

// --- HbTextField

HbTextField::HbTextField(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  edit_ = new QLineEdit(this);
  quillon::readAsKitTextField(edit_);
  edit_->installEventFilter(this);
  setFocusProxy(edit_);
  applyColors();
  // textEdited comes from the user's typing and not from setText(), so filling the field from code
  // does not call back. The callback runs through a copy, as it may replace onChanged_ while it
  // runs.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    Q_EMIT edited(text);
    if (auto onChanged = onChanged_) onChanged(text);
  });
  // With a validator set, QLineEdit holds this signal back until the text is acceptable.
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    if (auto onSubmitted = onSubmitted_) onSubmitted(edit_->text());
  });
}

void HbTextField::applyColors() {
  const auto& s = quillon::kitThemeOf(this);
  hbStyleLineEdit(edit_, quillon::bodyTextStyle(this), s);
}

void HbTextField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  if (event->type() == QEvent::LayoutDirectionChange) layOut();
  // The theme is looked up through this widget, so a new parent may bring another one.
  // applyColors() sets the palette of the edit, not of the field, and so does not raise this event
  // again.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

void HbTextField::setPlaceholder(const QString& placeholder) {
  // Without a label of its own the field is named by its hint: Qt names a line
  // edit by its placeholder only while it is empty.
  const QString name = edit_->accessibleName();
  // The name follows the hint as long as it is empty or equal to the old hint, so this runs before
  // the hint is replaced. Going from "Name" to "Title" renames the field, while a label such as
  // "Owner" stays.
  if (name.isEmpty() || name == edit_->placeholderText()) edit_->setAccessibleName(placeholder);
  edit_->setPlaceholderText(placeholder);
}

void HbTextField::setInputFilters(HbInputFilters filters) {
  // 32767 is QLineEdit's own default limit. Setting a shorter one cuts text that is already
  // longer.
  edit_->setMaxLength(filters.maxLength.value_or(32767));
  if (filters.digitsOnly) {
    // A validator of this kind already in place is kept, so repeated calls do not make new ones.
    // The pattern also accepts empty text, so the field can be emptied and submitted.
    if (!qobject_cast<const QRegularExpressionValidator*>(edit_->validator()))
      edit_->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit_));
  } else {
    edit_->setValidator(nullptr);
  }
}

void HbTextField::setPrefixIcon(std::optional<quillon::QlIcons> icon) {
  delete prefix_;
  prefix_ = icon ? new quillon::QlIcon(*icon, 16, std::nullopt, this) : nullptr;
  if (prefix_) prefix_->show();
  layOut();
}

void HbTextField::setSuffix(QWidget* suffix) {
  if (suffix == suffix_) return;
  // The suffix may be in the middle of its own press handler, as the search field's clear button
  // is, so it is hidden at once and deleted later from the event loop.
  if (suffix_) suffix_->deleteLater(), suffix_->hide();
  suffix_ = suffix;
  if (suffix_) {
    suffix_->setParent(this);
    suffix_->show();
  }
  layOut();
}

void HbTextField::setErrorText(std::optional<QString> error) {
  if (error == error_) return;
  error_ = std::move(error);
  if (error_ && !errorRow_) {
    auto* row = new HbFieldErrorRow(this);
    errorRow_ = row;
    errorLabel_ = row->label();
    row->show();
  }
  // A live region: the label's new name (its setText) tells screen readers.
  if (errorLabel_) errorLabel_->setText(error_.value_or(QString()));
  if (errorRow_) errorRow_->setVisible(bool(error_));
  edit_->setAccessibleDescription(error_.value_or(QString()));
  updateGeometry();
  layOut();
  update();
}

void HbTextField::setSemanticsLabel(const QString& label) {
  edit_->setAccessibleName(label);
}

HbFieldOutline HbTextField::outline() const {
  return hbFieldOutline(quillon::kitThemeOf(this), bool(error_), edit_->hasFocus(), isEnabled());
}

// The height of the bordered box alone. heightForWidth() adds the error row below it: a 16 px row
// adds 4 + 16 = 20.
int HbTextField::fieldHeight() const {
  return std::max(kMinHeight, edit_->sizeHint().height());
}

int HbTextField::heightForWidth(int width) const {
  int h = fieldHeight();
  if (error_ && errorRow_) h += kFieldErrorGap + errorRow_->heightForWidth(width);
  return h;
}

QSize HbTextField::sizeHint() const {
  return {200, heightForWidth(200)};
}

QSize HbTextField::minimumSizeHint() const {
  return {2 * kPadH + 2 * kAffixWidth, fieldHeight()};
}

int HbTextField::widthShowing(const QString& text) const {
  // The same insets as layOut, plus the line edit's own frame and side margins.
  int insets = prefix_ ? kAffixWidth : kPadH;
  insets += suffix_ ? std::max(kAffixWidth, suffix_->sizeHint().width()) + 4 : kPadH;
  // The space the style takes at the sides is read off a nominal 1000 px edit: contents 996 wide
  // would give 1000 - 996 + 4 = 8.
  constexpr int kNominal = 1000;
  QStyleOptionFrame option;
  option.initFrom(edit_);
  option.rect = QRect(0, 0, kNominal, edit_->sizeHint().height());
  option.lineWidth =
      edit_->hasFrame() ? edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit_) : 0;
  const QRect contents = edit_->style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, edit_)
                             .marginsRemoved(edit_->textMargins());
  const int editInsets = kNominal - contents.width() + 4;  // QLineEdit keeps 2 px at each side
  return insets + editInsets + int(std::ceil(QFontMetricsF(edit_->font()).horizontalAdvance(text)));
}

void HbTextField::layOut() {
  const int h = fieldHeight();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Laid out from the reading start, then mirrored right to left.
  const auto at = [&](int x, int w) { return rtl ? width() - x - w : x; };
  // Both are in reading order; at() mirrors a position when it is applied. In a 200 px field, x 8
  // and width 16 become 200 - 8 - 16 = 176.
  int start = kPadH, end = width() - kPadH;
  if (prefix_) {
    // The icon sits centred in its 28 px slot.
    prefix_->setGeometry(at((kAffixWidth - 16) / 2 + 2, 16), (h - 16) / 2, 16, 16);
    start = kAffixWidth;
  }
  if (suffix_) {
    // The suffix sits centred in a slot at least kAffixWidth wide, 4 px from the end. With a 28 px
    // slot, a 24 px button in a 200 px field starts at 200 - 28 - 4 + 2 = 170, and the edit ends
    // at 168. The height is held between 16 px and the box height.
    const QSize hint = suffix_->sizeHint();
    const int w = std::max(kAffixWidth, hint.width());
    const int sh = std::min(h, std::max(16, hint.height()));
    suffix_->setGeometry(at(width() - w - 4 + (w - hint.width()) / 2, hint.width()), (h - sh) / 2,
                         hint.width(), sh);
    end = width() - w - 4;
  }
  const int editHeight = edit_->sizeHint().height();
  const int editWidth = std::max(0, end - start);
  edit_->setGeometry(at(start, editWidth), (h - editHeight) / 2, editWidth, editHeight);
  if (errorRow_ && error_)
    errorRow_->setGeometry(0, h + kFieldErrorGap, width(), errorRow_->heightForWidth(width()));
}

void HbTextField::resizeEvent(QResizeEvent*) {
  layOut();
}

void HbTextField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Done once: hiding and showing the field again does not pull focus back.
  if (autofocus_ && !autofocusDone_) {
    autofocusDone_ = true;
    edit_->setFocus(Qt::OtherFocusReason);
  }
}

bool HbTextField::eventFilter(QObject* watched, QEvent* event) {
  // The outline depends on the edit's focus, but a focus change there does not redraw the whole of
  // this widget. Returning false leaves the event to the edit.
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return false;
}

void HbTextField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& s = quillon::kitThemeOf(this);
  const QRectF box(0, 0, width(), fieldHeight());
  fillRounded(p, box, kRadius, s.background);
  const HbFieldOutline o = outline();
  strokeRounded(p, box, kRadius, o.color, o.width);
}

// --- HbSearchField

HbSearchField::HbSearchField(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  field_ = new HbTextField(this);
  field_->setPrefixIcon(quillon::QlIcons::search);
  setFocusProxy(field_);
  field_->setOnChanged([this](const QString& text) {
    if (auto onChanged = onChanged_) onChanged(text);
  });
  // textChanged also covers text set from code, so the clear button appears for that too, although
  // onChanged_ is not called.
  connect(field_->lineEdit(), &QLineEdit::textChanged, this, [this] { refreshSuffix(); });
  refreshSuffix();
}

void HbSearchField::setPlaceholder(const QString& placeholder) {
  placeholder_ = placeholder;
  field_->setPlaceholder(placeholder);
  field_->setSemanticsLabel(label_.value_or(placeholder_));
}

void HbSearchField::setSemanticsLabel(const QString& label) {
  label_ = label;
  field_->setSemanticsLabel(label);
}

void HbSearchField::setShortcut(std::optional<PrimaryShortcut> shortcut) {
  shortcut_ = shortcut;
  // Marking the suffix as none forces refreshSuffix() to build it anew. Otherwise a second
  // shortcut would count as the same kind and the old label would stay.
  shown_ = Suffix::none;
  field_->setSuffix(nullptr);
  refreshSuffix();
}

void HbSearchField::refreshSuffix() {
  // Text wins over the shortcut. Typing a second letter wants the same kind again and returns
  // early, so the clear button is not rebuilt while typing goes on.
  const Suffix want = !text().isEmpty() ? Suffix::clear : shortcut_ ? Suffix::shortcut : Suffix::none;
  if (want == shown_) return;
  shown_ = want;
  switch (want) {
    case Suffix::none: field_->setSuffix(nullptr); break;
    case Suffix::clear: {
      auto* button = new HbIconButton(
          quillon::QlIcons::close, harbeckStringsOf(this).clear(),
          [this] {
            // The button goes with the text: its focus stays in the field.
            const bool hadFocus = field_->suffix() && field_->suffix()->hasFocus();
            // Emptying the text replaces this very button by way of textChanged and
            // refreshSuffix(), so its focus is read before.
            clear();
            if (hadFocus) lineEdit()->setFocus(Qt::OtherFocusReason);
          },
          24, 16);
      button->setObjectName(QStringLiteral("search-clear"));
      // Read with the field it empties: another "Clear" may be on the screen.
      if (const QString field = label_.value_or(placeholder_); !field.isEmpty())
        button->setSemanticsLabel(harbeckStringsOf(this).clear() + QStringLiteral(", ") + field);
      field_->setSuffix(button);
      break;
    }
    case Suffix::shortcut: {
      auto* label = new HbShortcutLabel(*shortcut_);
      // 4 px at the field's end side.
      if (layoutDirection() == Qt::RightToLeft)
        label->setContentsMargins(4, 0, 0, 0);
      else
        label->setContentsMargins(0, 0, 4, 0);
      field_->setSuffix(label);
      break;
    }
  }
}

HbIconButton* HbSearchField::clearButton() const {
  return shown_ == Suffix::clear ? qobject_cast<HbIconButton*>(field_->suffix()) : nullptr;
}

HbShortcutLabel* HbSearchField::shortcutLabel() const {
  return shown_ == Suffix::shortcut ? qobject_cast<HbShortcutLabel*>(field_->suffix()) : nullptr;
}

void HbSearchField::clear() {
  clearTextField(field_->lineEdit());
  // clearTextField() does not raise textEdited, so the listener is told here.
  if (auto onChanged = onChanged_) onChanged(QString());
}

void HbSearchField::keyPressEvent(QKeyEvent* event) {
  // Escape on an empty field is ignored and goes on to the parent, so a dialog around it can still
  // use the key.
  if (event->key() == Qt::Key_Escape && !event->isAutoRepeat() && !text().isEmpty()) {
    event->accept();
    clear();
    return;
  }
  event->ignore();
}

void HbSearchField::resizeEvent(QResizeEvent*) {
  field_->setGeometry(rect());
}

// --- HbInlineEditable

class HbInlineDisplay : public HbInteractive {
 public:
  explicit HbInlineDisplay(HbInlineEditable* owner) : HbInteractive(owner), owner_(owner) {
    setOnPressed([] {});
    setFocusOnClick(true);
    setIsButton(false);
    setCursorShape(Qt::IBeamCursor);
    setObjectName(QStringLiteral("inline-display"));
  }

  quillon::QlAccessibleInfo accessibleInfo() const override {
    quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
    // Focusable text that F2 opens for editing: a read-only field, not a label.
    info.role = QAccessible::EditableText;
    info.readOnly = true;
    if (info.name.isEmpty()) info.name = owner_->value();
    info.value = owner_->value();
    info.description = harbeckStringsOf(this).renameHint();
    info.mergeChildren = true;
    return info;
  }

 protected:
  void paintSurface(QPainter& p, HbStates states) override {
    const auto& s = quillon::kitThemeOf(this);
    const QRectF box(rect());
    if (states.testFlag(HbState::hovered)) fillRounded(p, box, 4, quillon::hoverOverlayColor(s));
    // A value of nothing but spaces is drawn as empty; other values are drawn untrimmed.
    const QString trimmed = owner_->value().trimmed();
    quillon::QlTextStyle style = owner_->textStyle();
    if (trimmed.isEmpty()) style.color = s.textSecondary;
    drawElidedLine(p, box.adjusted(2, 0, -2, 0), style, trimmed.isEmpty() ? QString() : owner_->value());
    if (states.testFlag(HbState::focused)) paintFocusRing(p, box, quillon::focusRingDecoration(this, 4));
  }

 private:
  HbInlineEditable* owner_;
};

HbInlineEditable::HbInlineEditable(const QString& value, std::function<void(const QString&)> onSubmitted,
                                   StyleOf style, QWidget* parent)
    : QWidget(parent), value_(value), onSubmitted_(std::move(onSubmitted)), styleOf_(std::move(style)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  display_ = new HbInlineDisplay(this);
  display_->setOnDoubleTap([this] { beginInlineEdit(); });
  editor_ = new QLineEdit(this);
  quillon::readAsKitTextField(editor_);
  editor_->setObjectName(QStringLiteral("inline-editor"));
  editor_->hide();
  editor_->installEventFilter(this);
  hbStyleLineEdit(editor_, styleOf_(this), quillon::kitThemeOf(this),
                  quillon::kitThemeOf(this).textSecondary);
  setFocusProxy(display_);
}

quillon::QlAccessibleInfo HbInlineEditable::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Grouping;
  return info;
}

bool HbInlineEditable::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

HbInteractive* HbInlineEditable::display() const {
  return display_;
}

// During an edit the typed text is left alone; on submit it is compared with the new value.
void HbInlineEditable::setValue(const QString& value) {
  if (value == value_) return;
  value_ = value;
  display_->update();
  quillon::postNameChanged(display_);
}

void HbInlineEditable::setSemanticsLabel(const QString& label) {
  display_->setSemanticsLabel(label);
  editor_->setAccessibleName(label);
}

void HbInlineEditable::beginInlineEdit() {
  if (editing_) return;
  editor_->setText(value_);
  editor_->selectAll();
  editing_ = true;
  setFocusProxy(editor_);
  display_->hide();
  editor_->show();
  update();
  QPointer<HbInlineEditable> self(this);
  // The focus move waits until the event that started the edit is done, and is dropped if the edit
  // has ended by then.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->editing_) self->editor_->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

void HbInlineEditable::finishInlineEdit(bool submit, bool refocus) {
  if (!editing_) return;
  const QString next = editor_->text().trimmed();
  // Cleared before the editor is hidden: hiding it while focused sends FocusOut, which
  // eventFilter() ignores once editing_ is false, so no second finish is queued.
  editing_ = false;
  setFocusProxy(display_);
  display_->show();
  editor_->hide();
  update();
  QPointer<HbInlineEditable> self(this);
  if (refocus) {
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->display_->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
  }
  // value_ is left unchanged here; the owner takes the text over by calling setValue(). Spaces at
  // the ends do not count: "Plan " against "Plan" submits nothing, while emptying a value that had
  // text submits an empty string. The call comes last, so the widget is not used after it.
  if (submit && next != value_.trimmed())
    if (auto onSubmitted = onSubmitted_) onSubmitted(next);
}

bool HbInlineEditable::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_ || !editing_) return false;
  if (event->type() == QEvent::FocusOut) {
    // Focus went elsewhere (a click, Tab): keep what was typed and leave focus there.
    QPointer<HbInlineEditable> self(this);
    // If Return or Escape ends the edit before this runs, finishInlineEdit() finds editing_ false
    // and does nothing.
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->finishInlineEdit(true, false);
        },
        Qt::QueuedConnection);
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Both keys end the edit here, so neither also reaches a dialog around it.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // A held key's repeats are swallowed without ending the edit.
      if (!key->isAutoRepeat()) finishInlineEdit(true);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      if (!key->isAutoRepeat()) finishInlineEdit(false);
      return true;
    }
  }
  return false;
}

void HbInlineEditable::keyPressEvent(QKeyEvent* event) {
  if (!editing_ && event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier &&
      !event->isAutoRepeat()) {
    event->accept();
    beginInlineEdit();
    return;
  }
  event->ignore();
}

void HbInlineEditable::paintEvent(QPaintEvent*) {
  if (!editing_) return;
  QPainter p(this);
  const auto& s = quillon::kitThemeOf(this);
  strokeRounded(p, rect(), 4, s.highContrast ? s.text : s.accent, 1.5);
}

QSize HbInlineEditable::sizeHint() const {
  const quillon::QlTextStyle style = styleOf_(this);
  const QFontMetricsF metrics(style.font);
  // The margins leave the editor, inset by 3 and 2 px, some room beyond the text. Text 50.3 wide
  // and 16 high gives 51 + 8 = 59 by 22, of which the editor gets 53 by 18.
  return {int(std::ceil(textWidth(style, value_))) + 8, int(std::ceil(metrics.height())) + 6};
}

void HbInlineEditable::resizeEvent(QResizeEvent*) {
  display_->setGeometry(rect());
  // The inset keeps the editor clear of the 1.5 px outline that paintEvent() draws around it.
  editor_->setGeometry(rect().adjusted(3, 2, -3, -2));
}

}  // namespace harbeck

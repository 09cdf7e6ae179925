#pragma once

// Text entry: HbTextField (a QLineEdit in the kit's painted frame, with an
// optional leading icon, trailing element and error row), HbSearchField (a
// text field with the search icon, a clear button and Escape-to-clear) and
// HbInlineEditable (text that turns into an edit field in place).
//
// Keys the line edit does not use (Escape, Enter after its submit) climb to
// the parents: a search field takes Escape only while it has text, so a
// second Escape reaches the dialog around it.

#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_primary_shortcut.h"
#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_typography.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {

class HbIconButton;
class HbShortcutLabel;
class HbTextBlock;

// Empty text, the caret at 0, nothing selected.
void clearTextField(QLineEdit* field);

// What the screens filter input with.
struct HbInputFilters {
  bool digitsOnly = false;
  std::optional<int> maxLength;
};

// The outline of a field for its state.
struct HbFieldOutline {
  quillon::QlColor color;
  double width = 1;
  bool operator==(const HbFieldOutline&) const = default;
};
HbFieldOutline hbFieldOutline(const quillon::QlColorScheme& scheme, bool error, bool focused, bool enabled);

class HbTextField : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 32, kRadius = 6, kPadH = 10, kPadV = 8, kAffixWidth = 28, kCaretWidth = 2;

  explicit HbTextField(QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setText(const QString& text) { edit_->setText(text); }
  void setPlaceholder(const QString& placeholder);
  void setOnChanged(std::function<void(const QString&)> onChanged) { onChanged_ = std::move(onChanged); }
  void setOnSubmitted(std::function<void(const QString&)> onSubmitted) {
    onSubmitted_ = std::move(onSubmitted);
  }
  void setAutofocus(bool autofocus) { autofocus_ = autofocus; }
  void setInputFilters(HbInputFilters filters);
  void setPrefixIcon(std::optional<quillon::QlIcons> icon);
  // The trailing element (taken; null removes it).
  void setSuffix(QWidget* suffix);
  QWidget* suffix() const { return suffix_; }
  void setErrorText(std::optional<QString> error);
  const std::optional<QString>& errorText() const { return error_; }
  void setSemanticsLabel(const QString& label);

  HbFieldOutline outline() const;
  // The error row, while there is an error.
  QWidget* errorRow() const { return errorRow_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The width at which `text` shows whole beside the field's icon and end label.
  int widthShowing(const QString& text) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 Q_SIGNALS:
  void edited(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int fieldHeight() const;
  void layOut();
  void applyColors();

  QLineEdit* edit_;
  QWidget* prefix_ = nullptr;
  QWidget* suffix_ = nullptr;
  QWidget* errorRow_ = nullptr;
  HbTextBlock* errorLabel_ = nullptr;
  std::optional<QString> error_;
  std::function<void(const QString&)> onChanged_, onSubmitted_;
  bool autofocus_ = false;
  bool autofocusDone_ = false;
};

class HbSearchField : public QWidget {
  Q_OBJECT
 public:
  explicit HbSearchField(QWidget* parent = nullptr);

  HbTextField* field() const { return field_; }
  QLineEdit* lineEdit() const { return field_->lineEdit(); }
  QString text() const { return field_->text(); }
  void setText(const QString& text) { field_->setText(text); }
  void setPlaceholder(const QString& placeholder);
  void setOnChanged(std::function<void(const QString&)> onChanged) { onChanged_ = std::move(onChanged); }
  void setAutofocus(bool autofocus) { field_->setAutofocus(autofocus); }
  // Defaults to the placeholder.
  void setSemanticsLabel(const QString& label);
  void setShortcut(std::optional<PrimaryShortcut> shortcut);

  // The clear operation: empty text, then onChanged with "".
  void clear();
  HbIconButton* clearButton() const;
  HbShortcutLabel* shortcutLabel() const;

  QSize sizeHint() const override { return field_->sizeHint(); }
  // The width at which the placeholder shows whole beside the shortcut.
  int widthShowingPlaceholder() const { return field_->widthShowing(placeholder_); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshSuffix();

  HbTextField* field_;
  std::function<void(const QString&)> onChanged_;
  std::optional<PrimaryShortcut> shortcut_;
  QString placeholder_;
  std::optional<QString> label_;
  enum class Suffix { none, clear, shortcut } shown_ = Suffix::none;
};

class HbInlineDisplay;

class HbInlineEditable : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  using StyleOf = std::function<quillon::QlTextStyle(const QWidget*)>;

  HbInlineEditable(const QString& value, std::function<void(const QString&)> onSubmitted,
                   StyleOf style = quillon::bodyTextStyle, QWidget* parent = nullptr);

  void setValue(const QString& value);
  const QString& value() const { return value_; }
  void setSemanticsLabel(const QString& label);
  bool isEditing() const { return editing_; }

  void beginInlineEdit();
  void finishInlineEdit(bool submit, bool refocus = true);

  HbInteractive* display() const;
  QLineEdit* editor() const { return editor_; }
  quillon::QlTextStyle textStyle() const { return styleOf_(this); }
  // A plain container: the shown one of its display and editor is its child.
  quillon::QlAccessibleInfo accessibleInfo() const override;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString value_;
  std::function<void(const QString&)> onSubmitted_;
  StyleOf styleOf_;
  HbInlineDisplay* display_;
  QLineEdit* editor_;
  bool editing_ = false;
};

}  // namespace harbeck

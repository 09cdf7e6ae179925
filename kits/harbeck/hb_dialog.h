#pragma once

// Kit dialogs, shown in a modal layer (hb_modal_layer.h): the general
// HbDialog (title, message, content, actions, close button), the confirm and
// unsaved-changes questions built on it, and the about dialog.
//
// Enter runs the default action (the first isDefault one) when focus is in a
// text field or on the dialog itself; a focused button takes Enter for itself;
// a default action without onPressed leaves Enter alone. Escape dismisses: an
// enclosing dismiss action of the layer runs instead when there is one, else
// the dialog closes unless its route refuses.

#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/quillon/ql_accessible.h"

#include "app/core/task.h"

#include <QWidget>

#include <optional>
#include <vector>

class QScrollArea;

namespace harbeck {

class HbIconButton;
class HbTextBlock;

enum class HbDialogSize { small, medium, large };
int hbDialogWidth(HbDialogSize size);

// The width of a dialog of `maxWidth` in a window: the class width, or what
// the 24 px inset leaves when the window is narrower.
int hbDialogWidthWithin(int maxWidth, int windowWidth);

// What Enter does in a dialog, by where the focus is.
enum class HbEnterFocus { textField, control, dialog };
// True when the default action ran.
bool runDialogEnterRule(const std::vector<HbDialogAction>& actions, HbEnterFocus focus);
HbEnterFocus enterFocusOf(const QWidget* dialog);

// The painted frame every kit dialog sits in: the theme's dialog surface with
// radius 12, the dialog role named by its label, and a focus node of its own
// that is never in the Tab order but takes focus once shown.
class HbDialogFrame : public QWidget, public HbModalContent, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kInset = 24;
  explicit HbDialogFrame(QWidget* parent = nullptr);

  void setAccessibleLabel(const QString& label) { accessibleLabel_ = label; }
  QWidget* modalWidget() override { return this; }
  quillon::QlAccessibleInfo accessibleInfo() const override;

  // Closes the layer with no value unless its route refuses.
  void close();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Enter reached the dialog; true when used.
  virtual bool enterPressed() { return false; }

 private:
  QString accessibleLabel_;
  bool focusAsked_ = false;
};

struct HbDialogConfig {
  QString title;
  std::optional<QString> message;
  QWidget* content = nullptr;  // taken by the dialog
  std::vector<HbDialogAction> actions;
  HbDialogSize size = HbDialogSize::medium;
  bool showCloseButton = false;
};

class HbDialog : public HbDialogFrame {
  Q_OBJECT
 public:
  explicit HbDialog(HbDialogConfig config, QWidget* parent = nullptr);

  const HbDialogConfig& config() const { return config_; }
  const std::vector<HbButton*>& buttons() const { return buttons_; }
  HbIconButton* closeButton() const { return closeButton_; }
  QScrollArea* body() const { return body_; }
  void orderTabStops(QList<QWidget*>& stops) const override;

  QSize sizeWithin(QSize window) const override;
  void dismiss() override;
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool enterPressed() override;

 private:
  struct Layout {
    QRect title, close, body;
    int bodyContentHeight = 0;
    std::vector<QRect> buttons;
    int height = 0;
  };
  Layout layOut(int width) const;

  HbDialogConfig config_;
  HbTextBlock* title_;
  HbIconButton* closeButton_ = nullptr;
  QScrollArea* body_;
  QWidget* bodyColumn_;
  HbTextBlock* message_ = nullptr;
  std::vector<HbButton*> buttons_;
};

// The confirm question: cancel (false) and confirm (true, default).
HbDialog* makeConfirmDialog(const QString& title, const QString& message, const QString& confirmLabel,
                            std::optional<QString> cancelLabel = std::nullopt,
                            const QWidget* context = nullptr);
// "Leave without saving?": leave (true) or keep editing (false, default).
HbDialog* makeUnsavedChangesDialog(const QWidget* context = nullptr);

struct HbAboutConfig {
  QWidget* icon = nullptr;  // fitted in 64 x 64, taken by the dialog
  QString name;
  QString versionLine;
  QString description;
  QStringList extraLines;
  QString legalLine;
};

class HbAboutDialog : public HbDialogFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 400;
  explicit HbAboutDialog(HbAboutConfig config, QWidget* parent = nullptr);

  HbButton* closeButton() const { return button_; }
  QSize sizeWithin(QSize window) const override;
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool enterPressed() override;

 private:
  int layOut(int width, bool place) const;

  QWidget* icon_ = nullptr;
  std::vector<QWidget*> lines_;  // name, description, version, extras, legal
  std::vector<int> gapsBefore_;
  HbButton* button_;
};

// Opens a dialog over `context`'s window; completes with the value it closed
// with, none when dismissed.
velodia::Task<std::optional<bool>> showConfirmDialog(QWidget* context, const QString& title,
                                                     const QString& message, const QString& confirmLabel,
                                                     HbModalOptions options,
                                                     std::optional<QString> cancelLabel = std::nullopt);
velodia::Task<std::optional<bool>> showUnsavedChangesDialog(QWidget* context, HbModalOptions options);

// A kit dialog with the caller's buttons: each closes the dialog with its
// answer (none for a button without one); a button that is not enabled is
// drawn disabled.
template <typename T>
struct HbKitDialogButton {
  QString label;
  std::optional<T> answer;
  HbButtonKind kind = HbButtonKind::secondary;
  bool isDefault = false;
  bool enabled = true;
};

struct HbKitDialogRequest {
  QString title;
  std::optional<QString> body;
  QWidget* content = nullptr;
  HbDialogSize size = HbDialogSize::small;
  quillon::QlColor barrierColor;
  bool barrierDismissible = true;
};

template <typename T>
velodia::Task<std::optional<T>> showKitDialog(QWidget* context, HbKitDialogRequest request,
                                              std::vector<HbKitDialogButton<T>> buttons,
                                              HbDialog** dialogOut = nullptr) {
  HbDialogConfig config;
  config.title = request.title;
  config.message = request.body;
  config.content = request.content;
  config.size = request.size;
  std::vector<HbDialogAction> actions;
  auto holder = std::make_shared<QPointer<HbDialog>>();
  for (const auto& b : buttons) {
    HbDialogAction action{b.label, {}, b.kind, b.isDefault};
    if (b.enabled) {
      action.onPressed = [holder, answer = b.answer] {
        HbModalLayer* layer = *holder ? HbModalLayer::of(holder->data()) : nullptr;
        if (!layer) return;
        if (answer)
          layer->pop(*answer);
        else
          layer->pop();
      };
    }
    actions.push_back(std::move(action));
  }
  config.actions = std::move(actions);
  auto* dialog = new HbDialog(std::move(config));
  *holder = dialog;
  if (dialogOut) *dialogOut = dialog;
  return showModal<T>(context, dialog, {request.barrierColor, request.barrierDismissible});
}

}  // namespace harbeck

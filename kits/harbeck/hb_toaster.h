#pragma once

// Toasts: short notices in the lower right corner of a window. One HbToaster
// serves the window; showToast puts a card up (at most three, the newest at
// the bottom), each closing by itself 5 s after it appears unless the pointer
// rests on it (leaving starts a fresh 5 s). The stack is a child of the
// context's top-level widget, laid over its content, and goes away with the
// last toast.

#include "kits/harbeck/hb_toast.h"
#include "kits/quillon/ql_accessible.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

namespace velodia {
class Timer;
}

namespace harbeck {

class HbToastStack;

class HbToaster : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxVisible = 3;

  explicit HbToaster(QObject* parent = nullptr);
  ~HbToaster() override;

  // The toast's id.
  int showToast(QWidget* context, const QString& message, HbToastKind kind = HbToastKind::info,
                std::optional<QString> actionLabel = std::nullopt, std::function<void()> onAction = {});
  void dismissToast(int id);

  const std::vector<HbToast>& toasts() const { return toasts_; }
  // The widget the stack lies over, and the stack; both null while no toast shows.
  QWidget* overlay() const { return stack_ ? overlay_.data() : nullptr; }
  HbToastStack* stack() const { return stack_; }

 Q_SIGNALS:
  void toastsChanged();

 private:
  void publish(std::vector<HbToast> toasts);
  void removeOverlay();

  std::vector<HbToast> toasts_;
  int nextId_ = 0;
  QPointer<QWidget> overlay_;
  QPointer<HbToastStack> stack_;
};

class HbToastCard;

// The column of cards, right-aligned 16 px from the right and bottom edges of
// its overlay, 8 px between cards. Cards are kept by toast id.
class HbToastStack : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMargin = 16, kGap = 8;

  HbToastStack(HbToaster* toaster, QWidget* overlay);
  ~HbToastStack() override;

  void setToasts(const std::vector<HbToast>& toasts);
  // Hides the stack and deletes it on a later turn.
  void retire();
  std::vector<HbToastCard*> cards() const;
  HbToastCard* cardOf(int id) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();

  HbToaster* toaster_;
  std::vector<int> order_;
  std::map<int, HbToastCard*> cards_;
  QPointer<QWidget> shadows_;
};

// One toast: the kind's icon, the message (up to six lines), the action
// button when the toast has an action, and the close button.
class HbToastCard : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kWidth = 360, kPadLeft = 12, kPad = 4, kIcon = 16, kIconGap = 8, kRadius = 8,
                       kMaxLines = 6;

  HbToastCard(const HbToast& toast, std::function<void()> close, QWidget* parent);
  ~HbToastCard() override;

  int toastId() const { return id_; }
  const QString& message() const { return message_; }
  bool isTimerRunning() const;
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void startTimer();
  void layOutChildren();

  int id_;
  QString message_;
  int durationMs_;
  std::function<void()> close_;
  QWidget* icon_;
  QWidget* text_;
  QWidget* action_ = nullptr;
  QWidget* closeButton_;
  std::unique_ptr<velodia::Timer> timer_;
  bool shown_ = false;
};

}  // namespace harbeck

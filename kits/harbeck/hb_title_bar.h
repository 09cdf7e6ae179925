#pragma once

#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>

namespace velodia {
class Timer;
}

namespace harbeck {

// What a title-bar area asks of the main window (the start-up's window holder).
class HbTitleBarWindow {
 public:
  virtual ~HbTitleBarWindow() = default;
  // False until the start-up has made the native window; then both calls do nothing.
  virtual bool hasNativeWindow() const = 0;
  // The platform's own title-bar double click (maximize or restore).
  virtual void performTitleBarDoubleClick() = 0;
  // Hands the pointer to the window manager to move the window.
  virtual void startWindowDrag() = 0;
  // Whether the window draws its own title bar (the native one hidden), so
  // the sidebar needs a strip to drag it by. Never on Linux.
  virtual bool usesCustomTitleBar() const { return false; }
};

// The double-press rule of a title bar: a press within 300 ms of the kit clock
// and 100 px of the remembered one is a double click, and forgets it; any
// other press becomes the remembered one.
class HbTitleBarPressRule {
 public:
  static constexpr qint64 kWindowMs = 300;
  static constexpr double kMaxDistance = 100;

  HbTitleBarPressRule();
  ~HbTitleBarPressRule();

  // True when this press completes a double click.
  bool press(QPointF position);
  std::optional<QPointF> remembered() const { return remembered_; }

 private:
  std::optional<QPointF> remembered_;
  std::unique_ptr<velodia::Timer> timer_;
};

// A strip by which the user double-clicks and drags the window. Presses its
// controls take stay with them; presses on empty parts reach the area.
class HbTitleBarArea : public QWidget {
  Q_OBJECT
 public:
  explicit HbTitleBarArea(HbTitleBarWindow* window, QWidget* parent = nullptr);

  void setWindow(HbTitleBarWindow* window) { window_ = window; }
  const HbTitleBarPressRule& pressRule() const { return rule_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void pressAt(QMouseEvent* event);

  HbTitleBarWindow* window_;
  HbTitleBarPressRule rule_;
  std::optional<QPointF> panFrom_;
};

}  // namespace harbeck

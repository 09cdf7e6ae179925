#pragma once

// The application's menu bar. On this platform it is a strip above the
// window content (no global or native menu bar): one title per top-level menu
// opening a kit menu panel under it; provided items and superfluous dividers
// do not show. The strip is laid out afresh when the system fonts change.

#include "kits/harbeck/hb_menu_model.h"
#include "kits/quillon/ql_accessible.h"

#include <QPointer>
#include <QWidget>

namespace harbeck {

class HbMenuPanel;
class HbMenuStrip;

class HbMenuBar : public QWidget {
  Q_OBJECT
 public:
  HbMenuBar(HbMenuBarModel model, QWidget* child, QWidget* parent = nullptr);

  void setModel(HbMenuBarModel model);
  const HbMenuBarModel& model() const { return model_; }
  HbMenuStrip* strip() const { return strip_; }
  QWidget* child() const { return child_; }
  // Bumped on each rebuild after a system font change.
  int rebuildCount() const { return rebuilds_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void rebuild();

  HbMenuBarModel model_;
  QWidget* child_;
  HbMenuStrip* strip_ = nullptr;
  int rebuilds_ = 0;
};

// The in-window strip: titles of the top-level menus.
class HbMenuStrip : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kHeight = 28, kTitlePad = 10;

  HbMenuStrip(const HbMenuBarModel* model, QWidget* parent);

  QRect titleRect(int menu) const;
  HbMenuPanel* openPanel() const { return open_; }
  std::optional<int> openMenu() const { return open_ ? std::optional(openIndex_) : std::nullopt; }
  void openAt(int menu);
  int menuCount() const { return int(model_->menus.size()); }
  // Opens a menu with its first item focused (F10, Alt+letter, Enter on a title).
  void openFromKeyboard(int menu);

  // The letter that opens menu i with Alt: the first letter of its title that
  // no earlier menu took.
  QChar accessKey(int menu) const;
  // Alt alone or F10 with no menu to open: the titles take the focus and the
  // arrows move between them.
  bool inKeyboardMode() const { return keyboardMode_; }
  std::optional<int> highlighted() const { return keyboardMode_ ? std::optional(highlight_) : std::nullopt; }

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;
  QAccessibleInterface* createAccessibleInterface(QWidget* self) override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class HbMenuStripAccessible;
  std::optional<int> titleAt(QPoint p) const;
  void enterKeyboardMode();
  void leaveKeyboardMode(bool restoreFocus);
  bool windowKey(QKeyEvent* event);

  const HbMenuBarModel* model_;
  QPointer<HbMenuPanel> open_;
  int openIndex_ = -1;
  std::optional<int> hovered_;
  std::vector<QRect> titles_;
  bool keyboardMode_ = false;
  int highlight_ = 0;
  bool altArmed_ = false;  // Alt went down and nothing else since
  bool altHeld_ = false;   // the access letters show while Alt is down
  QPointer<QWidget> returnFocus_;
};

}  // namespace harbeck

#pragma once

// HbInteractive: the one pointer-and-keyboard surface under every clickable
// kit control. It tracks hover, press, keyboard focus, selection and
// enablement, hands the current HbStates to the subclass's paintSurface, and
// turns clicks, double clicks, secondary clicks, Enter/Space and the
// context-menu keys into the configured callbacks.
//
// - No onPressed means disabled: never pressed, arrow cursor, reported
//   disabled to accessibility.
// - A surface takes keyboard focus (Tab) only when it is focusable and has
//   onPressed or onContextMenu; a click focuses it only with focusOnClick.
// - Focus is drawn only while focusHighlightVisible is on (a key press sets
//   it, a pointer press clears it).
// - A secondary click (or Control-click on Apple platforms) with
//   onContextMenu opens the menu and is consumed, so an enclosing surface
//   never opens its own for the same press; without onContextMenu the press
//   passes on to the enclosing widget. The menu keys are Shift+F10 and the
//   context-menu key (repeats included); they open at the control's centre.
// - Keys it does not use are left unaccepted, so they reach the window's
//   shortcuts.
// - Callbacks may delete the surface; it touches nothing of itself afterwards.

#include "kits/harbeck/hb_states.h"
#include "kits/quillon/ql_accessible.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {

class HbInteractive : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  explicit HbInteractive(QWidget* parent = nullptr);
  ~HbInteractive() override;

  void setOnPressed(std::function<void()> onPressed);
  void setOnDoubleTap(std::function<void()> onDoubleTap);
  void setOnContextMenu(std::function<void(QPoint globalPosition)> onContextMenu);
  void setSelected(bool selected);
  void setFocusOnClick(bool focusOnClick);
  void setFocusable(bool focusable);
  void setCursorShape(std::optional<Qt::CursorShape> cursor);
  void setSemanticsLabel(const QString& label);
  void setExcludeChildSemantics(bool exclude);
  void setIsButton(bool isButton);
  // A toggle (shuffle, a pane shown): its selected state is read as checked.
  void setToggle(bool toggle);
  // One of a set of which one is selected (a sidebar item): selectable even
  // while another is the selected one.
  void setSelectable(bool selectable);

  bool isActionEnabled() const { return bool(onPressed_); }
  bool hasContextMenu() const { return bool(onContextMenu_); }
  bool isSelected() const { return selected_; }
  const QString& semanticsLabel() const { return semanticsLabel_; }
  HbStates states() const;

  // What a click, Enter or Space does: focus (with focusOnClick) and onPressed.
  void activate();

  quillon::QlAccessibleInfo accessibleInfo() const override;
  void doAccessibleAction(const QString& action) override;

 Q_SIGNALS:
  void statesChanged(harbeck::HbStates states);

 protected:
  // Subclasses draw the control for the given states; the default draws nothing.
  virtual void paintSurface(QPainter& painter, HbStates states);
  // Called after the states changed, before the repaint (start tweens here).
  virtual void statesUpdated(HbStates states) {}

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refreshStates();
  void applyFocusPolicy();
  void applyCursor();
  void openContextMenu(QPoint globalPosition);

  std::function<void()> onPressed_;
  std::function<void()> onDoubleTap_;
  std::function<void(QPoint)> onContextMenu_;
  bool selected_ = false;
  bool focusOnClick_ = false;
  bool focusable_ = true;
  std::optional<Qt::CursorShape> cursor_;
  QString semanticsLabel_;
  bool excludeChildSemantics_ = false;
  bool isButton_ = true;
  bool toggle_ = false;
  bool selectable_ = false;

  bool hovered_ = false;
  bool pressed_ = false;
  bool focused_ = false;
  HbStates lastStates_;
};

}  // namespace harbeck

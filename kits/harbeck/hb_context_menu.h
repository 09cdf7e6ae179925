#pragma once

// Pop-up menus of the kit: showContextMenu shows a list of HbMenuEntry as a
// painted panel laid over the context's window, kept inside the window. The
// panel takes keyboard focus (arrows, Home, End, Enter, Space, Right and Left
// for submenus, Escape) and gives it back when it closes. A press anywhere
// outside closes it and still reaches what lies under it; the press that
// closed a menu over its own opener does not open it again.

#include "kits/harbeck/hb_menu_model.h"
#include "kits/quillon/ql_accessible.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <memory>

namespace harbeck {

class HbEntranceMotion;
class HbMenuPanel;

// The open menu, or null when the opener's own closing press asked again.
// The panel deletes itself once closed; connect to HbMenuPanel::closed.
HbMenuPanel* showContextMenu(QWidget* context, const HbMenuEntries& entries, QPoint globalPosition);
// The top-level menu that is open now, if any.
HbMenuPanel* openContextMenu();

class HbMenuPanel : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kRowWidth = 300, kRowHeight = 28, kDividerHeight = 9, kPadding = 4, kRadius = 8,
                       kLeading = 16, kSidePad = 8;

  // `entries` are normalised here. A submenu panel has a parent panel.
  HbMenuPanel(QWidget* overlay, QWidget* anchor, const HbMenuEntries& entries, HbMenuPanel* parentPanel);
  ~HbMenuPanel() override;

  const HbMenuEntries& entries() const { return entries_; }
  // Where entry `index` lies, in the panel's coordinates.
  QRect entryRect(int index) const;
  int focusedIndex() const { return focused_; }
  HbMenuPanel* openSubmenu() const { return submenu_; }
  QWidget* anchor() const { return anchor_; }
  bool hasLeadingColumn() const { return leading_; }
  double revealProgress() const;

  // Closes this menu and the whole chain of its parents (an item ran, or a
  // press landed outside).
  void closeAll();
  // Closes only this panel (Escape or Left in a submenu).
  void closeSelf();
  bool containsGlobal(QPoint global) const;

  void setAccessibleLabel(const QString& label) { accessibleLabel_ = label; }
  quillon::QlAccessibleInfo accessibleInfo() const override;
  QAccessibleInterface* createAccessibleInterface(QWidget* self) override;
  void activateEntry(int index);
  // Top-left at `overlayPosition`, moved inward where the window ends.
  void placeAt(QPoint overlayPosition);
  // Focuses the first enabled entry.
  void focusFirst() { moveFocus(1, true); }
  // Left and Right that this top-level menu does not use itself (a menu
  // bar's menu steps to its neighbour): -1 or +1.
  void setOnSideStep(std::function<void(int step)> onSideStep) { onSideStep_ = std::move(onSideStep); }

 Q_SIGNALS:
  void closed();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  friend class HbMenuAccessible;
  int entryAt(QPoint pos) const;
  bool isEnabledEntry(int index) const;
  void moveFocus(int step, bool fromEnd = false);
  void setFocused(int index);
  void openSubmenuAt(int index, bool focusFirst);

  QPointer<QWidget> overlay_;
  QPointer<QWidget> anchor_;
  HbMenuEntries entries_;
  QPointer<HbMenuPanel> parentPanel_;
  QString accessibleLabel_;
  QPointer<HbMenuPanel> submenu_;
  QPointer<QWidget> focusBefore_;
  HbEntranceMotion* entrance_;
  bool leading_ = false;
  int focused_ = -1;
  bool closing_ = false;
  std::function<void(int)> onSideStep_;
};

// The application-wide press record the reopen guard reads: a counter of
// pointer presses and the last press. Installed by the first menu.
class HbMenuPressTracker : public QObject {
  Q_OBJECT
 public:
  static HbMenuPressTracker& instance();
  quint64 pressCount() const { return count_; }
  bool pointerDown() const { return down_; }
  Qt::MouseButtons lastButtons() const { return lastButtons_; }
  QPoint lastGlobal() const { return lastGlobal_; }

  // The press that closed a menu over `anchor`, taken once.
  void rememberClosingPress(QWidget* anchor) {
    closingAnchor_ = anchor;
    closingCount_ = count_;
    hasClosing_ = true;
  }
  bool takeIsClosingPress(QWidget* anchor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  HbMenuPressTracker();
  quint64 count_ = 0;
  bool down_ = false;
  Qt::MouseButtons lastButtons_;
  QPoint lastGlobal_;
  QPointer<QWidget> closingAnchor_;
  quint64 closingCount_ = 0;
  bool hasClosing_ = false;
};

}  // namespace harbeck

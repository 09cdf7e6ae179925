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

 private:
  friend class HbMenuStripAccessible;
  std::optional<int> titleAt(QPoint p) const;

  const HbMenuBarModel* model_;
  QPointer<HbMenuPanel> open_;
  int openIndex_ = -1;
  std::optional<int> hovered_;
  std::vector<QRect> titles_;
};

}  // namespace harbeck

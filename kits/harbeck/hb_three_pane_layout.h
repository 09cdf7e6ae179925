#pragma once

// The main window's body: sidebar, centre and inspector in one row. Side
// panes slide in and out (180 ms, or at once with reduced motion), give way
// when the window is narrow (the inspector first), and the inspector hides
// below the wide threshold. The line between a fully shown pane and the
// centre can be dragged to resize the pane, or far enough to collapse it.
// Widths and visibilities belong to the owner, who hears of every change.

#include "kits/harbeck/hb_three_pane_metrics.h"
#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_animation.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {
class Timer;
}

namespace harbeck {

class HbPaneHandle;

class HbThreePaneLayout : public QWidget {
  Q_OBJECT
 public:
  struct Params {
    double sidebarWidth = 260, inspectorWidth = 320;
    bool sidebarVisible = true, inspectorVisible = true;
    double centreMinWidth = 480, wideThreshold = 1100;
  };

  HbThreePaneLayout(QWidget* sidebar, QWidget* centre, QWidget* inspector, const Params& params,
                    QWidget* parent = nullptr);
  ~HbThreePaneLayout() override;

  // New values from the owner: a changed width replaces the one a drag left.
  void setParams(const Params& params);
  const Params& params() const { return params_; }

  void setOnSidebarWidthChanged(std::function<void(double)> f) { onSidebarWidth_ = std::move(f); }
  void setOnInspectorWidthChanged(std::function<void(double)> f) { onInspectorWidth_ = std::move(f); }
  void setOnSidebarVisibleChanged(std::function<void(bool)> f) { onSidebarVisible_ = std::move(f); }
  void setOnInspectorVisibleChanged(std::function<void(bool)> f) { onInspectorVisible_ = std::move(f); }

  // 0 hidden .. 1 shown, before the width easing.
  double sidebarReveal() const;
  double inspectorReveal() const;
  bool isWide() const { return wide_; }
  bool isAnimating() const { return sidebar_.isRunning() || inspector_.isRunning(); }
  const HbThreePaneGeometry& lastGeometry() const { return geometry_; }
  QWidget* sidebarPane() const { return sidebarPane_; }
  QWidget* inspectorPane() const { return inspectorPane_; }
  QWidget* sidebarContent() const { return sidebarContent_; }
  QWidget* inspectorContent() const { return inspectorContent_; }
  // Null while the pane is not fully shown.
  HbPaneHandle* sidebarHandle() const;
  HbPaneHandle* inspectorHandle() const;

  // The handles' drag, in the pane's own direction (positive widens).
  void startPaneDrag(bool sidebar);
  void updatePaneDrag(bool sidebar, double delta);
  void endPaneDrag(bool sidebar);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void moveToTargets();
  void relayout();
  void syncTicker();

  QWidget* sidebarContent_;
  QWidget* centre_;
  QWidget* inspectorContent_;
  QWidget* sidebarPane_;
  QWidget* inspectorPane_;
  HbPaneHandle* sidebarHandle_;
  HbPaneHandle* inspectorHandle_;
  Params params_;
  std::function<void(double)> onSidebarWidth_, onInspectorWidth_;
  std::function<void(bool)> onSidebarVisible_, onInspectorVisible_;
  quillon::QlTween sidebar_, inspector_;
  std::optional<double> sidebarDrag_, inspectorDrag_;
  std::optional<HbPaneDrag> drag_;
  bool wide_ = true;
  HbThreePaneGeometry geometry_;
  std::shared_ptr<void> frames_;
  std::unique_ptr<velodia::Timer> settle_;
};

// The 8 px strip over a pane's divider that resizes the pane.
class HbPaneHandle : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  HbPaneHandle(HbThreePaneLayout* layout, bool sidebar);
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  HbThreePaneLayout* layout_;
  bool sidebar_;
  std::optional<double> lastX_;
};

}  // namespace harbeck

#pragma once

#include <optional>

namespace harbeck {

namespace pane {
inline constexpr double sidebarMin = 200, sidebarMax = 480;
inline constexpr double inspectorMin = 280, inspectorMax = 480;
// A drag below minimum - collapseMargin collapses the pane.
inline constexpr double collapseMargin = 48;
inline constexpr double handleWidth = 8;
}  // namespace pane

// The ease-in-out cubic curve (0.645, 0.045, 0.355, 1) the panes slide with.
double paneRevealCurve(double t);

struct HbThreePaneInput {
  double availableWidth = 0;
  double sidebarWidth = 260;    // the drag width when there is one, else the stored width
  double inspectorWidth = 320;  // likewise
  double sidebarReveal = 1;     // 0 hidden .. 1 shown, before easing
  double inspectorReveal = 1;
  double centreMinWidth = 480;
};

// Widths of the row, from the reading-start side.
struct HbThreePaneGeometry {
  double sidebarContentWidth = 0, sidebarShownWidth = 0;
  double inspectorContentWidth = 0, inspectorShownWidth = 0;
  double centreWidth = 0;
  bool sidebarVisible = false, inspectorVisible = false;  // each with its divider
  // Left edge of the resize handle, from its own side of the row; only while
  // its pane is fully shown.
  std::optional<double> sidebarHandleStart, inspectorHandleStart;
};

// The inspector gives way first, then the sidebar, so the centre keeps its minimum.
HbThreePaneGeometry threePaneGeometry(const HbThreePaneInput& input);

inline bool isWideLayout(double availableWidth, double wideThreshold) {
  return availableWidth >= wideThreshold;
}

// One drag of a pane's edge (deltas toward the pane's own growth).
class HbPaneDrag {
 public:
  HbPaneDrag(double startWidth, double minWidth, double maxWidth)
      : startWidth_(startWidth), min_(minWidth), max_(maxWidth) {}

  enum class Update { ignored, resized, collapsed };
  Update update(double delta);
  // The width to report when the drag ends: none after a collapse or without a move.
  std::optional<double> end() const { return collapsed_ ? std::nullopt : dragWidth_; }

  std::optional<double> dragWidth() const { return dragWidth_; }
  bool collapsed() const { return collapsed_; }

 private:
  double startWidth_, min_, max_;
  double distance_ = 0;
  bool collapsed_ = false;
  std::optional<double> dragWidth_;
};

}  // namespace harbeck

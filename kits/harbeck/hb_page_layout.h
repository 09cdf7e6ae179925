#pragma once

namespace harbeck {

// How a form row arranges its label and control at a width.
enum class HbFormRowArrangement {
  trailing,     // label expands, the control keeps to the trailing side, at most half the row
  labelColumn,  // label in a column of labelWidth, the control after it
  stacked,      // label above the control
};
inline constexpr double kFormRowSideBySideWidth = 440;
inline HbFormRowArrangement formRowArrangement(double width, bool trailingControl) {
  if (width < kFormRowSideBySideWidth) return HbFormRowArrangement::stacked;
  return trailingControl ? HbFormRowArrangement::trailing : HbFormRowArrangement::labelColumn;
}

// The share of the free width the text block of skeleton row `row` takes.
inline double skeletonWidthFraction(int row) {
  static constexpr double cycle[] = {0.72, 0.5, 0.86, 0.6, 0.4, 0.78};
  return cycle[((row % 6) + 6) % 6];
}

}  // namespace harbeck

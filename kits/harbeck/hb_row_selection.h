#pragma once

#include "kits/harbeck/hb_modifiers.h"

#include <QPointF>
#include <QString>

#include <optional>
#include <set>

namespace harbeck {

// Which rows of a kit table are selected, the row keyboard moves start from and
// the fixed end of a Shift range. Immutable: every operation returns a new value.
class HbRowSelection {
 public:
  HbRowSelection() = default;
  HbRowSelection(std::set<int> selected, std::optional<int> focused, std::optional<int> anchor)
      : selected_(std::move(selected)), focused_(focused), anchor_(anchor) {}

  const std::set<int>& selected() const { return selected_; }
  std::optional<int> focused() const { return focused_; }
  std::optional<int> anchor() const { return anchor_; }

  HbRowSelection selectOnly(int row) const;
  // The range from the anchor (else the focused row, else `row`) to `row`.
  HbRowSelection extendSelection(int row, bool keepExisting = false) const;
  HbRowSelection toggleRowSelected(int row) const;
  HbRowSelection selectAllRows(int count) const;
  bool isRowSelected(int row) const { return selected_.count(row) > 0; }
  int selectionSize() const { return int(selected_.size()); }

  // HbRowSelection([1, 4], focused: 4, anchor: 1)
  QString toString() const;

  bool operator==(const HbRowSelection&) const = default;

 private:
  std::set<int> selected_;
  std::optional<int> focused_;
  std::optional<int> anchor_;
};

// Rows per page of a table: one less than the rows that fit, at least 1; 10
// while the list has no scroll position yet.
int rowsPerPage(std::optional<double> viewportHeight, double rowHeight = 28);

// What a key does to a table.
struct HbRowKeyResult {
  bool handled = false;
  std::optional<HbRowSelection> changed;  // only when it differs from the given selection
  std::optional<int> scrollTo;
  std::optional<int> activate;
  std::optional<int> contextMenu;
};

// `key` is a Qt::Key (the keypad's Enter as Qt::Key_Enter).
HbRowKeyResult rowSelectionKey(const HbRowSelection& current, int key, HbModifiers modifiers, int rowCount,
                               int page, HbPlatform platform);

// Pointer input on a table's rows: single and double presses, the pending row
// that a release collapses to, and context clicks. Holds only what the last
// press left behind.
class HbRowPointer {
 public:
  struct Result {
    std::optional<HbRowSelection> changed;  // only when it differs from the given selection
    std::optional<int> activate;
  };

  static constexpr double kClickSlop = 18;
  static constexpr qint64 kDoublePressMs = 300;

  Result press(const HbRowSelection& current, int row, HbModifiers modifiers, HbPlatform platform,
               qint64 timeMs, QPointF position);
  Result release(const HbRowSelection& current, QPointF position);
  // A secondary click (or Control-click on Apple platforms): the row joins the
  // selection only when it was not part of it.
  Result contextClick(const HbRowSelection& current, int row);

 private:
  struct Press {
    int row;
    qint64 timeMs;
  };
  std::optional<Press> lastPlain_;
  std::optional<int> pending_;
  QPointF pressPosition_;
  bool swallowRelease_ = false;
};

// Whether a primary-button press with these modifiers opens a context menu.
bool isContextClick(Qt::MouseButton button, HbModifiers modifiers, HbPlatform platform);

}  // namespace harbeck

/*
 * Checks the selection model of a table: immutable-style operations on a set of rows with a focus
 * and an anchor, a pointer tracker and a key handler. Pointer and key functions receive the
 * current selection and report a change, which the caller must commit before the next event. The
 * small session helper below does that, so the later steps of a test build on the earlier ones.
 * The platform decides whether Control or Meta is the primary modifier.
 */
#include "kits/harbeck/hb_row_selection.h"
#include <gtest/gtest.h>

using namespace harbeck;

namespace {

constexpr HbPlatform kLinux = HbPlatform::linuxOS;
constexpr HbPlatform kMac = HbPlatform::macOS;
const HbModifiers kSelectionNone{};
const HbModifiers kShift{.shift = true};
const HbModifiers kCtrl{.control = true};
const HbModifiers kMeta{.meta = true};

// Arguments are the selected rows, the focused row and the anchor from which Shift ranges are
// measured.
HbRowSelection rows(std::set<int> s, std::optional<int> f, std::optional<int> a) {
  return {std::move(s), f, a};
}

// The table's view of a session: each step commits what it reports.
struct Table {
  HbRowSelection selection{};
  int rowCount = 20;
  HbPlatform platform = kLinux;
  HbRowPointer pointer{};
  qint64 time = 0;
  std::vector<int> activated{};

  void click(int row, HbModifiers m = {}, QPointF at = {}, QPointF releaseAt = {}) {
    // A full second between clicks keeps two clicks on the same row from counting as a double
    // press.
    time += 1000;
    apply(pointer.press(selection, row, m, platform, time, at));
    // Release must see the selection already changed by the press, so the press result is applied
    // first.
    apply(pointer.release(selection, releaseAt));
  }
  HbRowKeyResult key(int k, HbModifiers m = {}) {
    auto r = rowSelectionKey(selection, k, m, rowCount, 10, platform);
    // An absent change means the selection stays as it is, even if the key was handled.
    if (r.changed) selection = *r.changed;
    return r;
  }
  void apply(const HbRowPointer::Result& r) {
    if (r.changed) selection = *r.changed;
    if (r.activate) activated.push_back(*r.activate);
  }
};

}  // namespace

TEST(HbRowSelection, OperationsAndTextForm) {
  // With no anchor the range starts and ends at the given row, which becomes the anchor.
  EXPECT_EQ(HbRowSelection().extendSelection(5), rows({5}, 5, 5));
  // The anchor stays at 8 while the focus moves to 5, so a range can run upwards.
  EXPECT_EQ(rows({8}, 8, 8).extendSelection(5), rows({5, 6, 7, 8}, 5, 8));
  EXPECT_EQ(rows({1, 2}, 2, 0).extendSelection(6, true), rows({0, 1, 2, 3, 4, 5, 6}, 6, 0));
  // Deselecting a row leaves focus and anchor on it.
  EXPECT_EQ(rows({3}, 3, 3).toggleRowSelected(3), rows({}, 3, 3));
  EXPECT_EQ(HbRowSelection().selectAllRows(0), HbRowSelection());
  // Selecting all of zero rows clears the set but does not touch focus or anchor.
  EXPECT_EQ(rows({}, 4, 2).selectAllRows(0), rows({}, 4, 2));
  EXPECT_EQ(HbRowSelection().selectAllRows(3), rows({0, 1, 2}, 0, 0));
  EXPECT_EQ(rows({1, 4}, 4, 1).toString(), "HbRowSelection([1, 4], focused: 4, anchor: 1)");
  EXPECT_EQ(HbRowSelection().toString(), "HbRowSelection([], focused: null, anchor: null)");
}

TEST(HbRowSelection, ClickShiftClickAndPrimaryClick) {
  Table t;
  t.click(3);
  EXPECT_EQ(t.selection, rows({3}, 3, 3));
  t.click(6, kShift);
  EXPECT_EQ(t.selection, rows({3, 4, 5, 6}, 6, 3));
  // A primary click adds the row and moves the anchor there, so the next range starts at 10
  // instead of 3.
  t.click(10, kCtrl);
  EXPECT_EQ(t.selection, rows({3, 4, 5, 6, 10}, 10, 10));
  t.click(12, HbModifiers{.shift = true, .control = true});  // adds the range from the anchor
  EXPECT_EQ(t.selection, rows({3, 4, 5, 6, 10, 11, 12}, 12, 10));
  // Meta is not the primary modifier off Apple platforms: a plain click.
  t.click(1, kMeta);
  EXPECT_EQ(t.selection, rows({1}, 1, 1));

  Table mac{.platform = kMac};
  mac.click(2);
  mac.click(4, kMeta);
  EXPECT_EQ(mac.selection, rows({2, 4}, 4, 4));
}

TEST(HbRowSelection, PrimaryClickOnTheOnlyRowThenShiftDown) {
  Table t;
  t.click(4);
  t.click(4, kCtrl);
  // The set is empty but the anchor is still 4, which is why Shift+Down below selects 4 and 5
  // again.
  EXPECT_EQ(t.selection, rows({}, 4, 4));
  t.key(Qt::Key_Down, kShift);
  EXPECT_EQ(t.selection, rows({4, 5}, 5, 4));
  t.key(Qt::Key_Down, kShift);
  EXPECT_EQ(t.selection, rows({4, 5, 6}, 6, 4));
  t.key(Qt::Key_End);
  EXPECT_EQ(t.selection, rows({19}, 19, 19));
  t.key(Qt::Key_Home, kShift);
  // The range runs from the anchor at 19 back to 0, so it covers the whole table.
  EXPECT_EQ(t.selection.selectionSize(), 20);
}

// A plain press on one of several selected rows cannot collapse the selection at once, or dragging
// the group would be impossible. The decision waits for the release: 18 px of travel still counts
// as a click, 19 px as a drag. Focus and anchor move to row 3 on the press either way.
TEST(HbRowSelection, PressInsideAMultiRowSelectionCollapsesOnRelease) {
  Table t;
  t.selection = rows({2, 3, 4}, 4, 2);
  t.click(3, kSelectionNone, {0, 0}, {18, 0});
  EXPECT_EQ(t.selection, rows({3}, 3, 3));

  t.selection = rows({2, 3, 4}, 4, 2);
  t.time += 1000;
  t.apply(t.pointer.press(t.selection, 3, kSelectionNone, kLinux, t.time, {0, 0}));
  EXPECT_EQ(t.selection, rows({2, 3, 4}, 3, 3));  // kept while held
  t.apply(t.pointer.release(t.selection, {19, 0}));
  EXPECT_EQ(t.selection, rows({2, 3, 4}, 3, 3));  // a drag keeps the rows
}

TEST(HbRowSelection, DoublePressActivatesWithin300ms) {
  HbRowPointer p;
  HbRowSelection s;
  EXPECT_FALSE(p.press(s, 5, kSelectionNone, kLinux, 1000, {}).activate);
  // The press result is not committed here, so the selection is updated by hand.
  s = s.selectOnly(5);
  p.release(s, {});
  // Exactly 300 ms after the first press still counts.
  EXPECT_EQ(p.press(s, 5, kSelectionNone, kLinux, 1300, {}).activate, 5);
  // A third press starts a new pair.
  EXPECT_FALSE(p.press(s, 5, kSelectionNone, kLinux, 1400, {}).activate);
  // The press at 1400 began a new pair, and 1701 is 301 ms later, just too late.
  EXPECT_FALSE(p.press(s, 5, kSelectionNone, kLinux, 1701, {}).activate);
  // A modified press is never half of a pair.
  p.press(s, 5, kShift, kLinux, 5000, {});
  EXPECT_FALSE(p.press(s, 5, kSelectionNone, kLinux, 5100, {}).activate);
}

TEST(HbRowSelection, ContextClickKeepsASelectedRowsSelection) {
  HbRowPointer p;
  const auto s = rows({1, 2}, 2, 1);
  // Row 2 is already selected, so a context menu can act on both rows.
  EXPECT_FALSE(p.contextClick(s, 2).changed);
  EXPECT_EQ(p.contextClick(s, 7).changed, rows({7}, 7, 7));
  EXPECT_TRUE(isContextClick(Qt::LeftButton, kCtrl, kMac));
  EXPECT_FALSE(isContextClick(Qt::LeftButton, kCtrl, kLinux));
  EXPECT_TRUE(isContextClick(Qt::RightButton, kSelectionNone, kLinux));
}

// Handled and changed are separate answers: Down on the last row is consumed although nothing
// moves. Without focus, paging counts from before the first row, so -1 + 10 = 9; page up from 5 is
// held at 0.
TEST(HbRowSelection, Keys) {
  const auto none = HbRowSelection();
  const auto at5 = rows({5}, 5, 5);
  struct Case {
    const char* name;
    HbRowSelection from;
    int key;
    HbModifiers mods;
    int n;
    bool handled;
    std::optional<HbRowSelection> changed;
  } cases[] = {
      {"up without focus", none, Qt::Key_Up, kSelectionNone, 20, true, rows({0}, 0, 0)},
      {"down without focus", none, Qt::Key_Down, kSelectionNone, 20, true, rows({0}, 0, 0)},
      {"page down without focus", none, Qt::Key_PageDown, kSelectionNone, 20, true, rows({9}, 9, 9)},
      {"page up", at5, Qt::Key_PageUp, kSelectionNone, 20, true, rows({0}, 0, 0)},
      {"down at the end", rows({19}, 19, 19), Qt::Key_Down, kSelectionNone, 20, true, std::nullopt},
      {"alt arrow", at5, Qt::Key_Down, HbModifiers{.alt = true}, 20, false, std::nullopt},
      {"ctrl arrow", at5, Qt::Key_Down, kCtrl, 20, false, std::nullopt},
      {"no rows", none, Qt::Key_Down, kSelectionNone, 0, false, std::nullopt},
      {"select all on no rows", at5, Qt::Key_A, kCtrl, 0, true, rows({}, 5, 5)},
      {"select all without focus", none, Qt::Key_A, kCtrl, 3, true, rows({0, 1, 2}, 0, 0)},
      {"select all with shift", none, Qt::Key_A, HbModifiers{.shift = true, .control = true}, 3, false,
       std::nullopt},
      {"space", at5, Qt::Key_Space, kSelectionNone, 20, false, std::nullopt},
      {"shift enter", at5, Qt::Key_Return, kShift, 20, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page size is 10 rows, independent of the row count in the case.
    const auto r = rowSelectionKey(c.from, c.key, c.mods, c.n, 10, kLinux);
    EXPECT_EQ(r.handled, c.handled);
    EXPECT_EQ(r.changed, c.changed);
  }
  // Select-all on no rows with no focus keeps everything absent and reports nothing.
  EXPECT_FALSE(rowSelectionKey(none, Qt::Key_A, kCtrl, 0, 10, kLinux).changed);
  // Control is the other modifier on Apple platforms.
  EXPECT_FALSE(rowSelectionKey(at5, Qt::Key_Down, kCtrl, 20, 10, kMac).handled);
  EXPECT_TRUE(rowSelectionKey(none, Qt::Key_A, kMeta, 3, 10, kMac).handled);

  const auto enter = rowSelectionKey(at5, Qt::Key_Enter, kSelectionNone, 20, 10, kLinux);
  EXPECT_TRUE(enter.handled);
  EXPECT_EQ(enter.activate, 5);
  EXPECT_FALSE(rowSelectionKey(none, Qt::Key_Return, kSelectionNone, 20, 10, kLinux).handled);
  EXPECT_EQ(rowSelectionKey(at5, Qt::Key_F10, kShift, 20, 10, kLinux).contextMenu, 5);
  // Shift+F10 must match exactly, so adding Alt leaves it unhandled, while the Menu key below
  // works even with Control held.
  EXPECT_FALSE(
      rowSelectionKey(at5, Qt::Key_F10, HbModifiers{.shift = true, .alt = true}, 20, 10, kLinux).handled);
  EXPECT_EQ(rowSelectionKey(at5, Qt::Key_Menu, kCtrl, 20, 10, kLinux).contextMenu, 5);
  EXPECT_FALSE(rowSelectionKey(none, Qt::Key_Menu, kSelectionNone, 20, 10, kLinux).handled);
}

TEST(HbRowSelection, RowsPerPage) {
  EXPECT_EQ(rowsPerPage(std::nullopt), 10);
  EXPECT_EQ(rowsPerPage(280.0), 9);
  // The result does not drop to 0 here, so a page key still moves by a row in a tiny view.
  EXPECT_EQ(rowsPerPage(20.0), 1);
}

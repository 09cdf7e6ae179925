#pragma once

// HbReorderableList: a list of fixed 40 px rows that the keyboard walks and
// that the user reorders by dragging a row, by Alt+arrows or by the
// accessibility move actions. It keeps one focused row of its own; the owner
// keeps the items and only hears onReorder(from, to), onActivate and
// onRemove. Only rows in view are painted; rows are not widgets (rowRect
// gives a row's place).

#include "kits/harbeck/hb_virtual_accessible.h"
#include "kits/quillon/ql_accessible.h"

#include <QAbstractScrollArea>

#include <functional>
#include <memory>
#include <optional>

namespace harbeck {

struct HbReorderableItemState {
  bool dragging = false;  // true for the floating copy under the pointer
};

class HbReorderableList : public QAbstractScrollArea, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kItemExtent = 40;
  static constexpr qint64 kDoubleClickMs = 450;  // the 300 ms double-tap time x 1.5

  using ItemPainter = std::function<void(QPainter&, const QRectF& row, int index, HbReorderableItemState)>;

  explicit HbReorderableList(QWidget* parent = nullptr);
  ~HbReorderableList() override;

  void setItemCount(int count);
  void setItemPainter(ItemPainter painter);
  void setOnReorder(std::function<void(int from, int to)> f) { onReorder_ = std::move(f); }
  void setOnActivate(std::function<void(int)> f) { onActivate_ = std::move(f); }
  void setOnRemove(std::function<void(int)> f) { onRemove_ = std::move(f); }
  // A click on a row goes here first, with the point in the row's rectangle;
  // true when a control painted there took it.
  void setOnRowClick(std::function<bool(int index, QPointF inRow)> f) { onRowClick_ = std::move(f); }
  void setRowSemanticsLabel(std::function<QString(int)> f) { rowSemanticsLabel_ = std::move(f); }
  void setSemanticsLabel(const QString& label) { semanticsLabel_ = label; }

  int itemCount() const { return count_; }
  std::optional<int> focusedRow() const { return focused_; }
  std::optional<int> dragIndex() const { return dragIndex_; }
  // The gap the drop line marks, while it shows.
  std::optional<int> dropLineGap() const;
  QRect rowRect(int index) const;  // viewport() coordinates
  double scrollOffset() const;
  int pageSize() const;

  void moveListItem(int from, int to);
  void focusListItem(int index);
  // Ends a drag without a move (Escape, a cancelled pointer).
  void cancelDrag();

  quillon::QlAccessibleInfo accessibleInfo() const override;
  QAccessibleInterface* createAccessibleInterface(QWidget* self) override;

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class HbReorderableListAccessible;
  std::optional<int> rowAt(QPoint p) const;
  void updateScrollRange();
  void tap(int index);
  void startDrag(int index, QPointF pos);
  void endDrag();
  void edgeScrollFrame(qint64 nowMs);

  int count_ = 0;
  ItemPainter painter_;
  std::function<void(int, int)> onReorder_;
  std::function<void(int)> onActivate_;
  std::function<void(int)> onRemove_;
  std::function<bool(int, QPointF)> onRowClick_;
  std::function<QString(int)> rowSemanticsLabel_;
  QString semanticsLabel_;

  std::optional<int> focused_;
  std::optional<int> lastTapIndex_;
  qint64 lastTapTime_ = 0;
  std::optional<int> pressIndex_;
  QPointF pressPos_;
  std::optional<int> dragIndex_;
  double dragY_ = 0, grabOffset_ = 0;
  std::shared_ptr<void> ticker_;
  qint64 tickStart_ = 0, lastTick_ = 0;
  double scrollRemainder_ = 0;
  mutable HbVirtualNodeCache nodes_;
};

}  // namespace harbeck

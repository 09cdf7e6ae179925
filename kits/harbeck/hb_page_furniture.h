#pragma once

// Pieces pages are assembled from: a centred empty state, a form row that
// puts its label beside or above its control by the width it gets, and the
// placeholder rows shown while a list loads.

#include "kits/harbeck/hb_page_layout.h"
#include "kits/quillon/ql_icons.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace harbeck {

class HbTextBlock;

// Lays its children out in runs that wrap: from the leading edge, or each run
// centred. `gap` between items, `runGap` between runs.
class HbWrapRow : public QWidget {
 public:
  enum class Align { leading, centre };
  HbWrapRow(std::vector<QWidget*> items, int gap, int runGap, Align align, QWidget* parent = nullptr);
  void add(QWidget* item);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

 private:
  int arrange(int width, bool place) const;
  std::vector<QWidget*> items_;
  int gap_, runGap_;
  Align align_;
};

// Icon, title (a header), optional message and a wrapping row of actions;
// centred, at most 400 wide.
class HbEmptyState : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 400, kPadding = 24;

  HbEmptyState(const QString& title, std::optional<QString> message, quillon::QlIcons icon,
               std::vector<QWidget*> actions = {}, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* content_;
};

// A label (with an optional description under it) and a control: side by
// side from 440 px, stacked below.
class HbFormRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 36, kGap = 16, kStackGap = 8, kPadV = 4;

  HbFormRow(const QString& label, std::optional<QString> description, QWidget* control,
            double labelWidth = 220, bool trailingControl = false, QWidget* parent = nullptr);

  HbFormRowArrangement arrangement() const { return formRowArrangement(width(), trailing_); }
  QWidget* labelColumn() const { return labelColumn_; }
  QWidget* control() const { return control_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int labelHeightAt(int width) const;
  // The control's width in a row `width` wide, and its height at that width.
  int controlWidthAt(int width) const;
  int controlHeightAt(int controlWidth) const;

  QWidget* labelColumn_;
  HbTextBlock* label_;
  HbTextBlock* description_ = nullptr;
  QWidget* control_;
  double labelWidth_;
  bool trailing_;
};

// `count` placeholder rows of 28 px, each a 16 px block and a text block of a
// width taken in turn from a fixed cycle, under one "Loading" shimmer.
class HbSkeletonList : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 28;
  explicit HbSkeletonList(int count, QWidget* parent = nullptr);
  // The text blocks, one per row.
  std::vector<QWidget*> textBlocks() const { return texts_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int count_;
  QWidget* shimmer_;
  std::vector<QWidget*> icons_, texts_;
};

}  // namespace harbeck

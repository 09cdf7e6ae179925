#pragma once

// HbStatusBar: the thin bar at the bottom of a window with metadata on the
// left and the right (entries separated by middle dots; the right row never
// takes more than 60 % of the width) and an optional 2 px progress line.
// A live entry tells screen readers of its new text.

#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_icons.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace harbeck {

struct HbMetaEntry {
  QString text;
  std::optional<quillon::QlIcons> icon;
  bool live = false;
  bool operator==(const HbMetaEntry&) const = default;
};

// Widths of a row's items: each gets at most an equal share of what the dots
// leave, and never more than it needs.
std::vector<double> metaItemWidths(const std::vector<double>& natural, double available, double dotsWidth);
// The trailing row's width: what it needs, at most 60 % of the bar.
double trailingRowWidth(double natural, double available);
// The progress line's drawn fraction.
double statusProgressFraction(double progress);

class HbMetaItem : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kIcon = 16, kGap = 4;
  explicit HbMetaItem(const HbMetaEntry& entry, QWidget* parent = nullptr);

  void setEntry(const HbMetaEntry& entry);
  const HbMetaEntry& entry() const { return entry_; }
  double naturalWidth() const;
  bool isElided() const;

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  HbMetaEntry entry_;
};

class HbMetaRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDotGap = 4;
  HbMetaRow(std::vector<HbMetaEntry> entries, Qt::Alignment alignment, QWidget* parent = nullptr);

  void setEntries(std::vector<HbMetaEntry> entries);
  const std::vector<HbMetaItem*>& items() const { return items_; }
  double naturalWidth() const;
  // The width its items take when the row may be `maxWidth` wide.
  double extentWithin(double maxWidth) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double dotWidth() const;
  void layOut();

  Qt::Alignment alignment_;
  std::vector<HbMetaItem*> items_;
  std::vector<QRectF> dots_;
};

class HbStatusBar : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 24, kPad = 8, kRowGap = 16, kProgressHeight = 2;

  HbStatusBar(std::vector<HbMetaEntry> leading, std::vector<HbMetaEntry> trailing,
              std::optional<double> progress = std::nullopt, QWidget* parent = nullptr);

  void setLeading(std::vector<HbMetaEntry> entries);
  void setTrailing(std::vector<HbMetaEntry> entries);
  void setProgress(std::optional<double> progress);
  std::optional<double> progress() const { return progress_; }

  HbMetaRow* leadingRow() const { return leading_; }
  HbMetaRow* trailingRow() const { return trailing_; }

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layOut();

  HbMetaRow* leading_;
  HbMetaRow* trailing_;
  std::optional<double> progress_;
};

}  // namespace harbeck

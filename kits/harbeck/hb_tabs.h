#pragma once

// HbSegmentedTabs: a scrolling strip of tabs that falls back to icon-only
// tabs (the selected one keeps its label) when the labels do not fit; the
// arrows walk the tabs, Enter or Space or a click selects. HbTabbedPanel is a
// side panel with a 44 px header of such tabs and a close button over its
// content.

#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_state_color.h"
#include "kits/quillon/ql_icons.h"

#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;

namespace harbeck {

class HbIconButton;

struct HbTabSegment {
  QString label;
  quillon::QlIcons icon;
};

// The width the tabs take with every label shown: each label (14 px, weight
// 600 when selected, 400 otherwise) plus 42, and 2 between tabs.
double tabsNaturalWidth(const std::vector<HbTabSegment>& segments, int selectedIndex, const QWidget* context);
inline bool tabsCompact(double naturalWidth, double availableWidth) {
  return naturalWidth > availableWidth;
}

class HbSegmentTab : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32, kPad = 10, kIcon = 16, kGap = 6, kRadius = 6, kIndicator = 2;

  HbSegmentTab(const HbTabSegment& segment, QWidget* parent = nullptr);
  void configure(const HbTabSegment& segment, bool selected, bool compact, const QString& positionLabel,
                 std::function<void()> onPressed);
  bool isIconOnly() const { return compact_ && !isSelected(); }
  const HbTabSegment& segment() const { return segment_; }

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void statesUpdated(HbStates states) override;

 private:
  HbTabSegment segment_;
  bool compact_ = false;
  HbStateColor background_;
};

class HbSegmentedTabs : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kSpacing = 2;

  HbSegmentedTabs(std::vector<HbTabSegment> segments, int selectedIndex, std::function<void(int)> onChanged,
                  QWidget* parent = nullptr);

  void setSegments(std::vector<HbTabSegment> segments);
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }
  void setOnChanged(std::function<void(int)> onChanged);

  bool isCompact() const { return compact_; }
  const std::vector<HbSegmentTab*>& tabs() const { return tabs_; }
  QScrollArea* scroll() const { return scroll_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, HbSegmentTab::kHeight}; }
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void scrollSelectedIntoView();

  std::vector<HbTabSegment> segments_;
  int selected_;
  int seenSelected_ = -1;
  std::function<void(int)> onChanged_;
  QScrollArea* scroll_;
  QWidget* row_;
  std::vector<HbSegmentTab*> tabs_;  // one per position, kept while the strip lives
  bool compact_ = false;
};

class HbTabbedPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 44, kHeaderPad = 8;

  HbTabbedPanel(std::vector<HbTabSegment> segments, int selectedIndex, std::function<void(int)> onChanged,
                std::function<void()> onClose, QWidget* content = nullptr, QWidget* parent = nullptr);

  HbSegmentedTabs* tabs() const { return tabs_; }
  HbIconButton* closeButton() const { return close_; }
  // Taken; the previous one is deleted.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  HbSegmentedTabs* tabs_;
  HbIconButton* close_;
  QWidget* content_ = nullptr;
};

}  // namespace harbeck

#pragma once

// The keyboard shortcut sheet: a medium kit dialog titled "Keyboard
// Shortcuts" listing the application's shortcuts in titled sections, each row
// with its label and its key cap, narrowed by a filter field.

#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_shortcut_sections.h"
#include "kits/quillon/ql_accessible.h"

#include "app/core/task.h"

#include <QWidget>

namespace harbeck {

class HbSearchField;
class HbTextBlock;

// The sheet's body: the filter, then the sections the filter leaves (or the
// no-match text).
class HbShortcutSheetContent : public QWidget {
  Q_OBJECT
 public:
  explicit HbShortcutSheetContent(std::vector<HbShortcutSection> sections, QWidget* parent = nullptr);

  HbSearchField* filterField() const { return filter_; }
  const std::vector<HbShortcutSection>& shown() const { return shown_; }
  // The no-match text, while nothing is left.
  HbTextBlock* noMatch() const { return noMatch_; }
  void setFilter(const QString& text);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {520, heightForWidth(520)}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  int layOut(int width, bool place) const;

  std::vector<HbShortcutSection> sections_;
  std::vector<HbShortcutSection> shown_;
  HbSearchField* filter_;
  HbTextBlock* noMatch_ = nullptr;
  std::vector<QWidget*> items_;  // headers and rows, in order
};

// One row: the label and its key cap, spoken as one node.
class HbShortcutSheetRow : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kHeight = 28;
  explicit HbShortcutSheetRow(HbShortcutRow row, QWidget* parent = nullptr);
  QString keysText() const;
  QSize sizeHint() const override { return {400, kHeight}; }
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  HbShortcutRow row_;
};

HbDialog* makeShortcutSheet(std::vector<HbShortcutSection> sections, const QWidget* context = nullptr);
// Shows the sheet over the context's window; completes when it closes.
velodia::Task<std::optional<bool>> showShortcutSheet(QWidget* context,
                                                     std::vector<HbShortcutSection> sections,
                                                     HbModalOptions options, HbDialog** dialogOut = nullptr);

}  // namespace harbeck

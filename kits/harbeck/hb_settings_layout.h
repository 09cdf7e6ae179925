#pragma once

// HbSettingsLayout: the two-pane settings page (a 220 px list of sections on
// the left, the chosen section's heading, close button, scrolling content and
// optional footer on the right) and HbSettingsDialog, the large modal that
// holds it. The layout keeps no selection: the caller owns selectedId and
// changes it in onSelect.
//
// In the section list the arrows move focus among the enabled sections (no
// wrap-around; Home and End go to the ends; ignored with Control, Alt or
// Meta held); Enter or Space selects. Tab enters the list at the effective
// section: the selected one when enabled, else the first enabled one.

#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_state_color.h"
#include "kits/quillon/ql_icons.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QScrollArea;

namespace harbeck {

class HbIconButton;
class HbTextBlock;

struct HbSettingsSection {
  QString id;
  QString label;
  std::optional<quillon::QlIcons> icon;
  bool enabled = true;
  std::optional<QString> disabledReason;
};

// The section list's arrow rule over the positions of the navigable
// sections: the target position, or none when the key is not one it uses.
std::optional<int> sectionKeyTarget(int key, int current, int count);
// The section Tab enters at: selectedId when enabled, else the first enabled one.
std::optional<QString> effectiveSectionId(const std::vector<HbSettingsSection>& sections,
                                          const QString& selectedId);

class HbSectionItem : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32, kPad = 8, kIcon = 16, kGap = 8, kRadius = 6;

  HbSectionItem(const HbSettingsSection& section, bool selected, QWidget* parent = nullptr);
  void setSection(const HbSettingsSection& section, bool selected, std::function<void()> onPressed);
  void setSkipTraversal(bool skip);
  const HbSettingsSection& section() const { return section_; }

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void statesUpdated(HbStates states) override;

 private:
  HbSettingsSection section_;
  bool skip_ = false;
  HbStateColor background_;
};

class HbSectionList;

struct HbSettingsLayoutConfig {
  QString title;
  std::vector<HbSettingsSection> sections;
  QString selectedId;
  std::function<void(const QString&)> onSelect;
  std::function<void()> onClose;  // empty: the close button is disabled
};

class HbSettingsLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kListWidth = 220;
  static constexpr int kScrollMs = 120;

  explicit HbSettingsLayout(HbSettingsLayoutConfig config, QWidget* parent = nullptr);

  // Applies a new configuration (the caller's next build).
  void setConfig(HbSettingsLayoutConfig config);
  const HbSettingsLayoutConfig& config() const { return config_; }
  void setSelectedId(const QString& id);
  // The chosen section's page (taken; the previous one is deleted).
  void setContent(QWidget* content);
  // Taken; null removes it.
  void setFooter(QWidget* footer);

  HbSectionItem* itemFor(const QString& id) const;
  QScrollArea* contentScroll() const { return contentScroll_; }
  QScrollArea* sectionScroll() const { return listScroll_; }
  HbIconButton* closeButton() const { return close_; }
  HbTextBlock* heading() const { return heading_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class HbSectionList;
  void rebuild();
  void layOut();
  void moveFocusByKey(QKeyEvent* event);
  void scrollIntoView(QWidget* item);

  HbSettingsLayoutConfig config_;
  HbTextBlock* title_;
  QScrollArea* listScroll_;
  HbSectionList* list_;
  std::map<QString, HbSectionItem*> items_;
  HbTextBlock* heading_;
  HbIconButton* close_;
  QScrollArea* contentScroll_;
  QWidget* content_ = nullptr;
  QWidget* footer_ = nullptr;
  QString shownId_;
  std::shared_ptr<void> scrollFrames_;
};

class HbSettingsDialog : public HbDialogFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 880, kHeight = 600;

  HbSettingsDialog(const QString& label, QWidget* content, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

  static QSize sizeFor(QSize window);
  QSize sizeWithin(QSize window) const override { return sizeFor(window); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* content_;
};

}  // namespace harbeck

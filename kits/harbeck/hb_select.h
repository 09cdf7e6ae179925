#pragma once

// HbSelect: the kit's drop-down choice. A 32 px trigger shows the chosen
// option's label and an up-down chevron; activating it opens a menu of the
// options below it, in the window, with the chosen option focused (the first
// when none matches) and ticked. Without onChanged the select is disabled.
//
// The menu's keys are its own: Up/Down move between the options (stopping at
// the ends), Home/End go to the first/last, Enter or Space choose, Escape or
// Tab close and give focus back to the trigger. A press outside the menu
// closes it (a press on the trigger closes it without opening it again).

#include "kits/harbeck/hb_entrance_motion.h"
#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_state_color.h"

#include <QPointer>
#include <QVariant>

#include <functional>
#include <vector>

namespace harbeck {

struct HbSelectOption {
  QVariant value;
  QString label;
};

class HbSelectMenu;

class HbSelect : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32, kPadLeft = 10, kPadRight = 8, kGap = 8, kIcon = 16, kRadius = 6,
                       kMenuOffset = 2;

  HbSelect(QVariant value, std::vector<HbSelectOption> options,
           std::function<void(const QVariant&)> onChanged, const QString& semanticsLabel,
           QWidget* parent = nullptr);
  ~HbSelect() override;

  void setValue(const QVariant& value);
  const QVariant& value() const { return value_; }
  void setOptions(std::vector<HbSelectOption> options);
  const std::vector<HbSelectOption>& options() const { return options_; }
  void setOnChanged(std::function<void(const QVariant&)> onChanged);

  // The position of the chosen option, or -1.
  int chosenIndex() const;
  QString chosenLabel() const;

  // Opens the menu, or closes it when open.
  void toggle();
  void closeMenu();
  bool isMenuOpen() const;
  HbSelectMenu* menu() const { return menu_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;
  QAccessibleInterface* createAccessibleInterface(QWidget* self) override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void statesUpdated(HbStates states) override;
  void hideEvent(QHideEvent* event) override;

 private:
  friend class HbSelectMenu;
  QVariant value_;
  std::vector<HbSelectOption> options_;
  std::function<void(const QVariant&)> onChanged_;
  QPointer<HbSelectMenu> menu_;
  HbStateColor background_;
};

class HbSelectMenuItem;

// The open menu of a select: a child of the window, under the trigger.
class HbSelectMenu : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 28, kMaxHeight = 360;

  explicit HbSelectMenu(HbSelect* select);
  ~HbSelectMenu() override;

  const std::vector<HbSelectMenuItem*>& items() const { return items_; }
  HbSelectMenuItem* focusedItem() const;
  // The entrance progress, 0..1.
  double reveal() const { return entrance_->progress(); }
  double itemOpacity(int index) const;

  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class HbSelect;
  void place();
  void focusItem(int index);
  void applyReveal();

  QPointer<HbSelect> select_;
  std::vector<HbSelectMenuItem*> items_;
  HbEntranceMotion* entrance_;
  std::shared_ptr<void> frames_;
  int fullHeight_ = 0;
};

class HbSelectMenuItem : public HbInteractive {
  Q_OBJECT
 public:
  HbSelectMenuItem(HbSelectMenu* menu, int index, const QString& label, bool chosen,
                   std::function<void()> onPressed);

  const QString& label() const { return label_; }
  bool isChosen() const { return chosen_; }
  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  HbSelectMenu* menu_;
  int index_;
  QString label_;
  bool chosen_;
};

}  // namespace harbeck

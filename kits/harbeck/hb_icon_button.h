#pragma once

#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_primary_shortcut.h"
#include "kits/harbeck/hb_state_color.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"

#include <optional>

namespace harbeck {

class HbTooltip;

// A square button holding one icon; its label is the tooltip (with the
// shortcut, if any) and the accessibility name.
class HbIconButton : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kRadius = 6;

  HbIconButton(quillon::QlIcons icon, const QString& label, std::function<void()> onPressed, int boxSize = 28,
               int iconSize = 16, QWidget* parent = nullptr);

  void setIcon(quillon::QlIcons icon);
  quillon::QlIcons icon() const { return icon_; }
  void setLabel(const QString& label);
  const QString& label() const { return semanticsLabel(); }
  void setShortcut(std::optional<PrimaryShortcut> shortcut);
  HbTooltip* tooltip() const { return tooltip_; }

  // Background and icon colour for a set of states.
  static quillon::QlColor backgroundFor(const quillon::QlColorScheme& scheme, HbStates states);
  static quillon::QlColor iconColorFor(const quillon::QlColorScheme& scheme, HbStates states);
  quillon::QlColor shownBackground() const;

  QSize sizeHint() const override { return {boxSize_, boxSize_}; }

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void statesUpdated(HbStates states) override;

 private:
  quillon::QlIcons icon_;
  int boxSize_, iconSize_;
  std::optional<PrimaryShortcut> shortcut_;
  HbTooltip* tooltip_ = nullptr;
  HbStateColor background_;
};

}  // namespace harbeck

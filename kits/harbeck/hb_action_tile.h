#pragma once

#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_state_color.h"
#include "kits/quillon/ql_icons.h"

#include <optional>

namespace harbeck {

// A row button of settings pages: an icon, a title and an optional subtitle.
// With a subtitle the icon sits on the title's line, not in the middle.
class HbActionTile : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32, kHeightWithSubtitle = 44, kPadH = 8, kPadV = 2, kLead = 16, kGap = 8,
                       kRadius = 6;

  HbActionTile(quillon::QlIcons icon, const QString& title, std::optional<QString> subtitle,
               std::function<void()> onPressed, QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  // Where the icon is drawn.
  QRectF iconRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void statesUpdated(HbStates states) override { background_.setStates(states); }

 private:
  quillon::QlIcons icon_;
  QString title_;
  std::optional<QString> subtitle_;
  HbStateColor background_;
};

}  // namespace harbeck

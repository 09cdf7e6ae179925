#pragma once

#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_state_color.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"

#include <functional>
#include <optional>

namespace harbeck {

enum class HbButtonKind { primary, secondary, text };

// One dialog button as a dialog describes it; its button is drawn as primary
// when it is the default.
struct HbDialogAction {
  QString label;
  std::function<void()> onPressed;  // empty: disabled
  HbButtonKind kind = HbButtonKind::secondary;
  bool isDefault = false;
};

struct HbButtonColors {
  quillon::QlColor background;  // the state overlay already blended over the kind's fill
  quillon::QlColor foreground;
  std::optional<quillon::QlColor> border;  // 1 px
  bool operator==(const HbButtonColors&) const = default;
};

// A default button is drawn as primary whatever its kind.
HbButtonKind effectiveButtonKind(HbButtonKind kind, bool isDefault);
// Hover and press tints apply only to an enabled button.
HbButtonColors hbButtonColors(const quillon::QlColorScheme& scheme, HbButtonKind kind, bool isDefault,
                              HbStates states);

// The kit's text push button: 32 px high, at least 64 wide, the label in one
// line ending in "…" when the button is narrower than its text.
class HbButton : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32, kMinWidth = 64, kPadding = 12, kIcon = 16, kIconGap = 6, kRadius = 6;

  HbButton(const QString& label, std::function<void()> onPressed, HbButtonKind kind = HbButtonKind::secondary,
           QWidget* parent = nullptr);
  // A dialog's button for one of its actions.
  static HbButton* fromAction(const HbDialogAction& action, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  const QString& label() const { return label_; }
  void setKind(HbButtonKind kind);
  HbButtonKind kind() const { return kind_; }
  void setDefault(bool isDefault);
  bool isDefault() const { return isDefault_; }
  void setLeadingIcon(std::optional<quillon::QlIcons> icon);

  // The colours as drawn now (they move over 120 ms after a state change).
  HbButtonColors shownColors() const;
  // Whether the label is cut to fit the current width.
  bool isLabelElided() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void statesUpdated(HbStates states) override;

 private:
  HbButtonColors targetColors(HbStates states) const;
  // Kind or default changed: move from the colours shown before.
  void restyle(const HbButtonColors& before);
  QRectF labelRect() const;

  QString label_;
  HbButtonKind kind_;
  bool isDefault_ = false;
  std::optional<quillon::QlIcons> leadingIcon_;
  HbStateColor background_, foreground_;
};

}  // namespace harbeck

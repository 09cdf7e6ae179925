#pragma once

#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_state_color.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"

#include <functional>
#include <optional>

namespace harbeck {

class HbTextBlock;

// The frame both toggle rows draw around their checkbox or switch: 2 px of
// space on every side, the hover tint behind and the focus ring in front, with
// the row's corner radius.
struct HbToggleBox {
  static constexpr double kInset = 2;
  static QSizeF sizeAround(QSizeF control) { return control + QSizeF(2 * kInset, 2 * kInset); }
  static quillon::QlColor hoverFor(const quillon::QlColorScheme& scheme, HbStates states);
  static void paintBehind(QPainter& painter, const QRectF& box, double radius, const quillon::QlColor& hover);
  static void paintInFront(QPainter& painter, const QRectF& box, double radius, const QWidget* context,
                           HbStates states);
};

// What both toggle rows share: the value the owner passes in, activation
// reporting the flipped value (no onChanged: disabled), the hover tint of the
// toggle box and one merged accessibility node with the checked state.
class HbToggleRow : public HbInteractive {
  Q_OBJECT
 public:
  void setValue(bool value);
  bool value() const { return value_; }
  void setOnChanged(std::function<void(bool)> onChanged);

  quillon::QlAccessibleInfo accessibleInfo() const override;
  void doAccessibleAction(const QString& action) override;

 protected:
  HbToggleRow(bool value, int motionMs, quillon::QlCurve curve, QWidget* parent);

  // The drawn value 0..1 while it changes.
  double progress() const { return progress_.value(); }
  bool hasOnChanged() const { return bool(onChanged_); }
  quillon::QlColor hover() const { return hover_.shown(); }
  void statesUpdated(HbStates states) override { hover_.setStates(states); }

 private:
  bool value_;
  int motionMs_;
  quillon::QlCurve curve_;
  std::function<void(bool)> onChanged_;
  HbStateColor hover_;
  quillon::QlTween progress_;
};

// A theming-kit checkbox (drawn at 18 px) with an optional label beside it; the
// whole row toggles on click, Enter or Space. Without onChanged it is disabled:
// the label turns secondary and clicks do nothing.
class HbCheckboxRow : public HbToggleRow {
  Q_OBJECT
 public:
  static constexpr double kCheckbox = 18, kRadius = 4, kLabelGap = 8, kMinRowHeight = 28;

  HbCheckboxRow(bool value, std::function<void(bool)> onChanged, std::optional<QString> label = std::nullopt,
                QWidget* parent = nullptr);

  // Spoken only when there is no visible label.
  void setRowSemanticsLabel(const QString& label);
  HbTextBlock* labelBlock() const { return label_; }
  QRectF boxRect() const;

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return label_ != nullptr; }
  int heightForWidth(int width) const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString rowSemanticsLabel_;
  HbTextBlock* label_ = nullptr;
};

// A theming-kit switch (size xs) in a toggle box; one accessibility node, a
// toggle named by its label.
class HbSwitchRow : public HbToggleRow {
  Q_OBJECT
 public:
  static constexpr double kRadius = 8;

  HbSwitchRow(bool value, std::function<void(bool)> onChanged, const QString& semanticsLabel,
              QWidget* parent = nullptr);

  // The thumb's travel 0..1, eased.
  double thumbPosition() const { return progress(); }

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
};

}  // namespace harbeck

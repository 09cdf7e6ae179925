#pragma once

#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_color.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace harbeck {

// A loading area: grey placeholder blocks (HbShimmerBlock children) with one
// highlight sweeping across all of them every 1.5 s while it is shown. While
// motion is reduced there is no sweep; when motion comes back (or the area is
// shown again) the sweep starts from 0.
class HbShimmer : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  explicit HbShimmer(const QString& label, QWidget* parent = nullptr);
  ~HbShimmer() override;

  // The sweep's phase 0..1, absent while motion is off.
  std::optional<double> animationValue() const;
  quillon::QlColor baseColor() const;
  quillon::QlColor highlightColor() const;

  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;

 private:
  void syncMotion();

  QString label_;
  std::shared_ptr<void> frames_;
  qint64 startMs_ = 0;
};

// One placeholder block: a rounded rectangle (radius 4) of `height`, `width`
// wide when given, else as wide as its layout allows.
class HbShimmerBlock : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  HbShimmerBlock(std::optional<int> width, int height, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

  // Outside any shimmer a block paints in this grey.
  static constexpr std::uint32_t kLoneColor = 0xFFE0E0E0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<int> width_;
  int height_;
};

}  // namespace harbeck

/*
 * Puts a kit theme over a proxy style, keeping its own copy of the theme from construction.
 * Through the overrides Qt asks for metrics, hints, sizes and sub-control rectangles, and then has
 * the parts painted. Layout and painting are separate calls, so a size changed in one override has
 * to match what the others assume.
 */
#pragma once

#include "kits/quillon/ql_app_theme.h"

#include <QProxyStyle>

namespace quillon {

// The property a scrollbar's owner sets (0..1) to fade its thumb out after
// scrolling stops; absent means fully shown.
inline constexpr char kScrollbarThumbOpacityProperty[] = "qlThumbOpacity";

// Paints tooltips, scrollbars and menus from the kit theme over Fusion.
class QlStyle : public QProxyStyle {
 public:
  explicit QlStyle(QlKitTheme theme);

  const QlKitTheme& theme() const { return theme_; }

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  // Qt's scrollbar hit testing uses these rectangles as well, so moving one also moves where a
  // click lands.
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                       const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
  // Overriding this one overload hides the base class's palette and application overloads; the
  // using line below brings them back.
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;

 private:
  QlKitTheme theme_;
};

}  // namespace quillon

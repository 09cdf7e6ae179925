/*
 * Draws tooltips, menus, menu bars and scroll bars from the colours and measures of one theme and
 * leaves everything else to the Fusion style beneath. The metric, hint and size methods give Qt
 * its layout numbers, and the draw methods then paint into the rectangles that result. Both sides
 * must therefore read the same theme fields: a margin or gap changed in one place has to change in
 * the other. The theme is handed over at construction, and the methods here only read it.
 */
#include "kits/quillon/ql_style.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace quillon {

namespace {

QColor q(const QlColor& c) {
  return c.toQColor();
}

void strokeRounded(QPainter* p, QRectF r, double width, double radius, const QColor& fill,
                   const QColor& border) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so moving the path in by half the width keeps the whole outline
  // inside the rectangle. A width of 1 moves it by 0.5, which also puts the line on whole pixels.
  const double inset = width / 2;
  r = r.adjusted(inset, inset, -inset, -inset);
  // Zero needs NoPen, because a QPen of width 0 still draws a one-pixel line.
  p->setPen(width > 0 ? QPen(border, width) : Qt::NoPen);
  p->setBrush(fill);
  p->drawRoundedRect(r, radius, radius);
  p->restore();
}

}  // namespace

// The proxy style takes ownership of the Fusion style created here.
QlStyle::QlStyle(QlKitTheme theme)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), theme_(std::move(theme)) {}

int QlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    // Covers the thumb and the margin on both sides of it: a thickness of 8 with a margin of 2
    // gives 12. drawComplexControl takes the same margin off again.
    case PM_ScrollBarExtent: return int(theme_.scrollbar.thickness + 2 * theme_.scrollbar.crossAxisMargin);
    case PM_ScrollBarSliderMin: return int(theme_.scrollbar.minThumbLength);
    // Rounded up, so a border of 1.5 gets two whole pixels and does not run into the content.
    case PM_ToolTipLabelFrameWidth: return int(std::ceil(theme_.tooltip.borderWidth));
    case PM_MenuPanelWidth: return int(std::ceil(theme_.menu.borderWidth));
    case PM_MenuHMargin:
    case PM_MenuVMargin: return int(theme_.menu.padding);
    case PM_MenuBarHMargin: return int(theme_.menuBar.paddingH);
    case PM_MenuBarVMargin: return int(theme_.menuBar.paddingV);
    case PM_MenuBarPanelWidth: return 0;
    case PM_SmallIconSize:
    case PM_ButtonIconSize: return theme_.iconSize;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

int QlStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_ToolTip_WakeUpDelay: return theme_.tooltip.waitMs;
    case SH_ToolTipLabel_Opacity: return 255;
    // Not the transient overlay kind, so Qt keeps room for the bar beside the content. How visible
    // the thumb is depends on the opacity property read in drawComplexControl.
    case SH_ScrollBar_Transient: return 0;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

void QlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  switch (element) {
    case PE_PanelTipLabel:
      strokeRounded(painter, option->rect, theme_.tooltip.borderWidth, theme_.tooltip.radius,
                    q(theme_.tooltip.fill), q(theme_.tooltip.border));
      return;
    case PE_PanelMenu:
    case PE_FrameMenu:
      strokeRounded(painter, option->rect, theme_.menu.borderWidth, theme_.menu.radius,
                    q(theme_.menu.background), q(theme_.menu.border));
      return;
    case PE_PanelMenuBar: painter->fillRect(option->rect, q(theme_.menuBar.background)); return;
    default: QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

void QlStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
  switch (element) {
    // Left unpainted, so the panel drawn by drawPrimitive shows through.
    case CE_MenuEmptyArea: return;
    case CE_MenuBarEmptyArea: painter->fillRect(option->rect, q(theme_.menuBar.background)); return;
    case CE_MenuItem: {
      const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      // An option of another type leaves the switch and goes to the base style.
      if (!item) break;
      const auto& mi = theme_.menuItem;
      if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        // The line starts at the middle of a row that sizeFromContents makes as high as the line
        // plus twice the menu padding.
        const int y = option->rect.center().y();
        painter->fillRect(QRectF(option->rect.left(), y, option->rect.width(), theme_.divider.thickness),
                          q(theme_.divider.color));
        return;
      }
      const bool enabled = item->state & State_Enabled;
      // Each state builds on the one before: a disabled item shows no overlay, and a pressed one
      // must also be selected.
      const bool selected = enabled && (item->state & State_Selected);
      const bool pressed = selected && (item->state & State_Sunken);
      if (selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(q(pressed ? mi.pressedOverlay : mi.hoverOverlay));
        painter->drawRoundedRect(QRectF(option->rect), mi.radius, mi.radius);
        painter->restore();
      }
      QRect r = option->rect.adjusted(int(mi.paddingH), 0, -int(mi.paddingH), 0);
      if (!item->icon.isNull()) {
        const int s = int(mi.iconSize);
        item->icon.paint(painter, QRect(r.left(), r.center().y() - s / 2, s, s), Qt::AlignCenter,
                         enabled ? QIcon::Normal : QIcon::Disabled);
      }
      // maxIconWidth is the widest icon in the whole menu, so one item with an icon indents the
      // items without one too, and the labels stay in line. The 8 is the gap after the icon;
      // sizeFromContents adds the same amount.
      if (item->maxIconWidth > 0 || !item->icon.isNull()) r.setLeft(r.left() + int(mi.iconSize) + 8);
      painter->save();
      painter->setFont(mi.text.font);
      painter->setPen(q(enabled ? mi.foreground : mi.disabledForeground));
      QString text = item->text;
      QString shortcut;
      // Qt joins label and shortcut with a tab: Open, tab, Ctrl+O gives the label Open on the left
      // and Ctrl+O on the right, in the disabled colour.
      if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
      }
      painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text);
      if (!shortcut.isEmpty()) {
        painter->setPen(q(mi.disabledForeground));
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignRight, shortcut);
      }
      painter->restore();
      return;
    }
    case CE_MenuBarItem: {
      const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      if (!item) break;
      // The bar's colour goes down first, so a translucent overlay blends with it.
      painter->fillRect(option->rect, q(theme_.menuBar.background));
      const bool enabled = item->state & State_Enabled;
      // Unlike a menu item, a bar item takes the pressed overlay from State_Sunken alone, without
      // State_Selected.
      if (enabled && (item->state & (State_Selected | State_Sunken))) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(
            q((item->state & State_Sunken) ? theme_.menuItem.pressedOverlay : theme_.menuItem.hoverOverlay));
        painter->drawRoundedRect(QRectF(option->rect), theme_.menuItem.radius, theme_.menuItem.radius);
        painter->restore();
      }
      painter->save();
      painter->setFont(theme_.menuItem.text.font);
      painter->setPen(q(enabled ? theme_.menuItem.foreground : theme_.menuItem.disabledForeground));
      painter->drawText(option->rect, Qt::AlignCenter | Qt::TextShowMnemonic, item->text);
      painter->restore();
      return;
    }
    default: break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void QlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                 const QWidget* widget) const {
  if (control != CC_ScrollBar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
  // Only the thumb is drawn: no groove, no arrows.
  const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
  if (slider.isEmpty()) return;
  double opacity = 1.0;
  if (widget) {
    // Lets other code fade the thumb through a widget property. Without the property the thumb is
    // fully shown.
    const QVariant v = widget->property(kScrollbarThumbOpacityProperty);
    if (v.isValid()) opacity = std::clamp(v.toDouble(), 0.0, 1.0);
  }
  if (opacity <= 0) return;
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  const double m = theme_.scrollbar.crossAxisMargin;
  QRectF thumb = slider;
  // The margin comes off across the bar only, so the thumb keeps its full length: a vertical bar
  // 12 wide with a margin of 2 shows a thumb 8 wide.
  if (bar && bar->orientation == Qt::Horizontal)
    thumb.adjust(0, m, 0, -m);
  else
    thumb.adjust(m, 0, -m, 0);
  QColor c = q(theme_.scrollbar.thumb);
  // Multiplied with the colour's own alpha: a thumb of alpha 0.5 at opacity 0.4 is painted at 0.2.
  c.setAlphaF(c.alphaF() * opacity);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(c);
  painter->drawRoundedRect(thumb, theme_.scrollbar.radius, theme_.scrollbar.radius);
  painter->restore();
}

// Lays out a bar without arrow buttons. The groove is the whole bar, and the thumb divides it into
// the page area before it, the thumb itself and the page area after it, which together cover the
// length without gap or overlap.
QRect QlStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                              const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sc, widget);
  const QRect r = bar->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int length = horizontal ? r.width() : r.height();
  const int range = bar->maximum - bar->minimum;
  int thumbLength = length;
  if (range > 0) {
    // The thumb takes the visible share of the content: a page of 100, a range of 300 and a length
    // of 200 give 100 * 200 / 400 = 50. Product and sum are taken in 64 bits because they can
    // exceed an int.
    thumbLength = int(qint64(bar->pageStep) * length / (qint64(range) + bar->pageStep));
    thumbLength = std::clamp(thumbLength, int(theme_.scrollbar.minThumbLength), length);
  }
  // The thumb travels over the length it does not fill, 150 in the example above. With a minimum
  // of 0, position 150 is halfway, so it starts at 75 and ends at 125, leaving 75 after it.
  // upsideDown reverses the direction.
  const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                            length - thumbLength, bar->upsideDown);
  const auto along = [&](int from, int len) {
    return horizontal ? QRect(r.left() + from, r.top(), len, r.height())
                      : QRect(r.left(), r.top() + from, r.width(), len);
  };
  switch (sc) {
    case SC_ScrollBarGroove: return r;
    // Without a range the thumb would fill the track; the empty rectangle makes drawComplexControl
    // paint nothing.
    case SC_ScrollBarSlider: return range > 0 ? along(start, thumbLength) : QRect();
    case SC_ScrollBarSubPage: return along(0, start);
    case SC_ScrollBarAddPage: return along(start + thumbLength, length - start - thumbLength);
    default: return {};  // no arrow buttons
  }
}

QSize QlStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                const QWidget* widget) const {
  if (type == CT_MenuItem) {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item && item->menuItemType == QStyleOptionMenuItem::Separator)
      return {size.width(), int(theme_.divider.thickness + 2 * theme_.menu.padding)};
    const QFontMetrics fm(theme_.menuItem.text.font);
    // An ampersand only marks the mnemonic and is not drawn as a character, so it must not count
    // towards the width.
    int w = fm.horizontalAdvance(item ? QString(item->text).remove(QLatin1Char('&')) : QString()) +
            int(2 * theme_.menuItem.paddingH) + 24;
    if (item && (item->maxIconWidth > 0 || !item->icon.isNull())) w += int(theme_.menuItem.iconSize) + 8;
    // Never narrower than the size Qt passed in, and never lower than the font needs, even if the
    // theme's minimum height is smaller.
    return {std::max(w, size.width()), std::max(int(theme_.menuItem.minHeight), fm.height())};
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void QlStyle::polish(QWidget* widget) {
  // The base style goes first, so that the settings below have the last word.
  QProxyStyle::polish(widget);
  // QTipLabel is a private class of Qt, so it can only be recognised by its class name. It derives
  // from QLabel, which is what makes the static cast valid.
  if (widget->inherits("QTipLabel")) {
    // The label adds a margin of one frame width; the rest is padding.
    auto* label = static_cast<QLabel*>(widget);
    const int frame = pixelMetric(PM_ToolTipLabelFrameWidth);
    label->setMargin(0);
    // Contents margins include the frame so the text stays clear of the painted border: a padding
    // of 8 and a border of 1 give 9 on that side.
    label->setContentsMargins(int(theme_.tooltip.paddingH) + frame, int(theme_.tooltip.paddingV) + frame,
                              int(theme_.tooltip.paddingH) + frame, int(theme_.tooltip.paddingV) + frame);
  } else if (qobject_cast<QMenu*>(widget)) {
    // Rounded corners need a see-through window.
    widget->setAttribute(Qt::WA_TranslucentBackground);
  }
}

}  // namespace quillon

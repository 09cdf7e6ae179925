#include "kits/harbeck/hb_menu_bar.h"

#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_virtual_accessible.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace harbeck {

HbMenuBar::HbMenuBar(HbMenuBarModel model, QWidget* child, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), child_(child) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  rebuild();
  if (child_) column->addWidget(child_, 1);
}

void HbMenuBar::setModel(HbMenuBarModel model) {
  model_ = std::move(model);
  strip_->update();
  strip_->updateGeometry();
}

void HbMenuBar::rebuild() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  // A new strip, so every title is measured again with the new fonts.
  auto* fresh = new HbMenuStrip(&model_, this);
  fresh->setObjectName("menu-bar");
  if (strip_) {
    column->replaceWidget(strip_, fresh);
    strip_->deleteLater();
  } else {
    column->insertWidget(0, fresh);
  }
  strip_ = fresh;
  fresh->show();
}

bool HbMenuBar::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationFontChange) {
    ++rebuilds_;
    rebuild();
  }
  return QWidget::event(event);
}

HbMenuStrip::HbMenuStrip(const HbMenuBarModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  setMouseTracking(true);
  setFixedHeight(kHeight);
}

QSize HbMenuStrip::sizeHint() const {
  return {200, kHeight};
}

QRect HbMenuStrip::titleRect(int menu) const {
  const auto style = quillon::bodyTextStyle(this);
  int x = 4;
  for (int i = 0; i < int(model_->menus.size()); ++i) {
    const int w = int(std::ceil(textWidth(style, model_->menus[i].label))) + 2 * kTitlePad;
    if (i == menu)
      return isRightToLeft() ? QRect(width() - x - w, 2, w, kHeight - 5) : QRect(x, 2, w, kHeight - 5);
    x += w;
  }
  return {};
}

std::optional<int> HbMenuStrip::titleAt(QPoint p) const {
  for (int i = 0; i < int(model_->menus.size()); ++i)
    if (titleRect(i).contains(p)) return i;
  return std::nullopt;
}

void HbMenuStrip::openAt(int menu) {
  if (open_ && openIndex_ == menu) return;
  if (open_) open_->closeAll();
  const HbSubmenu& m = model_->menus[menu];
  const QRect r = titleRect(menu);
  auto* panel = showContextMenu(this, m.enabled ? m.children : HbMenuEntries{},
                                mapToGlobal(r.bottomLeft() + QPoint(0, 2)));
  open_ = panel;
  openIndex_ = menu;
  if (panel) {
    panel->setObjectName("menu-bar-panel");
    panel->setAccessibleLabel(m.label);
    connect(panel, &HbMenuPanel::closed, this, [this] { update(); });
  }
  update();
}

void HbMenuStrip::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  if (const auto i = titleAt(event->position().toPoint())) openAt(*i);
}

void HbMenuStrip::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

void HbMenuStrip::mouseMoveEvent(QMouseEvent* event) {
  const auto i = titleAt(event->position().toPoint());
  if (i != hovered_) {
    hovered_ = i;
    update();
  }
  // With one menu open, moving along the bar opens the others.
  if (i && open_ && openIndex_ != *i) openAt(*i);
}

void HbMenuStrip::leaveEvent(QEvent*) {
  hovered_.reset();
  update();
}

bool HbMenuStrip::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbMenuStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  p.fillRect(rect(), scheme.background.toQColor());
  p.fillRect(QRectF(0, height() - 1, width(), 1),
             (scheme.highContrast ? scheme.dividerStrong : scheme.divider).toQColor());
  const auto style = quillon::bodyTextStyle(this);
  for (int i = 0; i < int(model_->menus.size()); ++i) {
    const QRect r = titleRect(i);
    if (open_ && openIndex_ == i)
      fillRounded(p, r, 6, quillon::pressedOverlayColor(scheme));
    else if (hovered_ == i)
      fillRounded(p, r, 6, quillon::hoverOverlayColor(scheme));
    auto s = style;
    if (!model_->menus[i].enabled) s.color = scheme.textSecondary;
    drawElidedLine(p, r, s, model_->menus[i].label, Qt::AlignCenter);
  }
}

quillon::QlAccessibleInfo HbMenuStrip::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::MenuBar;
  info.name = harbeckStringsOf(this).menuBar();
  return info;
}

class HbMenuStripAccessible : public quillon::QlAccessibleControl {
 public:
  explicit HbMenuStripAccessible(HbMenuStrip* strip) : QlAccessibleControl(strip, strip), strip_(strip) {}
  int childCount() const override { return strip_ ? int(strip_->model_->menus.size()) : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return virtualChildIndex(this, child);
  }
  QAccessibleInterface* child(int index) const override {
    if (!strip_ || index < 0 || index >= childCount()) return nullptr;
    QPointer<HbMenuStrip> strip = strip_;
    return nodes_.get(index, [strip, index] {
      HbVirtualSource src;
      src.info = [strip, index] {
        HbVirtualInfo i;
        i.role = QAccessible::MenuItem;
        if (!strip || index >= int(strip->model_->menus.size())) return i;
        i.name = strip->model_->menus[index].label;
        i.state.hasPopup = true;
        i.state.expanded = strip->openMenu() == index;
        i.rect = strip->titleRect(index);
        i.actions << QAccessibleActionInterface::showMenuAction();
        return i;
      };
      src.act = [strip, index](const QString& action) {
        if (strip && action == QAccessibleActionInterface::showMenuAction()) strip->openAt(index);
      };
      return new HbVirtualNode(strip, nullptr, index, src);
    });
  }

 private:
  QPointer<HbMenuStrip> strip_;
  mutable HbVirtualNodeCache nodes_;
};

QAccessibleInterface* HbMenuStrip::createAccessibleInterface(QWidget*) {
  return new HbMenuStripAccessible(this);
}

}  // namespace harbeck

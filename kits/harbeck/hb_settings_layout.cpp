/*
 * Builds a two-pane settings screen, with section rows on the left and a heading, close button,
 * scrolled content and optional footer on the right, plus a dialog frame that can host a widget.
 * The configuration is the source of truth: setConfig and setSelectedId store into it and call
 * rebuild, which matches rows to sections by id and ends in layOut. Pressing a row reports its id
 * through onSelect and leaves the selection as it was, so the owner has to answer with a new
 * selected id. Arrow keys go from the row list to moveFocusByKey, which moves focus without
 * selecting. layOut sets the geometry, and paintEvent derives its dividers from the same numbers.
 */
#include "kits/harbeck/hb_settings_layout.h"

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_scroll_view.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_config.h"
#include "kits/quillon/ql_motion.h"

#include "app/core/clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace harbeck {

namespace {

constexpr int kSetListPadH = 8, kSetListPadBottom = 8, kSetItemGap = 2;
constexpr int kSetHeadLeft = 24, kSetHeadTop = 16, kSetHeadRight = 12, kSetHeadBottom = 8, kSetHeadMin = 28;
constexpr int kSetContentH = 24, kSetContentTop = 8, kSetContentBottom = 16;
// kSetFooterV is used twice: layOut places the footer with it, and paintEvent subtracts it from
// the footer's y to find the divider.
constexpr int kSetFooterH = 24, kSetFooterV = 12;

}  // namespace

// A current of -1 means no row has focus: Down then enters at the first row and Up at the last.
// Movement stops at the ends, so with count 3, Down from 2 stays at 2. An empty list or any other
// key gives nullopt, which the caller uses to let the event pass on.
std::optional<int> sectionKeyTarget(int key, int current, int count) {
  if (count <= 0) return std::nullopt;
  const int last = count - 1;
  switch (key) {
    case Qt::Key_Down: return current < 0 ? 0 : std::min(current + 1, last);
    case Qt::Key_Up: return current < 0 ? last : std::max(current - 1, 0);
    case Qt::Key_Home: return 0;
    case Qt::Key_End: return last;
    default: return std::nullopt;
  }
}

// Picks the one row that Tab can reach. A single pass returns the selected section if it is
// enabled, else the first enabled one. With A disabled, B and C enabled, selecting C gives C,
// while selecting A or an unknown id gives B. Without an enabled section the result is nullopt.
std::optional<QString> effectiveSectionId(const std::vector<HbSettingsSection>& sections,
                                          const QString& selectedId) {
  std::optional<QString> first;
  for (const auto& s : sections) {
    if (!s.enabled) continue;
    if (s.id == selectedId) return s.id;
    if (!first) first = s.id;
  }
  return first;
}

// --- item

HbSectionItem::HbSectionItem(const HbSettingsSection& section, bool selected, QWidget* parent)
    : HbInteractive(parent), background_(this, [this](HbStates s) {
        const auto& scheme = quillon::kitThemeOf(this);
        // Selected is tested before hovered, so the pointer does not change the colour of the
        // selected row.
        if (s.testFlag(HbState::selected)) return quillon::pressedOverlayColor(scheme);
        if (s.testFlag(HbState::hovered) && section_.enabled) return quillon::hoverOverlayColor(scheme);
        return quillon::QlColor{};
      }) {
  setFocusOnClick(true);
  setSelectable(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The row starts without a press handler; rebuild supplies one through a second setSection call.
  setSection(section, selected, {});
  background_.reset(states());
}

// Runs for new rows and again for reused ones on each rebuild, so everything a former section may
// have set has to be overwritten or cleared here.
void HbSectionItem::setSection(const HbSettingsSection& section, bool selected,
                               std::function<void()> onPressed) {
  section_ = section;
  setObjectName(QStringLiteral("settings-section-") + section.id);
  setSemanticsLabel(section.label);
  setSelected(selected);
  // A disabled section drops the handler even when the caller passes one.
  setOnPressed(section.enabled ? std::move(onPressed) : std::function<void()>());
  if (!section.enabled && section.disabledReason)
    HbTooltip::attach(this, *section.disabledReason, std::nullopt, true);
  else if (auto* tip = HbTooltip::of(this))
    tip->setMessage(QString());
  // Applies the stored flag again, because the action may just have been switched on or off.
  setSkipTraversal(skip_);
  update();
}

void HbSectionItem::setSkipTraversal(bool skip) {
  // Stored even when the action is disabled and the policy is left alone, so that a later
  // setSection can apply it once the row is enabled.
  skip_ = skip;
  // Focus still reaches a skipped item by the arrows and by clicks, never by Tab.
  if (isActionEnabled()) setFocusPolicy(skip ? Qt::NoFocus : Qt::TabFocus);
}

QSize HbSectionItem::sizeHint() const {
  return {160, kHeight};
}

quillon::QlAccessibleInfo HbSectionItem::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
  // Taken from the action, not from the focus policy: a row skipped by Tab has Qt::NoFocus but can
  // still be focused with the arrows.
  info.focusable = isActionEnabled();
  if (!section_.enabled && section_.disabledReason) info.description = *section_.disabledReason;
  return info;
}

void HbSectionItem::statesUpdated(HbStates states) {
  background_.setStates(states);
}

void HbSectionItem::paintSurface(QPainter& p, HbStates states) {
  const auto& s = quillon::kitThemeOf(this);
  const QRectF box(rect());
  fillRounded(p, box, kRadius, background_.shown());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const quillon::QlColor color = section_.enabled ? s.text : s.textSecondary;
  // x is the distance from the leading edge, not a left coordinate. Right-to-left layouts mirror
  // it for the icon, and the label then starts at kPad with the same width as in left-to-right.
  double x = kPad;
  if (section_.icon) {
    const QImage icon =
        quillon::renderIcon(*section_.icon, kIcon, section_.enabled ? s.icon : s.textSecondary,
                            devicePixelRatioF(), quillon::kitConfigOf(this));
    p.drawImage(QRectF(rtl ? width() - x - kIcon : x, (height() - kIcon) / 2.0, kIcon, kIcon), icon);
    x += kIcon + kGap;
  }
  quillon::QlTextStyle style = isSelected() ? quillon::strongTextStyle(this) : quillon::bodyTextStyle(this);
  style.color = color;
  // Clamped because a row narrower than its padding and icon would give a negative width.
  const double w = std::max(0.0, width() - x - kPad);
  drawElidedLine(p, QRectF(rtl ? kPad : x, 0, w, height()), style, section_.label,
                 (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  if (states.testFlag(HbState::focused)) paintFocusRing(p, box, quillon::focusRingDecoration(this, kRadius));
}

// --- the list with its keys

class HbSectionList : public QWidget {
 public:
  explicit HbSectionList(HbSettingsLayout* owner) : owner_(owner) { setFocusPolicy(Qt::NoFocus); }
  void place(std::vector<HbSectionItem*> items) {
    items_ = std::move(items);
    placeItems();
  }

 protected:
  // Qt passes a key the focused row ignores up to its parent, which is this list.
  void keyPressEvent(QKeyEvent* event) override { owner_->moveFocusByKey(event); }
  void resizeEvent(QResizeEvent*) override { placeItems(); }

 private:
  // Stacks the rows and derives the list's minimum height. The loop leaves one gap too many, which
  // is removed before the bottom padding: two rows need 2 * kHeight + 2 + 8, and no rows need 8.
  // The height depends on the row count and not on the width, so calling this from resizeEvent
  // settles at once.
  void placeItems() {
    int y = 0;
    for (auto* item : items_) {
      item->setGeometry(kSetListPadH, y, std::max(0, width() - 2 * kSetListPadH), HbSectionItem::kHeight);
      y += HbSectionItem::kHeight + kSetItemGap;
    }
    setMinimumHeight(std::max(0, y - kSetItemGap) + kSetListPadBottom);
  }

  HbSettingsLayout* owner_;
  std::vector<HbSectionItem*> items_;
};

// --- layout

HbSettingsLayout::HbSettingsLayout(HbSettingsLayoutConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
  setObjectName(QStringLiteral("settings-layout"));
  setAttribute(Qt::WA_TranslucentBackground);
  title_ = new HbTextBlock(config_.title, quillon::sectionTitleStyle, 1, this);
  title_->setHeading(true);
  listScroll_ = makeKitScrollArea(this);
  list_ = new HbSectionList(this);
  setKitScrollContent(listScroll_, list_);
  heading_ = new HbTextBlock(QString(), quillon::headingTextStyle, 2, this);
  heading_->setHeading(true);
  close_ = new HbIconButton(quillon::QlIcons::close, harbeckStringsOf(this).close(), {}, 28, 16, this);
  close_->setObjectName(QStringLiteral("settings-close"));
  contentScroll_ = makeKitScrollArea(this);
  contentScroll_->setObjectName(QStringLiteral("settings-content"));
  // Has to come last, since rebuild and the layOut it calls use all the child widgets created
  // above.
  rebuild();
}

void HbSettingsLayout::setConfig(HbSettingsLayoutConfig config) {
  config_ = std::move(config);
  title_->setText(config_.title);
  // A new configuration may come in another language.
  close_->setLabel(harbeckStringsOf(this).close());
  rebuild();
}

// Does not call onSelect, so an owner can answer onSelect with this call without a loop.
void HbSettingsLayout::setSelectedId(const QString& id) {
  config_.selectedId = id;
  rebuild();
}

// Brings the rows in line with config_. Rows are kept by section id, so a row whose section
// remains keeps its widget and its focus. Ids must be unique, as two sections with one id would
// share a single row.
void HbSettingsLayout::rebuild() {
  // Items of sections that are gone go with them.
  for (auto it = items_.begin(); it != items_.end();) {
    const bool present = std::any_of(config_.sections.begin(), config_.sections.end(),
                                     [&](const auto& s) { return s.id == it->first; });
    if (present) {
      ++it;
    } else {
      // Deferred, because a rebuild can be started from this row's own press handler. It is hidden
      // right away and leaves the map, so nothing finds it in the meantime.
      it->second->deleteLater();
      it->second->hide();
      it = items_.erase(it);
    }
  }
  const std::optional<QString> effective = effectiveSectionId(config_.sections, config_.selectedId);
  std::vector<HbSectionItem*> ordered;
  bool madeItem = false;
  for (const auto& section : config_.sections) {
    // Looking up an unknown id inserts a null entry, which the block below fills through this
    // reference.
    HbSectionItem*& item = items_[section.id];
    const bool selected = section.id == config_.selectedId;
    if (!item) {
      item = new HbSectionItem(section, selected, list_);
      item->show();
      madeItem = true;
    }
    // The handler keeps its own copy of the id, since section refers into config_, which a later
    // setConfig replaces.
    const QString id = section.id;
    item->setSection(section, selected, [this, id, selected] {
      if (selected) return;
      // onSelect is copied to a local first, so a callback that calls setConfig does not destroy
      // the function while it runs.
      if (auto onSelect = config_.onSelect) onSelect(id);
    });
    item->setSkipTraversal(!effective || *effective != section.id);
    ordered.push_back(item);
  }
  list_->place(ordered);

  // Searches for the selected id, not the effective one: a disabled selected section still gets
  // its heading, and an unknown id leaves the heading empty.
  const auto chosen = std::find_if(config_.sections.begin(), config_.sections.end(),
                                   [&](const auto& s) { return s.id == config_.selectedId; });
  heading_->setText(chosen == config_.sections.end() ? QString() : chosen->label);
  close_->setOnPressed(config_.onClose ? std::function<void()>([this] {
    if (auto onClose = config_.onClose) onClose();
  })
                                       : std::function<void()>());
  // Tab order: the list, then the close button. New items join the end of the focus
  // chain, so the button goes back behind them.
  if (madeItem) {
    // Setting the same parent again would not move the button in the focus chain, hence the detour
    // through null. setParent hides the widget, so it must be shown again.
    close_->setParent(nullptr);
    close_->setParent(this);
    close_->show();
  }
  // Each section gets a fresh scroll position.
  if (shownId_ != config_.selectedId) {
    shownId_ = config_.selectedId;
    contentScroll_->verticalScrollBar()->setValue(0);
  }
  layOut();
}

// Takes ownership of the content, which may be null, and wraps it in a fresh padded holder.
// Passing the current widget again changes nothing, not even the scroll position.
void HbSettingsLayout::setContent(QWidget* content) {
  if (content_ == content) return;
  if (content_) content_->deleteLater();
  content_ = content;
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(kSetContentH, kSetContentTop, kSetContentH, kSetContentBottom);
  if (content_) column->addWidget(content_);
  // The stretch takes up spare height, so short content stays at the top.
  column->addStretch(1);
  // takeWidget hands ownership of the old holder back, so it must be deleted here. On the first
  // call it returns null and the delete does nothing.
  delete contentScroll_->takeWidget();
  setKitScrollContent(contentScroll_, holder);
  contentScroll_->verticalScrollBar()->setValue(0);
}

// Null removes the footer, and layOut then gives its space to the content.
void HbSettingsLayout::setFooter(QWidget* footer) {
  if (footer_) {
    // Gone from view at once, deleted once the event that replaced it is over.
    footer_->hide();
    footer_->deleteLater();
  }
  footer_ = footer;
  if (footer_) {
    footer_->setParent(this);
    footer_->show();
  }
  layOut();
  // The divider above the footer is painted by this widget, so it needs a repaint when the footer
  // comes or goes.
  update();
}

HbSectionItem* HbSettingsLayout::itemFor(const QString& id) const {
  const auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

// Steps through enabled sections only. With A, C enabled and B disabled between them, Down on A
// has current 0 and target 1, which is C. Each id must have a row in items_, which rebuild ensures
// for the stored configuration.
void HbSettingsLayout::moveFocusByKey(QKeyEvent* event) {
  // Shortcuts with these modifiers are left to the parents; Shift does not stop navigation.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    event->ignore();
    return;
  }
  std::vector<HbSectionItem*> navigable;
  for (const auto& s : config_.sections)
    if (s.enabled) navigable.push_back(items_.at(s.id));
  int current = -1;
  for (int i = 0; i < int(navigable.size()); ++i)
    if (navigable[i]->hasFocus()) current = i;
  const std::optional<int> target = sectionKeyTarget(event->key(), current, int(navigable.size()));
  if (!target) {
    event->ignore();
    return;
  }
  event->accept();
  navigable[*target]->setFocus(Qt::OtherFocusReason);
  scrollIntoView(navigable[*target]);
}

// Scrolls the list by the least amount that shows the row. With a viewport of 200 and the bar at
// 0, a row from 230 to 262 gives a target of 62. A row already in view leaves the target
// unchanged.
void HbSettingsLayout::scrollIntoView(QWidget* item) {
  QScrollBar* bar = listScroll_->verticalScrollBar();
  const int viewport = listScroll_->viewport()->height();
  const int top = item->y(), bottom = item->y() + item->height();
  int target = bar->value();
  // Visible at the end first, then at the start.
  if (bottom > target + viewport) target = bottom - viewport;
  // Tested second so that the top wins when a row is taller than the viewport.
  if (top < target) target = top;
  target = std::clamp(target, bar->minimum(), bar->maximum());
  const int ms = quillon::motionDuration(kScrollMs, this);
  if (ms == 0 || target == bar->value()) {
    // Drops a scroll still in progress, which would otherwise move the bar away from this target.
    scrollFrames_.reset();
    bar->setValue(target);
    return;
  }
  // Starts from where the bar is now, so a key pressed during a scroll carries on from there
  // without a jump.
  const int from = bar->value();
  const qint64 start = quillon::kitClock().nowMs();
  scrollFrames_ =
      quillon::QlAnimationTicker::instance().onEveryFrame([this, from, target, start, ms](qint64 now) {
        // The clamp makes a late frame land exactly on the target. Halfway through the duration, a
        // scroll from 0 to 62 stands at 31.
        const double t = std::clamp(double(now - start) / ms, 0.0, 1.0);
        listScroll_->verticalScrollBar()->setValue(int(std::lround(from + (target - from) * t)));
        if (t >= 1) scrollFrames_.reset();
      });
}

// Places everything from the current size. The list pane takes up to kListWidth, one pixel is left
// for the divider, and the rest is the right pane. Differences are clamped at 0 for very small
// windows.
void HbSettingsLayout::layOut() {
  const int h = height();
  const int listWidth = std::min(kListWidth, width());
  const int titleHeight = title_->sizeHint().height();
  title_->setGeometry(16, 16, std::max(0, listWidth - 32), titleHeight);
  const int listTop = 16 + titleHeight + 12;
  listScroll_->setGeometry(0, listTop, listWidth, std::max(0, h - listTop));
  list_->setFixedWidth(listWidth);

  const int right = listWidth + 1;
  const int rightWidth = std::max(0, width() - right);
  const int headingWidth = std::max(0, rightWidth - kSetHeadLeft - kSetHeadRight - 28);
  const int headingHeight = heading_->heightForWidth(headingWidth);
  // The row is as tall as the taller of heading and minimum, and both parts are centred in it. A
  // 20 px heading gives a 28 px row with the heading at y 20; a 40 px one puts the button at y 22.
  const int rowHeight = std::max(kSetHeadMin, headingHeight);
  heading_->setGeometry(right + kSetHeadLeft, kSetHeadTop + (rowHeight - headingHeight) / 2, headingWidth,
                        headingHeight);
  close_->setGeometry(width() - kSetHeadRight - 28, kSetHeadTop + (rowHeight - 28) / 2, 28, 28);
  const int contentTop = kSetHeadTop + rowHeight + kSetHeadBottom;
  int contentBottom = h;
  if (footer_) {
    const QSize hint = footer_->sizeHint();
    // For a height of 500 and a 32 px footer this is 56, so the content ends at 443, the divider
    // takes that pixel row and the footer sits from 456 to 488.
    const int footerHeight = hint.height() + 2 * kSetFooterV;
    contentBottom = h - footerHeight - 1;
    const int fw = std::min(hint.width(), std::max(0, rightWidth - 2 * kSetFooterH));
    footer_->setGeometry(width() - kSetFooterH - fw, contentBottom + 1 + kSetFooterV, fw, hint.height());
  }
  contentScroll_->setGeometry(right, contentTop, rightWidth, std::max(0, contentBottom - contentTop));
}

void HbSettingsLayout::resizeEvent(QResizeEvent*) {
  layOut();
}

void HbSettingsLayout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& s = quillon::kitThemeOf(this);
  const int listWidth = std::min(kListWidth, width());
  if (qobject_cast<HbDialogFrame*>(parentWidget())) {
    // Inside a dialog the panes keep to its rounded corners.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip);
  }
  // The right pane is not filled, so whatever lies behind this translucent widget shows there.
  p.fillRect(QRect(0, 0, listWidth, height()), s.surface.toQColor());
  p.fillRect(QRect(listWidth, 0, 1, height()), (s.highContrast ? s.dividerStrong : s.divider).toQColor());
  if (footer_) {
    const int y = footer_->y() - kSetFooterV - 1;
    p.fillRect(QRect(listWidth + 1, y, width() - listWidth - 1, 1), s.divider.toQColor());
  }
}

// --- dialog

HbSettingsDialog::HbSettingsDialog(const QString& label, QWidget* content, QWidget* parent)
    : HbDialogFrame(parent), content_(content) {
  setObjectName(QStringLiteral("settings-dialog"));
  setAccessibleLabel(label);
  if (content_) content_->setParent(this);
}

// Fits the dialog into the window with kInset on each side, up to kWidth by kHeight. A window
// smaller than two insets gives 0 instead of a negative size.
QSize HbSettingsDialog::sizeFor(QSize window) {
  return {std::min(kWidth, std::max(window.width() - 2 * kInset, 0)),
          std::min(kHeight, std::max(window.height() - 2 * kInset, 0))};
}

void HbSettingsDialog::resizeEvent(QResizeEvent*) {
  // The content stays inside the frame's border (high contrast draws one).
  const auto* theme = quillon::currentApplicationTheme();
  // Rounded up, so a 1.5 px border keeps 2 px free and the content does not cover part of it.
  // Without an application theme the content fills the frame.
  const int border = theme ? int(std::ceil(theme->dialog.borderWidth)) : 0;
  if (content_) content_->setGeometry(rect().adjusted(border, border, -border, -border));
}

}  // namespace harbeck

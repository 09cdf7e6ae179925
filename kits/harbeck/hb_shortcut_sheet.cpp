/*
 * Builds the shortcut sheet's dialog, its filterable body and the painted rows. Text typed in the
 * field goes through setFilter, which filters the full section list again and, if the result
 * differs, has rebuild replace the header and row widgets. One routine, layOut, both measures and
 * places them, so the height reported to the dialog agrees with the positions used. The filter
 * field itself survives each rebuild, so typing is not interrupted.
 */
#include "kits/harbeck/hb_shortcut_sheet.h"

#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_shortcut_label.h"
#include "kits/harbeck/hb_sidebar.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <QPainter>

namespace harbeck {

namespace {

constexpr int kSheetGap = 12, kSheetSectionGap = 8, kSheetNoMatchPad = 24;

// The kit's families space digits evenly already (Qt 6.4 cannot ask for
// tabular figures).
quillon::QlTextStyle hbSheetKeyStyle(const QWidget* w) {
  return quillon::kitTextStyle(w, 12);
}

}  // namespace

HbShortcutSheetRow::HbShortcutSheetRow(HbShortcutRow row, QWidget* parent)
    : QWidget(parent), row_(std::move(row)) {
  setFixedHeight(kHeight);
}

QString HbShortcutSheetRow::keysText() const {
  return shortcutLabel(row_.shortcut, themePlatform(this));
}

quillon::QlAccessibleInfo HbShortcutSheetRow::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::StaticText;
  info.name = row_.label;
  info.value = keysText();
  // Qt's AT-SPI bridge drops the value text of static text; the description is read.
  info.description = info.value;
  info.mergeChildren = true;
  return info;
}

bool HbShortcutSheetRow::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbShortcutSheetRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  const auto keyStyle = hbSheetKeyStyle(this);
  const QString keys = keysText();
  // Six px of padding on each side and one spare: keys 40 px wide give a 53 px cap. The text is
  // later drawn in 41 px, so rounding does not elide it.
  const double capWidth = textWidth(keyStyle, keys) + 2 * 6 + 1;
  const double capHeight = QFontMetricsF(keyStyle.font).height() + 2 * 2;
  const bool rtl = isRightToLeft();
  // The cap sits 8 px from the trailing edge, which is the left one in right-to-left layouts.
  const QRectF cap(rtl ? 8 : width() - 8 - capWidth, (height() - capHeight) / 2, capWidth, capHeight);
  // The secondary button's colours, so the cap reads in every scheme
  // (high contrast fills it with the text colour).
  const HbButtonColors colors = hbButtonColors(scheme, HbButtonKind::secondary, false, {});
  fillRounded(p, cap, 4, colors.background);
  if (colors.border) strokeRounded(p, cap, 4, *colors.border, 1);
  auto capStyle = keyStyle;
  capStyle.color = colors.foreground;
  drawElidedLine(p, cap.adjusted(6, 2, -6, -2), capStyle, keys, Qt::AlignCenter);
  // In a 400 px row with a 53 px cap the label gets 400 - 16 - 53 - 8 = 323 px, leaving 8 px
  // before the cap. A row too narrow for both gives the label zero width rather than a negative
  // one.
  const double labelWidth = std::max(0.0, width() - 16 - capWidth - 8);
  drawElidedLine(p, QRectF(rtl ? width() - 8 - labelWidth : 8, 0, labelWidth, height()),
                 quillon::kitTextStyle(this, 14), row_.label);
}

HbShortcutSheetContent::HbShortcutSheetContent(std::vector<HbShortcutSection> sections, QWidget* parent)
    : QWidget(parent), sections_(std::move(sections)), filter_(new HbSearchField(this)) {
  filter_->setObjectName("shortcut-sheet-filter");
  filter_->setPlaceholder(harbeckStringsOf(this).filterShortcuts());
  filter_->setAutofocus(true);
  filter_->setOnChanged([this](const QString& text) { setFilter(text); });
  // Filled and built directly rather than through setFilter: with no sections at all, setFilter
  // would find the result equal to the empty shown_ and return before the no-match text was made.
  shown_ = filterShortcutSections(sections_, QString());
  rebuild();
}

void HbShortcutSheetContent::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Made before it lies in the window: the window's language is known once it shows there.
  filter_->setPlaceholder(harbeckStringsOf(this).filterShortcuts());
}

void HbShortcutSheetContent::setFilter(const QString& text) {
  auto next = filterShortcutSections(sections_, text);
  // Another letter often leaves the same rows; the existing widgets then stay as they are.
  if (next == shown_) return;
  shown_ = std::move(next);
  rebuild();
}

void HbShortcutSheetContent::rebuild() {
  for (QWidget* w : items_) {
    if (!w) continue;
    // Deletion waits for the event loop, so the old widgets are hidden now to keep them from
    // showing under the new ones.
    w->hide();
    w->deleteLater();
  }
  items_.clear();
  delete noMatch_;
  noMatch_ = nullptr;
  if (shown_.empty()) {
    noMatch_ = new HbTextBlock(
        harbeckStringsOf(this).noMatchingShortcuts(),
        [](const QWidget* w) {
          auto s = quillon::bodyTextStyle(w);
          s.color = quillon::kitThemeOf(w).textSecondary;
          return s;
        },
        0, this);
    noMatch_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    noMatch_->show();
  }
  for (const HbShortcutSection& s : shown_) {
    auto* header = new HbDisclosureHeader(s.title, false, {}, nullptr, this);
    // Children added to a parent that is already visible stay hidden until shown explicitly.
    header->show();
    items_.push_back(header);
    for (const HbShortcutRow& r : s.rows) {
      auto* row = new HbShortcutSheetRow(r, this);
      row->show();
      items_.push_back(row);
    }
    items_.push_back(nullptr);  // the 8 px after a section
  }
  // New contents do not resize this widget, so no resize event would place them; updateGeometry
  // then tells the surrounding layout that the wanted height may have changed.
  layOut(width(), true);
  updateGeometry();
}

// Returns the total height for a width, and moves the widgets only when place is set, which lets
// heightForWidth share the arithmetic. With a 32 px field, one section with a 30 px header and two
// 28 px rows ends at 32 + 12 + 30 + 56 + 8 = 138.
int HbShortcutSheetContent::layOut(int width, bool place) const {
  const int fieldHeight = filter_->sizeHint().height();
  if (place) filter_->setGeometry(0, 0, width, fieldHeight);
  int y = fieldHeight + kSheetGap;
  // The no-match text stands in for the whole list, with equal padding above and below: a 32 px
  // field and a 20 px text give 44 + 24 + 20 + 24 = 112.
  if (noMatch_) {
    y += kSheetNoMatchPad;
    const int h = noMatch_->heightForWidth(width);
    if (place) noMatch_->setGeometry(0, y, width, h);
    return y + h + kSheetNoMatchPad;
  }
  for (QWidget* w : items_) {
    // A null entry is a gap, not a widget; the last section has one too, so it counts towards the
    // height.
    if (!w) {
      y += kSheetSectionGap;
      continue;
    }
    const int h = w->sizeHint().height();
    if (place) w->setGeometry(0, y, width, h);
    y += h;
  }
  return y;
}

int HbShortcutSheetContent::heightForWidth(int width) const {
  return layOut(width, false);
}

void HbShortcutSheetContent::resizeEvent(QResizeEvent*) {
  layOut(width(), true);
}

HbDialog* makeShortcutSheet(std::vector<HbShortcutSection> sections, const QWidget* context) {
  HbDialogConfig config;
  config.title = harbeckStringsOf(context).keyboardShortcuts();
  config.content = new HbShortcutSheetContent(std::move(sections));
  config.size = HbDialogSize::medium;
  config.showCloseButton = true;
  auto* dialog = new HbDialog(std::move(config));
  dialog->setObjectName("shortcut-sheet");
  return dialog;
}

velodia::Task<std::optional<bool>> showShortcutSheet(QWidget* context,
                                                     std::vector<HbShortcutSection> sections,
                                                     HbModalOptions options, HbDialog** dialogOut) {
  HbDialog* dialog = makeShortcutSheet(std::move(sections), context);
  // Handed out before showModal is called, so the caller can reach the dialog while the returned
  // task is still pending.
  if (dialogOut) *dialogOut = dialog;
  return showModal<bool>(context, dialog, options);
}

}  // namespace harbeck

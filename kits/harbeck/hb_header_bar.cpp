/*
 * The constructor builds the whole row once, and painting then reads the theme's colours afresh
 * each time, so the bar stores no colours of its own.
 */
#include "kits/harbeck/hb_header_bar.h"

#include "kits/quillon/ql_color_scheme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace harbeck {

HbHeaderBar::HbHeaderBar(QWidget* title, std::vector<QWidget*> leading, std::vector<QWidget*> trailing,
                         HbTitleBarWindow* window, QWidget* parent)
    : HbTitleBarArea(window, parent), title_(title) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPadH, 0, kPadH, 1);  // the bottom pixel is the border
  row->setSpacing(kSpacing);
  for (QWidget* item : leading) row->addWidget(item, 0, Qt::AlignVCenter);
  if (!leading.empty()) row->addSpacing(kAfterLeading);
  if (title) {
    // Ignored takes the title's own width out of the layout, so a long title cannot force the bar
    // wider than its window.
    title->setSizePolicy(QSizePolicy::Ignored, title->sizePolicy().verticalPolicy());
    row->addWidget(title, 1, Qt::AlignVCenter);  // the title takes the width and starts at its reading start
  } else {
    // Without a title this stretch takes the free width and keeps the trailing items at the far
    // end.
    row->addStretch(1);
  }
  for (QWidget* item : trailing) row->addWidget(item, 0, Qt::AlignVCenter);
}

void HbHeaderBar::paintEvent(QPaintEvent*) {
  const quillon::QlColorScheme& s = quillon::kitThemeOf(this);
  QPainter p(this);
  p.fillRect(rect(), s.background.toQColor());
  p.fillRect(QRect(0, height() - 1, width(), 1), (s.highContrast ? s.dividerStrong : s.divider).toQColor());
}

}  // namespace harbeck

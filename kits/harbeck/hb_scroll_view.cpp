/*
 * Builds a scroll area with the kit's look and puts content into it without a background fill.
 */
#include "kits/harbeck/hb_scroll_view.h"

#include "kits/harbeck/hb_scrollbar.h"

namespace harbeck {

QScrollArea* makeKitScrollArea(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  useKitScrollbar(scroll);
  return scroll;
}

void setKitScrollContent(QScrollArea* scroll, QWidget* content) {
  scroll->setWidget(content);
  // Has to follow setWidget, which turns the fill on; set earlier, it would be undone.
  content->setAutoFillBackground(false);
}

}  // namespace harbeck

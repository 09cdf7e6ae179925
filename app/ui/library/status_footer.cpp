#include "app/ui/library/status_footer.h"

namespace velodia {

StatusFooter::StatusFooter(QWidget* parent) : HbStatusBar({}, {}, std::nullopt, parent) {}

quillon::QlAccessibleInfo StatusFooter::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbStatusBar::accessibleInfo();
  QStringList texts;
  for (const harbeck::HbMetaRow* row : {leadingRow(), trailingRow()})
    for (const harbeck::HbMetaItem* item : row->items()) texts << item->entry().text;
  // With nothing to tell it keeps the kit's name for a status bar.
  if (!texts.isEmpty()) info.name = texts.join(QStringLiteral(" · "));
  return info;
}

}  // namespace velodia

#pragma once

#include <QScrollArea>

namespace harbeck {

// A kit scroll view: no frame, no focus of its own, nothing painted behind
// its content (the surface under it shows through), the kit's vertical
// scrollbar and no horizontal one.
QScrollArea* makeKitScrollArea(QWidget* parent = nullptr);
// Puts `content` in it; QScrollArea would fill the content's background.
void setKitScrollContent(QScrollArea* scroll, QWidget* content);

}  // namespace harbeck

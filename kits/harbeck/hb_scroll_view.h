#pragma once

#include <QScrollArea>

namespace harbeck {

// A kit scroll view: no frame, no focus of its own, nothing painted behind
// its content (the surface under it shows through), no horizontal bar.
QScrollArea* makeKitScrollArea(QWidget* parent = nullptr);
// Puts `content` in it; QScrollArea would fill the content's background.
void setKitScrollContent(QScrollArea* scroll, QWidget* content);

}  // namespace harbeck

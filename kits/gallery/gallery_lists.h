#pragma once

#include <QWidget>

#include <functional>

namespace harbeck {
class HbTitleBarWindow;
class HbColumnList;
class HbDropZone;
}  // namespace harbeck

// The gallery's page of window furniture and collections.
struct GalleryListsPage {
  QWidget* root = nullptr;
  harbeck::HbColumnList* table = nullptr;
  harbeck::HbDropZone* dropZone = nullptr;
  // Opens a row's menu over the table, for the picture.
  std::function<void()> openMenu;
};

GalleryListsPage buildListsGallery(harbeck::HbTitleBarWindow* titleBarWindow);

class QApplication;
// Shows the page (or prints its accessibility tree, or writes its picture) and runs.
// With `shortcutSheet` the keyboard shortcut sheet is open over the page.
int runListsGallery(QApplication& app, bool rightToLeft, bool printTree, const QString& screenshot,
                    const std::function<void(QWidget*)>& treePrinter, bool shortcutSheet = false);

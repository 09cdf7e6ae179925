#pragma once

#include <QString>

class QWidget;

// The page of text fields, selects, tabs and the status bar.
QWidget* buildGalleryFormsPage();
// Puts the page's controls in the states the screenshot shows (focus, an open menu, editing).
void holdGalleryFormsStates(const QString& page);
// Opens the dialog a page shows ("dialog", "confirm", "about", "settings") over the window.
void openGalleryDialog(const QString& page, QWidget* window);

#pragma once

#include <QIcon>
#include <QString>

namespace velodia::host {

// The program's version, as the build names it.
QString applicationVersion();

// Names the process for the desktop: application and organisation names,
// the desktop file (so the shell matches the window to its menu entry) and the
// version. Safe before the application object exists.
void applyApplicationIdentity();

// The icon from the desktop's theme when it is installed there, else the
// drawing built into the program.
QIcon applicationIcon();

}  // namespace velodia::host

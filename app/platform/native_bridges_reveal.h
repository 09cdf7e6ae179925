#pragma once

#include "app/core/task.h"

#include <QString>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

// Shows the file selected in the desktop's file manager ("velodia/reveal").
// True when the host found the file and asked; every failure is false.
Task<bool> showInFolder(seam::Messenger* messenger, QString path);

}  // namespace velodia

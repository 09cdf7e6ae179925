#pragma once

#include "app/core/task.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <stdexcept>

namespace velodia {

// Opens folders and links with the desktop's handlers. Never fails: a launch
// that did not happen is false.
class SystemLauncher {
 public:
  using Open = std::function<bool(const QUrl& url)>;

  // By default the desktop's URL handlers.
  explicit SystemLauncher(Open open = {});

  Task<bool> openFolder(QString path) const;
  Task<bool> openExternalUrl(QString uri) const;

 private:
  Open open_;
};

// Raised when the process has no clipboard to write to.
class ClipboardUnavailableException : public std::runtime_error {
 public:
  ClipboardUnavailableException() : std::runtime_error("no clipboard") {}
};

// Puts files on the clipboard so that file managers paste them.
class ClipboardBridge {
 public:
  // False for an empty list, without touching the clipboard.
  Task<bool> writeFilesToClipboard(QStringList paths) const;
};

}  // namespace velodia

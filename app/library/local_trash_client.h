#pragma once

#include "app/core/task.h"
#include "app/library/local_trash_types.h"

#include <QList>
#include <QStringList>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

// The calling side of "velodia/trash". Channel errors never fail these calls:
// the files then count as not moved (or not come back).
class LocalTrashClient {
 public:
  explicit LocalTrashClient(seam::Messenger* messenger) : messenger_(messenger) {}
  virtual ~LocalTrashClient() = default;

  // Moves the files to the system Trash. A reply that does not give one
  // entry per path cannot say which files moved; then every path that is gone
  // from its place counts as moved to an unknown place in the Trash (empty
  // trashPath), and the others as not moved.
  virtual Task<SystemTrashResult> trashPaths(QStringList paths);
  // Puts files back; answers the paths that came back, in item order. Items
  // without a place in the Trash are not sent.
  virtual Task<QStringList> restoreFromSystemTrash(QList<TrashedFile> items);

 private:
  seam::Messenger* messenger_;
};

// Splits `paths` by `reply` (see trashPaths); `gone` tells which paths no
// longer exist, asked only for a reply of the wrong shape.
SystemTrashResult trashResultOf(const QStringList& paths, const QList<std::optional<QString>>& entries,
                                bool replyUsable, const QList<bool>& gone);

}  // namespace velodia

#pragma once

#include "app/core/task.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace velodia {

class AppDatabase;
class ArtworkStore;
class CloudLibraryVisibility;

// What the library does once the Trash has settled songs out of it: their
// rows go, then the copies of their files that still lie under a root, then
// every cover no song uses any more.
class SongRemovalHook : public QObject {
  Q_OBJECT
 public:
  struct Services {
    AppDatabase* songs = nullptr;
    CloudLibraryVisibility* visibility = nullptr;  // none: the cloud library counts as hidden
    ArtworkStore* artwork = nullptr;
    // Moves the copies of one file key to the system Trash.
    std::function<Task<void>(QString fileKey)> removeLocalCopies;
  };
  explicit SongRemovalHook(Services services, QObject* parent = nullptr)
      : QObject(parent), s_(std::move(services)) {}

  Task<void> songsRemoved(QSet<qint64> songIds);

 private:
  Services s_;
};

}  // namespace velodia

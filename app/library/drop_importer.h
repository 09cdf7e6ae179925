#pragma once

#include "app/core/task.h"
#include "app/platform/settings_store.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class AdoptionStore;
class AppFolder;
class AppFolderPanels;
class AppFolderRoots;
class Clock;
class FileAdopter;
class ActionWindow;
class MediaHasher;
struct LibraryRootRow;

// One item dropped on the window.
struct HbDroppedFile {
  QString path;
  QString name;
  bool isDirectory = false;
};

struct DropImportResult {
  int copied = 0;
  int duplicates = 0;
  int notAudio = 0;
  int failed = 0;

  bool operator==(const DropImportResult&) const = default;
};

// The eleven extensions a drop takes, lower case without the dot.
const QStringList& dropImportExtensions();

// Copies dropped and picked audio files into the app folder and adopts them;
// offers dropped folders as marked folders. One import (or choice of the app
// folder) at a time: a drop during another answers the empty result at once,
// and a pick whose dialog closes while a drop runs waits for it.
class DropImporter : public QObject {
 public:
  using CopyFile = std::function<Task<void>(QString source, QString target)>;

  struct Services {
    AppFolderRoots* roots;
    AppFolder* appFolder;
    AppFolderPanels* panels;
    MediaHasher* hasher;
    AdoptionStore* store;  // song lookups and file rows
    FileAdopter* adopter;
    SettingsStore settings;
    Clock* clock;
    CopyFile copy;  // copyIntoAppFolder unless a test injects a failure
  };

  explicit DropImporter(Services services, QObject* parent = nullptr);

  Task<DropImportResult> importDroppedPaths(std::shared_ptr<ActionWindow> window, QList<HbDroppedFile> items);
  Task<DropImportResult> importPickedFiles(std::shared_ptr<ActionWindow> window);
  // The app folder root, or none when none was chosen or it is unavailable.
  Task<std::optional<LibraryRootRow>> chooseAppFolder(std::shared_ptr<ActionWindow> window);

  bool busy() const { return busy_; }

 private:
  Task<DropImportResult> importAudioFiles(std::shared_ptr<ActionWindow> window, QStringList paths);
  void setBusy(bool busy);
  Task<void> whenIdle();

  Services services_;
  bool busy_ = false;
  QList<TaskSource<void>> idleWaiters_;
};

}  // namespace velodia

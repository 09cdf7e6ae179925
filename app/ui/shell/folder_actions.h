#pragma once

#include "app/core/task.h"
#include "app/library/action_window.h"
#include "app/library/library_root.h"
#include "app/library/local_trash_types.h"
#include "app/model/song.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

// What the folder actions use of the library import service and the roots.
class FolderLibrary {
 public:
  virtual ~FolderLibrary() = default;
  virtual Task<AddRootResult> addRoot(QString path) = 0;
  virtual Task<void> removeRoot(QString rootId) = 0;
  virtual Task<int> countSongsOnlyInRoot(QString rootId) = 0;
};

// The platform's directory picker: the chosen folder, none when cancelled.
using DirectoryPicker = std::function<Task<std::optional<QString>>(std::optional<QString> startFolder)>;

// Adding a folder from the picker, one at a time.
class FolderActions : public QObject {
  Q_OBJECT
 public:
  FolderActions(FolderLibrary* library, DirectoryPicker picker,
                std::function<std::optional<QString>()> startFolder, QObject* parent = nullptr);

  bool busy() const { return busy_; }
  Task<void> addFolderFromPicker(std::shared_ptr<ActionWindow> view);

 private:
  FolderLibrary* library_;
  DirectoryPicker picker_;
  std::function<std::optional<QString>()> startFolder_;
  bool busy_ = false;
};

// Removing a root after the user confirms.
class RootActions : public QObject {
  Q_OBJECT
 public:
  explicit RootActions(FolderLibrary* library, QObject* parent = nullptr);
  // True when the root was removed.
  Task<bool> removeRootWithConfirmation(std::shared_ptr<ActionWindow> view, LibraryRoot root);

 private:
  FolderLibrary* library_;
};

// What the move to the Trash uses of the local Trash and its undo.
class TrashMover {
 public:
  virtual ~TrashMover() = default;
  virtual Task<TrashOutcome> moveSongsToSystemTrash(QSet<qint64> songIds) = 0;
  virtual bool canUndo(const TrashOutcome& outcome) const = 0;
  // Keeps the outcome as the last undoable move (with the next undo number);
  // none drops the one kept before.
  virtual void keepForUndo(std::optional<TrashOutcome> outcome) = 0;
  virtual Task<void> undoLastTrash(std::shared_ptr<ActionWindow> view) = 0;
};

// Moving songs' local files to the system Trash, one move at a time; a large
// move asks first. Songs without a local file are skipped.
class TrashActions : public QObject {
  Q_OBJECT
 public:
  static constexpr int kAskAbove = 50;

  explicit TrashActions(TrashMover* mover, bool alwaysAsk = false, QObject* parent = nullptr);

  bool moving() const { return moving_; }
  // `undoLabel` is the toast's action, in the view's language.
  Task<void> removeToTrashAction(std::shared_ptr<ActionWindow> view, SongList songs, QString undoLabel);

 private:
  TrashMover* mover_;
  bool alwaysAsk_;
  bool moving_ = false;
};

}  // namespace velodia

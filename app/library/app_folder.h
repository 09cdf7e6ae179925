#pragma once

#include "app/core/task.h"
#include "app/storage/library_index_tables.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace velodia {

// No usable app folder: none was chosen (`chosen` false), or the chosen one
// cannot be reached (`chosen` true).
class VelodiaFolderUnavailable : public std::runtime_error {
 public:
  explicit VelodiaFolderUnavailable(bool chosen)
      : std::runtime_error("app folder unavailable"), chosen_(chosen) {}
  bool chosen() const { return chosen_; }
  QString toString() const;

 private:
  bool chosen_;
};

// The answer of adding a root, as the roots store gives it.
struct RootAddAnswer {
  enum class Kind { added, alreadyAdded, insideOther, containsOther, bookmarkFailed };
  Kind kind = Kind::bookmarkFailed;
  std::optional<LibraryRootRow> root;  // the root the answer names
};

// What the app folder and drop import need of the roots and of the import
// service. The import service implements it: appFolderRoot is the roots
// store's, addRoot and rereadRoot its own (RootAdded/RootAlreadyAdded/... map
// onto RootAddAnswer), availableFileKeys its current state's.
class AppFolderRoots {
 public:
  virtual ~AppFolderRoots() = default;
  virtual Task<std::optional<LibraryRootRow>> appFolderRoot() = 0;
  virtual Task<RootAddAnswer> addRoot(QString path, LibraryRootKind kind) = 0;
  virtual Task<void> rereadRoot(QString rootId) = 0;
  virtual QSet<QString> availableFileKeys() const = 0;
};

// The platform's panels.
class AppFolderPanels {
 public:
  virtual ~AppFolderPanels() = default;
  // The save panel; answers the chosen path, none when cancelled.
  virtual Task<std::optional<QString>> pickSavePath(std::optional<QString> startFolder,
                                                    QString suggestedName) = 0;
  // The open-files dialog for audio files; empty when cancelled.
  virtual Task<QStringList> pickAudioFiles(std::optional<QString> startFolder) = 0;
};

// XDG_MUSIC_DIR when set, else <home>/Music (home: USERPROFILE, else HOME),
// the first that is a directory.
std::optional<QString> defaultMusicFolder();

// The app's own folder: the root of kind velodia.
class AppFolder {
 public:
  AppFolder(AppFolderRoots* roots, AppFolderPanels* panels) : roots_(roots), panels_(panels) {}

  // Throws VelodiaFolderUnavailable.
  Task<LibraryRootRow> requireAppFolder();
  // Asks for a place with the save panel and creates it.
  Task<std::optional<QString>> pickAppFolder();
  // requireAppFolder, or, when none was chosen, lets the user choose one and
  // adds it as a root. Throws VelodiaFolderUnavailable.
  Task<LibraryRootRow> ensureAppFolderRoot();

  // <root>/<artist>/<album>, created. Fails with AppFolderArgumentException
  // when the folder would leave the root.
  static Task<QString> downloadTargetFolder(LibraryRootRow root, std::optional<QString> artist,
                                            std::optional<QString> album, QString unknownArtist,
                                            QString unknownAlbum);
  // Moves `from` into `folder` under `fileName`, numbered when taken, and
  // answers the new path. Nothing ever replaces another file, and nothing
  // stands under the final name before all its bytes do: across file systems
  // the bytes go to a hidden name of the folder first, which folder reads skip.
  static Task<QString> moveIntoAppFolder(QString from, QString folder, QString fileName);
  // Removes the hidden copies an interrupted move left under the root;
  // answers how many went.
  static Task<int> removeMoveLeftovers(QString rootPath);
  static bool isMoveLeftoverName(const QString& name);

  // What tests put in a move's way: the errno a rename from outside the
  // folder fails with instead of renaming (0: none), and a call after each
  // block the copy has written. Set before any move runs.
  struct MoveHooks {
    int renameError = 0;
    std::function<void(qint64 copied)> afterCopyBlock;
  };
  static void setMoveHooks(MoveHooks hooks);

 private:
  AppFolderRoots* roots_;
  AppFolderPanels* panels_;
};

// Whether `path` lies within `folder` (or is it).
bool pathWithinFolder(const QString& path, const QString& folder);

}  // namespace velodia

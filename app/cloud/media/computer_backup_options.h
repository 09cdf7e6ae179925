#pragma once

#include "app/core/task.h"
#include "app/platform/settings_store.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

// This computer's own backup options: the folder roots it leaves out of the
// backup and whether it carries out deletions ordered on another device.
// Loaded once per process; changed() follows every load and change.
class ComputerBackupOptionsStore : public QObject {
  Q_OBJECT

 public:
  explicit ComputerBackupOptionsStore(SettingsStore settings, QObject* parent = nullptr)
      : QObject(parent), settings_(settings) {}

  // The first call reads the store; later calls wait for that same read.
  Task<void> loadComputerBackupOptions();
  bool isLoaded() const { return loaded_; }

  const QSet<QString>& excludedRoots() const { return excludedRoots_; }
  bool remoteDeleteHere() const { return remoteDeleteHere_; }

  // `included` true takes the root out of the excluded set.
  Task<void> toggleExcludedRoot(QString rootId, bool included);
  // Writes only a set that differs; a failed write keeps the new set in
  // memory and is logged.
  Task<void> saveExcludedRoots(QSet<QString> rootIds);
  Task<void> setRemoteDeleteHere(bool on);

 Q_SIGNALS:
  void changed();

 private:
  Task<void> readComputerBackupOptions();

  SettingsStore settings_;
  QSet<QString> excludedRoots_;
  bool remoteDeleteHere_ = true;
  bool loaded_ = false;
  std::optional<Task<void>> loading_;
};

// The ids of the marked folder roots that hold a library file, by the song's
// file key (song_model.file_name, the key of its library files); empty when
// the file is unknown. Answers at once, from data that a worker may read
// while planning runs.
class FileRootIndex {
 public:
  virtual ~FileRootIndex() = default;
  virtual QStringList rootIdsOf(const QString& fileKey) const = 0;
};

// The filter's state at one moment, for a worker.
struct BackupFolderCheck {
  const FileRootIndex* roots = nullptr;
  QSet<QString> excluded;
  bool included(const QString& fileKey) const;
};

// Lets the upload side skip songs whose files lie only in excluded folders.
class BackupFolderFilter {
 public:
  BackupFolderFilter(const FileRootIndex* roots, const ComputerBackupOptionsStore* options)
      : roots_(roots), options_(options) {}

  // A file in no known root is included; one in several roots is included
  // while any of them is not excluded.
  bool isFileIncludedInBackup(const QString& fileKey) const { return check().included(fileKey); }
  BackupFolderCheck check() const;

  bool attached() const { return attached_; }
  void setAttached() { attached_ = true; }

 private:
  const FileRootIndex* roots_;
  const ComputerBackupOptionsStore* options_;
  bool attached_ = false;
};

}  // namespace velodia

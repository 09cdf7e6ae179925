#pragma once

#include "app/playback/playback_ports.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

namespace velodia {

class LibraryIndexDatabase;
class LibraryRootStore;

// Where a song's file is on disk: its file rows in the library index under a
// root that is available and has the file present.
class SongFileLocator : public QObject, public SongFiles {
  Q_OBJECT
 public:
  SongFileLocator(LibraryIndexDatabase* index, LibraryRootStore* roots, QObject* parent = nullptr);

  // Answered from the index of present files; every name counts as present
  // until that index has loaded.
  bool isOnDisk(const QString& fileName) const override;
  Task<QStringList> resolvePaths(QStringList fileNames) override;

 private:
  Task<void> reloadPresent();

  LibraryIndexDatabase* index_;
  LibraryRootStore* roots_;
  std::shared_ptr<const QSet<QString>> present_;  // null until loaded
  QTimer reloadSoon_;                             // a burst of index writes costs one reload
  bool loading_ = false;
  bool reloadPending_ = false;
};

}  // namespace velodia

#pragma once

#include "app/ui/library/songs_table_controller.h"

#include <QPointer>

namespace velodia {

class LibraryImportService;
class LibrarySnapshotListener;
class LibraryViewModel;

// The songs table's sources in the program: the shared library snapshot and
// the import service's published state.
class LibrarySongsSources : public SongsTableSources {
  Q_OBJECT
 public:
  LibrarySongsSources(LibraryViewModel& library, LibraryImportService& import);
  ~LibrarySongsSources() override;

  ImportState currentImportState() const override;
  void follow() override;
  void stopFollowing() override;

 private:
  LibraryViewModel* library_;
  QPointer<LibraryImportService> import_;
  std::unique_ptr<LibrarySnapshotListener> snapshots_;
};

}  // namespace velodia

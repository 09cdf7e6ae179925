#pragma once

#include "app/library/app_folder.h"

namespace velodia {

class LibraryImportService;
class LibraryRootStore;

// The app folder's and the drop import's view of the roots, over the import
// service.
class ImportAppFolderRoots : public AppFolderRoots {
 public:
  ImportAppFolderRoots(LibraryRootStore& roots, LibraryImportService& import)
      : roots_(&roots), import_(&import) {}
  Task<std::optional<LibraryRootRow>> appFolderRoot() override;
  Task<RootAddAnswer> addRoot(QString path, LibraryRootKind kind) override;
  Task<void> rereadRoot(QString rootId) override;
  QSet<QString> availableFileKeys() const override;

 private:
  LibraryRootStore* roots_;
  LibraryImportService* import_;
};

}  // namespace velodia

/*
 * Adapts the root store and the import service to the AppFolderRoots interface by forwarding each
 * call and converting the results to row and answer types.
 */
#include "app/library/import_app_folder_roots.h"

#include "app/library/library_import_service.h"
#include "app/library/library_root_store.h"

namespace velodia {

namespace {

// Takes the task by value, so this coroutine owns the read it waits for.
Task<std::optional<LibraryRootRow>> rowOfRoot(Task<std::optional<LibraryRoot>> read) {
  const std::optional<LibraryRoot> root = co_await read;
  if (!root) co_return std::nullopt;
  co_return libraryRootRowOf(*root);
}

Task<RootAddAnswer> answerOf(Task<AddRootResult> adding) {
  const AddRootResult result = co_await adding;
  RootAddAnswer answer;
  // Converted by number, so the values of both enums have to stay in step; a reordering in one
  // would silently change the answer.
  answer.kind = RootAddAnswer::Kind(int(result.outcome));
  if (result.root) answer.root = libraryRootRowOf(*result.root);
  co_return answer;
}

}  // namespace

Task<std::optional<LibraryRootRow>> ImportAppFolderRoots::appFolderRoot() {
  return rowOfRoot(roots_->appFolderRoot());
}

Task<RootAddAnswer> ImportAppFolderRoots::addRoot(QString path, LibraryRootKind kind) {
  return answerOf(import_->addRoot(path, kind));
}

Task<void> ImportAppFolderRoots::rereadRoot(QString rootId) {
  return import_->rereadRoot(rootId);
}

QSet<QString> ImportAppFolderRoots::availableFileKeys() const {
  return import_->currentImportState().availableFileKeys;
}

}  // namespace velodia

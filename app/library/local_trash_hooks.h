#pragma once

#include "app/library/library_import_service.h"

namespace velodia {

class LocalTrash;

// What the import service asks of the local Trash at start and on close.
class TrashHooksOfLocalTrash : public LocalTrashHooks {
 public:
  explicit TrashHooksOfLocalTrash(LocalTrash& trash) : trash_(&trash) {}
  Task<void> settleLeftoverMoves() override;
  Task<void> settleAllPending() override;

 private:
  LocalTrash* trash_;
};

}  // namespace velodia

/*
 * Forwards the start and close hooks to LocalTrash; settleAll awaits the close step's bool and
 * drops it, since the hook returns Task<void>.
 */
#include "app/library/local_trash_hooks.h"

#include "app/library/local_trash.h"

namespace velodia {

namespace {

Task<void> settleAll(LocalTrash* trash) {
  Task<bool> settled = trash->settlePendingTrashOnClose();
  co_await settled;
}

}  // namespace

Task<void> TrashHooksOfLocalTrash::settleLeftoverMoves() {
  return trash_->settleLeftoverReceipts();
}

Task<void> TrashHooksOfLocalTrash::settleAllPending() {
  return settleAll(trash_);
}

}  // namespace velodia

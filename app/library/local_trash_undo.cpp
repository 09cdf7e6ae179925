/*
 * Holds one trash outcome at a time, with its undo number and a timer. Keeping a new outcome
 * replaces the old one and restarts the timer; the timer or an undo then empties it, and changed()
 * is emitted on both paths.
 */
#include "app/library/local_trash_undo.h"

#include "app/core/clock.h"
#include "app/library/action_window.h"
#include "app/library/local_trash.h"
#include "app/messages/app_localizations.h"

namespace velodia {

LocalTrashUndo::LocalTrashUndo(LocalTrash* trash, Clock* clock, std::function<int()> nextUndoNumber,
                               QObject* parent)
    : QObject(parent), trash_(trash), clock_(clock), nextUndoNumber_(std::move(nextUndoNumber)) {}

LocalTrashUndo::~LocalTrashUndo() = default;

void LocalTrashUndo::keep(std::optional<TrashOutcome> outcome) {
  last_ = std::move(outcome);
  number_ = nextUndoNumber_ ? nextUndoNumber_() : 0;
  if (timer_) timer_->stop();
  timer_.reset();
  if (last_) timer_ = clock_->startTimer(LocalTrash::kSettleDelayMs, [this] { clear(); });
  Q_EMIT changed();
}

std::optional<int> LocalTrashUndo::undoNumber() const {
  if (!last_ || !trash_->canUndoTrash(*last_)) return std::nullopt;
  return number_;
}

void LocalTrashUndo::clear() {
  last_.reset();
  // Stopped but not destroyed, because this may be running inside the timer's own callback.
  if (timer_) timer_->stop();
  Q_EMIT changed();
}

Task<void> LocalTrashUndo::undoLastTrash(std::shared_ptr<ActionWindow> window) {
  co_await bindTo(this);
  if (!last_ || !trash_->canUndoTrash(*last_)) co_return;
  const TrashOutcome outcome = *last_;
  // Cleared before the move starts, so a second undo during the wait finds nothing to put back;
  // the copy above carries the receipts on.
  clear();
  Task<int> undo = trash_->undoTrashMove(outcome);
  const int putBack = co_await undo;
  if (!window || !window->isShown()) co_return;
  const AppLocalizations& texts = window->texts();
  window->showToast(texts.songsCameBack(outcome.songIds.size()), LibraryToastKind::success);
  const qint64 missing = outcome.receiptIds.size() - putBack;
  if (missing > 0) window->showToast(texts.filesDidNotComeBack(missing), LibraryToastKind::error);
}

}  // namespace velodia

#pragma once

#include "app/core/task.h"
#include "app/library/local_trash_types.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class Clock;
class ActionWindow;
class LocalTrash;
class Timer;

// Keeps the last move to the Trash for undo, for 5 seconds. Each kept move
// takes the next number of the process-wide undo counter (pass
// `[] { return UndoCounter::shared().next(); }`), so the window's Undo command
// can pick whichever of this and a playlist removal came last.
class LocalTrashUndo : public QObject {
  Q_OBJECT
 public:
  LocalTrashUndo(LocalTrash* trash, Clock* clock, std::function<int()> nextUndoNumber,
                 QObject* parent = nullptr);
  ~LocalTrashUndo() override;

  // None (a move that cannot be undone) drops the move kept before.
  void keep(std::optional<TrashOutcome> outcome);
  const std::optional<TrashOutcome>& lastOutcome() const { return last_; }
  // The undo number of the kept move, none when nothing can be undone.
  std::optional<int> undoNumber() const;
  // The Undo of the removal toast and of the window's command.
  Task<void> undoLastTrash(std::shared_ptr<ActionWindow> window);

 Q_SIGNALS:
  void changed();

 private:
  void clear();

  LocalTrash* trash_;
  Clock* clock_;
  std::function<int()> nextUndoNumber_;
  std::optional<TrashOutcome> last_;
  int number_ = 0;
  std::unique_ptr<Timer> timer_;
};

}  // namespace velodia

#pragma once

namespace velodia {

// The one undo counter of the process, shared by the undoable actions
// (removing songs from a playlist, moving files to the Trash). Each action
// takes the next value, so the Undo command can undo the newest one.
class UndoCounter {
 public:
  static UndoCounter& shared();
  int next() { return ++value_; }
  int current() const { return value_; }

 private:
  int value_ = 0;
};

}  // namespace velodia

namespace velodia {

// Which pending undo the Undo command takes: the playlist removal when there is
// one and no move to the Trash can be undone or the removal is newer.
enum class UndoTarget { none, playlistRemoval, trashMove };
inline UndoTarget pickUndo(const int* playlistRemovalNumber, const int* trashMoveNumber) {
  if (playlistRemovalNumber && (!trashMoveNumber || *playlistRemovalNumber > *trashMoveNumber))
    return UndoTarget::playlistRemoval;
  return trashMoveNumber ? UndoTarget::trashMove : UndoTarget::none;
}

}  // namespace velodia

/*
 * Creates the counter on the first call and returns that same object afterwards.
 */
#include "app/model/undo_counter.h"

namespace velodia {

UndoCounter& UndoCounter::shared() {
  static UndoCounter counter;
  return counter;
}

}  // namespace velodia

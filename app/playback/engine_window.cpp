/*
 * Works out which run of queue entries the engine should hold and what to do when the queue is
 * edited, skips or ends. Nothing here touches the engine or keeps state: each function takes the
 * current window or queue position and returns a decision for the caller to carry out. Plans that
 * change the window return an altered copy, which has to replace the caller's own once the engine
 * has followed. Queue indices and engine entries differ by the window's offset.
 */
#include "app/playback/engine_window.h"

namespace velodia {

std::optional<EngineWindow> planEngineWindow(int queueSize, int index, const OnDiskAt& onDisk,
                                             RepeatMode repeat) {
  if (queueSize <= 0 || index < 0 || index >= queueSize || !onDisk(index)) return std::nullopt;
  // The run grows both ways from the current entry until a gap or an end of the queue. With 6
  // entries, index 3 and files for 1 to 4, start becomes 1 and end 5, so count is 4 and the
  // current song is engine entry 2.
  int start = index;
  while (start > 0 && onDisk(start - 1)) --start;
  int end = index + 1;
  while (end < queueSize && onDisk(end)) ++end;
  EngineWindow window{true, start, end - start, std::nullopt};
  window.loop = engineLoopMode(repeat, window, queueSize);
  return window;
}

RepeatMode engineLoopMode(RepeatMode repeat, const EngineWindow& window, int queueSize) {
  switch (repeat) {
    case RepeatMode::all: return window.covers(queueSize) ? RepeatMode::all : RepeatMode::off;
    case RepeatMode::one: return RepeatMode::one;
    case RepeatMode::off: return RepeatMode::off;
  }
  return RepeatMode::off;
}

std::optional<RepeatMode> loopModeChange(RepeatMode repeat, const EngineWindow& window, int queueSize) {
  if (!window.loaded) return std::nullopt;
  const RepeatMode mode = engineLoopMode(repeat, window, queueSize);
  // An empty loop equals no mode, so a window whose mode was never set gets one here.
  if (window.loop == mode) return std::nullopt;
  return mode;
}

int windowExtension(const EngineWindow& window, int queueSize, const OnDiskAt& onDisk) {
  if (!window.loaded || window.count <= 0) return 0;
  int end = window.end();
  while (end < queueSize && onDisk(end)) ++end;
  return std::max(0, end - window.end());
}

WindowInsert planInsert(const EngineWindow& window, int at, int count, bool allOnDisk, bool coveredBefore) {
  WindowInsert plan{WindowInsert::Kind::none, 0, window};
  // This case has to come first: in a window over the whole queue, songs added at either end join
  // it, where the later tests would shift it or leave it alone. Its offset is 0, so the queue
  // position is also the engine's entry.
  if (coveredBefore && allOnDisk) {
    plan.kind = WindowInsert::Kind::insertEntries;
    plan.entry = at;
    plan.window.count += count;
  } else if (at <= window.offset) {
    plan.kind = WindowInsert::Kind::shift;
    plan.window.offset += count;
  } else if (at < window.end()) {
    if (allOnDisk) {
      plan.kind = WindowInsert::Kind::insertEntries;
      // For a window over entries 2 to 4, an insert at 3 goes in at engine entry 1. At 2 the
      // window would only shift, and at 5 nothing changes.
      plan.entry = at - window.offset;
      plan.window.count += count;
    } else {
      // A missing file inside the window would break its unbroken run. The plan's window is left
      // unaltered, so it does not describe the queue after the insert.
      plan.kind = WindowInsert::Kind::reload;
    }
  }
  return plan;
}

WindowRemove planRemove(const EngineWindow& window, int index) {
  WindowRemove plan{std::nullopt, window};
  if (!window.loaded) return plan;
  if (window.contains(index)) {
    // With offset 2 and count 3, removing queue entry 3 drops engine entry 1 and leaves count 2.
    // Removing entry 0 only lowers the offset to 1.
    plan.entry = index - window.offset;
    --plan.window.count;
  } else if (index < window.offset) {
    --plan.window.offset;
  }
  return plan;
}

WindowMove planMove(const EngineWindow& window, int from, int to, bool coveredBefore) {
  if (coveredBefore) return WindowMove::moveEntry;
  // A move that stays on one side of the window leaves its range and songs as they were. One that
  // touches or crosses it needs a reload, unless the engine holds the whole queue.
  const bool bothBefore = from < window.offset && to < window.offset;
  const bool bothAfter = from >= window.end() && to >= window.end();
  return bothBefore || bothAfter ? WindowMove::none : WindowMove::reload;
}

SkipPlan planSkip(int queueSize, int index, int direction, RepeatMode repeat, const OnDiskAt& onDisk) {
  if (queueSize <= 0) return {};
  const int step = direction < 0 ? -1 : 1;
  int j = 1;
  // j stays below queueSize, so wrapping never comes back to the starting entry.
  for (; j < queueSize; ++j) {
    int candidate = index + j * step;
    if (candidate < 0 || candidate >= queueSize) {
      if (repeat != RepeatMode::all) break;
      // The remainder of a negative number is negative in C++, hence the added queueSize: with 5
      // entries, -1 becomes 4.
      candidate = ((candidate % queueSize) + queueSize) % queueSize;
    }
    if (onDisk(candidate)) return {candidate, j};
  }
  // Nothing before: look forwards from the same place instead.
  if (step < 0) return planSkip(queueSize, index, 1, repeat, onDisk);
  // Only forward searches get here, because a backward one restarts forwards with its own step
  // count. That restart cannot recurse again, since its step is 1.
  return {std::nullopt, j};
}

bool windowHoldsAny(const EngineWindow& window, const SongIds& order, const QSet<qint64>& ids) {
  if (!window.loaded) return false;
  // The order may be shorter than the window's end, so both limits are checked before at().
  for (int i = window.offset; i < window.end() && i < order.size(); ++i)
    if (ids.contains(order.at(i))) return true;
  return false;
}

std::optional<int> nextOnDisk(int queueSize, int index, const OnDiskAt& onDisk) {
  for (int i = index + 1; i < queueSize; ++i)
    if (onDisk(i)) return i;
  return std::nullopt;
}

QList<int> prefetchIndices(int queueSize, int index, RepeatMode repeat) {
  QList<int> indices;
  if (queueSize < 2) return indices;
  for (int j = 1; j <= 2; ++j) {
    int candidate = index + j;
    if (candidate >= queueSize) {
      if (repeat != RepeatMode::all) break;
      candidate %= queueSize;
    }
    // In a queue of two under repeat all, the second step wraps back to the current song and is
    // left out: index 0 gives only entry 1.
    if (candidate == index) break;
    indices.append(candidate);
  }
  return indices;
}

SwitchPlan planSwitch(const EngineWindow& window, int index, bool pause, bool play, bool wasRunning) {
  if (window.contains(index))
    return {SwitchPlan::Kind::seekInWindow, pause  ? std::optional(false)
                                            : play ? std::optional(true)
                                                   : std::nullopt};
  // A loaded engine still holds other songs, so leaving its window takes a start even when nothing
  // is to play; play is then false.
  if (window.loaded || play) return {SwitchPlan::Kind::start, !pause && (play || wasRunning)};
  return {SwitchPlan::Kind::show, std::nullopt};
}

SongStart planSongStart(const EngineWindow& window, int index, bool onDisk, bool playWanted) {
  if (onDisk) {
    if (window.contains(index)) return SongStart::seekInWindow;
    return playWanted || window.loaded ? SongStart::loadWindow : SongStart::show;
  }
  return playWanted ? SongStart::fetch : SongStart::stop;
}

AfterCompletion planCompletion(const EngineWindow& window, int queueSize, bool queueStops,
                               bool currentOnDisk) {
  // Entries past the window mean the queue goes on, even when queueStops is set: a window ending
  // at 3 in a queue of 5 starts the next song.
  if (window.end() < queueSize || !queueStops) return AfterCompletion::startNext;
  return currentOnDisk ? AfterCompletion::loadPaused : AfterCompletion::stop;
}

}  // namespace velodia

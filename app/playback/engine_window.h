#pragma once

#include "app/playback/queue_state.h"

#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace velodia {

// The run of the queue the engine holds: queue entries [offset, offset + count),
// which the engine numbers from 0. Only files on disk are ever in it.
struct EngineWindow {
  bool loaded = false;
  int offset = 0;
  int count = 0;
  // The loop mode last given to the engine.
  std::optional<RepeatMode> loop;

  int end() const { return offset + count; }
  bool contains(int queueIndex) const { return loaded && queueIndex >= offset && queueIndex < end(); }
  bool covers(int queueSize) const { return loaded && offset == 0 && count == queueSize; }
  // The queue index of one of the engine's entries, when it is one of them.
  std::optional<int> queueIndexOf(int entry) const {
    if (entry < 0 || entry >= count) return std::nullopt;
    return offset + entry;
  }

  bool operator==(const EngineWindow&) const = default;
};

// Whether the file of the queue entry at an index is on disk. Asked only as far
// as a decision needs, since an answer may look at the disk.
using OnDiskAt = std::function<bool(int index)>;

// The run of files on disk around the current entry; none when its own file is
// missing.
std::optional<EngineWindow> planEngineWindow(int queueSize, int index, const OnDiskAt& onDisk,
                                             RepeatMode repeat);

// The engine repeats the whole queue only while it holds all of it; otherwise
// the controller wraps round itself.
RepeatMode engineLoopMode(RepeatMode repeat, const EngineWindow& window, int queueSize);
// The loop mode to give the engine, when it differs from the one it has.
std::optional<RepeatMode> loopModeChange(RepeatMode repeat, const EngineWindow& window, int queueSize);

// How many entries after the window can join it: the files on disk that follow
// it without a gap.
int windowExtension(const EngineWindow& window, int queueSize, const OnDiskAt& onDisk);

// What `count` songs inserted at queue position `at` do to the window.
struct WindowInsert {
  enum class Kind { none, insertEntries, shift, reload };
  Kind kind = Kind::none;
  int entry = 0;  // where the engine takes them, for insertEntries
  EngineWindow window;

  bool operator==(const WindowInsert&) const = default;
};
// `coveredBefore`: the window held the whole queue before the insert.
WindowInsert planInsert(const EngineWindow& window, int at, int count, bool allOnDisk, bool coveredBefore);

// What removing the queue entry at `index` does to the window.
struct WindowRemove {
  std::optional<int> entry;  // the engine's entry that goes
  EngineWindow window;

  bool operator==(const WindowRemove&) const = default;
};
WindowRemove planRemove(const EngineWindow& window, int index);

// What moving a queue entry does to the engine.
enum class WindowMove { none, moveEntry, reload };
WindowMove planMove(const EngineWindow& window, int from, int to, bool coveredBefore);

// Where an unavailable song gives way to: the first playable entry in the
// direction of travel (wrapping only under repeat all), else, going back,
// the first one forwards. `skipped` counts the steps taken.
struct SkipPlan {
  std::optional<int> to;
  int skipped = 0;

  bool operator==(const SkipPlan&) const = default;
};
SkipPlan planSkip(int queueSize, int index, int direction, RepeatMode repeat, const OnDiskAt& onDisk);

// Whether any of `ids` is among the songs the window holds.
bool windowHoldsAny(const EngineWindow& window, const SongIds& order, const QSet<qint64>& ids);

// The entry after `index` whose file is on disk, if any (no wrapping).
std::optional<int> nextOnDisk(int queueSize, int index, const OnDiskAt& onDisk);

// The entries to fetch ahead: the next two, wrapping under repeat all.
QList<int> prefetchIndices(int queueSize, int index, RepeatMode repeat);

// How the queue moves to another song (next, previous, a jump, past an error).
struct SwitchPlan {
  enum class Kind {
    show,          // nothing is loaded and nothing is to play: the queue just moves
    seekInWindow,  // the engine holds it: seek to its entry
    start,         // start it as the current song
  };
  Kind kind = Kind::show;
  // Whether it then plays; none keeps the engine as it is.
  std::optional<bool> play;

  bool operator==(const SwitchPlan&) const = default;
};
// `pause` wins over `play`; with neither, a song that was running runs on.
SwitchPlan planSwitch(const EngineWindow& window, int index, bool pause, bool play, bool wasRunning);

// How the current song starts once the queue moved to it.
enum class SongStart {
  show,          // nothing is loaded and nothing plays: the queue just shows it
  seekInWindow,  // the engine holds it: seek to it
  loadWindow,    // load the window around it
  stop,          // not on disk and not wanted: the engine lets go
  fetch,         // not on disk and wanted: ask the fetcher
};
SongStart planSongStart(const EngineWindow& window, int index, bool onDisk, bool playWanted);

// What follows the engine's completing the last entry of its window.
enum class AfterCompletion {
  startNext,   // the queue goes on (or wraps) past the window
  loadPaused,  // the queue ended: its new current song waits, loaded and paused
  stop,        // the queue ended on a song that is not on disk
};
AfterCompletion planCompletion(const EngineWindow& window, int queueSize, bool queueStops,
                               bool currentOnDisk);

}  // namespace velodia

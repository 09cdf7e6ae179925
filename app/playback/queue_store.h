#pragma once

#include "app/core/task.h"
#include "app/platform/settings_store.h"
#include "app/playback/play_source.h"
#include "app/playback/queue_repository.h"
#include "app/playback/queue_state.h"

#include <QObject>

#include <functional>
#include <memory>

namespace velodia {

struct RestoredQueue {
  QueueState state;
  Micros position{0};
  PlaySource source;
};

// The settings keys of the saved queue.
namespace queue_keys {
inline constexpr const char* index = "queue_index";
inline constexpr const char* positionMs = "queue_position_ms";
inline constexpr const char* shuffle = "shuffle";
inline constexpr const char* repeatMode = "repeat_mode";
inline constexpr const char* source = "queue_source";
}  // namespace queue_keys

// Keeps the play queue across restarts: entries in the queue table, index,
// position, shuffle, repeat and origin as settings.
class QueueStore {
 public:
  QueueStore(QueueRepository& repository, SettingsStore settings, SyncedSettingsWriter writer);
  ~QueueStore();

  // Steps run one after another; a failure stops the rest and reaches the caller.
  // A write starts once the writes called before it have ended, so the values of
  // the last call are the ones kept.
  Task<void> saveQueue(QueueState state, PlaySource source);
  Task<void> saveIndexAndPosition(int index, Micros position);
  Task<RestoredQueue> restoreQueue();
  Task<void> clearQueueSource();

  // The rows of a queue: each entry's place before shuffling by occurrence.
  static std::vector<QueueEntryRow> rowsFor(const QueueState& state);

 private:
  Task<void> inOrder(std::function<Task<void>()> steps);

  // Work still under way when the store goes is dropped, not resumed.
  std::unique_ptr<QObject> guard_ = std::make_unique<QObject>();
  QueueRepository* repository_;
  SettingsStore settings_;
  SyncedSettingsWriter writer_;
  Task<void> lastWrite_ = readyTask();
};

}  // namespace velodia

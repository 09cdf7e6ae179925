#pragma once

#include "app/core/clock.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_engine.h"
#include "app/playback/queue_store.h"
#include "tests/support/playback/fake_library.h"
#include "tests/support/playback/fake_media_player.h"
#include "tests/support/playback/memory_stores.h"

#include <memory>

namespace velodia::testing {

// A playback controller over the real engine on a fake player, with the
// library, files, queue table and settings in memory and a hand-driven clock.
struct ControllerRig {
  ManualClock clock;
  FakeMediaPlayer* player = nullptr;
  std::unique_ptr<PlayerEngine> engine;
  FakeLibrary library;
  FakeFiles files;
  FakePlayRecorder recorder;
  FakeFixDuration fixDuration;
  FakeFetcher fetcher;
  MemorySettings settings;
  MemoryQueueRepository table;
  QueueStore store{table, settings.store, settings.writer};
  std::unique_ptr<PlaybackController> controller;

  explicit ControllerRig(MediaSessionBridge* session = nullptr, ArtworkFiles* artwork = nullptr);
  ~ControllerRig();

  // Songs 1..n on disk, 3:00 each unless given.
  void songs(int n, qint64 durationMs = 180'000);
  const PlaybackSnapshot& snap() const { return controller->snapshot(); }
  // Runs the event loop until every command queued so far has run.
  void settle();
};

}  // namespace velodia::testing

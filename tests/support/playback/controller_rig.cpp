/*
 * Wires the playback engine and controller to fakes and takes them down in a fixed order. The
 * engine gets its player from the factory, and the rig keeps a raw pointer to it so that a test
 * can drive it.
 */
#include "tests/support/playback/controller_rig.h"

#include "tests/support/await.h"

namespace velodia::testing {

ControllerRig::ControllerRig(MediaSessionBridge* session, ArtworkFiles* artwork) {
  engine = std::make_unique<PlayerEngine>(
      [this] {
        auto p = std::make_unique<FakeMediaPlayer>();
        p->loadDuration = 180;
        player = p.get();
        return p;
      },
      clock);
  controller = std::make_unique<PlaybackController>(
      PlaybackController::Dependencies{engine.get(), &store, &library, &files, &recorder, &fixDuration,
                                       &fetcher, &clock, session, artwork},
      QueueRandom(5));
}

ControllerRig::~ControllerRig() {
  // The controller was given a raw pointer to the engine, so it has to go first.
  controller.reset();
  engine.reset();
  clock.advance(700'000);
  drainEvents();
}

void ControllerRig::songs(int n, qint64 durationMs) {
  QList<PlayableSong> list;
  for (int id = 1; id <= n; ++id) list << songNumbered(id, true, durationMs);
  library.setSongs(list);
}

void ControllerRig::settle() {
  drainEvents();
  // An empty command joins the back of the queue; once it has run, so have those before it.
  await(controller->enqueueCommand([] { return readyTask(); }));
}

}  // namespace velodia::testing

/*
 * Tests when the backup service starts, joins, repeats and delays its cycles, with scripted steps
 * in place of real transfers. The rig records each call to the steps and ports, and the tests move
 * the service by session changes, requests, library changes, the foreground and a manual clock.
 * Many checks advance the clock to one millisecond before a due time and then onto it, which pins
 * both the delay and its exact end. The later tests cover the background worker, the exit hook and
 * the runner that works through notice tasks in turn.
 */
#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_runner.h"
#include "app/cloud/media/backup_scheduler.h"
#include "app/cloud/media/transfer_http_client.h"
#include "tests/app/cloud/media/backup_cycle_rig.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;

namespace {

// Adds the service and its ports to the cycle rig. The engine, the settings, the steps and the
// clock belong to the base, so they exist before the service and outlive it.
struct ServiceRig : CycleRig {
  RecordingServicePorts ports;
  RecordingDeletePort deletes;
  BackupOwnerHolder ownerHolder;
  CloudLibraryVisibility visibility{SettingsStore(prefs)};
  BackupPortRegistry registry;
  BackupScheduler scheduler{registry, clock, SettingsStore(prefs)};
  AppForegroundWatcher foreground;
  std::unique_ptr<BackupService> service;

  explicit ServiceRig(bool inForeground = true) {
    // The engine begins without an owner, so one seen later must come from the service binding the
    // account.
    engine.owner.reset();
    if (inForeground) foreground.setForeground(true);
    service = std::make_unique<BackupService>(BackupService::Services{&engine,
                                                                      &settings,
                                                                      &ownerHolder,
                                                                      &visibility,
                                                                      &scheduler,
                                                                      &foreground,
                                                                      &ports,
                                                                      &deletes,
                                                                      &clock,
                                                                      {}});
  }
  // Signed in and bound, with the first cycle loop done.
  void startBound(const BackupSettings& s = backupOn()) {
    // The settings and the user come first, because starting the service binds the account and may
    // run a cycle at once.
    setSettings(s);
    ports.user = kCycleRigOwner;
    await(service->backupServiceStarted());
    settle();
  }
  // Runs the event loop and the database until the service makes no more steps.
  // A running loop can be waiting on another thread (a failed cycle writes a
  // preference on the store's worker), so it is waited for by time, not turns.
  void settle() {
    int quiet = 0;
    // No call count equals -1, so the first round cannot pass as quiet.
    qsizetype seen = -1;
    QElapsedTimer timer;
    timer.start();
    while (quiet < 3 && timer.elapsed() < velodia::testing::kWaitLimitMs) {
      drainEvents();
      // The empty job waits its turn behind database work queued earlier; the second drain then
      // delivers what that work posted.
      await(database.run([](SqliteConnection&) {}));
      drainEvents();
      // Quiet means no loop and no new step since the last round, three rounds in a row. Any
      // activity sets the count back to zero. When the time limit ends the wait, nothing fails
      // here and the test's own checks decide.
      const bool still = !service->loopRunning() && steps.calls.size() == seen;
      quiet = still ? quiet + 1 : 0;
      seen = steps.calls.size();
    }
  }
  // A cycle is counted by its pull, so one that fails in the pull or goes no further still counts.
  int cycles() const { return steps.count("pull"); }
};

TEST(BackupServiceTest, BindingFollowsTheSessionAndTheCatalogueOwner) {
  ServiceRig rig;
  rig.startBound();
  EXPECT_EQ(rig.service->backupBinding(), BackupBinding::bound);
  EXPECT_EQ(rig.ownerHolder.ownerId(), kCycleRigOwner);
  EXPECT_TRUE(rig.visibility.current());
  EXPECT_EQ(rig.pref(backupkeys::kOwnerHint), QStringLiteral("a…@example.com"));
  EXPECT_EQ(rig.engine.appVersion, QStringLiteral("0.1.1"));
  EXPECT_EQ(rig.cycles(), 1);
  EXPECT_EQ(rig.deletes.passes, 1);

  // Signing out stops the engine and hides the account's songs.
  await(rig.service->chainBackupStep(std::nullopt));
  EXPECT_EQ(rig.service->backupBinding(), BackupBinding::signedOut);
  // The sign-out has to undo the binding everywhere it left a mark: the engine's owner, the shared
  // owner holder and the visibility of the account's songs.
  EXPECT_EQ(rig.status().phase, BackupPhase::stopped);
  EXPECT_FALSE(rig.ownerHolder.ownerId());
  EXPECT_FALSE(rig.engine.owner);
  EXPECT_FALSE(rig.visibility.current());
  EXPECT_EQ(rig.deletes.emptied, 1);
  for (const char* step : {"prefetch", "stopDownloads", "unbind", "cancel"})
    EXPECT_TRUE(rig.ports.calls.contains(step)) << step;

  // Another account's catalogue on this computer: nothing is bound.
  rig.ports.catalogueFree = false;
  // Being signed in is not enough here: the ports report the catalogue as taken, so the owner
  // stays empty and the songs stay hidden.
  await(rig.service->chainBackupStep(QStringLiteral("acct-bob")));
  EXPECT_EQ(rig.service->backupBinding(), BackupBinding::otherOwner);
  EXPECT_FALSE(rig.ownerHolder.ownerId());
  EXPECT_FALSE(rig.visibility.current());
  // The same id again does nothing; signing out leaves otherOwner.
  const int binds = int(rig.ports.calls.count("bind:acct-bob"));
  await(rig.service->chainBackupStep(std::nullopt));
  EXPECT_EQ(rig.service->backupBinding(), BackupBinding::signedOut);
  EXPECT_EQ(rig.ports.calls.count("bind:acct-bob"), binds);
}

TEST(BackupServiceTest, ARequestWhileALoopRunsJoinsItAndAForcedOneChainsAnother) {
  ServiceRig rig;
  rig.startBound();
  rig.steps.heldPass.emplace();
  // This copy shares its state with the source in the steps, so the test can finish the pass while
  // the cycle is waiting on it.
  TaskSource<UploadBatchOutcome> held = *rig.steps.heldPass;
  const Task<void> first = rig.service->requestBackupCycle();
  // The first pass came from the start, so the second one means that the new loop now hangs in its
  // upload.
  ASSERT_TRUE(waitUntil([&] { return rig.steps.count("pass") == 2; }));

  const Task<void> joined = rig.service->requestBackupCycle();
  const Task<void> forced = rig.service->requestBackupCycle(true);
  const Task<void> forcedAgain = rig.service->requestBackupCycle(true);
  // Equal states mean that both callers hold the same task. A forced request gets a task of its
  // own, and so does each further one.
  EXPECT_EQ(joined.state(), first.state());
  EXPECT_NE(forced.state(), first.state());
  EXPECT_NE(forcedAgain.state(), forced.state());

  held.setValue(UploadBatchOutcome::nothing);
  // The last forced loop runs after the others, so waiting for it covers the two earlier tasks as
  // well.
  await(forcedAgain);
  EXPECT_TRUE(first.isDone());
  EXPECT_TRUE(forced.isDone());
  // The joined loop ran twice (a request came while it ran), then one loop per forced request.
  EXPECT_EQ(rig.cycles(), 1 + 2 + 1 + 1);
  EXPECT_TRUE(rig.engine.forced);
}

// One scripted loop: the outcomes its passes report in order, and the number of cycles expected
// from it.
struct LoopCase {
  const char* name;
  QList<UploadBatchOutcome> passes;
  int identified;
  int cycles;
};

TEST(BackupServiceTest, ALoopGoesOnWhileCyclesMakeProgress) {
  // A cycle that completed a batch, or must try one again, is followed by another, and the loop
  // ends with the first that finds nothing. Two completed batches thus take 2 + 1 = 3 cycles.
  const LoopCase cases[] = {
      {"nothing to do", {}, 0, 1},
      {"two batches", {UploadBatchOutcome::completed, UploadBatchOutcome::completed}, 0, 3},
      {"batch lost once", {UploadBatchOutcome::again}, 0, 2},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceRig rig;
    rig.startBound();
    // The script is set after the start and the calls are cleared, so the first loop neither uses
    // up the outcomes nor adds to the count.
    rig.steps.calls.clear();
    rig.steps.passes = c.passes;
    await(rig.service->requestBackupCycle());
    EXPECT_EQ(rig.cycles(), c.cycles);
  }
}

TEST(BackupServiceTest, WithoutTheForegroundTheStartWaitsForIt) {
  ServiceRig rig(false);
  // The start returns although no cycle ran; it leaves the first cycle pending until the
  // foreground comes.
  rig.startBound();
  EXPECT_EQ(rig.cycles(), 0);
  EXPECT_TRUE(rig.service->startPending());
  // A request meanwhile only keeps the start pending.
  EXPECT_TRUE(rig.service->requestBackupCycle().isDone());
  EXPECT_EQ(rig.cycles(), 0);

  // Coming to the foreground is enough to run the pending start; no new request is made.
  rig.foreground.setForeground(true);
  rig.settle();
  EXPECT_EQ(rig.cycles(), 1);
  EXPECT_FALSE(rig.service->startPending());
}

TEST(BackupServiceTest, PlaybackForTenSecondsLetsTheBackupRunInTheBackground) {
  ServiceRig rig(false);
  rig.startBound();
  rig.service->onPlaybackBusy(true);
  // The first spell ends after 9 s. If its time went on counting through the pause, 9 + 5 = 14 s
  // would pass the limit, so the missing hold shows that stopping discards it. The second spell
  // starts from zero and needs the full 10 s.
  rig.clock.advance(9'000);
  rig.service->onPlaybackBusy(false);
  rig.clock.advance(5'000);
  EXPECT_FALSE(rig.service->playbackHold());
  rig.service->onPlaybackBusy(true);
  rig.clock.advance(10'000);
  rig.settle();
  EXPECT_TRUE(rig.service->playbackHold());
  EXPECT_EQ(rig.cycles(), 1);
}

TEST(BackupServiceTest, LibraryChangesAreDebouncedAndWaitForARunningLoop) {
  ServiceRig rig;
  rig.startBound();
  // A song with a file and no content id needs the backup.
  rig.addSong({.fileName = "a.mp3"});
  rig.steps.calls.clear();

  // Changes arrive at 0, 1,500 and 3,000 ms and each starts the 2 s delay again. At 4,500 ms the
  // last delay still has 500 ms to go, so the three changes end in one cycle at 5,000 ms.
  for (int i = 0; i < 3; ++i) {
    rig.service->onSongsChanged();
    rig.clock.advance(1'500);
  }
  EXPECT_EQ(rig.cycles(), 0);
  rig.clock.advance(500);
  rig.settle();
  EXPECT_EQ(rig.cycles(), 1);

  // A change during a loop marks it; the check runs 2 s after the loop.
  rig.steps.heldPass.emplace();
  TaskSource<UploadBatchOutcome> held = *rig.steps.heldPass;
  rig.service->requestBackupCycle();
  ASSERT_TRUE(waitUntil([&] { return rig.steps.count("pass") == 2; }));
  rig.service->onSongsChanged();
  rig.clock.advance(5'000);
  // The two cycles are the debounced one and the one held in its pass; the change made meanwhile
  // has added none, even after 5 s.
  EXPECT_EQ(rig.cycles(), 2);
  held.setValue(UploadBatchOutcome::nothing);
  rig.settle();
  EXPECT_EQ(rig.cycles(), 2);
  // The delay counts from the end of the loop and not from the change, which is already 5 s old by
  // now.
  rig.clock.advance(1'999);
  rig.settle();
  EXPECT_EQ(rig.cycles(), 2);
  rig.clock.advance(1);
  rig.settle();
  EXPECT_EQ(rig.cycles(), 3);
}

TEST(BackupServiceTest, FailedCyclesRetryOnALadderThatAFinalStopResets) {
  ServiceRig rig;
  // The song gives the backup work to do, and the failure is set before the start so that the very
  // first cycle fails.
  rig.addSong({.fileName = "a.mp3"});
  rig.steps.failStep = "pull";
  rig.steps.failure = std::make_exception_ptr(TransferNetworkException("timeout"));
  rig.startBound();
  ASSERT_EQ(rig.cycles(), 1);
  // The wait doubles from one minute up to 960,000 ms, which is 16 minutes, and then stays there;
  // the repeated last value checks the cap.
  for (const qint64 waitMs : {60'000, 120'000, 240'000, 480'000, 960'000, 960'000}) {
    SCOPED_TRACE(waitMs);
    const int before = rig.cycles();
    rig.clock.advance(waitMs - 1);
    rig.settle();
    EXPECT_EQ(rig.cycles(), before);
    rig.clock.advance(1);
    rig.settle();
    EXPECT_EQ(rig.cycles(), before + 1);
  }
  // A lost session arms nothing and starts the ladder over.
  rig.steps.failure = std::make_exception_ptr(SyncSessionLostException("revoked"));
  // This advance reaches the retry armed by the last network failure. That cycle meets the lost
  // session, which sets the failure count back to zero.
  rig.clock.advance(960'000);
  rig.settle();
  EXPECT_EQ(rig.service->failures(), 0);
  const int stopped = rig.cycles();
  // More than ten times the longest wait, so a retry still armed would show up as another cycle.
  rig.clock.advance(10'000'000);
  rig.settle();
  EXPECT_EQ(rig.cycles(), stopped);
}

TEST(BackupServiceTest, WaitsEndWithTheirTimeOrTheNetwork) {
  {
    SCOPED_TRACE("rate limited");
    ServiceRig rig;
    rig.steps.failStep = "pass";
    // One failure is scripted, so the pass of the second cycle succeeds and ends the wait.
    rig.steps.failTimes = 1;
    rig.steps.failure = std::make_exception_ptr(MediaRateLimited("too_many_requests", 30));
    rig.startBound();
    ASSERT_EQ(rig.status().waitKind, BackupWait::rateLimited);
    // The server asks for 30 s and the wait adds one more, so the cycle is due at 31,000 ms.
    rig.clock.advance(30'999);
    rig.settle();
    EXPECT_EQ(rig.cycles(), 1);
    rig.clock.advance(1);
    rig.settle();
    EXPECT_EQ(rig.cycles(), 2);
    EXPECT_FALSE(rig.status().waitKind);
    EXPECT_EQ(rig.steps.count("pass"), 2);
  }
  {
    SCOPED_TRACE("offline");
    ServiceRig rig;
    // The cycle's steps and the service's ports each report the network, so both must say the same
    // for the test to describe one state.
    rig.steps.network = BackupNetwork::none;
    rig.ports.network = BackupNetwork::none;
    rig.startBound();
    ASSERT_EQ(rig.status().waitKind, BackupWait::offline);
    rig.clock.advance(60'000);
    rig.settle();
    EXPECT_EQ(rig.cycles(), 1) << "still offline: the check only re-arms";
    rig.steps.network = rig.ports.network = BackupNetwork::unmetered;
    // The check made while offline armed another one 60 s later, and that one finds the network
    // back.
    rig.clock.advance(60'000);
    rig.settle();
    EXPECT_EQ(rig.cycles(), 2);
  }
  {
    SCOPED_TRACE("paused");
    BackupSettings paused = backupOn();
    paused.userPaused = true;
    ServiceRig rig;
    rig.startBound(paused);
    ASSERT_EQ(rig.status().waitKind, BackupWait::paused);
    // A pause has no end of its own, so no amount of time starts a cycle.
    rig.clock.advance(10'000'000);
    rig.settle();
    EXPECT_EQ(rig.cycles(), 1);
    // Resuming clears the pause and forces a cycle that uploads.
    await(rig.service->resumeBackup());
    EXPECT_EQ(rig.cycles(), 2);
    // Two cycles but one pass: the paused cycle still pulled and stopped short of uploading.
    EXPECT_EQ(rig.steps.count("pass"), 1);
    EXPECT_FALSE(await(rig.settings.readBackupSettings(kCycleRigOwner)).userPaused);
  }
}

TEST(BackupServiceTest, TheHostPortAnswersAWorkersCycleRequests) {
  ServiceRig rig;
  rig.startBound();
  BackupReceivePort reply;
  QList<QVariantList> answers;
  QObject::connect(&reply, &BackupReceivePort::received,
                   [&answers](const QVariantList& m) { answers.append(m); });
  // The service's side is reached by name through the registry, the way a background worker would
  // find it.
  await(rig.scheduler.registerBackupHostPort());
  const BackupSendPort host = rig.registry.lookupPortByName(kBackupHostPortName);
  ASSERT_TRUE(host);
  const QVariant replyPort = QVariant::fromValue(reply.sendPort());
  const qint64 deadline = rig.clock.nowMs() + 600'000;

  // A message and what should come of it: whether it is answered at all, and whether its cycle is
  // a forced one.
  struct HostMessageCase {
    const char* name;
    QVariantList message;
    bool answered;
    bool forced;
  };
  // A message needs four elements: the word cycle, a reply port, an integer deadline and the
  // forced flag. With one of the first three wrong it is dropped without an answer. A flag that is
  // text and not a boolean still gets its cycle, but an unforced one.
  const HostMessageCase cases[] = {
      {"three elements", {"cycle", replyPort, deadline}, false, false},
      {"not a cycle", {"stop", replyPort, deadline, true}, false, false},
      {"no reply port", {"cycle", "port", deadline, true}, false, false},
      {"deadline not an integer", {"cycle", replyPort, "soon", true}, false, false},
      {"forced as text", {"cycle", replyPort, deadline, "true"}, true, false},
      {"forced", {"cycle", replyPort, deadline, true}, true, true},
  };
  for (const HostMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    // Set to the opposite of what is expected, so the later check can pass only if the cycle wrote
    // the flag itself.
    rig.engine.forced = !c.forced;
    const int before = rig.cycles();
    host->send(c.message);
    rig.settle();
    // An expected answer gets up to 5 s of real time to arrive; where none is expected, 50 ms are
    // enough to notice a stray one.
    waitUntil([&] { return !answers.isEmpty(); }, c.answered ? 5000 : 50);
    EXPECT_EQ(answers.size(), c.answered ? 1 : 0);
    if (!c.answered) continue;
    EXPECT_EQ(answers[0], QVariantList{QStringLiteral("done")});
    EXPECT_EQ(rig.cycles(), before + 1);
    EXPECT_EQ(rig.engine.forced, c.forced);
  }
}

TEST(BackupServiceTest, AScheduledRunRetriesNetworkStopsUntilItsDeadline) {
  struct ScheduledCase {
    const char* name;
    qint64 deadlineAfterMs;
    int cycles;
  };
  // A run makes one cycle and at most three retries. With 20,000 ms and steps of 15,000, the first
  // retry falls before the deadline and the second after it: a wait already begun still ends in a
  // cycle, giving three. A deadline that has already passed still allows the first cycle.
  const ScheduledCase cases[] = {
      {"three retries", 3'600'000, 4},
      {"deadline passes during the second wait", 20'000, 3},
      {"deadline passed", 0, 1},
  };
  for (const ScheduledCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the foreground the start adds no cycle, so the count belongs to the scheduled run
    // alone.
    ServiceRig rig(false);
    rig.startBound();
    rig.steps.failStep = "pull";
    rig.steps.failure = std::make_exception_ptr(TransferNetworkException("timeout"));
    const Task<void> run = rig.service->runScheduledBackup(false, rig.clock.nowMs() + c.deadlineAfterMs);
    // The retry waits depend on the manual clock, so each turn lets the run come to rest and then
    // moves time on.
    for (int i = 0; i < 10 && !run.isDone(); ++i) {
      rig.settle();
      rig.clock.advance(15'000);
    }
    await(run);
    EXPECT_EQ(rig.cycles(), c.cycles);
    EXPECT_FALSE(rig.service->canRunBackup()) << "the run no longer counts once it ended";
  }
}

TEST(BackupServiceTest, AScheduledRunWaitsForDownloadsUntilIdleOrTheDeadline) {
  ServiceRig rig(false);
  rig.startBound();
  rig.ports.downloading = true;
  const Task<void> run = rig.service->runScheduledBackup(false, rig.clock.nowMs() + 10'000);
  rig.settle();
  rig.clock.advance(2'000);
  // After 2 s the run is still open, held by the download and well before its deadline of 10 s.
  EXPECT_FALSE(run.isDone());
  rig.ports.downloading = false;
  rig.clock.advance(500);
  await(run);
  // The run ended at about 2,500 ms, so it was the idle downloads and not the deadline that let it
  // go on.
  EXPECT_LT(rig.clock.nowMs(), 1'700'000'000'000 + 10'000);
  EXPECT_TRUE(rig.ports.calls.contains("kick"));
}

TEST(BackupServiceTest, TheBackgroundScheduleFollowsTheSettingsAndTheWait) {
  ServiceRig rig;
  BackupSettings s = backupOn();
  s.mobileData = true;
  rig.startBound(s);
  await(rig.service->applyBackgroundSchedule());
  // The schedule is stored as two digits, one for each flag; "10" means the first is on and the
  // second off.
  EXPECT_EQ(rig.pref(kBackgroundScheduleKey), QStringLiteral("10"));
  EXPECT_FALSE(rig.scheduler.wakeUpArmed());

  // A rate-limit wait of ten minutes arms the wake-up ten minutes and 5 s ahead.
  int woken = 0;
  rig.scheduler.setWakeCallback([&] { ++woken; });
  const qint64 now = rig.clock.nowMs();
  await(enterWaiting(&rig.engine, now + 600'000, BackupWait::rateLimited));
  await(rig.service->applyBackgroundSchedule());
  EXPECT_TRUE(rig.scheduler.wakeUpArmed());
  // The wait ends at 600,000 ms and the wake-up comes 5,000 later, so 604,999 is the last moment
  // without it.
  rig.clock.advance(604'999);
  EXPECT_EQ(woken, 0);
  rig.clock.advance(1);
  EXPECT_EQ(woken, 1);

  // Backup and download-all both off: the schedule goes, and with it the wake-up.
  await(enterWaiting(&rig.engine, rig.clock.nowMs() + 600'000, BackupWait::rateLimited));
  await(rig.service->applyBackgroundSchedule());
  // The earlier wake-up has been spent, so a second wait arms a new one. Without it the final
  // check would pass with nothing to remove.
  ASSERT_TRUE(rig.scheduler.wakeUpArmed());
  rig.setSettings(BackupSettings{});
  await(rig.service->applyBackgroundSchedule());
  EXPECT_FALSE(rig.pref(kBackgroundScheduleKey));
  EXPECT_FALSE(rig.scheduler.wakeUpArmed());
}

TEST(BackupServiceTest, StoredSchedulesOfAnotherLengthReadAsNone) {
  struct ScheduleText {
    const char* text;
    std::optional<BackgroundSchedule> schedule;
  };
  // Exactly two digits make a schedule. Shorter or longer text reads as none and is not cut or
  // padded to fit.
  const ScheduleText cases[] = {
      {"10", BackgroundSchedule{true, false}},
      {"01", BackgroundSchedule{false, true}},
      {"1", std::nullopt},
      {"101", std::nullopt},
      {"", std::nullopt},
  };
  for (const ScheduleText& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeBackgroundSchedule(QString::fromLatin1(c.text)), c.schedule);
  }
}

TEST(BackupServiceTest, TheFirstStartStopsAWorkerOfAnEarlierLaunch) {
  ServiceRig rig;
  BackupReceivePort worker;
  QList<QVariantList> got;
  QObject::connect(&worker, &BackupReceivePort::received, [&got](const QVariantList& m) {
    got.append(m);
    // The second element of the stop message carries the port for the answer, and the worker
    // replies there as a real one would.
    m.at(1).value<BackupSendPort>()->send({QStringLiteral("stopped")});
  });
  // The port is registered before the start, as if left by an earlier launch, so the first start
  // must find it.
  rig.registry.registerPortWithName(kBackupWorkerPortName, worker.sendPort());
  rig.startBound();
  // The wait may ask several times, yet the worker receives a single stop: once it has answered,
  // later calls are done at once.
  ASSERT_TRUE(waitUntil([&] { return rig.scheduler.stopBackgroundWorker().isDone(); }));
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].at(0), QStringLiteral("stop"));
}

TEST(BackupServiceTest, AWorkerThatNeverAnswersIsLeftAloneAfterTwentySeconds) {
  ServiceRig rig;
  BackupReceivePort silent;
  rig.registry.registerPortWithName(kBackupWorkerPortName, silent.sendPort());
  const Task<void> stopping = rig.scheduler.stopBackgroundWorker();
  // Lets the request go out and its time limit begin before the clock moves; otherwise the advance
  // could miss it.
  drainEvents();
  rig.clock.advance(19'999);
  drainEvents();
  EXPECT_FALSE(stopping.isDone());
  rig.clock.advance(1);
  await(stopping);
}

// The exit hook over an engine whose cycle hangs in an upload.
TEST(BackupServiceTest, TheExitHookStopsTransfersOnQuitOnly) {
  // Transfers are cancelled when the close does not merely hide the window or when a quit is under
  // way, so the hiding close is the one case that leaves them alone.
  struct ExitCase {
    const char* name;
    bool hides;
    bool quitting;
    bool cancels;
  };
  const ExitCase cases[] = {
      {"close hides the window", true, false, false},
      {"quit while hiding", true, true, true},
      {"close quits", false, false, true},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRig rig;
    rig.setSettings(backupOn());
    // The pass is never finished in this test, so the hook can end by its time limit but not by
    // the end of the cycle.
    rig.steps.heldPass.emplace();
    const Task<BackupCycleResult> cycle = runOrJoinBackupCycle(&rig.engine, false);
    ASSERT_TRUE(waitUntil([&] { return rig.steps.count("pass") == 1; }));
    int cancelled = 0;
    BackupExitServices exit;
    exit.engine = &rig.engine;
    exit.clock = &rig.clock;
    exit.closeOnlyHides = [&] { return c.hides; };
    exit.quitInProgress = [&] { return c.quitting; };
    exit.cancelTransfers = [&] {
      ++cancelled;
      return readyTask();
    };
    const Task<bool> answer = stopBackupBeforeExit(exit);
    drainEvents();
    if (c.cancels) {
      EXPECT_FALSE(answer.isDone()) << "waits for the running cycle";
      // The hook gives the running cycle 5,000 ms, and the answer is still open one millisecond
      // earlier.
      rig.clock.advance(4'999);
      drainEvents();
      EXPECT_FALSE(answer.isDone());
      rig.clock.advance(1);
    }
    // The answer is true in each case: a cycle that does not end in time delays the exit but does
    // not forbid it.
    EXPECT_TRUE(await(answer));
    EXPECT_EQ(cancelled, c.cancels ? 1 : 0);
    EXPECT_EQ(rig.engine.stop, c.cancels) << "the stop flag stays while the cycle runs";
    EXPECT_FALSE(cycle.isDone());
  }
}

TEST(BackupServiceTest, TheRunnerRunsItsTasksInTurnAndClearsWithoutAnAccount) {
  BackupOwnerHolder owner;
  QStringList ran;
  QList<TaskSource<void>> pending;
  int cleared = 0;
  BackupRunner::Services services;
  services.owner = &owner;
  services.remoteRemovalTask = [&] {
    ran.append("removal");
    pending.append(TaskSource<void>());
    // The task stays open until the test completes its source, which lets the test see that
    // nothing else starts meanwhile.
    return pending.last().task();
  };
  services.replacedFilesTask = [&] {
    ran.append("replaced");
    // The second task fails each time, so the full order checked below also shows that a failure
    // does not stop the queue.
    return Task<void>::fromException(std::runtime_error("/home/ada/x: gone"));
  };
  services.clearNotices = [&] { ++cleared; };
  BackupRunner runner(services);
  runner.attachBackupRunner();
  // Attaching without an owner clears the notices right away and starts no task.
  EXPECT_EQ(cleared, 1);
  EXPECT_TRUE(ran.isEmpty());

  // The new owner and the two notice changes each queue one removal and one replaced task, which
  // makes 3 * 2 = 6 runs.
  owner.setOwnerId(kCycleRigOwner);
  runner.onEngineNoticesChanged();
  runner.onEngineNoticesChanged();
  drainEvents();
  EXPECT_EQ(ran, QStringList{"removal"}) << "the first task holds the rest";
  while (!pending.isEmpty()) {
    // Completing one removal lets its replaced task fail and the next removal start, which adds a
    // new open source to the list.
    pending.takeFirst().setValue();
    drainEvents();
  }
  // An empty task at the end of the queue serves as a marker: when it is done, the tasks queued
  // before it are done too.
  const Task<void> end = runner.enqueueBackupRunnerTask([] { return readyTask(); });
  for (int i = 0; i < 10 && !end.isDone(); ++i) {
    while (!pending.isEmpty()) pending.takeFirst().setValue();
    drainEvents();
  }
  await(end);
  EXPECT_EQ(ran, (QStringList{"removal", "replaced", "removal", "replaced", "removal", "replaced"}));

  owner.setOwnerId(std::nullopt);
  EXPECT_EQ(cleared, 2) << "signing out empties the notices at once";
  // The count stays at six, so the sign-out cleared the notices without running a task.
  EXPECT_EQ(ran.size(), 6);
}

}  // namespace

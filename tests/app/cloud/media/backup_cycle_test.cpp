/*
 * Runs whole backup cycles against scripted steps and checks the published status, the stored
 * preferences and which steps ran. Most tests walk a table of cases and build a new CycleRig for
 * each, so no queue rows, preferences or recorded calls leak from one case to the next. The
 * remaining tests follow one engine through a restart, a missing owner and a stop in mid-cycle.
 */
#include "app/cloud/media/backup_cycle.h"
#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/media_records.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media_api_error.h"
#include "tests/app/cloud/media/backup_cycle_rig.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velodia;
using namespace velodia::testing;

namespace {

// One step made to fail, and the status expected afterwards. An empty stopReason or waitKind means
// the status must carry none.
struct CycleFailureCase {
  const char* name;
  const char* step;
  std::function<std::exception_ptr()> failure;
  std::optional<QString> stopReason;
  std::optional<BackupWait> waitKind;
  bool mediaNotAllowed;
};

TEST(BackupCycleTest, AFailedStepEndsTheCycleWithItsStopReasonAndTheCountersPublished) {
  const qint64 minute = 60'000;
  // Reasons come from the kind of error: a transfer error adds its own code to the prefix, so
  // "timeout" gives "network_timeout", while others give their type name. The last case puts a
  // path in its message and expects just "runtime_error", so the text does not reach the status. A
  // cancellation leaves no reason.
  const CycleFailureCase cases[] = {
      {"transfer code", "pass", [] { return std::make_exception_ptr(TransferNetworkException("timeout")); },
       QStringLiteral("network_timeout"), std::nullopt, false},
      {"cloud network", "pull", [] { return std::make_exception_ptr(SyncNetworkException("socket")); },
       QStringLiteral("network_SyncNetworkException"), std::nullopt, false},
      {"cloud api", "push",
       [] { return std::make_exception_ptr(SyncApiException(500, "internal", "boom", {}, std::nullopt)); },
       QStringLiteral("SyncApiException"), std::nullopt, false},
      {"no session", "pull", [] { return std::make_exception_ptr(SyncSignedOutException()); },
       QStringLiteral("signed_out"), std::nullopt, false},
      {"session lost", "sync", [] { return std::make_exception_ptr(SyncSessionLostException("revoked")); },
       QStringLiteral("session_lost"), std::nullopt, false},
      {"account changed", "plan", [] { return std::make_exception_ptr(MediaCanceledException()); },
       std::nullopt, std::nullopt, false},
      {"rate limited", "pass",
       [] { return std::make_exception_ptr(MediaRateLimited("too_many_requests", 120)); },
       QStringLiteral("rateLimited"), BackupWait::rateLimited, false},
      {"budget", "pull",
       [] {
         // The budget error carries an absolute time in milliseconds, unlike the rate limit above,
         // which carries a number of seconds to wait.
         return std::make_exception_ptr(MediaBudgetExhausted("media_budget_exhausted", 1'700'003'600'000));
       },
       QStringLiteral("budget"), BackupWait::budget, false},
      {"not allowed", "pass", [] { return std::make_exception_ptr(MediaApiError(403, "media_not_allowed")); },
       std::nullopt, std::nullopt, true},
      {"other media", "compact",
       [] { return std::make_exception_ptr(MediaServerFailed(502, "bad_gateway")); },
       QStringLiteral("MediaServerFailed"), std::nullopt, false},
      {"anything else", "identity",
       [] { return std::make_exception_ptr(std::runtime_error("/home/ada: gone")); },
       QStringLiteral("runtime_error"), std::nullopt, false},
  };
  for (const CycleFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRig rig;
    rig.setSettings(backupOn());
    // One waiting row makes the counters visible: they must read 1 even when the very first step
    // fails.
    rig.addUploadRow(uploadRigContentId(1), TransferState::waiting);
    rig.steps.failStep = QString::fromLatin1(c.step);
    rig.steps.failure = c.failure();
    // Taken before the run, so that the resume time can be compared exactly with it.
    const qint64 start = rig.clock.nowMs();

    const BackupCycleResult result = await(runBackupCycle(&rig.engine, false));

    EXPECT_EQ(result.batchesCompleted, 0);
    EXPECT_EQ(rig.status().stopReason, c.stopReason);
    EXPECT_EQ(rig.status().waitKind, c.waitKind);
    EXPECT_EQ(rig.status().mediaNotAllowed, c.mediaNotAllowed);
    EXPECT_FALSE(rig.status().active);
    EXPECT_EQ(rig.status().waiting, 1) << "counters are published after a failure";
    // A failure that sets a wait leaves the phase at waiting; the others go back to idle.
    EXPECT_EQ(rig.status().phase, c.waitKind ? BackupPhase::waiting : BackupPhase::idle);
    // The stall mark is stored in each case, the cancelled one included.
    EXPECT_TRUE(rig.pref(backupkeys::kStalledSince).has_value());
    if (c.waitKind == BackupWait::rateLimited) {
      // The error asked for 120 seconds, which is 2 * 60'000 = 120'000 ms after the start.
      EXPECT_EQ(rig.status().resumeAt, start + 2 * minute);
      // The same moment is stored as decimal text, which lets the wait outlast the process.
      EXPECT_EQ(rig.pref(backupkeys::kPausedUntil), QString::number(start + 2 * minute));
    }
    if (c.waitKind == BackupWait::budget) {
      ASSERT_TRUE(rig.status().resumeAt);
      // The resume time may lie up to 30 minutes (1'800'000 ms) after the moment the error named,
      // so a range is checked and not one value.
      EXPECT_GE(*rig.status().resumeAt, 1'700'003'600'000);
      EXPECT_LE(*rig.status().resumeAt, 1'700'003'600'000 + 30 * minute);
    }
    // Later steps of a failed cycle do not run.
    if (QString::fromLatin1(c.step) == QLatin1String("pull")) {
      // Compaction comes late in the cycle, so a failed pull must keep it from running.
      EXPECT_EQ(rig.steps.count("compact"), 0);
    }
  }
}

TEST(BackupCycleTest, ARateLimitIsStillWaitedForAfterARestart) {
  CycleRig first;
  first.setSettings(backupOn());
  first.steps.failStep = "pass";
  // The wait is 600 seconds from the clock's present time, kept in `until` for comparison after
  // the rebind.
  first.steps.failure = std::make_exception_ptr(MediaRateLimited("too_many_requests", 600));
  await(runBackupCycle(&first.engine, false));
  const std::optional<qint64> until = first.status().resumeAt;
  ASSERT_TRUE(until);

  // A new process: the engine starts from the initial status over the same preferences.
  bindUploadEngine(&first.engine, kCycleRigOwner);
  // With the failure removed, an upload pass would succeed if it were tried, so a count of zero
  // below shows the stored wait at work.
  first.steps.failStep.clear();
  first.steps.calls.clear();
  await(runBackupCycle(&first.engine, false));
  // The first cycle ended in a rate limit, yet after the rebind the wait reads as budget. The
  // resume time is what has to come back unchanged.
  EXPECT_EQ(first.status().waitKind, BackupWait::budget);
  EXPECT_EQ(first.status().resumeAt, until);
  EXPECT_EQ(first.status().phase, BackupPhase::waiting);
  EXPECT_EQ(first.steps.count("pass"), 0);

  // Once the time has come, the wait clears and uploads go on.
  first.clock.advance(601'000);
  // The clock now stands at least one second past the 600-second wait, and one completed pass is
  // scripted to show that uploads resume.
  first.steps.passes = {UploadBatchOutcome::completed};
  const BackupCycleResult later = await(runBackupCycle(&first.engine, false));
  EXPECT_EQ(later.batchesCompleted, 1);
  EXPECT_FALSE(first.status().waitKind);
  EXPECT_FALSE(first.status().resumeAt);
  // The stored time has to go too, or another restart would find it again.
  EXPECT_FALSE(first.pref(backupkeys::kPausedUntil));
}

// `quota` and `account` describe what the pull reports, `quotaRow` and `fullBefore` the state
// before the cycle. The last field has a default, so only the case with backup off needs to give
// it.
struct StoragePlanCase {
  const char* name;
  qint64 quota;
  std::optional<AccountQuota> account;
  bool quotaRow;
  bool fullBefore;
  bool allowed;
  bool fullAfter;
  bool backupOff = false;
};

TEST(BackupCycleTest, TheStoragePlanDecidesWhetherSongsGoUpAndWhetherStorageIsFull) {
  // Uploads are allowed when there is a quota or an account part: a quota of 0 with an account
  // passes, a quota of 0 without one does not. With 1000 of 1000 bytes used, storage reads as full
  // though uploads stay allowed. An earlier full mark clears when 10 of 1000 are used, unless a
  // row is still refused for quota.
  const StoragePlanCase cases[] = {
      {"plan with room", 1000, AccountQuota{1000, 10}, false, false, true, false},
      {"account full", 0, AccountQuota{1000, 1000}, false, false, true, true},
      {"no plan", 0, std::nullopt, false, false, false, false},
      {"space freed, nothing queued", 1000, AccountQuota{1000, 10}, false, true, true, false},
      {"space freed, a row still refused", 1000, AccountQuota{1000, 10}, true, true, true, true},
      {"full without account part stays as it was", 1000, std::nullopt, false, false, true, false},
      {"space freed with backup off", 1000, AccountQuota{1000, 10}, false, true, true, false, true},
  };
  for (const StoragePlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRig rig;
    rig.setSettings(c.backupOff ? BackupSettings{} : backupOn());
    // Replaces the rig's large default quota, so that only the figures of the case count.
    rig.steps.pulled.head.usage = MediaUsage{};
    rig.steps.pulled.head.usage.quotaBytes = c.quota;
    rig.steps.pulled.head.usage.usedBytes = c.account ? c.account->usedBytes : 0;
    rig.steps.pulled.head.usage.account = c.account;
    if (c.quotaRow) rig.addUploadRow(uploadRigContentId(2), TransferState::quota);
    // The mark is published before the listener below is connected, so `phases` holds nothing but
    // what the cycle publishes.
    if (c.fullBefore) {
      BackupStatusChanges full;
      full.quotaFull = true;
      rig.engine.status().publish(backupStatusCopyWith(rig.status(), full));
    }
    QList<BackupPhase> phases;
    QObject::connect(&rig.engine.status(), &BackupStatusValue::changed,
                     [&phases](const BackupStatus& s) { phases.append(s.phase); });

    await(runBackupCycle(&rig.engine, false));

    EXPECT_EQ(rig.status().mediaNotAllowed, !c.allowed);
    EXPECT_EQ(rig.status().quotaFull, c.fullAfter);
    // The pass count is 1 even though no outcome is scripted, because an empty script still
    // answers with `nothing`. A full account is asked for a pass as well.
    EXPECT_EQ(rig.steps.count("pass"), c.allowed && !c.backupOff ? 1 : 0);
    // Identifying songs depends on the plan alone and goes on with backup off.
    EXPECT_EQ(rig.steps.count("identity"), c.allowed ? 1 : 0);
    // Stopped is only a passing phase here: it must show up among the published ones, while the
    // cycle still ends idle.
    EXPECT_EQ(phases.contains(BackupPhase::stopped), !c.allowed);
    EXPECT_EQ(rig.status().phase, BackupPhase::idle);
  }
}

// `seen` is the generation stored for the account, empty when none was stored, and `generation`
// the one the catalogue now has. The last two fields are the expected results.
struct GenerationCase {
  const char* name;
  bool pullSaysChanged;
  std::optional<qint64> seen;
  qint64 generation;
  bool deletedHere;
  bool reset;
  bool deletedElsewhere;
};

TEST(BackupCycleTest, ANewGenerationOfTheAccountsLibraryStartsTheBackupOver) {
  // Either sign is enough for a reset: the pull's own report or a stored 4 against a current 5. A
  // first sight has nothing to compare with and only stores the number. When the deletion was made
  // on this computer the reset still happens, but without the notice that it was deleted
  // elsewhere.
  const GenerationCase cases[] = {
      {"same generation", false, 4, 4, false, false, false},
      {"first sight", false, std::nullopt, 4, false, false, false},
      {"pull reports it", true, 4, 5, false, true, true},
      {"seen differs", false, 4, 5, false, true, true},
      {"deleted on this computer", false, 4, 5, true, true, false},
  };
  for (const GenerationCase& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRig rig;
    rig.setSettings(backupOn());
    if (c.seen) await(rig.settings.writeSeenGeneration(kCycleRigOwner, *c.seen));
    if (c.deletedHere) await(rig.settings.settings().writeSettingRaw(backupkeys::kDeletedHere, "true"));
    rig.steps.pulled.generationChanged = c.pullSaysChanged;
    rig.steps.generation = c.generation;
    // This row is the witness: a reset empties the queue, so the count falls to 0, and otherwise
    // it stays at 1.
    rig.addUploadRow(uploadRigContentId(3), TransferState::failed);
    // Switched off so that an unlimited scope below can come only from the reset.
    rig.engine.fullMediaApply = false;

    await(runBackupCycle(&rig.engine, false));

    const BackupSettings after = await(rig.settings.readBackupSettings(kCycleRigOwner));
    EXPECT_EQ(after.enabled, !c.reset);
    EXPECT_EQ(rig.steps.count("clearDeletes"), c.reset ? 1 : 0);
    EXPECT_EQ(rig.scalar("SELECT COUNT(*) FROM transfer_queue_model"), c.reset ? 0 : 1);
    // An absent preference does not equal "true", so cases without the notice need no stored
    // value.
    EXPECT_EQ(rig.pref(backupkeys::kDeletedElsewhere) == QStringLiteral("true"), c.deletedElsewhere);
    EXPECT_FALSE(rig.pref(backupkeys::kDeletedHere)) << "the mark is taken either way on a reset";
    // The current generation is stored in each case, so the next cycle does not take the same
    // change for a new one.
    EXPECT_EQ(await(rig.settings.readSeenGeneration(kCycleRigOwner)), c.generation);
    // A reset applies the media of every song.
    ASSERT_EQ(rig.steps.scopes.size(), 1);
    // An absent scope stands for every song. The size check before it guards the index.
    EXPECT_EQ(!rig.steps.scopes[0].has_value(), c.reset);
    if (c.reset) {
      EXPECT_EQ(rig.steps.count("pass"), 0) << "backup is off after the reset";
    }
  }
}

// `result` is compared only in batchesCompleted and again; the number between them is not checked
// here.
struct CycleRunCase {
  const char* name;
  BackupSettings settings;
  bool forced;
  BackupNetwork network;
  QList<UploadBatchOutcome> passes;
  int passesRun;
  BackupCycleResult result;
  std::optional<BackupWait> waitKind;
};

TEST(BackupCycleTest, SettingsPauseAndNetworkDecideTheUploadPasses) {
  BackupSettings paused = backupOn();
  paused.userPaused = true;
  BackupSettings mobile = backupOn();
  mobile.mobileData = true;
  // A forced run gets past the user's pause, and a metered network needs the mobile data setting.
  // With two completed outcomes scripted, just one is used, so a cycle runs one batch. An outcome
  // of `again` counts no batch and sets the result's flag; the cycle does not retry by itself, and
  // the completed outcome behind it stays unused.
  const CycleRunCase cases[] = {
      {"off", BackupSettings{}, false, BackupNetwork::unmetered, {UploadBatchOutcome::completed}, 0, {}, {}},
      {"paused, automatic",
       paused,
       false,
       BackupNetwork::unmetered,
       {UploadBatchOutcome::completed},
       0,
       {},
       BackupWait::paused},
      {"paused, forced",
       paused,
       true,
       BackupNetwork::unmetered,
       {UploadBatchOutcome::completed},
       1,
       {1, 0, false},
       {}},
      {"offline",
       backupOn(),
       false,
       BackupNetwork::none,
       {UploadBatchOutcome::completed},
       0,
       {},
       BackupWait::offline},
      {"metered without mobile data",
       backupOn(),
       false,
       BackupNetwork::metered,
       {UploadBatchOutcome::completed},
       0,
       {},
       BackupWait::wifi},
      {"metered with mobile data",
       mobile,
       false,
       BackupNetwork::metered,
       {UploadBatchOutcome::completed},
       1,
       {1, 0, false},
       {}},
      {"one batch per cycle",
       backupOn(),
       false,
       BackupNetwork::unmetered,
       {UploadBatchOutcome::completed, UploadBatchOutcome::completed},
       1,
       {1, 0, false},
       {}},
      {"batch lost",
       backupOn(),
       false,
       BackupNetwork::unmetered,
       {UploadBatchOutcome::again, UploadBatchOutcome::completed},
       1,
       {0, 0, true},
       {}},
  };
  for (const CycleRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRig rig;
    rig.setSettings(c.settings);
    rig.steps.network = c.network;
    rig.steps.passes = c.passes;

    const BackupCycleResult result = await(runBackupCycle(&rig.engine, c.forced));

    EXPECT_EQ(rig.steps.count("pass"), c.passesRun);
    EXPECT_EQ(result.batchesCompleted, c.result.batchesCompleted);
    EXPECT_EQ(result.again, c.result.again);
    EXPECT_EQ(rig.status().waitKind, c.waitKind);
    EXPECT_EQ(rig.status().phase, c.waitKind ? BackupPhase::waiting : BackupPhase::idle);
    // The catalogue's own work runs whatever the uploads did.
    for (const char* step : {"pull", "apply", "identity", "plan", "caps", "sync", "push", "compact"})
      EXPECT_EQ(rig.steps.count(step), 1) << step;
    // The engine still holds the flag of its last run after the cycle has ended.
    EXPECT_EQ(rig.engine.forced, c.forced);
  }
}

TEST(BackupCycleTest, ACatalogueNotInStepEndsBeforeIdentityWithItsReason) {
  // Both rounds have a catalogue that is not ready and differ only in whether a newer format is
  // the cause. That decides between asking for an update and reporting that the catalogue is
  // behind.
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer);
    CycleRig rig;
    rig.setSettings(backupOn());
    rig.steps.ready = false;
    rig.steps.newer = newer;
    const BackupCycleResult result = await(runBackupCycle(&rig.engine, false));
    EXPECT_EQ(result.identified, 0);
    EXPECT_EQ(rig.status().stopReason,
              newer ? QStringLiteral("needs_update") : QStringLiteral("catalog_behind"));
    EXPECT_EQ(rig.status().needsNewerApp, newer);
    // Neither identity nor compaction may work on a catalogue that is not in step.
    EXPECT_EQ(rig.steps.count("identity"), 0);
    EXPECT_EQ(rig.steps.count("compact"), 0);
  }
}

TEST(BackupCycleTest, WithoutAnOwnerNothingRunsOrIsPublished) {
  CycleRig rig;
  // Takes away the owner that the rig's constructor bound.
  rig.engine.owner.reset();
  int published = 0;
  QObject::connect(&rig.engine.status(), &BackupStatusValue::changed, [&published] { ++published; });
  // The run is forced, which shows that forcing does not get round the missing owner.
  await(runBackupCycle(&rig.engine, true));
  EXPECT_TRUE(rig.steps.calls.isEmpty());
  EXPECT_EQ(published, 0);
}

TEST(BackupCycleTest, StoppingTheEngineWaitsForItsCycleAndReadsStopped) {
  CycleRig rig;
  rig.setSettings(backupOn());
  rig.steps.heldPass.emplace();
  // The copy shares its state with the field, which the pass clears as soon as it starts, so the
  // test can finish the pass through it later.
  TaskSource<UploadBatchOutcome> held = *rig.steps.heldPass;
  const Task<BackupCycleResult> cycle = runOrJoinBackupCycle(&rig.engine, false);
  // Waits until the cycle is inside its upload pass; otherwise the stop below might come before
  // there is anything to wait for.
  ASSERT_TRUE(waitUntil([&] { return rig.steps.count("pass") == 1; }));
  // A second caller joins the running cycle.
  EXPECT_EQ(runOrJoinBackupCycle(&rig.engine, false).state(), cycle.state());

  const Task<void> stopping = stopUploadEngine(&rig.engine);
  // Gives the stop a chance to finish too early before the test checks that it is still pending.
  drainEvents();
  EXPECT_FALSE(stopping.isDone());
  EXPECT_TRUE(rig.engine.stop);
  // Ends the held pass, which lets the cycle finish and the stop after it.
  held.setValue(UploadBatchOutcome::nothing);
  await(stopping);
  // The flag is up only while the engine is stopping. Afterwards it is down again and the owner is
  // gone, so a further cycle would do nothing until the engine is bound again.
  EXPECT_FALSE(rig.engine.stop);
  EXPECT_FALSE(rig.engine.owner);
  EXPECT_EQ(rig.status().phase, BackupPhase::stopped);
}

}  // namespace

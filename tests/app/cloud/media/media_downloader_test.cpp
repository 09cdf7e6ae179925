/*
 * Tests how MediaDownloader takes rows from the transfer queue, in which order and how many at
 * once, and what it leaves behind after each outcome. RunnerRig joins a real database, queue and
 * settings store to a manual clock and to network and disk readings that a test sets.
 * RunnerFakeDownloads stands in for the transfers: it ends them at once or when released, and
 * records the calls. A test adds songs and rows, kicks the runner, waits until it is idle and
 * reads the rows again. Retry waits pass when the test advances the clock.
 */
#include "app/cloud/media/media_downloader.h"
#include "app/cloud/media/song_downloader.h"
#include "app/storage/app_database.h"
#include "tests/app/cloud/media/download_rig.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;
using velodia::testing::MemoryPreferences;
using velodia::testing::waitUntil;

namespace {

// Downloads that end as told: at once with the song's outcome, or when the
// test releases them.
class RunnerFakeDownloads : public SongDownloads {
 public:
  AppDatabase* database = nullptr;
  QHash<qint64, DownloadOutcome> outcomes;  // done when absent
  bool hold = false;
  QList<qint64> calls;
  int inFlight = 0;
  int mostInFlight = 0;
  int cancels = 0;
  QList<int> finishedAtCall;  // downloads finished when each call came
  int finished = 0;

  Task<DownloadOutcome> downloadSong(qint64 songId, DownloadOptions) override {
    calls.append(songId);
    finishedAtCall.append(finished);
    ++inFlight;
    mostInFlight = std::max(mostInFlight, inFlight);
    TaskSource<DownloadOutcome> source;
    // The call is parked before any release, so without `hold` it ends right here, together with
    // calls still parked from an earlier hold.
    pending_.append({songId, source});
    if (!hold) releaseAll();
    return finish(songId, source.task());
  }
  // A song downloaded has its file, as with the real downloader.
  Task<DownloadOutcome> finish(qint64 songId, Task<DownloadOutcome> ending) {
    const DownloadOutcome outcome = co_await ending;
    if (outcome == DownloadOutcome::done) {
      Task<void> marking = database->run([songId](SqliteConnection& c) {
        c.execute("UPDATE song_model SET has_file = 1 WHERE id = ?", {songId});
      });
      // The flag is stored before the outcome is handed back, so a runner that plans again after
      // this download finds the song with its file.
      co_await marking;
    }
    co_return outcome;
  }
  void cancelAllDownloads() override {
    ++cancels;
    // An outcome set here wins over the one in `outcomes` when the call is released.
    for (auto& p : pending_) p.outcome = DownloadOutcome::canceled;
    releaseAll();
  }
  void releaseAll() {
    // The list is emptied before anything is released, because setting a value may resume the
    // runner, which may call `downloadSong` and append to `pending_`.
    const QList<Pending> now = std::exchange(pending_, {});
    for (const Pending& p : now) {
      // Counted down before the value is set, so a download started by that resumption is not
      // counted as overlapping this one.
      --inFlight;
      ++finished;
      p.source.setValue(p.outcome.value_or(outcomes.value(p.songId, DownloadOutcome::done)));
    }
  }
  int pending() const { return int(pending_.size()); }

 private:
  struct Pending {
    qint64 songId;
    TaskSource<DownloadOutcome> source;
    std::optional<DownloadOutcome> outcome;
  };
  QList<Pending> pending_;
};

// Pads on the left to 64 characters, the length of a SHA-256 in hex: 7 becomes 63 times 'd' and
// then "7". Different numbers give different ids.
QString runnerContentId(int n) {
  return QString::number(n).rightJustified(64, QLatin1Char('d'));
}

// The runner gets pointers to the members above it, so it is declared last and built in the
// constructor body.
struct RunnerRig {
  QTemporaryDir dir;
  AppDatabase database{dir.path()};
  ManualClock clock{1'700'000'000'000};
  TransferQueue queue{&database, &clock};
  std::shared_ptr<MemoryPreferences> backend = std::make_shared<MemoryPreferences>();
  PreferencesStore preferences{backend};
  BackupSettingsStore settings{SettingsStore(preferences)};
  BackupOwnerHolder owner;
  RunnerFakeDownloads downloads;
  // The runner reads this and `freeBytes` through callbacks that look at the rig, so a test may
  // change them between or during runs.
  BackupNetwork network = BackupNetwork::unmetered;
  int networkReads = 0;
  std::optional<qint64> freeBytes;
  std::unique_ptr<MediaDownloader> runner;

  RunnerRig() {
    owner.setOwnerId(QStringLiteral("ada"));
    downloads.database = &database;
    // The two empty braces are the network and disk callbacks. They must be filled in before the
    // runner is made from `s`.
    MediaDownloader::Services s{&database, &downloads, &queue, &settings, &owner, &clock, {}, {}};
    s.readNetworkState = [this] {
      ++networkReads;
      return readyTask(network);
    };
    s.readFreeDiskBytes = [this] { return readyTask(freeBytes); };
    runner = std::make_unique<MediaDownloader>(s);
    await(database.run([](SqliteConnection& c) { c.executeScript("PRAGMA synchronous = OFF"); }));
  }
  ~RunnerRig() {
    // The runner goes first, while the queue, clock and database it points to still exist;
    // draining then lets work already queued come to its end.
    runner.reset();
    drainEvents();
  }

  void writeSettings(bool downloadAll, bool userPaused = false, bool mobileData = false) {
    BackupSettings s;
    s.downloadAll = downloadAll;
    s.userPaused = userPaused;
    s.mobileData = mobileData;
    // Saved under the same id that the constructor gives to `owner`; settings saved for another id
    // would not be this account's.
    await(settings.writeBackupSettings(s, "ada"));
  }

  struct Song {
    int n;
    qint64 size = 1000;
    qint64 addedAtSecs = 1'600'000'000;
    bool favourite = false;
    bool offloaded = false;
    bool hasFile = false;
    QString format = "mp3";
  };
  // Returns the row id, which is not `n`: in a fresh database ids start at 1, so a loop from n = 0
  // gives song n the id n + 1.
  qint64 addSong(const Song& song) {
    return await(database.run([song](SqliteConnection& c) {
      c.execute(
          "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, "
          "title, "
          "added_at, favorited_at, content_id, has_file, offloaded_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, "
          "?, ?)",
          {QString("s%1.mp3").arg(song.n), QString("h%1").arg(song.n), "s", song.format, song.size, "t",
           song.addedAtSecs, song.favourite ? SqlValue(song.addedAtSecs) : SqlValue(),
           runnerContentId(song.n), song.hasFile,
           song.offloaded ? SqlValue(qint64(1'650'000'000)) : SqlValue()});
      return c.lastInsertRowId();
    }));
  }
  // Puts a row straight into the queue without going through a request. A row with no `nextTryAt`
  // is due at once, and so is a failed row whose time has passed.
  void addRow(int n, QString reason, qint64 priority, TransferState state = TransferState::waiting,
              qint64 attempts = 0, std::optional<qint64> nextTryAt = std::nullopt) {
    TransferRow row;
    row.contentId = runnerContentId(n);
    row.direction = TransferDirection::down;
    row.state = state;
    row.reason = reason;
    row.priority = priority;
    row.attempts = attempts;
    row.nextTryAt = nextTryAt;
    row.updatedAt = clock.nowMs();
    await(queue.saveTransferRows({row}));
  }
  QList<TransferRow> rows() { return await(queue.loadTransferRows(TransferDirection::down)); }
  std::optional<TransferRow> row(int n) {
    for (const TransferRow& r : rows())
      if (r.contentId == runnerContentId(n)) return r;
    return std::nullopt;
  }
  void runToEnd() {
    // The kick returns before the downloads are done, so the end has to be waited for.
    runner->kickDownloads();
    ASSERT_TRUE(waitUntil([&] { return !runner->isRunning(); }));
  }
};

// The wait grows with the attempts counted after the failure: 1 gives a minute, 2 five minutes, 3
// half an hour and 6 two hours. So a corrupt download with one attempt behind it ends with 2 and
// is due in 300'000 ms. Being offline is not held against the song: its row goes back to waiting
// with the same attempts.
TEST(MediaDownloaderTest, EachOutcomeLeavesItsRow) {
  struct Case {
    DownloadOutcome outcome;
    qint64 attemptsBefore;
    bool rowStays;
    TransferState state;
    qint64 attemptsAfter;
    // Empty where the next try is not checked.
    std::optional<qint64> waitMs;
  } cases[] = {
      {DownloadOutcome::done, 0, false, {}, 0, {}},
      {DownloadOutcome::offline, 1, true, TransferState::waiting, 1, {}},
      {DownloadOutcome::missing, 0, true, TransferState::failed, 1, 60'000},
      {DownloadOutcome::corrupt, 1, true, TransferState::failed, 2, 300'000},
      {DownloadOutcome::failed, 2, true, TransferState::failed, 3, 1'800'000},
      {DownloadOutcome::noSpace, 5, true, TransferState::failed, 6, 7'200'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.outcome));
    RunnerRig rig;
    rig.writeSettings(false);
    const qint64 id = rig.addSong({1});
    rig.downloads.outcomes.insert(id, c.outcome);
    // A failed row with its next try at time 0 is long due, so each case starts as a retry.
    rig.addRow(1, "user", 5, TransferState::failed, c.attemptsBefore, 0);
    rig.runToEnd();
    EXPECT_EQ(rig.downloads.calls, QList<qint64>{id});
    const std::optional<TransferRow> row = rig.row(1);
    ASSERT_EQ(row.has_value(), c.rowStays);
    if (!row) continue;
    EXPECT_EQ(row->state, c.state);
    EXPECT_EQ(row->attempts, c.attemptsAfter);
    EXPECT_EQ(row->reason, QString("user"));
    if (c.waitMs) {
      EXPECT_EQ(row->nextTryAt, rig.clock.nowMs() + *c.waitMs);
    }
    EXPECT_FALSE(rig.runner->state().active);
  }
}

TEST(MediaDownloaderTest, SixtyDueRowsGoFiftyThenTen) {
  RunnerRig rig;
  rig.writeSettings(false);
  QList<qint64> byPriority;
  for (int n = 0; n < 60; ++n) {
    rig.addSong({n});
    // 37 and 60 share no factor, so the priorities 1000 to 1059 are each used once: n = 1 gets
    // 1037 and n = 2 gets 1014.
    rig.addRow(n, "user", 1000 + (n * 37) % 60);
  }
  // Ties never occur: (n * 37) % 60 is a permutation.
  QList<std::pair<qint64, int>> order;
  for (int n = 0; n < 60; ++n) order.append({1000 + (n * 37) % 60, n});
  std::sort(order.begin(), order.end(), [](auto a, auto b) { return a.first > b.first; });
  for (const auto& entry : order) byPriority.append(entry.second + 1);  // song ids start at 1
  rig.runToEnd();
  // Rows are taken in priority order, but each worker reads its song on the
  // database's threads before it starts, so a row can be overtaken by any number
  // taken after it. It overtakes at most the four rows the other workers hold.
  ASSERT_EQ(rig.downloads.calls.size(), byPriority.size());
  for (int k = 0; k < rig.downloads.calls.size(); ++k) {
    // `rank` is the song's place in priority order and `k` its place in the order of calls. A
    // positive difference means it started early: the first call may be the fifth row, but not the
    // sixth. Starting late is not limited.
    const int rank = int(byPriority.indexOf(rig.downloads.calls.at(k)));
    ASSERT_GE(rank, 0);
    EXPECT_LE(rank - k, 4) << "download " << k << " is song " << rig.downloads.calls.at(k);
  }
  // Compares as sets, since the order inside a batch may vary. The list must hold at least 50 ids.
  const auto firstFifty = [](const QList<qint64>& ids) {
    return QSet<qint64>(ids.begin(), ids.begin() + 50);
  };
  EXPECT_EQ(firstFifty(rig.downloads.calls), firstFifty(byPriority));
  // The 51st download starts only once the first loop's 50 have finished.
  EXPECT_EQ(rig.downloads.finishedAtCall.value(50), 50);
  EXPECT_LE(rig.downloads.mostInFlight, 5);
  EXPECT_TRUE(rig.rows().isEmpty());
}

TEST(MediaDownloaderTest, PlaybackKeepsThreeWorkers) {
  for (bool busy : {false, true}) {
    RunnerRig rig;
    rig.writeSettings(false);
    for (int n = 0; n < 8; ++n) {
      rig.addSong({n});
      rig.addRow(n, "user", 100 - n);
    }
    rig.downloads.hold = true;
    rig.runner->setPlaybackBusy(busy);
    rig.runner->kickDownloads();
    ASSERT_TRUE(waitUntil([&] { return rig.downloads.pending() == (busy ? 3 : 5); }));
    // The wait above ends as soon as the number is reached; draining once more gives a worker too
    // many the chance to show itself.
    drainEvents();
    EXPECT_EQ(rig.downloads.pending(), busy ? 3 : 5);
    // `hold` stays on, so each release lets the next downloads start and park: eight songs go as 5
    // and 3, or as 3, 3 and 2 during playback.
    while (rig.runner->isRunning()) {
      rig.downloads.releaseAll();
      drainEvents();
    }
    EXPECT_EQ(rig.downloads.calls.size(), 8);
  }
}

// Planned rows go newest first, and the wanted song was added before the other twelve, so without
// the request it would come last. All thirteen would fit in one batch of fifty, so its place among
// calls six to ten shows that the batch was cut short.
TEST(MediaDownloaderTest, AUserRequestCutsTheDownloadAllBatch) {
  RunnerRig rig;
  rig.writeSettings(true);
  for (int n = 0; n < 12; ++n) rig.addSong({n, 1000, 1'600'000'000 + n});
  const qint64 wanted = rig.addSong({50, 1000, 1'500'000'000});
  rig.downloads.hold = true;
  rig.runner->kickDownloads();
  ASSERT_TRUE(waitUntil([&] { return rig.downloads.pending() == 5; }));
  EXPECT_EQ(rig.row(0)->reason, QString("auto"));
  EXPECT_EQ(await(rig.runner->requestDownloads({wanted})), 1);
  rig.downloads.releaseAll();
  // The batch ended after its five; the next loop takes the user's row first,
  // though the five it starts may reach the downloader in any order.
  ASSERT_TRUE(waitUntil([&] { return rig.downloads.calls.size() == 10; }));
  EXPECT_TRUE(rig.downloads.calls.mid(5).contains(wanted)) << rig.downloads.calls.size();
  // Later calls end by themselves now, but those already parked still need the release in the
  // loop.
  rig.downloads.hold = false;
  while (rig.runner->isRunning()) {
    rig.downloads.releaseAll();
    drainEvents();
  }
  // Twelve planned songs and the requested one, with none downloaded twice.
  EXPECT_EQ(rig.downloads.calls.size(), 13);
}

TEST(MediaDownloaderTest, LowDiskStopsAutoRowsButNotTheUsers) {
  RunnerRig rig;
  rig.writeSettings(true);
  // Both songs have the same size, so it is the reason of the row that decides which one may use
  // the space that is left.
  rig.freeBytes = 1'500'000'000;
  rig.addSong({1, 600'000'000});
  const qint64 user = rig.addSong({2, 600'000'000});
  rig.addRow(2, "user", MediaDownloader::kUserPriorityBase);
  rig.runToEnd();
  EXPECT_EQ(rig.downloads.calls, QList<qint64>{user});
  ASSERT_TRUE(rig.row(1));
  // Low disk is not a failed try: the row keeps waiting for a later run.
  EXPECT_EQ(rig.row(1)->state, TransferState::waiting);
  EXPECT_EQ(rig.row(1)->reason, QString("auto"));
  EXPECT_FALSE(rig.row(2));
  // Another run checks the space again.
  rig.freeBytes = 3'000'000'000;
  rig.runToEnd();
  EXPECT_EQ(rig.downloads.calls.size(), 2);
}

TEST(MediaDownloaderTest, PausedBackupDownloadsOnlyUserRows) {
  RunnerRig rig;
  rig.writeSettings(true, true);
  rig.addSong({1});
  const qint64 user = rig.addSong({2});
  rig.addRow(2, "user", 1);
  rig.runToEnd();
  EXPECT_EQ(rig.downloads.calls, QList<qint64>{user});
  // The row left is the planned one of the first song; pausing holds it back but does not remove
  // it.
  EXPECT_EQ(rig.rows().size(), 1);
  // Pausing is not reported as a wait, so the last field stays empty.
  EXPECT_EQ(rig.runner->state(), (DownloadQueueState{false, 1, std::nullopt}));
}

TEST(MediaDownloaderTest, TheRetryTimerWakesTheRunner) {
  RunnerRig rig;
  rig.writeSettings(false);
  const qint64 id = rig.addSong({1});
  rig.addRow(1, "user", 1, TransferState::failed, 1, rig.clock.nowMs() + 90'000);
  rig.runToEnd();
  EXPECT_TRUE(rig.downloads.calls.isEmpty());
  EXPECT_TRUE(rig.runner->retryArmed());
  // The timer fires a second after the row is due: the row is due at 90'000 ms, nothing happens up
  // to 90'999, and the download starts at 91'000.
  rig.clock.advance(90'999);
  drainEvents();
  EXPECT_TRUE(rig.downloads.calls.isEmpty());
  rig.clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return !rig.downloads.calls.isEmpty() && !rig.runner->isRunning(); }));
  EXPECT_EQ(rig.downloads.calls, QList<qint64>{id});
}

// A metered network holds back the user's own rows too, unless mobile data is allowed. With no
// network at all, that setting makes no difference.
TEST(MediaDownloaderTest, NetworkWaits) {
  struct Case {
    BackupNetwork network;
    bool mobileData;
    std::optional<BackupWait> wait;
  } cases[] = {
      {BackupNetwork::metered, false, BackupWait::wifi},
      {BackupNetwork::none, true, BackupWait::offline},
      {BackupNetwork::metered, true, std::nullopt},
  };
  for (const Case& c : cases) {
    RunnerRig rig;
    rig.writeSettings(false, false, c.mobileData);
    rig.network = c.network;
    rig.addSong({1});
    rig.addRow(1, "user", 1);
    rig.runToEnd();
    EXPECT_EQ(rig.runner->state().wait, c.wait);
    EXPECT_EQ(rig.downloads.calls.size(), c.wait ? 0 : 1);
    if (!c.wait) continue;
    const int reads = rig.networkReads;
    // While waiting, the runner reads the network again after a minute: not at 59'999 ms, but at
    // 60'000.
    rig.clock.advance(59'999);
    drainEvents();
    EXPECT_EQ(rig.networkReads, reads);
    // Nothing tells the runner about the change; it finds out at its next reading.
    rig.network = BackupNetwork::unmetered;
    rig.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return rig.downloads.calls.size() == 1 && !rig.runner->isRunning(); }));
    EXPECT_EQ(rig.runner->state().wait, std::nullopt);
  }
}

TEST(MediaDownloaderTest, AnOfflineOutcomeStopsTheBatchAndRetriesInAMinute) {
  RunnerRig rig;
  rig.writeSettings(false);
  for (int n = 0; n < 7; ++n) {
    rig.addSong({n});
    rig.addRow(n, "user", 100 - n);
  }
  // Song id 1 belongs to n = 0, which has the highest priority and so is among the first five.
  rig.downloads.outcomes.insert(1, DownloadOutcome::offline);
  rig.downloads.hold = true;
  rig.runner->kickDownloads();
  ASSERT_TRUE(waitUntil([&] { return rig.downloads.pending() == 5; }));
  rig.downloads.releaseAll();
  ASSERT_TRUE(waitUntil([&] { return !rig.runner->isRunning(); }));
  // The five running finish; no worker takes another row.
  EXPECT_EQ(rig.downloads.calls.size(), 5);
  EXPECT_EQ(rig.row(0)->state, TransferState::waiting);
  EXPECT_EQ(rig.row(0)->attempts, 0);
  EXPECT_TRUE(rig.runner->retryArmed());
  rig.downloads.outcomes.clear();
  rig.downloads.hold = false;
  rig.clock.advance(60'000);
  // Three rows were left, the offline one and the two not yet taken. A single wait of a minute
  // brings all three back.
  ASSERT_TRUE(waitUntil([&] { return rig.rows().isEmpty() && !rig.runner->isRunning(); }));
}

TEST(MediaDownloaderTest, DownloadAllPlanning) {
  RunnerRig rig;
  const qint64 plain = rig.addSong({1, 10, 1'600'000'000});
  rig.addSong({2, 10, 1'600'000'100, true});
  rig.addSong({3, 10, 1'600'000'000, false, true});         // offloaded
  rig.addSong({4, 10, 1'600'000'000, false, false, true});  // has its file
  rig.addSong({5, 10, 1'600'000'000, false, false, false, "txt"});
  rig.addSong({6});
  rig.addRow(6, "user", 77, TransferState::failed, 2, 5);
  BackupSettings on;
  on.downloadAll = true;
  await(rig.runner->planDownloadAll(on));
  // Planning a second time must not add rows or change those already there.
  await(rig.runner->planDownloadAll(on));
  QList<TransferRow> rows = rig.rows();
  // Songs 1 and 2 are planned and 6 keeps its own row. Song 3 is offloaded, 4 has its file and 5
  // has a format that is not planned.
  ASSERT_EQ(rows.size(), 3);
  // A planned row's priority is the time the song was added, in seconds, plus a fixed bonus for a
  // favourite.
  EXPECT_EQ(rig.row(1)->priority, 1'600'000'000);
  EXPECT_EQ(rig.row(2)->priority, 1'600'000'100 + MediaDownloader::kFavouritePriority);
  EXPECT_EQ(rig.row(1)->reason, QString("auto"));
  EXPECT_EQ(rig.row(1)->bytes, 10);
  EXPECT_EQ(rig.row(6)->priority, 77);  // kept as it was
  EXPECT_EQ(rig.row(6)->attempts, 2);
  // With download-all off, planning takes the "auto" rows out again and leaves the user's row
  // alone.
  await(rig.runner->planDownloadAll(BackupSettings{}));
  rows = rig.rows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].contentId, runnerContentId(6));
  // The person may still ask for an offloaded song. The request starts the
  // downloads: held, they leave the rows in the queue to be read.
  rig.downloads.hold = true;
  const qint64 offloaded = 3;
  // Two of the five are accepted, 3 and 1. Song 4 already has its file, 5 is a "txt" and 999 does
  // not exist.
  EXPECT_EQ(await(rig.runner->requestDownloads({offloaded, plain, 4, 5, 999})), 2);
  const std::optional<TransferRow> requestedFirst = rig.row(3);
  const std::optional<TransferRow> requestedSecond = rig.row(1);
  ASSERT_TRUE(requestedFirst && requestedSecond);
  // Songs asked for together keep the order of the request, the first with the highest priority.
  EXPECT_GT(requestedFirst->priority, requestedSecond->priority);
  // A requested song has to come before any planned one, favourites included.
  EXPECT_GT(requestedSecond->priority, MediaDownloader::kFavouritePriority * 1000);
  rig.downloads.hold = false;
  rig.downloads.releaseAll();
  EXPECT_TRUE(waitUntil([&] { return !rig.runner->isRunning(); }));
}

TEST(MediaDownloaderTest, StopCancelsAndPublishesAnIdleState) {
  RunnerRig rig;
  rig.writeSettings(false);
  rig.addSong({1});
  rig.addRow(1, "user", 1);
  rig.downloads.hold = true;
  rig.runner->kickDownloads();
  ASSERT_TRUE(waitUntil([&] { return rig.downloads.pending() == 1; }));
  EXPECT_TRUE(rig.runner->state().active);
  const Task<void> stopping = rig.runner->stopDownloads();
  await(stopping);
  // The cancel also ends the parked download, so the stop can finish although `hold` is still on.
  EXPECT_EQ(rig.downloads.cancels, 1);
  EXPECT_FALSE(rig.runner->isRunning());
  // The idle state is published although a row is still queued; the row stays waiting for a later
  // run.
  EXPECT_EQ(rig.runner->state(), DownloadQueueState{});
  EXPECT_EQ(rig.row(1)->state, TransferState::waiting);
  // Without an owner nothing starts.
  rig.owner.setOwnerId(std::nullopt);
  rig.runner->kickDownloads();
  EXPECT_FALSE(rig.runner->isRunning());
  // Song 1 exists and has no file, so the missing owner is what makes the answer 0.
  EXPECT_EQ(await(rig.runner->requestDownloads({1})), 0);
}

}  // namespace

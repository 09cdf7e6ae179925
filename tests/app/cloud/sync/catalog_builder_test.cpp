/*
 * Checks how library changes become pending catalogue changes, and how the client publishes and
 * folds them. Builder tests set up library rows with SQL, name the changed ones in the journal,
 * run one build, then look at the pending list, the folded catalogue and what the journal still
 * holds. A journal row carries only an entity and a key, so the values come from the library when
 * the build runs, and both have to be in place before build(). Time moves only when a test
 * advances the rig's manual clock.
 */
#include "tests/app/cloud/sync/catalog_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogRig;
using velodia::testing::catalogRigContentId;
using velodia::testing::catalogRigUid;

namespace {

// Differs from the rig's default device id of 32 a's, so entries stamped with it come from another
// device.
const QString kBuilderOther = QString(32, QLatin1Char('b'));

// An empty value binds SQL NULL, which means not a favourite. The column holds whole seconds,
// while the catalogue's "at" is in milliseconds. Callers journal the song themselves.
void builderSetFavorite(CatalogRig& rig, qint64 songId, std::optional<qint64> secs) {
  rig.library.exec("UPDATE song_model SET favorited_at = ? WHERE id = ?",
                   {secs ? SqlValue(*secs) : SqlValue(), songId});
}

// The name is stored together with its folded form, as name comparison needs. The row id is read
// back through the uid, so each call needs a uid of its own.
qint64 builderAddPlaylist(CatalogRig& rig, const QString& name, const QString& uid, qint64 createdSecs) {
  rig.library.exec(
      "INSERT INTO playlist_model (name, name_key, created_at, updated_at, uid) VALUES (?, ?, ?, ?, ?)",
      {name, foldForCompare(name), createdSecs, createdSecs, uid});
  return rig.library.scalar("SELECT id FROM playlist_model WHERE uid = ?", {uid});
}

}  // namespace

TEST(CatalogBuilder, AMergedFavouriteIsOneChangeAndTheJournalIsConsumed) {
  CatalogRig rig;
  const QString c = catalogRigContentId('1');
  const qint64 id = rig.addAccountSong("Song", c);
  builderSetFavorite(rig, id, 1'690'000'000);
  // Two journal rows name the same song; the build has to merge them into one favourite change.
  rig.journal("merge", c);
  rig.journal("favorite", c);
  // A song that is not the account's: consumed without a change.
  const QString local = catalogRigContentId('2');
  rig.library.addSong("Local", [&] {
    NewSongOptions o;
    o.contentId = std::optional<QString>(local);
    return o;
  }());
  rig.journal("favorite", local);
  rig.build();
  EXPECT_EQ(rig.pendingPairs(), QStringList{"favorite " + c});
  // Seconds become milliseconds. The qint64 keeps the product in 64 bits, since 1'690'000'000 *
  // 1000 does not fit an int.
  EXPECT_EQ(rig.entry("favorite", c)->data.value("at").toInteger(), qint64(1'690'000'000) * 1000);
  EXPECT_TRUE(rig.library.journal().isEmpty());
  EXPECT_EQ(rig.builder.lastEmitted(), 1);
}

TEST(CatalogBuilder, AFavouriteToggledWithinASecondOfTheCatalogueChangesNothing) {
  CatalogRig rig;
  const QString c = catalogRigContentId('1');
  const qint64 id = rig.addAccountSong("Song", c);
  const qint64 secs = 1'690'000'000;
  // The catalogue holds 400 ms that a column of whole seconds cannot keep. Comparing exact
  // milliseconds would see a difference here and send the favourite back out with a poorer time.
  rig.receive({putEntry(QJsonObject{{"at", secs * 1000 + 400}}, "favorite",
                        rig.stamp(secs * 1000, kBuilderOther), c)});
  builderSetFavorite(rig, id, secs);
  rig.journal("favorite", c);
  rig.build();
  EXPECT_TRUE(rig.pending().isEmpty());
  // A journal row that leads to no change is still consumed, or each later run would look at it
  // again.
  EXPECT_TRUE(rig.library.journal().isEmpty());

  // Cleared: the live favourite is deleted.
  builderSetFavorite(rig, id, std::nullopt);
  rig.journal("favorite", c);
  rig.build();
  // The build folds its own change into the catalogue at once, so the deletion is visible before
  // anything is published.
  EXPECT_EQ(rig.entry("favorite", c)->op, CatalogOp::del);
}

TEST(CatalogBuilder, APlayResetRaisesTheEpochAboveBothSides) {
  struct Case {
    qint64 remote, local, written;
  };
  // The written epoch fits max(remote + 1, local): remote 3 and local 2 give 4, remote 3 and local
  // 5 give 5, and 0 with 0 gives 1. A reset therefore ends above the epoch the account already
  // knows.
  for (const Case& t : {Case{3, 2, 4}, Case{3, 5, 5}, Case{0, 0, 1}}) {
    CatalogRig rig;
    // A remote epoch of 0 stands for a catalogue without a play_reset entry.
    if (t.remote)
      rig.receive({putEntry(QJsonObject{{"epoch", t.remote}}, "play_reset",
                            rig.stamp(1'600'000'000'000, kBuilderOther), "all")});
    rig.library.exec("UPDATE catalog_state_model SET play_epoch = ? WHERE id = 1", {t.local});
    rig.journal("play_reset", "all");
    rig.build();
    ASSERT_EQ(rig.pendingPairs(), QStringList{"play_reset all"}) << t.local;
    EXPECT_EQ(rig.pending()[0].data.value("epoch").toInteger(), t.written) << t.local;
    // The epoch is written back to the library too, so both sides go on counting from the same
    // number.
    EXPECT_EQ(rig.library.scalar("SELECT play_epoch FROM catalog_state_model WHERE id = 1"), t.written);
  }
}

TEST(CatalogBuilder, DirtyPlaysWaitForADayUnlessSomethingElseGoes) {
  CatalogRig rig;
  const QString c = catalogRigContentId('1');
  rig.addAccountSong("Song", c);
  // Plays get no journal row here. The dirty flag alone marks a count that still has to go out.
  rig.library.exec(
      "INSERT INTO play_own_model (content_id, epoch, count, last_at, dirty) VALUES (?, 0, 3, ?, 1)",
      {c, rig.clock.nowMs()});
  // Plays were last sent two hours ago, so the day is not over: the build sends nothing and must
  // leave the flag set.
  rig.library.exec("UPDATE catalog_state_model SET plays_sent_at = ? WHERE id = 1",
                   {rig.clock.nowMs() - 2 * 3'600'000});
  rig.build();
  EXPECT_TRUE(rig.pending().isEmpty());
  EXPECT_EQ(rig.library.scalar("SELECT dirty FROM play_own_model"), 1);

  // 2 + 23 hours make 25, which is past the day.
  rig.clock.advance(23 * 3'600'000);
  rig.build();
  // The key joins the song and the device, so each device writes only its own counter and two
  // devices never overwrite each other's count.
  const QString key = c + ":" + rig.deviceId;
  ASSERT_EQ(rig.pendingPairs(), QStringList{"play " + key});
  // lastAt stays the time of the play, 23 hours back, and does not become the time of sending.
  EXPECT_EQ(rig.pending()[0].data,
            (QJsonObject{{"epoch", 0}, {"count", 3}, {"lastAt", rig.clock.nowMs() - 23 * 3'600'000}}));
  EXPECT_EQ(rig.library.scalar("SELECT dirty FROM play_own_model"), 0);
  // Sending starts a new day of waiting from the current clock.
  EXPECT_EQ(rig.library.scalar("SELECT plays_sent_at FROM catalog_state_model"), rig.clock.nowMs());

  // A play right after goes with the next other change.
  rig.library.exec("UPDATE play_own_model SET count = 4, dirty = 1");
  const qint64 other = rig.addAccountSong("Other", catalogRigContentId('2'));
  builderSetFavorite(rig, other, 1'690'000'000);
  rig.journal("favorite", catalogRigContentId('2'));
  rig.build();
  // The first play change is still waiting because nothing was published. The favourite and the
  // new count of 4, sent well before the day is over, make three.
  EXPECT_EQ(rig.pendingPairs().size(), 3);
}

TEST(CatalogBuilder, AFirstPublishedPlaylistTakesAFreeNameAndItsItems) {
  CatalogRig rig;
  const QString remoteUid = catalogRigUid('b');
  // The account already holds "Rock". It differs from the local "rock" only in case, which counts
  // as a clash.
  rig.receive({putEntry(QJsonObject{{"name", "Rock"}, {"createdAt", 1}}, "playlist",
                        rig.stamp(1'600'000'000'000, kBuilderOther), remoteUid)});
  const QString uid = catalogRigUid('a');
  const qint64 playlist = builderAddPlaylist(rig, "rock", uid, 1'650'000'000);
  const QString c = catalogRigContentId('1');
  const qint64 song = rig.addAccountSong("Song", c);
  // Without a sort key, the item's place has to come from its position. The item is not
  // journalled: publishing the playlist for the first time brings its items along.
  rig.library.exec(
      "INSERT INTO playlist_song_model (playlist_id, song_id, position, added_at, sort_key) VALUES "
      "(?, ?, 0, 1650000001, NULL)",
      {playlist, song});
  rig.journal("playlist", uid);
  rig.build();
  // The free name is written to the library as well, so that it matches what the account will
  // hold.
  EXPECT_EQ(rig.library.select("SELECT name FROM playlist_model WHERE id = ?", {playlist})[0].at(0).toText(),
            "rock (2)");
  // The playlist comes before the item that refers to it.
  EXPECT_EQ(rig.pendingPairs(), (QStringList{"playlist " + uid, "playlist_item " + uid + ":" + c}));
  EXPECT_EQ(rig.pending()[0].data.value("name").toString(), "rock (2)");
  EXPECT_EQ(rig.pending()[1].data,
            (QJsonObject{{"sort", sortKeyFromPosition(0)}, {"addedAt", qint64(1'650'000'001'000)}}));

  // Deleted here while the account holds it: a deletion; never held: nothing.
  rig.library.exec("DELETE FROM playlist_song_model");
  rig.library.exec("DELETE FROM playlist_model");
  rig.journal("playlist", uid);
  rig.journal("playlist", catalogRigUid('c'));
  rig.build();
  // The first build put this playlist into the catalogue, so its missing row means a deletion. The
  // uid of c's was in neither place, and a deletion for it would be noise.
  EXPECT_EQ(rig.entry("playlist", uid)->op, CatalogOp::del);
  EXPECT_EQ(rig.entry("playlist", catalogRigUid('c')), nullptr);
}

TEST(CatalogBuilder, ARowWrittenAgainDuringTheRunSurvivesIt) {
  CatalogRig rig;
  const QString c = catalogRigContentId('1');
  const qint64 id = rig.addAccountSong("Song", c);
  builderSetFavorite(rig, id, 1'690'000'000);
  rig.journal("favorite", c);
  rig.journal("song_edit", c);
  // Right after the journal was read, the user changes the favourite again.
  rig.backup = [&rig, c](QString) -> Task<bool> {
    // Journalling the same key again raises its seq, so the row is no longer the one the build
    // read. Consuming by key alone would lose this second change.
    rig.journal("favorite", c);
    return readyTask(false);
  };
  rig.build();
  // The song_edit row is consumed as usual; only the rewritten one stays for the next run.
  EXPECT_EQ(rig.library.journal(), QStringList{"favorite " + c});
}

TEST(CatalogBuilder, NothingIsConsumedWhileTheCatalogueIsNotDue) {
  CatalogRig rig;
  rig.journal("favorite", catalogRigContentId('1'));
  CatalogHead behind;
  // The head reports seq 5 while this device has applied nothing, so it has to catch up before
  // building.
  behind.usage.quotaBytes = 1;
  behind.lastSeq = 5;
  rig.client.setHead(behind);
  rig.build();
  // The row has to stay, as it is the only note that this change still needs sending.
  EXPECT_EQ(rig.library.journal().size(), 1);
}

// A server correction sets the clock back below this device's own earlier
// stamp; the next change of the same song must still win the fold.
TEST(CatalogBuilder, AChangeSortsAboveTheEntryItReplacesAfterTheClockWasSetBack) {
  CatalogRig rig;
  const QString c = catalogRigContentId('1');
  const qint64 id = rig.addAccountSong("Song", c);
  builderSetFavorite(rig, id, 1'690'000'000);
  rig.journal("favorite", c);
  rig.build();
  const QString first = rig.entry("favorite", c)->hlc;

  // Server time is now ten minutes behind the clock that stamped the first favourite.
  rig.hlc.learnServerTime(rig.clock.nowMs() - 10 * 60'000);
  builderSetFavorite(rig, id, std::nullopt);
  rig.journal("favorite", c);
  rig.build();
  const CatalogEntry* now = rig.entry("favorite", c);
  EXPECT_EQ(now->op, CatalogOp::del);
  // Stamps compare as text, which works because their millisecond part has a fixed width. With a
  // stamp from the corrected time alone, the deletion would sort below the favourite and the fold
  // would drop it.
  EXPECT_GT(now->hlc, first);
  // Later stamps go on from there.
  EXPECT_GT(rig.client.nextCatalogHlc(), now->hlc);
}

TEST(CatalogClient, TwoHundredPendingChangesPublishAtOnceElseAfterFiveSeconds) {
  CatalogRig rig;
  rig.capturePublishes();
  // Keys start at the current pending count, so batches waiting together do not share a key: after
  // one pending change, the next batch starts at key 1.
  auto changes = [&rig](int n) {
    QList<CatalogEntry> out;
    for (int i = 0; i < n; ++i)
      out.append(putEntry(QJsonObject{{"at", 1}}, "favorite", rig.client.nextCatalogHlc(),
                          QString::number(rig.pending().size() + i).rightJustified(64, '0')));
    return out;
  };
  await(rig.client.commitCatalogEntries(changes(1)));
  rig.clock.advance(3'000);
  await(rig.client.commitCatalogEntries(changes(1)));
  // 3 + 2 seconds reach five seconds from the first commit. The second commit did not restart the
  // wait, so both changes go out in one publish.
  rig.clock.advance(2'000);
  await(rig.client.idle());
  ASSERT_EQ(rig.published.size(), 1);
  EXPECT_EQ(rig.published[0].size(), 2);

  // At 199 the timer is running but nothing goes out. The next change makes 200, which publishes
  // without the clock moving and stops the timer.
  await(rig.client.commitCatalogEntries(changes(199)));
  EXPECT_TRUE(rig.client.publishTimerRunning());
  EXPECT_EQ(rig.published.size(), 1);
  await(rig.client.commitCatalogEntries(changes(1)));
  await(rig.client.idle());
  EXPECT_FALSE(rig.client.publishTimerRunning());
  ASSERT_EQ(rig.published.size(), 2);
  EXPECT_EQ(rig.published[1].size(), 200);

  // Without a bound account a commit has to throw instead of queueing changes that belong to
  // nobody.
  rig.client.unbindCatalog();
  try {
    await(rig.client.commitCatalogEntries(changes(1)));
    FAIL();
  } catch (const CatalogStateException& e) {
    EXPECT_EQ(e.message, "o catálogo não está ligado a uma conta (bind)");
  }
}

TEST(CatalogClient, SchedulingQueuesOneRunPerTurnAndOnlyWhenDue) {
  CatalogRig rig;
  rig.builder.scheduleCatalogSync();
  // The second call finds a run already queued and adds none. The flag falls once the event loop
  // has turned.
  rig.builder.scheduleCatalogSync();
  EXPECT_TRUE(rig.builder.syncScheduled());
  velodia::testing::drainEvents();
  EXPECT_FALSE(rig.builder.syncScheduled());
  // Lets the queued run finish before the head changes under it.
  await(rig.applier.idle());

  CatalogHead behind;
  behind.usage.quotaBytes = 1;
  behind.lastSeq = 1;
  rig.client.setHead(behind);
  rig.builder.scheduleCatalogSync();
  // Behind the head, the call queues nothing at all, so there is no event to drain first.
  EXPECT_FALSE(rig.builder.syncScheduled());
}

TEST(CatalogClient, ALargeBatchFoldedOnAWorkerKeepsWhatHappensToTheChangedMediaKeysMeanwhile) {
  // While a worker folds a base shard, the backup cycle may take the changed
  // media keys, or another step add some.
  struct Case {
    const char* name;
    std::function<void(CatalogClient&)> meanwhile;
    QStringList alsoChanged;
  };
  const QList<Case> cases{
      {"nothing meanwhile", [](CatalogClient&) {}, {"held"}},
      {"taken meanwhile",
       [](CatalogClient& c) { EXPECT_EQ(c.takeChangedMediaKeys(), QSet<QString>{"held"}); },
       {}},
      {"added meanwhile", [](CatalogClient& c) { c.addChangedMediaKeys({"late"}); }, {"held", "late"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogRig rig;
    rig.client.addChangedMediaKeys({"held"});
    const qint64 from = rig.clock.nowMs() + 1'000;
    QList<CatalogEntry> batch;
    QSet<QString> expected(c.alsoChanged.begin(), c.alsoChanged.end());
    // Ten entries above the threshold, so that the batch takes the worker path.
    for (int i = 0; i < CatalogClient::kBackgroundDecodeAt + 10; ++i) {
      const QString key = QString::number(i).rightJustified(64, '0');
      // Stamps out of order: the newest is not the last.
      const qint64 ms = i == 7 ? from + 50'000 : from + i;
      batch.append(putEntry(QJsonObject{{"size", 1}}, "media", rig.stamp(ms, kBuilderOther), key));
      expected.insert(key);
    }
    // Started but not awaited, which leaves a gap for the case's step before the batch completes.
    Task<void> applying =
        rig.client.runCatalogWrite<void>([&rig, batch] { return rig.client.applyCatalogBatch(batch); });
    c.meanwhile(rig.client);
    await(applying);
    // The batch has to add its keys to the set as it is at the end. Writing back a copy from the
    // start would bring "held" back after it was taken, or lose "late".
    EXPECT_EQ(rig.client.takeChangedMediaKeys(), expected);
    // The hybrid clock takes the greatest stamp of the batch, that of entry 7, and not the last
    // one in the list.
    EXPECT_EQ(rig.hlc.last(), from + 50'000);
    EXPECT_EQ(rig.client.catalog().size(), batch.size());
    const QList<SqlRow> stored =
        rig.library.select("SELECT hlc FROM catalog_entry_model WHERE entry_key = ?", {batch[7].key});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].at(0).toText(), batch[7].hlc);
  }
}

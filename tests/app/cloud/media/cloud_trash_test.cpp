/*
 * Runs the cloud Trash code (trashing, restoring, purging, listing, counting, deleting the whole
 * library and the page's error handling) against a fake account and its object store. The request
 * tests seed songs through CloudTrashRig, arm a fault or change the account by hand, then compare
 * three places that can disagree: the device's catalogue, the account's Trash and the store. The
 * watch tests use CatalogRig instead, feed it catalogue entries and song rows, and wait for the
 * watch to settle. Where a check depends on earlier work having finished, the test waits for that
 * work first.
 */
#include "app/cloud/media/cloud_trash.h"
#include "app/cloud/media/cloud_trash_host.h"
#include "app/storage/app_database.h"
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/app/cloud/sync/catalog_rig.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;

namespace {

// Device id for the rig and for hand-made stamps. The second device in the restore test uses a run
// of 'e' instead, so the account sees two different devices.
const QString kTrashDevice = QString(32, QLatin1Char('a'));

// Account songs 1..n stored in the account and in its store.
struct CloudTrashRig {
  // Must stay above device, which is built from a reference to it: members are constructed in
  // declaration order and destroyed in reverse.
  CatalogNetAccount account;
  CatalogNetDevice device{account, kTrashDevice};

  // Song n gets a catalogue entry and, placed straight into the store with no upload, an object of
  // 1000 + n bytes. The entries are committed, pushed and then pulled, so each test starts with
  // the songs known to both the account and the device.
  explicit CloudTrashRig(int songs) {
    QList<CatalogEntry> entries;
    for (int n = 1; n <= songs; ++n) {
      entries.append(putEntry(catalogNetMedia(n), "media", device.stamp(), catalogNetContentId(n)));
      storeOriginal(n, 1000 + n);
    }
    device.commit(entries);
    device.push();
    device.pull();
  }
  // The key is the user's prefix, "o/" and the content id. Calling this again for the same song
  // replaces its object, which is how a test gives a song a copy of the wrong size.
  void storeOriginal(int n, qint64 size) {
    account.store.objects.insert(
        account.media.prefixOf(CatalogNetAccount::kUser) + "o/" + catalogNetContentId(n),
        QByteArray(size, 'x'));
  }
  void dropOriginal(int n) {
    account.store.objects.remove(account.media.prefixOf(CatalogNetAccount::kUser) + "o/" +
                                 catalogNetContentId(n));
  }
  // The same entry as the constructor's but with a trash time read from the account's clock, and
  // with a fresh stamp from the device.
  CatalogEntry trashing(int n) {
    return putEntry(catalogNetMedia(n, 1'600'000'000'000, account.clock.nowMs()), "media", device.stamp(),
                    catalogNetContentId(n));
  }
  // The three trash fields are written as explicit nulls, so the entry states that they are
  // cleared instead of merely leaving them out.
  CatalogEntry restoring(int n) {
    QJsonObject data = catalogNetMedia(n);
    data.insert("trashedAt", QJsonValue::Null);
    data.insert("trashedBy", QJsonValue::Null);
    data.insert("trashedFrom", QJsonValue::Null);
    return putEntry(data, "media", device.stamp(), catalogNetContentId(n));
  }
  // Ids and entries are built in the same order, one of each per song. The result is false when
  // the request did not get through, even though the device's catalogue already shows the songs as
  // trashed.
  bool trash(QList<int> songs) {
    QStringList ids;
    QList<CatalogEntry> entries;
    for (int n : songs) {
      ids.append(catalogNetContentId(n));
      entries.append(trashing(n));
    }
    CatalogClient* c = device.catalog.get();
    const CatalogRemote remote = device.remote();
    // The write is a callback run by the catalogue client, so it captures the lists and the remote
    // by value. The client itself is a plain pointer, kept alive by the rig's device.
    return await(c->runCatalogWrite<bool>(
        [c, remote, ids, entries] { return putIntoCloudTrashCatalog(*c, remote, ids, entries, 1000); }));
  }
  // Returns the ids that were really restored, which can be fewer than were asked for.
  QStringList restore(QList<int> songs) {
    QStringList ids;
    QList<CatalogEntry> entries;
    for (int n : songs) {
      ids.append(catalogNetContentId(n));
      entries.append(restoring(n));
    }
    CatalogClient* c = device.catalog.get();
    const CatalogRemote remote = device.remote();
    return await(c->runCatalogWrite<QStringList>(
        [c, remote, ids, entries] { return restoreFromCloudTrashCatalog(*c, remote, ids, entries); }));
  }
  // Also false when the song has no media entry at all, so a false result alone does not prove
  // that the song was restored.
  bool isTrashed(int n) {
    const std::optional<MediaEntry> m = mediaEntryOf(device.catalog->catalog(), catalogNetContentId(n));
    return m && m->trashedAt;
  }
  // Needs an entry whose operation is a delete. A song that is simply absent from the catalogue
  // does not count.
  bool isTombstone(int n) {
    const CatalogEntry* e = device.catalog->catalog().lookup("media", catalogNetContentId(n));
    return e && e->op == CatalogOp::del;
  }
};

TEST(CloudTrash, AnOfflineTrashRequestGoesAfterTheNextGoodPull) {
  CloudTrashRig rig(2);
  // The cut hits one request only: the first POST fails and the later one, after the pull, reaches
  // the account.
  rig.account.cloud.server().fault("POST", FakeMedia::route("/trash"), FakeFault::cut());
  EXPECT_FALSE(rig.trash({1}));
  EXPECT_TRUE(rig.isTrashed(1)) << "the song is in the cloud Trash here at once";
  ASSERT_EQ(rig.device.state().pendingTrash.size(), 1);

  // Out of step, a push sends only a request it is asked to.
  rig.device.push();
  // The failed attempt is in this count too, so 1 means that the push sent nothing new and the
  // request is still queued.
  EXPECT_EQ(rig.account.requestsTo("POST", "/trash"), 1);
  EXPECT_EQ(rig.device.state().pendingTrash.size(), 1);

  // The order matters: the push before this pull left the request waiting, and the one after it
  // sends it and empties the queue.
  rig.device.pull();
  rig.device.push();
  EXPECT_EQ(rig.account.requestsTo("POST", "/trash"), 2);
  EXPECT_EQ(rig.account.media.trash, QStringList{catalogNetContentId(1)});
  EXPECT_TRUE(rig.device.state().pendingTrash.isEmpty());

  // And a trash made online reaches the account at once.
  EXPECT_TRUE(rig.trash({2}));
  // Song 1 came from the queue and song 2 straight from trash(), with no push in between.
  EXPECT_EQ(rig.account.media.trash.size(), 2);
}

// The account answers "not in the Trash" for a song restored or purged
// elsewhere; the store's copy tells which.
TEST(CloudTrash, RestoreSettlesIdsNotInTheTrashByTheStore) {
  CloudTrashRig rig(4);
  ASSERT_TRUE(rig.trash({1, 2, 3, 4}));
  // Only the account's list changes. The device still holds all four songs as trashed, so its
  // restore request names three ids that the account no longer has in its Trash.
  for (int n : {2, 3, 4}) rig.account.media.trash.removeAll(catalogNetContentId(n));
  rig.storeOriginal(3, 5);  // another size
  rig.dropOriginal(4);
  // Song 1 is restored by the account. Song 2 is settled by the store, where its 1002-byte object
  // is untouched. Song 3 now has 5 bytes instead of 1003 and song 4 has no object, so neither is
  // reported and both stay trashed.
  EXPECT_EQ(rig.restore({1, 2, 3, 4}), (QStringList{catalogNetContentId(1), catalogNetContentId(2)}));
  EXPECT_FALSE(rig.isTrashed(1));
  EXPECT_FALSE(rig.isTrashed(2));
  EXPECT_TRUE(rig.isTrashed(3));
  EXPECT_TRUE(rig.isTrashed(4));

  // Another device sees the restore.
  CatalogNetDevice other(rig.account, QString(32, QLatin1Char('e')));
  // The first device did no separate push, so what this pull brings was sent by the restore
  // itself. Song 3 arrives still trashed: nothing was written for the ids that were not settled.
  other.pull();
  EXPECT_FALSE(mediaEntryOf(other.catalog->catalog(), catalogNetContentId(2))->trashedAt);
  EXPECT_TRUE(mediaEntryOf(other.catalog->catalog(), catalogNetContentId(3))->trashedAt);
}

TEST(CloudTrash, PurgeGoesInRequestsOfTwoHundred) {
  CloudTrashRig rig(450);
  QList<int> all;
  for (int n = 1; n <= 450; ++n) all.append(n);
  ASSERT_TRUE(rig.trash(all));
  // One is gone from the account's Trash already; its object is gone too.
  rig.account.media.trash.removeAll(catalogNetContentId(7));
  rig.dropOriginal(7);
  // Drops the requests made while seeding and trashing, so the log below holds the purge alone.
  rig.account.cloud.server().clearRequests();

  QStringList ids;
  for (int n : all) ids.append(catalogNetContentId(n));
  // The list now has 451 ids. Duplicates must go before it is split, or the last request would
  // carry 51 ids instead of 50.
  ids.append(catalogNetContentId(1));  // twice
  const CloudTrashPurge purged =
      await(purgeCloudTrashItems(*rig.device.catalog, rig.device.remote(), CatalogNetAccount::kUser, ids));
  // Song 7 counts as purged although the account no longer had it, but it frees no bytes: 450
  // songs are purged and 449 of them are counted at 1000 each. That is not the sum of the stored
  // objects, which are 1001 to 1450 bytes long.
  EXPECT_EQ(purged.purgedCount, 450);
  EXPECT_EQ(purged.freedBytes, 449 * 1000);
  QList<int> sizes;
  for (const FakeRequest& r : rig.account.cloud.server().requests())
    if (r.method == "POST" && r.path == FakeMedia::route("/purge"))
      sizes.append(int(r.json().value("content_ids").toArray().size()));
  EXPECT_EQ(sizes, (QList<int>{200, 200, 50}));
  // Covers the first song, the one already gone from the account, and the last one in the list, so
  // a tombstone is left whichever way the song was purged.
  EXPECT_TRUE(rig.isTombstone(1));
  EXPECT_TRUE(rig.isTombstone(7));
  EXPECT_TRUE(rig.isTombstone(450));

  // Nobody signed in, or another owner: nothing.
  EXPECT_EQ(await(purgeCloudTrashItems(*rig.device.catalog, rig.device.remote(), std::nullopt, ids)),
            CloudTrashPurge{});
  EXPECT_EQ(await(purgeCloudTrashItems(*rig.device.catalog, rig.device.remote(), QString("bob"), ids)),
            CloudTrashPurge{});
}

TEST(CloudTrash, BudgetAndRateRefusalsHoldThePushOff) {
  CloudTrashRig rig(1);
  ASSERT_TRUE(rig.trash({1}));
  // The song is trashed before the fault is armed, so the refusal meets the restore only.
  rig.account.cloud.server().fault(
      "POST", FakeMedia::route("/restore"),
      FakeFault::error(429, "rate_limited", "too_many_requests").withRetryAfter("30"));
  EXPECT_THROW(rig.restore({1}), MediaRateLimited);
  ASSERT_TRUE(rig.device.catalog->holdOffUntilMs());
  // Retry-After is in seconds and the hold-off is a point in time in milliseconds: "30" becomes
  // the account clock's now plus 30'000.
  EXPECT_EQ(*rig.device.catalog->holdOffUntilMs(), rig.account.clock.nowMs() + 30'000);
  // A refused restore leaves the catalogue as it was, unlike a failed trash request, which still
  // marks the song on the device.
  EXPECT_TRUE(rig.isTrashed(1));
}

TEST(CloudTrash, ItemsListDaysLeftAndOrder) {
  const qint64 now = 1'700'000'000'000;
  const qint64 day = 86'400'000;
  struct DaysCase {
    qint64 age;
    int left;
  };
  // The result is the time left of 30 days, rounded up to whole days and never below 0. At an age
  // of 29 days and 1 hour, 23 hours remain, which gives 1; at 30 days nothing remains, which gives
  // 0. There is no upper cap: a trash time one hour in the future leaves 30 days and 1 hour, which
  // gives 31.
  const DaysCase days[] = {{0, 30},       {day, 29},     {29 * day + 3'600'000, 1}, {30 * day - 1, 1},
                           {30 * day, 0}, {31 * day, 0}, {-3'600'000, 31}};
  for (const DaysCase& c : days) EXPECT_EQ(cloudTrashDaysLeft(now - c.age, now), c.left) << c.age;

  // A trashedAt of 0 stands for a song that is not in the Trash, so trashedBy is set only for the
  // others.
  auto media = [](int n, QString title, qint64 trashedAt) {
    MediaEntry m;
    m.contentId = catalogNetContentId(n);
    m.format = "mp3";
    m.mime = "audio/mpeg";
    m.name = QStringLiteral("file_name_%1.mp3").arg(n);
    m.size = 10;
    m.tags.title = title;
    m.tags.artist = QStringLiteral("Cloud artist");
    m.art = QString(40, QLatin1Char('d'));
    m.addedAt = 1;
    m.trashedAt = trashedAt;
    if (trashedAt) m.trashedBy = QStringLiteral("user");
    // All the stamps share one millisecond and one device; n keeps them apart.
    return putEntry(encodeMediaEntry(m), "media", formatHlc({now, n, kTrashDevice}), m.contentId);
  };
  // Songs 1 and 2 share a trash time to force a tie, song 3 has no title, song 4 is not trashed,
  // and song 5 has a matching row in the local song table.
  const Catalog catalog = catalogFromEntries({
      media(1, "beta", now - day),
      media(2, "Alpha", now - day),
      media(3, "", now),
      media(4, "not trashed", 0),
      media(5, "Local", now - 2 * day),
  });
  // Carries no artist and no artwork on purpose, to show which fields fall back to the account's
  // entry.
  SongModelData local;
  local.id = 9;
  local.title = QStringLiteral("Here");
  local.contentId = catalogNetContentId(5);
  local.hasFile = true;
  local.sizeBytes = 4321;
  const QList<CloudTrashItem> items = cloudTrashItems(catalog, {local}, now);
  // Both leave out song 4, so the count is 4 for five entries.
  EXPECT_EQ(cloudTrashItemCount(catalog), items.size());
  // Each item becomes one string, so a single comparison checks the fields and the order together.
  // A "-" marks an absent value, and hasFile prints as 0 or 1.
  QStringList rows;
  for (const CloudTrashItem& i : items)
    rows.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                    .arg(i.title, i.artist.value_or("-"), i.artworkKey.value_or("-"))
                    .arg(i.daysLeft)
                    .arg(i.hasFile)
                    .arg(i.sizeBytes));
  // The local song's size wins over the account copy's.
  EXPECT_EQ(rows, (QStringList{"file name 3|Cloud artist|dddddddddddddddddddddddddddddddddddddddd|30|0|10",
                               "Alpha|Cloud artist|dddddddddddddddddddddddddddddddddddddddd|29|0|10",
                               "beta|Cloud artist|dddddddddddddddddddddddddddddddddddddddd|29|0|10",
                               "Here|-|dddddddddddddddddddddddddddddddddddddddd|28|1|4321"}));
}

// The list follows the catalogue and the song table, and is empty signed out.
TEST(CloudTrash, TheListFollowsTheCatalogueAndTheSongs) {
  CatalogRig rig;
  std::optional<QString> user = QStringLiteral("ada");
  LibraryRepository& repo = rig.library.repo;
  // Both callbacks hold references to locals declared above, which therefore outlive the watch.
  CloudTrashItemsWatch watch(
      &rig.client, [&] { return user; },
      [&repo](QStringList contentIds) {
        // The query runs again whenever song_model changes, which is how a new row reaches a list
        // whose catalogue entry has not changed.
        return repo.watchTables<SongRows>({QStringLiteral("song_model")},
                                          [&repo, contentIds] { return repo.songsByContentIds(contentIds); });
      });
  QList<QList<CloudTrashItem>> seen;
  QObject::connect(&watch, &CloudTrashItemsWatch::changed,
                   [&](const QList<CloudTrashItem>& items) { seen.append(items); });
  const qint64 now = rig.client.serverNow();
  rig.receive({putEntry(catalogNetMedia(1, 1, now - 1000), "media", rig.stamp(now, kTrashDevice),
                        catalogNetContentId(1))});
  ASSERT_TRUE(waitUntil([&] { return !watch.current().isEmpty(); }));
  // No song row has this content id yet, so the title comes from the catalogue entry.
  EXPECT_EQ(watch.current()[0].title, "Song 1");
  EXPECT_FALSE(watch.current()[0].hasFile);

  // The row is tied to the trashed entry by content_id alone. From then on the row's title and
  // file flag are the ones listed.
  rig.library.exec(
      "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, "
      "title, added_at, content_id, has_file) VALUES ('f', 'h', 's', 'mp3', 1, 1, 'Mine', 1, ?, 1)",
      {catalogNetContentId(1)});
  ASSERT_TRUE(waitUntil([&] { return watch.current()[0].title == "Mine"; }));
  EXPECT_TRUE(watch.current()[0].hasFile);

  user.reset();
  // Clearing the user sends no signal, so the watch has to be told to look again. The list is
  // empty as soon as this returns, without waiting.
  watch.rebuild();
  EXPECT_TRUE(watch.current().isEmpty());
  EXPECT_TRUE(seen.last().isEmpty());
}

// The songs of `contentIds`, noting each finished read.
Task<QList<SongModelData>> cloudTrashSongsRead(AppDatabase* db, QStringList contentIds, int* reads) {
  Task<QList<SongModelData>> reading = db->songsByContentIds(contentIds);
  QList<SongModelData> songs = co_await reading;
  // Counted after the await, so the number moves only once a read has finished. The pointer must
  // outlive each read still running.
  ++*reads;
  co_return songs;
}

// Over a large library the list reads only the songs its entries name: a
// song-table change elsewhere leaves it as it is, one of a trashed song's row
// reaches it, and a newly trashed song is read with the others.
TEST(CloudTrash, TheListReadsOnlyTheSongsTheTrashNames) {
  CatalogRig rig;
  rig.addAccountSong(QStringLiteral("Mine"), catalogNetContentId(1));
  rig.addAccountSong(QStringLiteral("Second"), catalogNetContentId(2));
  for (int n = 0; n < 50; ++n)
    rig.addAccountSong(QStringLiteral("Other %1").arg(n), QStringLiteral("other-%1").arg(n));
  // One element for each time the watch asks for a new set of songs; re-reads of the same set show
  // up in reads instead.
  QList<QStringList> asked;
  int reads = 0;
  AppDatabase* db = &rig.library.db;
  CloudTrashItemsWatch watch(
      &rig.client, [] { return std::optional<QString>(QStringLiteral("ada")); },
      [&](QStringList contentIds) {
        asked.append(contentIds);
        return rig.library.repo.watchTables<QList<SongModelData>>(
            {QStringLiteral("song_model")},
            [db, contentIds, &reads] { return cloudTrashSongsRead(db, contentIds, &reads); });
      });
  QList<QList<CloudTrashItem>> seen;
  QObject::connect(&watch, &CloudTrashItemsWatch::changed,
                   [&](const QList<CloudTrashItem>& items) { seen.append(items); });
  const qint64 now = rig.client.serverNow();
  rig.receive({putEntry(catalogNetMedia(1, 1, now - 1000), "media", rig.stamp(now, kTrashDevice),
                        catalogNetContentId(1))});
  ASSERT_TRUE(waitUntil([&] { return !watch.current().isEmpty(); }));
  // The list waits for the read: no row with the catalogue's title first.
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0][0].title, "Mine");
  EXPECT_TRUE(seen[0][0].hasFile);

  int before = reads;
  rig.library.exec("UPDATE song_model SET title = 'Renamed' WHERE content_id = 'other-3'");
  // The watch gives no sign when nothing changes, so the test waits for the re-read to finish.
  // Checked at once, the next line would pass before the update had been looked at.
  ASSERT_TRUE(waitUntil([&] { return reads > before; }));
  EXPECT_EQ(seen.size(), 1);

  rig.library.exec("UPDATE song_model SET title = 'Mine, renamed' WHERE content_id = ?",
                   {catalogNetContentId(1)});
  ASSERT_TRUE(waitUntil([&] { return watch.current()[0].title == "Mine, renamed"; }));

  rig.receive({putEntry(catalogNetMedia(2, 1, now - 500), "media", rig.stamp(now + 1, kTrashDevice),
                        catalogNetContentId(2))});
  ASSERT_TRUE(waitUntil([&] { return watch.current().size() == 2; }));
  // Song 2 was trashed 500 ms ago and song 1 1000 ms ago, so song 2 comes first.
  EXPECT_EQ(watch.current()[0].title, "Second");
  // Two requests in all: the renames reused the first query, an empty Trash asked for nothing, and
  // only the newly trashed song led to a new query, which names both ids.
  EXPECT_EQ(asked,
            (QList<QStringList>{{catalogNetContentId(1)}, {catalogNetContentId(1), catalogNetContentId(2)}}));
}

// The count the backup snapshot shows follows the catalogue alone.
TEST(CloudTrash, TheCountFollowsTheCatalogue) {
  CatalogRig rig;
  bool signedIn = true;
  CloudTrashCountWatch watch(&rig.client, [&] { return signedIn; });
  QList<int> seen;
  QObject::connect(&watch, &CloudTrashCountWatch::changed, [&](int count) { seen.append(count); });
  const qint64 now = rig.client.serverNow();
  rig.receive(
      {putEntry(catalogNetMedia(1, 1, now - 1000), "media", rig.stamp(now, kTrashDevice),
                catalogNetContentId(1)),
       putEntry(catalogNetMedia(2, 1), "media", rig.stamp(now, kTrashDevice), catalogNetContentId(2))});
  ASSERT_TRUE(waitUntil([&] { return watch.current() == 1; }));
  rig.receive({putEntry(catalogNetMedia(2, 1, now - 500), "media", rig.stamp(now + 1, kTrashDevice),
                        catalogNetContentId(2))});
  ASSERT_TRUE(waitUntil([&] { return watch.current() == 2; }));
  // As with the list, the flag has no signal of its own. The entry received next, for a song that
  // is not trashed, is what makes the watch count again.
  signedIn = false;
  rig.receive(
      {putEntry(catalogNetMedia(3, 1), "media", rig.stamp(now + 2, kTrashDevice), catalogNetContentId(3))});
  ASSERT_TRUE(waitUntil([&] { return watch.current() == 0; }));
  // The catalogue still holds two trashed songs at the end; the 0 comes from being signed out. The
  // starting 0 is not announced, and each change is announced once.
  EXPECT_EQ(seen, (QList<int>{1, 2, 0}));
}

// The fault is armed just before the action. No failure means that the deletion is expected to
// succeed.
struct DeleteLibraryCase {
  const char* name;
  std::function<void(CatalogNetAccount&)> fault;
  std::optional<DeleteBackupFailure> failure;
};

TEST(CloudTrash, DeletingTheCloudLibrary) {
  const DeleteLibraryCase cases[] = {
      {"accepted", [](CatalogNetAccount&) {}, std::nullopt},
      {"confirm refused",
       [](CatalogNetAccount& a) {
         a.cloud.server().fault("DELETE", FakeMedia::route(""),
                                FakeFault::error(400, "invalid_request", "confirm_mismatch"));
       },
       DeleteBackupFailure::emailMismatch},
      {"refused, confirm in the category",
       [](CatalogNetAccount& a) {
         // Here the word "confirm" is in the error's category and not in its detail. Either place
         // must lead to the email mismatch, so that the user is asked to retype the address.
         a.cloud.server().fault("DELETE", FakeMedia::route(""), FakeFault::error(403, "confirm", "refused"));
       },
       DeleteBackupFailure::emailMismatch},
      {"no network",
       [](CatalogNetAccount& a) { a.cloud.server().fault("DELETE", FakeMedia::route(""), FakeFault::cut()); },
       DeleteBackupFailure::offline},
      {"server error",
       [](CatalogNetAccount& a) {
         a.cloud.server().fault("DELETE", FakeMedia::route(""), FakeFault::error(500, "internal", "boom"));
       },
       DeleteBackupFailure::failed},
      {"other refusal",
       [](CatalogNetAccount& a) {
         // A refusal that does not mention the confirmation must not blame the typed address.
         a.cloud.server().fault("DELETE", FakeMedia::route(""),
                                FakeFault::error(409, "conflict", "job_running"));
       },
       DeleteBackupFailure::failed},
  };
  for (const DeleteLibraryCase& test : cases) {
    // Everything is new for each case, so an armed fault or a stored flag cannot leak into the
    // next one.
    CatalogNetAccount account;
    CatalogNetDevice device(account, kTrashDevice);
    auto prefs = std::make_shared<MemoryPreferences>();
    PreferencesStore store(prefs);
    test.fault(account);
    const std::optional<DeleteBackupFailure> failure = await(deleteAllCloudMediaAction(
        *device.api, SettingsStore(store), [] { return std::optional<QString>("ada"); },
        "  ada@example.org "));
    EXPECT_EQ(failure, test.failure) << test.name;
    // The flag is stored exactly when the deletion succeeded; after any failure it must be absent.
    EXPECT_EQ(prefs->content.contains("backup_deleted_here"), !test.failure) << test.name;
    const std::vector<FakeRequest>& sent = account.cloud.server().requests();
    ASSERT_FALSE(sent.empty()) << test.name;
    // The spaces around the typed address are trimmed before it is sent. The check holds for the
    // failing cases too, since even the cut request is in the log.
    EXPECT_EQ(sent.back().json().value("confirm").toString(), "ada@example.org") << test.name;
  }
  CatalogNetAccount account;
  CatalogNetDevice device(account, kTrashDevice);
  PreferencesStore store(std::make_shared<MemoryPreferences>());
  // With nobody signed in the action gives up before sending anything, and reports it as being
  // offline.
  EXPECT_EQ(
      await(deleteAllCloudMediaAction(
          *device.api, SettingsStore(store), [] { return std::optional<QString>(); }, "ada@example.org")),
      DeleteBackupFailure::offline);
  EXPECT_EQ(account.requestsTo("DELETE", ""), 0);
}

// A page that records what the action did to it.
class RecordingTrashPage : public CloudTrashActionPage {
 public:
  bool shown = true;
  // Calls in the order they came. The two failure texts differ, so the log also shows which of
  // them was picked.
  QStringList events;
  bool isShown() const override { return shown; }
  void setBusy(bool busy) override { events.append(busy ? "busy" : "idle"); }
  void showErrorToast(const QString& text) override { events.append("toast " + text); }
  QString networkFailureText() const override { return "offline"; }
  QString generalFailureText() const override { return "failed"; }
};

// The task has already failed when it is handed out, so no case depends on timing. The template
// keeps the error's own type, which is what the action uses to choose the text.
template <typename E>
Task<void> cloudTrashActionFailing(E error) {
  TaskSource<void> source;
  source.setException(error);
  return source.task();
}

TEST(CloudTrash, PageActionsShowTheirFailure) {
  struct Case {
    const char* name;
    std::function<Task<void>()> action;
    bool closeFirst;
    QStringList events;
  };
  // Both kinds of network error get the network text and a server error gets the general one. The
  // toast comes before the page goes idle. A page that is gone gets neither, so its log stops at
  // "busy".
  const Case cases[] = {
      {"done", [] { return readyTask(); }, false, {"busy", "idle"}},
      {"network",
       [] { return cloudTrashActionFailing(SyncNetworkException(QStringLiteral("socket"))); },
       false,
       {"busy", "toast offline", "idle"}},
      {"store network",
       [] { return cloudTrashActionFailing(TransferNetworkException(QStringLiteral("timeout"))); },
       false,
       {"busy", "toast offline", "idle"}},
      {"refused",
       [] { return cloudTrashActionFailing(MediaServerFailed(500, "boom")); },
       false,
       {"busy", "toast failed", "idle"}},
      {"page gone", [] { return cloudTrashActionFailing(MediaServerFailed(500, "boom")); }, true, {"busy"}},
  };
  for (const Case& test : cases) {
    auto page = std::make_shared<RecordingTrashPage>();
    std::function<Task<void>()> action = test.action;
    // The page has to vanish while the action runs, not before: it is still shown when it turns
    // busy, and hidden by the time the failure arrives.
    if (test.closeFirst)
      action = [page, inner = test.action] {
        page->shown = false;
        return inner();
      };
    await(runCloudTrashAction(page, action));
    EXPECT_EQ(page->events, test.events) << test.name;
  }
}

}  // namespace

/*
 * Checks how the media entries of the account's catalogue turn into rows and marks in the local
 * song table. The first test compares plans alone, built by planCatalogMedia from entries and song
 * facts without a database. The others pass entries to a CatalogRig with receive and then call
 * reconcileSongsWithMedia, which reads the rig's catalogue and writes to its database; entries
 * received after that call show in the rows only after another one. A scope of std::nullopt covers
 * the whole catalogue, while a set limits the work to the content ids in it.
 */
#include "app/cloud/media/catalog_media_apply.h"
#include "tests/app/cloud/sync/catalog_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogRig;

namespace {

// Device id in the stamp of each entry these tests make.
const QString kApplyOther = QString(32, QLatin1Char('e'));

// For n = 1 each half is 31 zeros and a 1, giving 64 digits in all.
QString applyId(int n) {
  // Distinct in both halves: account-only rows are named by the first 32 digits.
  const QString half = QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
  return half + half;
}
QString applySha(int n) {
  return QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0'));
}

// Without a sha1 argument the hash follows from n; passing one lets two different content ids
// share a file hash.
QJsonObject applyMediaData(int n, qint64 addedAtMs, std::optional<qint64> trashedAt = std::nullopt,
                           std::optional<QString> sha1 = std::nullopt) {
  MediaEntry m;
  m.contentId = applyId(n);
  m.format = "mp3";
  m.mime = "audio/mpeg";
  m.name = QStringLiteral("song%1.mp3").arg(n);
  m.size = 500;
  m.sha1 = sha1 ? sha1 : std::optional<QString>(applySha(n));
  m.tags.title = QStringLiteral("Song %1").arg(n);
  m.addedAt = addedAtMs;
  m.trashedAt = trashedAt;
  return encodeMediaEntry(m);
}

// The stamp is the same on each call, so a later change to the same key has to be built by hand
// with a higher one, as the purge and Trash steps below do.
CatalogEntry applyPut(int n, qint64 addedAtMs, std::optional<qint64> trashedAt = std::nullopt) {
  return putEntry(applyMediaData(n, addedAtMs, trashedAt), "media",
                  formatHlc({1'600'000'000'000, 0, kApplyOther}), applyId(n));
}

// `content` and `sha` are separate so that a song can match an entry by content id, by file hash
// or by neither. No content means a local song whose identity is not known yet.
SongMediaFacts applyFacts(qint64 id, std::optional<int> content, int sha, bool hasFile, bool fromAccount,
                          qint64 addedAtMs = 1'600'000'000'000, bool trashed = false) {
  SongMediaFacts f;
  f.id = id;
  if (content) f.contentId = applyId(*content);
  f.fileHash = applySha(sha);
  f.hasFile = hasFile;
  f.fromAccount = fromAccount;
  f.addedAtMs = addedAtMs;
  f.cloudTrashed = trashed;
  return f;
}

// A plan as text, to compare in one line.
QString applyPlanText(const MediaPlan& p) {
  QStringList parts;
  // Only the last hex digit is shown, enough to tell ids 1 to 15 apart.
  for (const MediaEntry& m : p.newSongs) parts.append("new " + m.contentId.right(1));
  for (const auto& [id, earlier] : p.backedUp)
    parts.append(
        QStringLiteral("backedUp %1%2").arg(id).arg(earlier ? QStringLiteral(" earlier") : QString()));
  for (qint64 id : p.notBackedUp) parts.append(QStringLiteral("notBackedUp %1").arg(id));
  for (qint64 id : p.removed) parts.append(QStringLiteral("removed %1").arg(id));
  // Shows the song but not the time of the mark, so these texts cannot catch a wrong Trash time.
  // TrashMarksFollowTheEntries checks that value.
  for (auto it = p.trashed.begin(); it != p.trashed.end(); ++it)
    parts.append(QStringLiteral("trashed %1").arg(it.key()));
  for (qint64 id : p.untrash) parts.append(QStringLiteral("untrash %1").arg(id));
  for (qint64 id : p.needIdentity) parts.append(QStringLiteral("needIdentity %1").arg(id));
  return parts.join(", ");
}

}  // namespace

TEST(CatalogMediaApply, PlanFollowsTheMediaEntries) {
  const qint64 added = 1'600'000'000'000;
  struct Case {
    const char* name;
    QList<CatalogEntry> catalog;
    QList<SongMediaFacts> songs;
    QString plan;
  };
  const QString stamp = formatHlc({1'600'000'000'500, 0, kApplyOther});
  // A live entry under the media entity whose data does not describe usable media. It must neither
  // create a song nor remove one, unlike a deletion.
  CatalogEntry unusable = putEntry(QJsonObject{{"kind", "video"}}, "media", stamp, applyId(1));
  // Most songs here have hash 9 while the entry has hash 1, so they can match only by content id.
  // Added times are compared by whole seconds: 1'599'999'999'100 in the account and
  // 1'599'999'999'900 in the row share a second and change nothing, while an entry two seconds
  // earlier moves the row's time back. After a purge the row's flags decide: without a file it is
  // removed, with a file and an account mark it loses only the mark, and with a file alone it
  // stays as it is.
  const Case cases[] = {
      {"an account song with no local row", {applyPut(1, added)}, {}, "new 1"},
      {"its file is a local song without identity",
       {applyPut(1, added)},
       {applyFacts(7, std::nullopt, 1, true, false)},
       "needIdentity 7"},
      {"a trashed one with no local row", {applyPut(1, added, added)}, {}, ""},
      {"a local song the account holds",
       {applyPut(1, added + 900)},
       {applyFacts(7, 1, 9, true, false)},
       "backedUp 7"},
      {"added two seconds earlier in the account",
       {applyPut(1, added - 2'000)},
       {applyFacts(7, 1, 9, true, true)},
       "backedUp 7 earlier"},
      {"added in the same second",
       {applyPut(1, added - 900)},
       {applyFacts(7, 1, 9, true, true, added - 100)},
       ""},
      {"an account-only row out of the Trash",
       {applyPut(1, added)},
       {applyFacts(7, 1, 9, false, true, added, true)},
       "untrash 7"},
      {"moved to the cloud Trash",
       {applyPut(1, added, added + 5)},
       {applyFacts(7, 1, 9, true, true)},
       "trashed 7"},
      {"purged: an account-only row",
       {delEntry("media", stamp, applyId(1))},
       {applyFacts(7, 1, 9, false, true)},
       "removed 7"},
      {"purged: a backed-up file song",
       {delEntry("media", stamp, applyId(1))},
       {applyFacts(7, 1, 9, true, true)},
       "notBackedUp 7"},
      {"purged: a song never backed up",
       {delEntry("media", stamp, applyId(1))},
       {applyFacts(7, 1, 9, true, false)},
       ""},
      {"no entry: a trashed mark left", {}, {applyFacts(7, 1, 9, true, false, added, true)}, "notBackedUp 7"},
      {"an entry that is not usable media", {unusable}, {applyFacts(7, 1, 9, false, true)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scope is always content id 1, also where the catalogue is empty. That is how a song
    // whose entry is gone still gets looked at.
    const MediaPlan plan = planCatalogMedia({applyId(1)}, c.songs, catalogFromEntries(c.catalog));
    EXPECT_EQ(applyPlanText(plan), c.plan);
  }
}

TEST(CatalogMediaApply, RowsFollowThePlanAndPurgesTakePlaylistAndQueueRows) {
  CatalogRig rig;
  const qint64 added = 1'600'000'000'000;
  // Two account songs carrying the same file hash: the second row is "cid:".
  QJsonObject twin = applyMediaData(2, added, std::nullopt, applySha(1));
  rig.receive({applyPut(1, added),
               putEntry(twin, "media", formatHlc({1'600'000'000'000, 0, kApplyOther}), applyId(2))});
  // With no scope given, both received entries are handled in one pass.
  const QSet<qint64> none =
      await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), std::nullopt));
  EXPECT_TRUE(none.isEmpty());
  // Ordered by content id, so rows[0] is song 1, which keeps the real hash, and rows[1] is its
  // twin.
  const QList<SqlRow> rows = rig.library.select(
      "SELECT content_id, file_hash, has_file, from_account, file_name FROM song_model ORDER BY content_id");
  ASSERT_EQ(rows.size(), 2);
  // Named like an adopted song: 32 hex digits and the format.
  EXPECT_EQ(rows[0].at(4).toText(), applyId(1).left(32) + ".mp3");
  EXPECT_EQ(rows[0].at(1).toText(), applySha(1));
  EXPECT_EQ(rows[1].at(1).toText(), "cid:" + applyId(2));
  EXPECT_EQ(rows[1].at(2).toInt(), 0);
  EXPECT_EQ(rows[1].at(3).toInt(), 1);

  // A local file song that the account holds: backed up, with a merge row.
  NewSongOptions local;
  // The row already has the content id that the entry below names, so it is matched and not added
  // a second time.
  local.contentId = std::optional<QString>(applyId(3));
  const qint64 mine = rig.library.addSong("Mine", local);
  rig.receive({applyPut(3, added)});
  await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), QSet<QString>{applyId(3)}));
  EXPECT_TRUE(rig.song(mine).fromAccount);
  // The account's added time replaces the one the row was created with.
  EXPECT_EQ(rig.song(mine).addedAt.toMSecsSinceEpoch(), added);
  // The merge is written to the journal, next to the change of the row itself.
  EXPECT_TRUE(rig.library.journal().contains("merge " + applyId(3)));

  // Purging song 1 takes its playlist and queue rows too.
  const qint64 onlyAccount =
      rig.library.scalar("SELECT id FROM song_model WHERE content_id = ?", {applyId(1)});
  const qint64 list = await(rig.library.repo.createPlaylistRecord("List", rig.clock.now()));
  await(rig.library.repo.appendPlaylistItems(list, {onlyAccount}, rig.clock.now()));
  rig.library.exec("INSERT INTO queue_entry_model (position, song_id, original_position) VALUES (0, ?, 0)",
                   {onlyAccount});
  // Stamped one second after the put from applyPut, so the deletion is the newer of the two and
  // wins.
  rig.receive({delEntry("media", formatHlc({1'600'000'001'000, 0, kApplyOther}), applyId(1))});
  await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), QSet<QString>{applyId(1)}));
  // The row had no file, so the purge removes it whole. The next two counts show that no playlist
  // or queue row is left pointing at the missing id.
  EXPECT_EQ(rig.library.scalar("SELECT COUNT(*) FROM song_model WHERE id = ?", {onlyAccount}), 0);
  EXPECT_EQ(rig.library.scalar("SELECT COUNT(*) FROM playlist_song_model"), 0);
  EXPECT_EQ(rig.library.scalar("SELECT COUNT(*) FROM queue_entry_model"), 0);

  // An empty scope reads and writes nothing.
  EXPECT_TRUE(
      await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), QSet<QString>{})).isEmpty());
}

// Each chunk of 50 is its own transaction: a failure keeps the chunks before it.
TEST(CatalogMediaApply, NewRowsAreWrittenFiftyToATransaction) {
  CatalogRig rig;
  QList<CatalogEntry> entries;
  for (int n = 1; n <= 120; ++n) entries.append(applyPut(n, 1'600'000'000'000));
  rig.receive(entries);
  // The trigger makes the database refuse one row. Song 60 belongs to the second chunk, 51 to 100,
  // so the rows of that chunk written before it are rolled back as well.
  rig.library.exec(
      "CREATE TRIGGER apply_stop BEFORE INSERT ON song_model WHEN NEW.title = 'Song 60' BEGIN SELECT "
      "RAISE(ABORT, 'stop'); END");
  EXPECT_ANY_THROW(await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), std::nullopt)));
  // Exactly the first chunk. 59 would mean that rows are committed one by one, and 0 that all 120
  // share a transaction.
  EXPECT_EQ(rig.library.scalar("SELECT COUNT(*) FROM song_model"), 50);
  rig.library.exec("DROP TRIGGER apply_stop");
  // The second run finds 50 songs in place and adds the other 70, so an interrupted pass can
  // simply be repeated.
  await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), std::nullopt));
  EXPECT_EQ(rig.library.scalar("SELECT COUNT(*) FROM song_model"), 120);
}

TEST(CatalogMediaApply, TrashMarksFollowTheEntries) {
  CatalogRig rig;
  const qint64 added = 1'600'000'000'000;
  rig.receive({applyPut(1, added)});
  await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), std::nullopt));
  const qint64 id = rig.library.scalar("SELECT id FROM song_model");
  // The same song with a Trash time one minute after it was added. The stamp is higher than the
  // first entry's, or the change would lose to it.
  rig.receive({putEntry(applyMediaData(1, added, added + 60'000), "media",
                        formatHlc({1'600'000'002'000, 0, kApplyOther}), applyId(1))});
  await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), QSet<QString>{applyId(1)}));
  // Stops the test here if the mark is missing, because the next line dereferences it.
  ASSERT_TRUE(rig.song(id).cloudTrashedAt);
  EXPECT_EQ(rig.song(id).cloudTrashedAt->toMSecsSinceEpoch(), added + 60'000);
  // Takes the catalogue, not the database, so it reports the trashed ids from the entries
  // themselves.
  EXPECT_EQ(cloudTrashedContentIds(rig.client.catalog()), QStringList{applyId(1)});
  // Leaving the Trash is an ordinary newer entry without a Trash time, stamped above the one that
  // set it.
  rig.receive({putEntry(applyMediaData(1, added), "media", formatHlc({1'600'000'003'000, 0, kApplyOther}),
                        applyId(1))});
  await(reconcileSongsWithMedia(rig.library.db, rig.client.catalog(), QSet<QString>{applyId(1)}));
  EXPECT_FALSE(rig.song(id).cloudTrashedAt);
}

/*
 * Drives assignContentIds and adoptContentId against a rig database and files in a folder,
 * checking how songs get a SHA-256 content id. A test adds song rows, runs on rig.engine, then
 * reads the result back from SQL and from what the rig recorded: the file names asked for and the
 * scopes applied to the catalogue. Engine state carries over between runs: identityWanted is
 * emptied by a run, while identityFailed keeps songs from being read again.
 */
#include "app/cloud/media/content_identity.h"
#include "app/cloud/sync/catalog_state.h"
#include "tests/app/cloud/media/upload_rig.h"
#include "tests/support/fakecloud/log_scan.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;

namespace {

struct IdentityRig : UploadRig {
  // A song whose file is in place and matches its stored SHA-1.
  qint64 addReadSong(const QString& name, const QByteArray& bytes, qint64 addedAtSecs = 1'600'000'000,
                     bool favourite = false) {
    // writeFile gives both digests, but the row stores just the SHA-1 and leaves the content id
    // null; a run has to read the file, match it against that SHA-1 and derive the SHA-256 itself.
    const auto [sha1, sha256] = writeFile(name, bytes);
    return addSong({name, std::nullopt, bytes.size(), addedAtSecs, favourite, true, sha1});
  }
  std::optional<QString> contentIdOf(qint64 songId) {
    return sql([songId](SqliteConnection& c) -> std::optional<QString> {
      const auto row = c.selectOne("SELECT content_id FROM song_model WHERE id = ?", {songId});
      if (!row || row->at(0).isNull()) return std::nullopt;
      return row->at(0).toText();
    });
  }
  void bindCatalogue() {
    CatalogState state;
    state.owner = "ada";
    await(saveCatalogState(*database.executor(), state));
  }
};

QStringList identityLogLines() {
  QStringList lines;
  for (const QString& line : CloudLogScan::collected())
    if (line.contains(QStringLiteral("músicas sem identidade"))) lines.append(line);
  return lines;
}

}  // namespace

TEST(ContentIdentity, AssignsAtMostTwoHundredARun) {
  IdentityRig rig;
  // The files hold their own number as text, which keeps the 250 contents distinct. Equal bytes
  // would give equal content ids, and the second song would end in a conflict.
  for (int i = 0; i < 250; ++i) rig.addReadSong(QString("s%1.mp3").arg(i), QByteArray::number(i));
  EXPECT_EQ(await(assignContentIds(&rig.engine, true)), 200);
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM song_model WHERE content_id IS NOT NULL"), 200);
  ASSERT_EQ(rig.catalog.appliedScopes.size(), 1);
  EXPECT_EQ(rig.catalog.appliedScopes[0].size(), 200);
  EXPECT_EQ(await(assignContentIds(&rig.engine, true)), 50);
  EXPECT_EQ(await(assignContentIds(&rig.engine, true)), 0);
  EXPECT_EQ(rig.catalog.appliedScopes.size(), 2);  // nothing new, no media step
}

TEST(ContentIdentity, WantedFavouriteAndNewestComeFirst) {
  IdentityRig rig;
  const qint64 old = rig.addReadSong("old.mp3", "1", 1'000);
  const qint64 newest = rig.addReadSong("new.mp3", "2", 3'000);
  const qint64 favourite = rig.addReadSong("fav.mp3", "3", 500, true);
  // The wanted song is the oldest of the four, and the favourite is older than both plain songs,
  // so ordering by added time alone would give new, old, fav, wanted and fail the check.
  const qint64 wanted = rig.addReadSong("wanted.mp3", "4", 100);
  rig.engine.identityWanted.insert(wanted);
  await(assignContentIds(&rig.engine, true));
  EXPECT_EQ(rig.files.asked, QStringList({"wanted.mp3", "fav.mp3", "new.mp3", "old.mp3"}));
  EXPECT_TRUE(rig.engine.identityWanted.isEmpty());
  for (qint64 id : {old, newest, favourite, wanted}) EXPECT_TRUE(rig.contentIdOf(id).has_value());
}

TEST(ContentIdentity, UnreadableOrChangedFilesJoinTheFailedSetAndTheRunGoesOn) {
  IdentityRig rig;
  const qint64 edited = rig.addReadSong("edited.mp3", "before");
  // The row keeps the SHA-1 of the first bytes, so the rewritten file opens but no longer matches.
  rig.writeFile("edited.mp3", "after");
  const qint64 missing = rig.addSong({"missing.mp3"});
  // A folder in place of the file: the hash fails.
  QDir(rig.files.folder).mkpath("folder.mp3");
  const qint64 unreadable = rig.addSong({"folder.mp3"});
  // Added time 1 puts this song behind the edited one in the newest-first order, so its id shows
  // that the run carried on after a failure.
  const qint64 fine = rig.addReadSong("fine.mp3", "ok", 1);

  EXPECT_EQ(await(assignContentIds(&rig.engine, true)), 1);
  EXPECT_EQ(rig.engine.identityFailed, (QSet<qint64>{edited, missing, unreadable}));
  EXPECT_FALSE(rig.contentIdOf(edited).has_value());
  EXPECT_TRUE(rig.contentIdOf(fine).has_value());
  EXPECT_TRUE(
      identityLogLines().contains("backup: 3 músicas sem identidade (o arquivo não abriu ou não bateu)"));

  // Not read again while the engine stays bound.
  rig.files.asked.clear();
  EXPECT_EQ(await(assignContentIds(&rig.engine, true)), 0);
  EXPECT_TRUE(rig.files.asked.isEmpty());
}

TEST(ContentIdentity, WithBackupOffOnlyWantedSongsAreRead) {
  IdentityRig rig;
  rig.addReadSong("plain.mp3", "1");
  const qint64 wanted = rig.addReadSong("wanted.mp3", "2");
  rig.engine.identityWanted.insert(wanted);
  EXPECT_EQ(await(assignContentIds(&rig.engine, false)), 1);
  EXPECT_EQ(rig.files.asked, QStringList{"wanted.mp3"});
}

TEST(ContentIdentity, SongsInExcludedFoldersAreNotRead) {
  IdentityRig rig;
  rig.addReadSong("out.mp3", "1");
  rig.addReadSong("in.mp3", "2");
  RigFileRoots roots;
  // Just out.mp3 is placed under root r1, which the options exclude; in.mp3 has no root in the map
  // and still gets read.
  roots.roots = {{"out.mp3", {"r1"}}};
  RigComputerOptions options({"r1"});
  await(options.store->loadComputerBackupOptions());
  const BackupFolderFilter filter(&roots, options.store.get());
  rig.engine.folderFilter = &filter;
  await(assignContentIds(&rig.engine, true));
  EXPECT_EQ(rig.files.asked, QStringList{"in.mp3"});
}

TEST(ContentIdentity, ALocalSongTakesTheAccountOnlyRowsPlace) {
  IdentityRig rig;
  rig.bindCatalogue();
  const auto [sha1, sha256] = rig.writeFile("local.mp3", "tune");
  const qint64 local = rig.addSong({"local.mp3", std::nullopt, 4, 1, false, true, sha1});
  // This row already owns the content id that the local file reads to, so adopting it cannot
  // simply set the column; the two rows have to become one.
  const qint64 cloud = rig.addSong({"cloud.mp3", sha256, 4, 1, false, false, "cid:" + sha256});
  rig.sql([local, cloud](SqliteConnection& c) {
    c.executeScript(
        "INSERT INTO playlist_model (id, name, name_key, created_at, updated_at, uid) VALUES (1, 'both', "
        "'both', "
        "1, 1, 'u1'), (2, 'cloud', 'cloud', 1, 1, 'u2')");
    // Playlist 1 holds both songs and playlist 2 just the cloud row. After the merge playlist 1
    // must have a single entry, playlist 2 must point at the local song, and the count for the
    // local id is 1 + 1 = 2.
    for (const auto& [playlist, song] : QList<std::pair<int, qint64>>{{1, local}, {1, cloud}, {2, cloud}})
      c.execute(
          "INSERT INTO playlist_song_model (playlist_id, song_id, position, added_at) VALUES (?, ?, 0, 1)",
          {playlist, song});
    c.execute(
        "INSERT INTO queue_entry_model (position, song_id, original_position) VALUES (0, ?, 0), (1, ?, 1)",
        {cloud, local});
  });

  EXPECT_EQ(await(adoptContentId(&rig.database, local, sha256)), IdentityOutcome::mergedWithCloudRow);
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM song_model"), 1);
  EXPECT_EQ(rig.contentIdOf(local), sha256);
  EXPECT_EQ(rig.scalar(QString("SELECT from_account FROM song_model WHERE id = %1").arg(local)), 1);
  EXPECT_EQ(rig.scalar(QString("SELECT count(*) FROM playlist_song_model WHERE song_id = %1").arg(local)), 2);
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM playlist_song_model WHERE playlist_id = 1"), 1);
  // Queue entries are not folded together as playlist entries are: both positions stay and now
  // name the local song.
  EXPECT_EQ(rig.scalar(QString("SELECT count(*) FROM queue_entry_model WHERE song_id = %1").arg(local)), 2);
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM library_outbox_model WHERE entity = 'merge' AND entry_key = '" +
                       sha256 + "'"),
            1);
  // The merge is the sole outbox row; the moved playlist entries must not be queued as separate
  // changes.
  EXPECT_EQ(rig.scalar("SELECT count(*) FROM library_outbox_model"), 1);
}

TEST(ContentIdentity, TwoFilesOfTheSameContentGiveConflict) {
  IdentityRig rig;
  const auto [sha1, sha256] = rig.writeFile("b.mp3", "same");
  // The first file already holds the content id; the second reads to the same.
  const qint64 first = rig.addSong({"a.mp3", sha256});
  const qint64 second = rig.addSong({"b.mp3", std::nullopt, 4, 1, false, true, sha1});
  EXPECT_EQ(await(assignContentIds(&rig.engine, true)), 0);
  EXPECT_EQ(rig.engine.identityFailed, QSet<qint64>{second});
  EXPECT_FALSE(rig.contentIdOf(second).has_value());
  EXPECT_EQ(rig.contentIdOf(first), sha256);
  // Adopting an id that the song already holds answers adopted, so repeating the call is not a
  // conflict.
  EXPECT_EQ(await(adoptContentId(&rig.database, first, sha256)), IdentityOutcome::adopted);
  EXPECT_TRUE(rig.catalog.appliedScopes.isEmpty());
}

/*
 * Runs two or three devices against one fake account and checks that they end with the same
 * catalogue. A device's cycle pulls, applies media, turns its journal into entries and publishes,
 * in that order. A change therefore reaches another device once its owner has finished a cycle and
 * the other then starts one, and the order of the cycle calls matters. The second test uses pull,
 * push and compact directly to control how many deltas exist.
 */
#include "app/playback/song_play_writers.h"
#include "tests/app/cloud/media/catalog_net_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogNetAccount;
using velodia::testing::catalogNetContentId;
using velodia::testing::CatalogNetDevice;
using velodia::testing::catalogNetMedia;

namespace {

// The devices differ in this id, which also goes into their session and the stamps of their
// entries.
const QString kNetDeviceA = QString(32, QLatin1Char('a'));
const QString kNetDeviceB = QString(32, QLatin1Char('b'));
const QString kNetDeviceC = QString(32, QLatin1Char('c'));

// A: three songs of its own folders that the account stores (as the upload
// pass leaves them), announced as media entries.
struct NetworkAccountSongs {
  QList<qint64> ids;
  explicit NetworkAccountSongs(CatalogNetDevice& a) {
    QList<CatalogEntry> media;
    for (int n = 1; n <= 3; ++n) {
      ids.append(a.library.addAccountSong(QStringLiteral("Song %1").arg(n), catalogNetContentId(n)));
      media.append(putEntry(catalogNetMedia(n), "media", a.stamp(), catalogNetContentId(n)));
    }
    a.commit(media);
  }
};

// Row ids belong to one database, so a song is found on another device by its content id. Returns
// 0 when the song has no row there.
qint64 networkSongId(CatalogNetDevice& d, int n) {
  const QList<SqlRow> rows =
      d.library.select("SELECT id FROM song_model WHERE content_id = '" + catalogNetContentId(n) + "'");
  return rows.isEmpty() ? 0 : rows.first().at(0).toInt();
}

void networkPlay(CatalogNetDevice& d, qint64 songId, const QDateTime& at) {
  await(d.library.db.run([songId, at](SqliteConnection& c) { recordPlayIn(c, songId, at); }));
}

}  // namespace

TEST(CatalogNetwork, FavouritePlaylistAndPlaysReachTheOtherDeviceAfterOneCycleEachWay) {
  CatalogNetAccount account;
  CatalogNetDevice a(account, kNetDeviceA);
  CatalogNetDevice b(account, kNetDeviceB);
  a.cycle();
  NetworkAccountSongs songs(a);
  a.cycle();
  b.cycle();
  // The account's songs appear on B without files.
  ASSERT_EQ(b.library.select("SELECT COUNT(*) FROM song_model WHERE has_file = 0 AND from_account = 1")
                .first()
                .at(0)
                .toInt(),
            3);

  await(a.library.repo.setFavoriteRows({songs.ids[0]}, true, account.clock.now()));
  const qint64 list = await(a.library.repo.createPlaylistRecord("Road", account.clock.now()));
  // Song 3 goes before song 2, so the order read on B can come only from the stored positions and
  // not from the ids.
  await(a.library.repo.appendPlaylistItems(list, {songs.ids[2], songs.ids[1]}, account.clock.now()));
  networkPlay(a, songs.ids[0], account.clock.now());
  networkPlay(a, songs.ids[0], account.clock.now());
  a.cycle();
  // Nothing pending and no open batch: the publication was finished, not just started.
  EXPECT_TRUE(a.state().pendingChanges.isEmpty());
  EXPECT_FALSE(a.state().pendingBatchId);
  b.cycle();

  const SongModelData first = *await(b.library.repo.findSongById(networkSongId(b, 1)));
  EXPECT_TRUE(first.favoritedAt);
  EXPECT_EQ(first.playCount, 2);
  const QList<SqlRow> items = b.library.select(
      "SELECT p.name, s.content_id FROM playlist_model p JOIN playlist_song_model i ON i.playlist_id = p.id "
      "JOIN song_model s ON s.id = i.song_id ORDER BY i.position");
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].at(0).toText(), "Road");
  EXPECT_EQ(items[0].at(1).toText(), catalogNetContentId(3));
  EXPECT_EQ(items[1].at(1).toText(), catalogNetContentId(2));

  // And back: B's favourite and play reach A.
  await(b.library.repo.setFavoriteRows({networkSongId(b, 2)}, true, account.clock.now()));
  // B adds its own play to the two it received. A must then show 3, which proves that plays are
  // added up and not overwritten.
  networkPlay(b, networkSongId(b, 1), account.clock.now());
  // B goes first, since A can pull only what B has already published.
  b.cycle();
  a.cycle();
  EXPECT_TRUE(await(a.library.repo.findSongById(songs.ids[1]))->favoritedAt);
  EXPECT_EQ(await(a.library.repo.findSongById(songs.ids[0]))->playCount, 3);
  // The text includes stamps and deletions, so this is stricter than comparing the visible songs.
  EXPECT_EQ(a.catalogText(), b.catalogText());
}

TEST(CatalogNetwork, SixtyFourDeltasCompactIntoSixteenShardsThatAFreshDeviceReads) {
  CatalogNetAccount account;
  CatalogNetDevice a(account, kNetDeviceA);
  CatalogNetDevice b(account, kNetDeviceB);
  a.cycle();
  NetworkAccountSongs songs(a);
  // The three media entries go out together as the first delta; the 63 pushes below bring the
  // count to 64.
  a.push();
  // One delta per publication: favourites switched on and off.
  for (int i = 0; i < 63; ++i) {
    // Even turns switch a favourite on and odd turns switch one off, over songs 1, 2, 3 in
    // rotation. The last three turns, 60 to 62, leave songs 1 and 3 on and song 2 as a deletion,
    // so the new base has to carry both kinds.
    const QString id = catalogNetContentId(1 + i % 3);
    a.commit({i % 2 ? delEntry("favorite", a.stamp(), id)
                    : putEntry(QJsonObject{{"at", account.clock.nowMs()}}, "favorite", a.stamp(), id)});
    a.push();
  }
  ASSERT_EQ(account.library().deltas.size(), 64);
  // B has to read the 64 deltas before A compacts them away, or its own attempt below would not
  // start from the old base.
  b.pull();
  const int getsBefore = int(account.store.server().requests().size());
  // Gives A a head that lists all 64 deltas, which compact needs.
  a.pull();
  // A's own deltas are not read back.
  EXPECT_EQ(int(account.store.server().requests().size()), getsBefore);
  ASSERT_TRUE(a.compact());
  EXPECT_EQ(account.library().baseVersion, 1);
  EXPECT_EQ(account.library().baseUptoSeq, 64);
  EXPECT_TRUE(account.library().deltas.isEmpty());
  int shards = 0;
  // Counts only objects under the new base's id, leaving out the deltas' objects in the same
  // store.
  for (const QString& key : account.store.objects.keys())
    if (key.contains("/c/b/" + account.library().baseId + "/")) ++shards;
  EXPECT_EQ(shards, 16);
  EXPECT_EQ(a.state().baseId, account.library().baseId);
  EXPECT_EQ(a.state().baseVersion, 1);

  // B read the same deltas but compacts second: the account keeps A's base.
  const CatalogState before = b.state();
  EXPECT_FALSE(b.compact());
  EXPECT_EQ(b.state().baseId, before.baseId);
  EXPECT_EQ(b.state().baseVersion, before.baseVersion);
  EXPECT_EQ(account.library().baseVersion, 1);

  CatalogNetDevice c(account, kNetDeviceC);
  c.cycle();
  EXPECT_EQ(c.state().baseId, account.library().baseId);
  // C read no deltas, as none are left. Its sequence comes from the base, which covers everything
  // up to 64.
  EXPECT_EQ(c.state().appliedSeq, 64);
  EXPECT_EQ(c.catalogText(), a.catalogText());
  EXPECT_EQ(c.library.select("SELECT COUNT(*) FROM song_model").first().at(0).toInt(), 3);
  // B's next pull reads the new base and ends in the same catalogue.
  b.pull();
  EXPECT_EQ(b.catalogText(), a.catalogText());
}

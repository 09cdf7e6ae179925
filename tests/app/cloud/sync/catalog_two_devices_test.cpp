/*
 * Runs two catalogue rigs as two devices and checks that both libraries end up equal after they
 * swap changes. Edits go through each rig's library, build() turns them into pending entries, and
 * CatalogCourier takes those through the slice encoder and decoder into the other rig.
 * TwoDevices::view then reduces a library to text rows that can be compared. Songs are matched
 * across the rigs by content id, since row ids belong to one database.
 */
#include "app/playback/song_play_writers.h"
#include "tests/app/cloud/sync/catalog_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogRig;
using velodia::testing::catalogRigContentId;

namespace {

// Carries what one device committed to the other as slice files: what the
// change push and the pull do, without the account in between.
struct CatalogCourier {
  // The pending entries are copied out first, because the sender's saved state is then cleared of
  // them; left there, they would still be pending at the end of the test, which expects none. The
  // receiver gets both the entries and the device id from the decoded slice, so nothing reaches it
  // except through the encoded bytes.
  static void carry(CatalogRig& from, CatalogRig& to) {
    QList<QJsonObject> objects;
    for (const CatalogEntry& e : from.pending()) objects.append(e.json);
    CatalogState sent = from.client.state();
    sent.pendingChanges.clear();
    await(from.client.saveState(sent));
    const BuiltCatalogSlice built = await(buildCatalogSlice(from.client, objects));
    const CatalogSlice slice = decodeCatalogSlice(built.bytes);
    QList<CatalogEntry> entries;
    for (const QJsonObject& object : slice.entries)
      if (std::optional<CatalogEntry> entry = decodeOutboxEntry(object)) entries.append(*entry);
    to.receive(entries, slice.device);
    to.applyAll();
  }
};

struct TwoDevices {
  CatalogRig a{QString(32, QLatin1Char('a'))};
  CatalogRig b{QString(32, QLatin1Char('b'))};
  QList<qint64> songsA, songsB;
  QStringList contentIds{catalogRigContentId('1'), catalogRigContentId('2'), catalogRigContentId('3')};

  TwoDevices() {
    for (const QString& c : contentIds) {
      songsA.append(a.addAccountSong("Song " + c.left(1), c));
      songsB.append(b.addAccountSong("Song " + c.left(1), c));
    }
  }
  void play(CatalogRig& rig, qint64 songId) {
    // The play time is read when the lambda is created, not later when the database runs it.
    await(rig.library.db.run(
        [songId, at = rig.clock.now()](SqliteConnection& c) { recordPlayIn(c, songId, at); }));
  }
  void exchange() {
    // Both sides build before anything is carried, so b's entries are made from its own changes
    // and not from a library that already holds those of a.
    a.build();
    b.build();
    CatalogCourier::carry(a, b);
    CatalogCourier::carry(b, a);
  }
  // What the library shows of each song and playlist, comparable across devices.
  static QStringList view(CatalogRig& rig) {
    // Songs come first by content id, then playlists by uid, so with three songs the first
    // playlist is row 3. A favourite is compared as set or unset, without its time.
    QStringList out;
    for (const SqlRow& r : rig.library.select("SELECT content_id, title, artist, tags_edited, favorited_at "
                                              "IS NOT NULL, play_count FROM song_model "
                                              "ORDER BY content_id"))
      out.append(QStringList{r.at(0).toText().left(1), r.at(1).toText(), r.at(2).toText(), r.at(3).toText(),
                             r.at(4).toText(), r.at(5).toText()}
                     .join('|'));
    for (const SqlRow& r : rig.library.select("SELECT p.uid, p.name, group_concat(s.content_id, ',') FROM "
                                              "playlist_model p LEFT JOIN (SELECT * FROM "
                                              "playlist_song_model ORDER BY position) i ON i.playlist_id = "
                                              "p.id LEFT JOIN song_model s ON s.id = "
                                              "i.song_id GROUP BY p.id ORDER BY p.uid"))
      out.append(r.at(0).toText() + "|" + r.at(1).toText() + "|" + r.at(2).toText());
    return out;
  }
};

TagEdit twoDevicesEdit(const QString& title) {
  TagEdit edit;
  edit.title = title;
  edit.artist = QStringLiteral("Artist of ") + title;
  return edit;
}

}  // namespace

TEST(CatalogTwoDevices, CommittedEntriesTravelAsSlicesAndBothLibrariesEndEqual) {
  TwoDevices d;
  await(d.a.library.repo.setFavoriteRows({d.songsA[0]}, true, d.a.clock.now()));
  await(d.a.library.repo.editSongTagsRows(d.songsA[1], twoDevicesEdit("Edited")));
  const qint64 list = await(d.a.library.repo.createPlaylistRecord("Road", d.a.clock.now()));
  await(d.a.library.repo.appendPlaylistItems(list, {d.songsA[2], d.songsA[0]}, d.a.clock.now()));
  d.play(d.a, d.songsA[0]);
  d.play(d.a, d.songsA[0]);
  d.play(d.b, d.songsB[0]);

  d.exchange();
  const QStringList viewA = TwoDevices::view(d.a);
  EXPECT_EQ(viewA, TwoDevices::view(d.b));
  // The row ends with the favourite flag and the play count: two plays on a and one on b add up to
  // 3, where taking one side's count would give 2 or 1.
  EXPECT_TRUE(viewA[0].endsWith("|1|3")) << viewA[0].toStdString();
  EXPECT_TRUE(viewA[1].contains("Edited|Artist of Edited|1")) << viewA[1].toStdString();
  EXPECT_TRUE(viewA[3].contains("|Road|") && viewA[3].contains(d.contentIds[2]) &&
              viewA[3].contains(d.contentIds[0]))
      << viewA[3].toStdString();

  // Both edit the same song; the later stamp wins on both.
  await(d.a.library.repo.editSongTagsRows(d.songsA[2], twoDevicesEdit("Earlier")));
  // Moving b's clock on by 60 s gives its edit the later stamp, so "Later" has to win on a as
  // well.
  d.b.clock.advance(60'000);
  await(d.b.library.repo.editSongTagsRows(d.songsB[2], twoDevicesEdit("Later")));
  d.play(d.b, d.songsB[0]);
  d.exchange();
  EXPECT_EQ(TwoDevices::view(d.a), TwoDevices::view(d.b));
  EXPECT_EQ(d.a.song(d.songsA[2]).title, "Later");
  // The 3 plays from the first round plus the new one on b; counting an earlier play again would
  // give more than 4.
  EXPECT_EQ(d.a.song(d.songsA[0]).playCount, 4);
  // Nothing is left to say.
  d.a.build();
  d.b.build();
  EXPECT_TRUE(d.a.pending().isEmpty());
  EXPECT_TRUE(d.b.pending().isEmpty());
}

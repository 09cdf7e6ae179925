/*
 * Exercises how a device's library follows the account's catalogue, which entries a new catalogue
 * base leaves out, and what becomes of a song whose file gets new content. The applier tests put
 * songs into a CatalogRig, feed it entries with receive, run a pass and then read the library
 * rows. Stamps decide which entry for a key is current, so a test that changes something twice
 * gives the second entry a later time. The compaction test needs no rig: it judges entries against
 * a catalogue built by hand.
 */
#include "app/cloud/sync/catalog_compaction.h"
#include "app/cloud/sync/catalog_content_switch.h"
#include "tests/app/cloud/sync/catalog_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogRig;
using velodia::testing::catalogRigContentId;
using velodia::testing::catalogRigUid;

namespace {

// Ids of devices that write entries; B is the writer unless a test names another.
const QString kApplierB = QString(32, QLatin1Char('b'));
const QString kApplierC = QString(32, QLatin1Char('c'));
const QString kApplierD = QString(32, QLatin1Char('d'));
// Base time in milliseconds. Tests add to it where a later entry has to win.
constexpr qint64 kApplierT = 1'690'000'000'000;

// The time serves both as the song's added time and as the stamp. Title and artist are what a song
// falls back to when its edit is undone.
CatalogEntry applierMedia(const QString& c, const QString& title, qint64 ms) {
  MediaEntry m;
  m.contentId = c;
  m.format = "mp3";
  m.mime = "audio/mpeg";
  m.name = "orig.mp3";
  m.size = 10;
  m.tags.title = title;
  m.tags.artist = QStringLiteral("Band");
  m.addedAt = ms;
  return putEntry(encodeMediaEntry(m), "media", formatHlc({ms, 0, kApplierB}), c);
}

// The stamp's counter is 0 each time, so two writes by one device to the same key differ by ms
// alone.
CatalogEntry applierPut(const QString& entity, const QString& key, QJsonObject data, qint64 ms,
                        const QString& device = kApplierB) {
  return putEntry(std::move(data), entity, formatHlc({ms, 0, device}), key);
}

// The playlist must exist, since the first row is read without a check.
QString applierPlaylistName(CatalogRig& rig, const QString& uid) {
  return rig.library.select("SELECT name FROM playlist_model WHERE uid = ?", {uid})[0].at(0).toText();
}

}  // namespace

TEST(CatalogApplier, TheFirstPassIsFullEvenForGivenSongs) {
  CatalogRig rig;
  const QString c1 = catalogRigContentId('1');
  const QString c2 = catalogRigContentId('2');
  const qint64 s1 = rig.addAccountSong("One", c1);
  rig.addAccountSong("Two", c2);
  rig.receive({applierPut("favorite", c1, {{"at", kApplierT}}, kApplierT)});
  // The pass is asked for c2 alone while the news is about c1. The favourite must arrive all the
  // same, because the first pass takes in the whole catalogue.
  await(rig.applier.applyCatalogToLibrary(QStringList{c2}));
  EXPECT_EQ(rig.song(s1).favoritedAt->toMSecsSinceEpoch(), kApplierT);

  // Later passes look at the changed keys: a remote deletion clears it.
  rig.receive({delEntry("favorite", formatHlc({kApplierT + 1, 0, kApplierB}), c1)});
  // No song is named here, so the favourite can be cleared only through the key received since the
  // last pass.
  await(rig.applier.applyCatalogToLibrary(QStringList{}));
  EXPECT_FALSE(rig.song(s1).favoritedAt);
}

// A local change still in the outbox must not be overwritten by what the account says. How much it
// protects depends on its kind: a merge holds back favourite, tags and plays together, a favourite
// just itself.
TEST(CatalogApplier, APendingMergeShieldsTheWholeSong) {
  CatalogRig rig;
  const QString c = catalogRigContentId('1');
  const qint64 id = rig.addAccountSong("Mine", c);
  rig.journal("merge", c);
  // A play key joins content id and device id, because each device reports its own count. No reset
  // has been received, so epoch 0 is the current one.
  rig.receive({applierPut("favorite", c, {{"at", kApplierT}}, kApplierT),
               applierPut("song_edit", c, {{"title", "Theirs"}}, kApplierT),
               applierPut("play", c + ":" + kApplierB, {{"epoch", 0}, {"count", 5}}, kApplierT, kApplierB)});
  rig.applyAll();
  const SongModelData song = rig.song(id);
  EXPECT_FALSE(song.favoritedAt);
  EXPECT_EQ(song.title, "Mine");
  EXPECT_EQ(song.playCount, 0);

  // A pending favourite keeps only that part.
  rig.library.exec("DELETE FROM library_outbox_model");
  rig.journal("favorite", c);
  // Nothing new is received before this pass. Title and plays that the merge held back must still
  // be applied now, while the favourite is held back by its own journal row.
  rig.applyAll();
  EXPECT_FALSE(rig.song(id).favoritedAt);
  EXPECT_EQ(rig.song(id).title, "Theirs");
  EXPECT_EQ(rig.song(id).playCount, 5);
}

// An edit lies over the tags of the media entry, and deleting it uncovers those tags. The title
// the library had at first, Mine, does not come back: the account's Original takes its place.
TEST(CatalogApplier, RemoteEditsAndTheirUndoing) {
  CatalogRig rig;
  const QString c = catalogRigContentId('1');
  const qint64 id = rig.addAccountSong("Mine", c);
  rig.receive({applierMedia(c, "Original", kApplierT),
               applierPut("song_edit", c, {{"title", QString(1200, 'x')}, {"year", 1999}}, kApplierT)});
  rig.applyAll();
  SongModelData song = rig.song(id);
  // 1200 characters arrive and 1000 are kept, so a title that is too long is cut and not refused.
  EXPECT_EQ(song.title, QString(1000, 'x'));
  EXPECT_EQ(song.year, 1999);
  EXPECT_TRUE(song.tagsEdited);

  // Five milliseconds after the edit, so that the deletion wins over it.
  rig.receive({delEntry("song_edit", formatHlc({kApplierT + 5, 0, kApplierB}), c)});
  rig.applyAll();
  song = rig.song(id);
  EXPECT_EQ(song.title, "Original");
  EXPECT_EQ(song.artist, "Band");
  // The media entry has no year, so the edited 1999 must be cleared and not left behind.
  EXPECT_EQ(song.year, std::nullopt);
  EXPECT_FALSE(song.tagsEdited);

  // A blank title is no edit.
  rig.receive({applierPut("song_edit", c, {{"title", "  "}}, kApplierT + 9)});
  // The blank edit is newer than the deletion and so is the current entry. It is passed over for
  // its content, not for its age.
  rig.applyAll();
  EXPECT_EQ(rig.song(id).title, "Original");
}

// Lists a and b swap names within one pass. While a is renamed to Two, b may still hold that name,
// and this passing clash must not earn either of them a number.
TEST(CatalogApplier, PlaylistsFollowTheAccountWithUniqueNames) {
  CatalogRig rig;
  const QString a = catalogRigUid('a');
  const QString b = catalogRigUid('b');
  for (const auto& [name, uid] : {std::pair{QString("One"), a}, std::pair{QString("Two"), b}})
    rig.library.exec(
        "INSERT INTO playlist_model (name, name_key, created_at, updated_at, uid) VALUES (?, ?, 1, 1, ?)",
        {name, foldForCompare(name), uid});
  // A list without a uid is not matched to any list of the account, yet it occupies its name, so
  // both remote lists called mix have to give way.
  rig.library.exec(
      "INSERT INTO playlist_model (name, name_key, created_at, updated_at, uid) VALUES ('Mix', 'mix', 1, "
      "1, NULL)");
  const QString c = catalogRigContentId('1');
  const qint64 song = rig.addAccountSong("Song", c);
  const QString newer = catalogRigUid('e');
  const QString older = catalogRigUid('f');
  // The newer list is received before the older one, so the numbers checked below cannot come from
  // the order of arrival.
  rig.receive(
      {applierPut("playlist", a, {{"name", "Two"}, {"createdAt", 10}}, kApplierT),
       applierPut("playlist", b, {{"name", "One"}, {"createdAt", 20}}, kApplierT),
       applierPut("playlist", newer, {{"name", "MIX"}, {"createdAt", 40}}, kApplierT),
       applierPut("playlist", older, {{"name", "mix"}, {"createdAt", 30}}, kApplierT),
       applierPut("playlist_item", newer + ":" + c, {{"sort", "a1"}, {"addedAt", kApplierT}}, kApplierT),
       applierPut("playlist_item", older + ":" + c, {{"sort", QString(201, 'a')}}, kApplierT)});
  rig.applyAll();
  EXPECT_EQ(applierPlaylistName(rig, a), "Two");
  EXPECT_EQ(applierPlaylistName(rig, b), "One");
  // The earlier createdAt is served first: 30 gets (2) and 40 gets (3). Names clash regardless of
  // case, but each list keeps its own spelling.
  EXPECT_EQ(applierPlaylistName(rig, older), "mix (2)");
  EXPECT_EQ(applierPlaylistName(rig, newer), "MIX (3)");
  const QList<SqlRow> items = rig.library.select(
      "SELECT p.uid, i.song_id, i.position, i.sort_key FROM playlist_song_model i JOIN playlist_model p ON "
      "p.id = "
      "i.playlist_id");
  // Two items were received. The one with a sort key of 201 characters is left out, so only the
  // newer list has a song.
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].at(0).toText(), newer);
  EXPECT_EQ(items[0].at(1).toInt(), song);
  EXPECT_EQ(items[0].at(2).toInt(), 0);

  // A long clashing name is cut to make room for its number.
  EXPECT_EQ(uniquePlaylistName(QString(55, 'n') + " abcd", {foldForCompare(QString(55, 'n') + " abcd")}),
            QString(55, 'n') + " (2)");

  // The account deletes a playlist and an item.
  rig.receive({delEntry("playlist", formatHlc({kApplierT + 1, 0, kApplierB}), a),
               delEntry("playlist_item", formatHlc({kApplierT + 1, 0, kApplierB}), newer + ":" + c)});
  rig.applyAll();
  EXPECT_EQ(rig.library.scalar("SELECT count(*) FROM playlist_model WHERE uid = ?", {a}), 0);
  // The item goes by its own deletion, although neither its list nor its song was deleted.
  EXPECT_EQ(rig.library.scalar("SELECT count(*) FROM playlist_song_model"), 0);
}

// The total is the device's own count plus the other devices' counts in the current epoch: 3 + 2 +
// 4 = 9. The 7 belongs to epoch 0, before the reset, and -1 is no valid count, so neither is
// added.
TEST(CatalogApplier, PlayCountsAddUpOverTheCurrentEpoch) {
  CatalogRig rig;
  const QString c = catalogRigContentId('1');
  const qint64 id = rig.addAccountSong("Song", c);
  // The device's own plays are taken from this table and not from a catalogue entry.
  rig.library.exec(
      "INSERT INTO play_own_model (content_id, epoch, count, last_at, dirty) VALUES (?, 1, 3, ?, 0)",
      {c, kApplierT});
  rig.receive(
      {applierPut("play_reset", "all", {{"epoch", 1}}, kApplierT),
       applierPut("play", c + ":" + kApplierB, {{"epoch", 1}, {"count", 2}, {"lastAt", kApplierT + 9'000}},
                  kApplierT, kApplierB),
       applierPut("play", c + ":" + kApplierC, {{"epoch", 1}, {"count", 4}}, kApplierT, kApplierC),
       applierPut("play", c + ":" + kApplierD, {{"epoch", 0}, {"count", 7}}, kApplierT, kApplierD),
       applierPut("play", c + ":" + kApplierD + "x", {{"epoch", 1}, {"count", -1}}, kApplierT, kApplierD)});
  rig.applyAll();
  EXPECT_EQ(rig.song(id).playCount, 9);
  // The latest known time wins: B played nine seconds after the device's own last play.
  EXPECT_EQ(rig.song(id).lastPlayedAt->toMSecsSinceEpoch(), kApplierT + 9'000);
  // The epoch of the received reset is stored in the library, not just used for this sum.
  EXPECT_EQ(rig.library.scalar("SELECT play_epoch FROM catalog_state_model WHERE id = 1"), 1);
}

// An entry is judged by its age or by what the catalogue says about the things it refers to. The
// catalogue holds a deleted and a live song, a deleted playlist and a reset to epoch 3; the
// entries of the cases are compared with it without being part of it.
TEST(CatalogCompaction, WhatANewBaseLeavesOut) {
  const qint64 now = 1'800'000'000'000;
  const qint64 day = 86'400'000;
  const QString gone = catalogRigContentId('1');
  const QString kept = catalogRigContentId('2');
  const QString deadList = catalogRigUid('d');
  const Catalog catalog = catalogFromEntries(
      {delEntry("media", formatHlc({now - day, 0, kApplierB}), gone), applierMedia(kept, "t", now),
       delEntry("playlist", formatHlc({now - day, 0, kApplierB}), deadList),
       applierPut("play_reset", "all", {{"epoch", 3}}, now - 400 * day)});
  struct Case {
    const char* name;
    CatalogEntry entry;
    bool dropped;
  };
  // A media deletion is kept at 89 days and dropped at 91. What belongs to a deleted song or list
  // goes even when written just now, while a live song's favourite stays after 400 days. Plays are
  // measured against the reset: epoch 2 is below 3 and goes, epoch 3 stays. A play whose key is
  // malformed is kept despite epoch 0 and its age, and so is an old deletion of device caps.
  const Case cases[] = {
      {"old media deletion", delEntry("media", formatHlc({now - 91 * day, 0, kApplierB}), kept), true},
      {"recent media deletion", delEntry("media", formatHlc({now - 89 * day, 0, kApplierB}), kept), false},
      {"favourite of a purged song", applierPut("favorite", gone, {{"at", 1}}, now), true},
      {"favourite of a kept song", applierPut("favorite", kept, {{"at", 1}}, now - 400 * day), false},
      {"item of a deleted playlist",
       applierPut("playlist_item", deadList + ":" + kept, {{"sort", "a0"}}, now), true},
      {"deleted playlist itself", delEntry("playlist", formatHlc({now - day, 0, kApplierB}), deadList),
       false},
      {"play before the reset", applierPut("play", kept + ":" + kApplierB, {{"epoch", 2}, {"count", 1}}, now),
       true},
      {"play of the reset's epoch",
       applierPut("play", kept + ":" + kApplierB, {{"epoch", 3}, {"count", 1}}, now), false},
      {"play of malformed key",
       applierPut("play", "x:" + kApplierB, {{"epoch", 0}, {"count", 1}}, now - 400 * day), false},
      {"reset", applierPut("play_reset", "all", {{"epoch", 0}}, now - 400 * day), false},
      {"device caps", delEntry("device_caps", formatHlc({now - 400 * day, 0, kApplierB}), kApplierB), false},
  };
  for (const Case& t : cases) EXPECT_EQ(isCompactable(t.entry, catalog, now), t.dropped) << t.name;
  const QList<CatalogEntry> base = keptCatalogEntries(catalog, now);
  // All four entries of the catalogue survive: the live song, two deletions that are a day old,
  // and the reset, which is kept even at 400 days.
  EXPECT_EQ(base.size(), 4);
}

// The existing row stays with the file: it takes the new content id and stops being a song of the
// account. A second row, without a file, takes over the old content together with its account
// data.
TEST(CatalogContentSwitch, ASongOfTheAccountFollowsItsNewFileAndTheOldContentStays) {
  CatalogRig rig;
  const QString old = catalogRigContentId('1');
  const QString fresh = catalogRigContentId('9');
  const qint64 id = rig.addAccountSong("Song", old);
  rig.receive({applierMedia(old, "Account title", kApplierT),
               applierPut("favorite", old, {{"at", kApplierT}}, kApplierT)});
  // The fields are filled by position; 77 is the new file's size, read back below as sizeBytes.
  ContentSwitch change{id, std::nullopt, fresh, 5000, QString(40, 'e'), rig.clock.now(), 77, std::nullopt};

  // Unchanged content, or content another song has: nothing happens.
  for (const QString& content : {old, catalogRigContentId('2')}) {
    // The first round offers the song its own content. The second offers content that another song
    // has, which would leave two rows with the same id.
    if (content != old) rig.addAccountSong("Other", content);
    // A copy, so that change still names the fresh content for the real switch below.
    ContentSwitch same = change;
    same.newContentId = content;
    EXPECT_EQ(await(replaceAccountSongContent(rig.client, rig.applier, same)), std::nullopt);
  }
  EXPECT_EQ(rig.song(id).contentId, old);

  const std::optional<ContentSwitched> switched =
      await(replaceAccountSongContent(rig.client, rig.applier, change));
  // A switch can succeed without making a row for the old content. The checks below read through
  // oldSongId, so the test has to stop here if it is empty.
  ASSERT_TRUE(switched && switched->oldSongId);
  EXPECT_EQ(switched->oldContentId, old);
  const SongModelData now = rig.song(id);
  EXPECT_EQ(now.contentId, fresh);
  EXPECT_FALSE(now.fromAccount);
  EXPECT_EQ(now.sizeBytes, 77);
  // The library's title stays with the file, whereas the row for the old content is titled from
  // the account's media entry.
  EXPECT_EQ(now.title, "Song");
  const SongModelData kept = rig.song(*switched->oldSongId);
  EXPECT_EQ(kept.contentId, old);
  EXPECT_TRUE(kept.fromAccount);
  EXPECT_FALSE(kept.hasFile);
  EXPECT_TRUE(kept.offloadedAt);
  EXPECT_EQ(kept.title, "Account title");
  EXPECT_TRUE(kept.favoritedAt);

  // A song no longer of the account, or in the cloud Trash, stays as it is.
  EXPECT_EQ(await(replaceAccountSongContent(rig.client, rig.applier, change)), std::nullopt);
  // The repeated switch did nothing because the first one took the song out of the account. This
  // row is still of the account, so the trash time set here is what must stop the next switch.
  rig.library.exec("UPDATE song_model SET cloud_trashed_at = 1 WHERE id = ?", {*switched->oldSongId});
  // No song has content 8, so a clash of contents cannot be the cause.
  ContentSwitch trashed{
      *switched->oldSongId, std::nullopt, catalogRigContentId('8'), 0, QString(40, 'f'), rig.clock.now(), 5,
      std::nullopt};
  EXPECT_EQ(await(replaceAccountSongContent(rig.client, rig.applier, trashed)), std::nullopt);
}

// The song still moves to its new content, but the account has the old one in the Trash. A fresh
// row for it would bring a trashed song back into the library, so oldSongId stays empty and one
// song remains.
TEST(CatalogContentSwitch, ContentTrashedInTheAccountIsNotRecreated) {
  CatalogRig rig;
  const QString old = catalogRigContentId('1');
  const qint64 id = rig.addAccountSong("Song", old);
  CatalogEntry media = applierMedia(old, "t", kApplierT);
  // An entry carries its data twice, as data and inside json. Both get the trash time, so that it
  // is seen whichever of them is read.
  media.data["trashedAt"] = kApplierT;
  media.json["data"] = media.data;
  rig.receive({media});
  const std::optional<ContentSwitched> switched =
      await(replaceAccountSongContent(rig.client, rig.applier,
                                      ContentSwitch{id, std::nullopt, catalogRigContentId('9'), 0,
                                                    QString(40, 'e'), rig.clock.now(), 5, std::nullopt}));
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->oldSongId, std::nullopt);
  EXPECT_EQ(rig.library.scalar("SELECT count(*) FROM song_model"), 1);
}

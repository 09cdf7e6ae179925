/*
 * Checks what playlist writes leave in the tables: item positions, sort keys, timestamps and the
 * outbox rows for the sync. Positions are renumbered from zero without gaps, while keys change
 * only where the order demands it, because a changed key is what gets journalled. Most tests write
 * through the repository and read back with plain SQL; one goes through the use cases, which add
 * the wake-up of the sync, and the last checks the key calculation alone.
 */
#include "app/model/playlist_order.h"
#include "app/model/playlist_use_cases.h"
#include "app/storage/database_errors.h"
#include "app/storage/fractional_index.h"
#include "tests/app/model/library_fixture.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CountingSync;
using velodia::testing::LibraryFixture;

namespace {

class Playlists : public ::testing::Test, public LibraryFixture {
 protected:
  ManualClock clock{1'800'000'000'000};
  CountingSync sync;
  // The same instant as the clock, here in seconds and there in milliseconds.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);

  qint64 create(const QString& name) { return await(repo.createPlaylistRecord(name, now)); }
  // "song position key" per item, by position.
  QStringList items(qint64 playlistId) {
    QStringList out;
    for (const SqlRow& r :
         select("SELECT song_id, position, COALESCE(sort_key, '-') FROM playlist_song_model "
                "WHERE playlist_id = ? ORDER BY position",
                {playlistId}))
      out.append(r.at(0).toText() + " " + r.at(1).toText() + " " + r.at(2).toText());
    return out;
  }
  // Items inserted directly, as an older writer left them.
  void rawItem(qint64 playlistId, qint64 songId, qint64 position, std::optional<QString> key) {
    exec(
        "INSERT INTO playlist_song_model (playlist_id, song_id, position, added_at, sort_key) VALUES (?, ?, "
        "?, 1, "
        "?)",
        {playlistId, songId, position, key});
  }
  // Four account songs A, B, C, D (ids 1-4) in a playlist with keys a0-a3.
  qint64 abcd() {
    // The ids 1 to 4 hold only if no song was added before. The content ids become ca to cd, the
    // names the journal uses for the items.
    for (const char* c : {"a", "b", "c", "d"}) addAccountSong(c, QStringLiteral("c") + c);
    const qint64 p = create("ABCD");
    for (int i = 0; i < 4; ++i) rawItem(p, i + 1, i, sortKeyFromPosition(i));
    return p;
  }
};

TEST_F(Playlists, LoadInFoldedNameOrderWithItemsByPosition) {
  EXPECT_TRUE(await(repo.loadPlaylistsWithSongIds()).isEmpty());
  const qint64 zebra = create("Zebra");
  // Stored trimmed, and sorted before Zebra although it was created later.
  const qint64 apple = create("  apple ");
  // Inserted in reverse, so a load that followed insertion order would give 9 before 4.
  rawItem(zebra, 9, 1, std::nullopt);
  rawItem(zebra, 4, 0, std::nullopt);
  const PlaylistRows rows = await(repo.loadPlaylistsWithSongIds());
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].playlist.id, apple);
  EXPECT_EQ(rows[0].playlist.name, "apple");
  EXPECT_TRUE(rows[0].songIds.isEmpty());
  EXPECT_EQ(rows[1].songIds, (QList<qint64>{4, 9}));
  EXPECT_EQ(rows[1].playlist.uid->size(), 32);
}

TEST_F(Playlists, AppendSkipsPresentAndRepeatedSongs) {
  const qint64 p = create("P");
  // A marker time: it survives only if a later append writes nothing to the playlist.
  exec("UPDATE playlist_model SET updated_at = 5");
  // The second 7 is skipped, so two items are added and counted.
  EXPECT_EQ(await(repo.appendPlaylistItems(p, {7, 8, 7}, now)), 2);
  EXPECT_EQ(items(p), (QStringList{"7 0 a0", "8 1 a1"}));
  EXPECT_EQ(scalar("SELECT updated_at FROM playlist_model"), 1'800'000'000);
  exec("UPDATE playlist_model SET updated_at = 5");
  EXPECT_EQ(await(repo.appendPlaylistItems(p, {7}, now)), 0);
  EXPECT_EQ(await(repo.appendPlaylistItems(p, {}, now)), 0);
  EXPECT_EQ(scalar("SELECT updated_at FROM playlist_model"), 5);  // nothing written

  // Items of an older writer without keys: after the key of the last position.
  const qint64 old = create("Old");
  for (int i = 0; i < 3; ++i) rawItem(old, i + 1, i, std::nullopt);
  // The last item is at position 2, which stands for the key a2, so the new one gets a3 even
  // though no key is stored.
  EXPECT_EQ(await(repo.appendPlaylistItems(old, {9}, now)), 1);
  EXPECT_EQ(items(old).last(), "9 3 a3");
}

TEST_F(Playlists, RemoveRenumbersPositionsAndKeepsKeys) {
  const qint64 p = create("P");
  await(repo.appendPlaylistItems(p, {1, 2, 3}, now));
  // Song 3 moves up from position 2 to 1 and keeps a2; 99 is no item and is ignored.
  await(repo.removePlaylistItems(p, {2, 99}));
  EXPECT_EQ(items(p), (QStringList{"1 0 a0", "3 1 a2"}));
}

TEST_F(Playlists, ReorderChangesAsFewKeysAsPossible) {
  // Journal rows are written only while bound, so without this the expected journals would all be
  // empty.
  bind();
  struct Case {
    QList<qint64> wanted;
    QStringList items;
    QStringList journal;
  };
  // A=1, B=2, C=3, D=4.
  const QList<Case> cases = {
      {{4, 1, 2, 3}, {"4 0 Zz", "1 1 a0", "2 2 a1", "3 3 a2"}, {"playlist_item UID:cd"}},
      {{1, 3, 2, 4}, {"1 0 a0", "3 1 a0V", "2 2 a1", "4 3 a3"}, {"playlist_item UID:cc"}},
      {{1, 2, 3, 4}, {"1 0 a0", "2 1 a1", "3 2 a2", "4 3 a3"}, {}},
      // Ids that are no items are ignored; items left out keep their keys.
      {{3, 99, 1}, {"3 0 Zz", "1 1 a0", "2 2 a1", "4 3 a3"}, {"playlist_item UID:cc"}},
  };
  const qint64 p = abcd();
  const QString uid = select("SELECT uid FROM playlist_model WHERE id = ?", {p}).value(0).at(0).toText();
  for (const Case& c : cases) {
    // Puts every case back to the start: song 3, for example, gets position 2 and key a2. The
    // outbox is emptied next, so the journal shows this case's write alone.
    exec("UPDATE playlist_song_model SET position = song_id - 1, sort_key = 'a' || (song_id - 1)");
    exec("DELETE FROM library_outbox_model");
    await(repo.writePlaylistOrder(p, c.wanted));
    QStringList expectedJournal;
    // Taken by value because replace changes the string in place; the uid is made at creation and
    // not known beforehand.
    for (QString row : c.journal) expectedJournal.append(row.replace("UID", uid));
    EXPECT_EQ(items(p), c.items) << c.items.join(',').toStdString();
    EXPECT_EQ(journal(), expectedJournal);
  }
}

TEST_F(Playlists, ReorderGivesKeysToItemsWithoutAndRenumbersWithTies) {
  const qint64 p = create("P");
  addAccountSong("x", "cz");  // 1
  addAccountSong("y", "cb");  // 2
  addSong("z");               // 3, no content id
  rawItem(p, 1, 0, "a5");
  rawItem(p, 2, 1, "a5");
  rawItem(p, 3, 2, "a5");
  rawItem(p, 7, 3, "a5");  // its song row is gone
  // The only item without a key, so the later reorder has exactly one key to fill in.
  rawItem(p, 5, 4, std::nullopt);
  await(repo.renumberPlaylistPositions(p));
  // Equal keys by content id, empty text first, then song id; no key last.
  EXPECT_EQ(items(p), (QStringList{"3 0 a5", "7 1 a5", "2 2 a5", "1 3 a5", "5 4 -"}));
  // A reorder writes the missing key first (not journalled) and renumbers.
  await(repo.writePlaylistOrder(p, {}));
  // Song 5 stood at position 4 and so gets a4. That sorts below the a5 of the others and moves it
  // from last to first.
  EXPECT_EQ(items(p).first(), "5 0 a4");
  EXPECT_TRUE(journal().isEmpty());
}

TEST_F(Playlists, InvalidStoredKeyFailsTheReorderWhole) {
  const qint64 p = abcd();
  exec("UPDATE playlist_song_model SET sort_key = '' WHERE song_id = 2");
  // The move would have put song 4 first; that song 1 still leads with a0 shows nothing of the
  // failed reorder was kept.
  EXPECT_THROW(await(repo.writePlaylistOrder(p, {4, 1, 2, 3})), SortKeyFormatException);
  EXPECT_EQ(items(p).first(), "1 0 a0");
}

TEST_F(Playlists, EveryWriteJournalsOnlyWhileBound) {
  for (const char* c : {"a", "b"}) addAccountSong(c, QStringLiteral("c") + c);
  // Has no content id, so its items cannot be named in the journal and leave no rows there.
  addSong("local");
  // Unbound: the same writes leave no journal rows.
  const qint64 unbound = create("Unbound");
  await(repo.appendPlaylistItems(unbound, {1, 2}, now));
  await(repo.writePlaylistOrder(unbound, {2, 1}));
  await(repo.renamePlaylistRecord(unbound, "Still unbound", now));
  await(repo.removePlaylistItems(unbound, {1}));
  await(repo.deletePlaylistRecord(unbound));
  EXPECT_TRUE(journal().isEmpty());

  bind();
  const qint64 p = create("P");
  const QString uid = select("SELECT uid FROM playlist_model WHERE id = ?", {p}).value(0).at(0).toText();
  EXPECT_EQ(journal(), QStringList{"playlist " + uid});
  // Emptied after each step, so every expectation covers one write only.
  exec("DELETE FROM library_outbox_model");
  // Three items are added but only the two account songs are journalled.
  await(repo.appendPlaylistItems(p, {1, 2, 3}, now));
  EXPECT_EQ(journal(), (QStringList{"playlist_item " + uid + ":ca", "playlist_item " + uid + ":cb"}));
  exec("DELETE FROM library_outbox_model");
  await(repo.removePlaylistItems(p, {2, 3}));
  EXPECT_EQ(journal(), QStringList{"playlist_item " + uid + ":cb"});
  exec("DELETE FROM library_outbox_model");
  await(repo.renamePlaylistRecord(p, " Renamed ", now));
  EXPECT_EQ(journal(), QStringList{"playlist " + uid});
  EXPECT_EQ(select("SELECT name, name_key FROM playlist_model WHERE id = ?", {p}).value(0).at(1).toText(),
            "renamed");
  exec("DELETE FROM library_outbox_model");
  // Song 1 is still an item, yet the deletion is journalled as one playlist row and not item by
  // item.
  await(repo.deletePlaylistRecord(p));
  EXPECT_EQ(journal(), QStringList{"playlist " + uid});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlist_song_model WHERE playlist_id = ?", {p}), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlist_model"), 0);
}

TEST_F(Playlists, NamesTheTableRefusesFailTheWrite) {
  // 60 emoji are 120 UTF-16 units: the name rules refuse them, and so does
  // the table, whose check counts the same units.
  QString emoji;
  for (int i = 0; i < 60; ++i) emoji += QString::fromUcs4(U"\U0001F3B5", 1);
  EXPECT_EQ(validatePlaylistName(emoji, {}), PlaylistNameError::tooLong);
  EXPECT_THROW(create(emoji), InvalidDataException);
  // An even cut, so no surrogate pair is split: 60 units are exactly the limit.
  EXPECT_EQ(validatePlaylistName(emoji.left(60), {}), std::nullopt);  // 30 emoji
  create(emoji.left(60));
  create("Rock");
  // The names differ but fold to the same key, which has to be unique. This is a constraint error,
  // unlike the refused length above.
  EXPECT_THROW(create("röck"), DatabaseConstraintException);
}

TEST_F(Playlists, UseCasesWakeTheSyncOnlyAfterSuccess) {
  CreatePlaylist createUseCase(repo, sync, clock);
  AddSongsToPlaylist add(repo, sync, clock);
  RenamePlaylist rename(repo, sync, clock);
  ReorderPlaylist reorder(repo, sync, clock);
  RemoveSongsFromPlaylist remove(repo, sync, clock);
  DeletePlaylist deleteUseCase(repo, sync, clock);
  const qint64 p = await(createUseCase.run("Mine"));
  EXPECT_EQ(await(add.run(p, {1, 2})), 2);
  await(reorder.run(p, {2, 1}));
  await(rename.run(p, "Ours"));
  await(remove.run(p, {1}));
  // One wake-up for each of the five successful runs so far.
  EXPECT_EQ(sync.calls, 5);
  // Collides with the renamed playlist once folded, and the failed write must not wake the sync.
  EXPECT_THROW(await(createUseCase.run("ours")), DatabaseConstraintException);
  EXPECT_EQ(sync.calls, 5);
  await(deleteUseCase.run(p));
  EXPECT_EQ(sync.calls, 6);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlist_model"), 0);
}

TEST(ReorderKeyChanges, Cases) {
  const QList<PlaylistItemKey> abcd = {{1, "a0"}, {2, "a1"}, {3, "a2"}, {4, "a3"}};
  using Changes = QList<QPair<qint64, QString>>;
  struct Case {
    QList<qint64> wanted;
    Changes changes;
  };
  // With fewer than two known items in the wanted order, as in {1} or {99, 2}, there is nothing to
  // arrange and no change. In {2, 1, 99} song 1 keeps a0 and song 2 gets a key below it, with no
  // lower bound.
  const QList<Case> cases = {
      {{4, 1, 2, 3}, {{4, "Zz"}}},
      {{1, 3, 2, 4}, {{3, "a0V"}}},
      {{1, 2, 3, 4}, {}},
      {{1}, {}},
      {{99, 2}, {}},
      {{2, 1, 99}, {{2, sortKeyBetween(std::nullopt, QString("a0"))}}},
  };
  for (const Case& c : cases) EXPECT_EQ(reorderKeyChanges(abcd, c.wanted), c.changes);

  // Reversed: one song keeps its key and three get new ones that follow the
  // wanted order.
  QHash<qint64, QString> keys{{1, "a0"}, {2, "a1"}, {3, "a2"}, {4, "a3"}};
  const Changes reversed = reorderKeyChanges(abcd, {4, 3, 2, 1});
  // The changes list only the new keys, so they are laid over the old ones before the order is
  // compared.
  for (const auto& [id, key] : reversed) keys[id] = key;
  // No two of the four keys rise in the reversed order, so only one song can stay: 4 - 1 = 3.
  EXPECT_EQ(reversed.size(), 3);
  EXPECT_LT(keys[4], keys[3]);
  EXPECT_LT(keys[3], keys[2]);
  EXPECT_LT(keys[2], keys[1]);
  // Equal keys: at most one of them stays, and the others get keys in order.
  const Changes equal = reorderKeyChanges({{1, "a1"}, {2, "a1"}, {3, "a1"}}, {1, 2, 3});
  // Equal keys do not count as rising, so again one stays and 3 - 1 = 2 change.
  EXPECT_EQ(equal.size(), 2);
}

}  // namespace

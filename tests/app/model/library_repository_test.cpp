/*
 * Runs the song repository, and the favourite, tag edit and play history changes built on it,
 * against a real database. Each fixture test starts with an empty database in its own temporary
 * folder, and await() gives the result of one step before the next begins. Changes are checked by
 * reading the tables back, above all library_outbox_model, where the tests expect rows only after
 * bind() has stored an account. CountingSync takes the scheduler's place and shows how often a
 * change asked for a sync.
 */
#include "app/model/library_snapshot.h"
#include "app/model/song_edits.h"
#include "app/storage/database_errors.h"
#include "tests/app/model/library_fixture.h"
#include "tests/support/rows_song_lookup.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CountingSync;
using velodia::testing::drainEvents;
using velodia::testing::LibraryFixture;
using velodia::testing::waitUntil;

namespace {

// GoogleTest makes a new object for each test, so each gets its own database and song ids start
// again at 1.
class Songs : public ::testing::Test, public LibraryFixture {};

// Fills in only an id, a title and an added time, so a test can change just the column it is
// about.
SongModelData row(qint64 id) {
  SongModelData r;
  r.id = id;
  r.title = QStringLiteral("t");
  r.addedAt = QDateTime::fromSecsSinceEpoch(5);
  return r;
}

TEST(SongFromRow, CarriesTheRowButNotItsCloudColumns) {
  SongModelData plain = row(1);
  SongModelData cloud = plain;
  // Only the two cloud columns differ between the rows, so equal songs mean that neither is
  // carried over.
  cloud.offloadedAt = QDateTime::fromSecsSinceEpoch(9);
  cloud.cloudTrashedAt = QDateTime::fromSecsSinceEpoch(10);
  EXPECT_EQ(songFromRow(plain), songFromRow(cloud));
  // The counter-check: a column that does belong to the song must make the two differ, or the
  // equality above would prove little.
  SongModelData played = plain;
  played.playCount = 3;
  EXPECT_NE(songFromRow(plain), songFromRow(played));
  // Text as stored: no trimming, absent stays absent.
  plain.title = QStringLiteral("  Spaced ");
  const Song s = songFromRow(plain);
  EXPECT_EQ(s.title, "  Spaced ");
  EXPECT_FALSE(s.artist.has_value());
}

TEST_F(Songs, QueriesAndFinders) {
  const qint64 a = addSong("A");
  const qint64 b = addSong("B");
  const SongRows all = await(repo.selectAllSongs());
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all[0].id, a);
  EXPECT_EQ(all[1].id, b);
  EXPECT_EQ(await(repo.findSongById(b))->title, "B");
  EXPECT_FALSE(await(repo.findSongById(999)).has_value());
  // The fixture numbers its songs from 1 and hashes the first as "hash1". The lookup respects
  // case, so "HASH1" finds nothing.
  EXPECT_EQ(await(repo.findSongByFileHash("hash1"))->id, a);
  EXPECT_FALSE(await(repo.findSongByFileHash("HASH1")).has_value());
}

// More songs than one statement binds, so a read by key spans chunks. Song i
// has file name "f<i>" and content id "c<i>"; every third has none.
class SongsByKey : public ::testing::Test, public LibraryFixture {
 protected:
  // 401 of the 1203 songs are multiples of three and have no content id, which leaves 802 that can
  // be found by one.
  static constexpr int kSongs = 1203;
  void SetUp() override {
    await(db.run([](SqliteConnection& c) {
      // One transaction commits all rows together instead of once per insert. The table is empty
      // and filled in order, so song i gets id i, which the expected lists rely on.
      c.transaction([&] {
        for (int i = 1; i <= kSongs; ++i) {
          NewSongOptions o;
          if (i % 3 != 0) o.contentId = std::optional<QString>(QStringLiteral("c%1").arg(i));
          insertCompanion(c, newSongCompanion(QStringLiteral("f%1").arg(i), QStringLiteral("h%1").arg(i), "s",
                                              "mp3", 1, 1, "t", QDateTime::fromSecsSinceEpoch(1), o));
        }
      });
    }));
  }
  // Keeps the order of the rows, so comparing the result checks the order as well as the content.
  static QList<qint64> idsOf(const SongRows& rows) {
    QList<qint64> out;
    for (const SongModelData& r : rows) out.append(r.id);
    return out;
  }
  // Both ends are included; range(1, 3) gives 1, 2, 3.
  static QList<qint64> range(qint64 from, qint64 to) {
    QList<qint64> out;
    for (qint64 i = from; i <= to; ++i) out.append(i);
    return out;
  }
};

TEST_F(SongsByKey, ReadsEachSongOnceInIdOrderAndAgreesWithThePickOverRows) {
  QList<qint64> spanning = range(1, kSongs);
  // Adds an id past the last song, a second 5, and 0 and -3, which match no row. The answer must
  // still be 1 to 1203, each once.
  spanning.append({kSongs + 1, 5, 0, -3});
  QStringList contentSpanning;
  QStringList namesSpanning;
  // Runs downwards from 1205, so the keys are asked for in the reverse of the expected order and
  // the first two match no song.
  for (qint64 i = kSongs + 2; i >= 1; --i) {
    contentSpanning.append(QStringLiteral("c%1").arg(i));
    namesSpanning.append(QStringLiteral("f%1").arg(i));
  }
  QList<qint64> withContent;
  for (qint64 i = 1; i <= kSongs; ++i)
    if (i % 3 != 0) withContent.append(i);

  enum Key { byId, byContent, byName };
  // ids is read for byId and texts for the other two keys; the unused list stays empty.
  struct Case {
    const char* name;
    Key key;
    QList<qint64> ids;
    QStringList texts;
    QList<qint64> expected;
  };
  const QList<Case> cases = {
      {"no ids", byId, {}, {}, {}},
      {"missing ids are left out", byId, {9999, 7, 0}, {}, {7}},
      {"duplicates come once, in id order", byId, {8, 3, 8, 3, 1}, {}, {1, 3, 8}},
      {"more ids than one statement binds", byId, spanning, {}, range(1, kSongs)},
      {"no content ids", byContent, {}, {}, {}},
      {"content ids, repeated and missing", byContent, {}, {"c2", "c2", "c3", "nope", "c1"}, {1, 2}},
      {"content ids over several statements", byContent, {}, contentSpanning, withContent},
      {"file names, repeated and missing", byName, {}, {"f4", "f4", "x", "f2"}, {2, 4}},
      {"file names over several statements", byName, {}, namesSpanning, range(1, kSongs)},
  };
  const SongRows all = await(repo.selectAllSongs());
  // Answers the same lookups from the rows already read, without a query. Running each case on
  // both keeps the two implementations in agreement.
  const RowsSongLookup inMemory([all] { return all; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const SongLookup* lookup :
         {static_cast<const SongLookup*>(&repo), static_cast<const SongLookup*>(&inMemory)}) {
      SongRows rows;
      if (c.key == byId) rows = await(lookup->songsByIds(c.ids));
      if (c.key == byContent) rows = await(lookup->songsByContentIds(c.texts));
      if (c.key == byName) rows = await(lookup->songsByFileNames(c.texts));
      EXPECT_EQ(idsOf(rows), c.expected);
    }
  }
  // Whole rows, not only their ids.
  const SongRows one = await(repo.songsByIds({2}));
  ASSERT_EQ(one.size(), 1);
  // Song 2 is at position 1, as all rows come in id order.
  EXPECT_EQ(one.first(), all[1]);
}

TEST_F(Songs, SongsChangedFiresForEverySongChangeOnly) {
  const qint64 a = addSong("A");
  // Created after the song is added, and held in a variable because the signal comes from this
  // object and ends with it.
  auto stream = repo.songsChangedStream();
  int events = 0;
  QObject::connect(stream.get(), &SongsChangedStream::songsChanged, [&] { ++events; });
  exec("UPDATE song_model SET play_count = 4 WHERE id = ?", {a});
  // Notices arrive through the event loop, so it has to run before the count is read. The same
  // holds for each step below.
  drainEvents();
  EXPECT_EQ(events, 1);
  // A write to another table must leave the count at 1.
  exec("INSERT INTO playlist_model (name, name_key, created_at, updated_at) VALUES ('P', 'p', 1, 1)");
  drainEvents();
  EXPECT_EQ(events, 1);
  exec("DELETE FROM song_model WHERE id = ?", {a});
  drainEvents();
  EXPECT_EQ(events, 2);
}

TEST_F(Songs, AWatchOfTheSongsFollowsABurstWithFewLoads) {
  auto watch =
      repo.watchTables<SongRows>({QStringLiteral("song_model")}, [this] { return repo.selectAllSongs(); });
  int results = 0;
  QObject::connect(watch.get(), &TableWatchBase::changed, [&] { ++results; });
  // Ten writes handed in while the first load runs.
  QList<Task<qint64>> writes;
  for (int i = 0; i < 10; ++i) {
    const SongModelCompanion c = newSongCompanion("b" + QString::number(i), "b" + QString::number(i), "s",
                                                  "mp3", 1, 1, "t", QDateTime::fromSecsSinceEpoch(1));
    writes.append(db.run([c](SqliteConnection& conn) { return insertCompanion(conn, c); }));
  }
  // Waits for all ten songs and for loading to end, because a result seen midway may hold only
  // some of them.
  ASSERT_TRUE(
      waitUntil([&] { return watch->current() && watch->current()->size() == 10 && !watch->isLoading(); }));
  // Lets notices still waiting in the event loop arrive before the results are counted.
  drainEvents();
  // The load that ran, one started by the first notice and one for the rest.
  EXPECT_LE(results, 3);
  EXPECT_EQ(watch->current()->size(), 10);
}

// ---- favourites

class Favourites : public Songs {
 protected:
  CountingSync sync;
  // The clock counts milliseconds and the column holds seconds, so a mark made now is stored as
  // 1800000000.
  ManualClock clock{1'800'000'000'000};
  // Declared after the scheduler and the clock because members are built in order and this one is
  // given both. The tests later read the same sync and advance the same clock.
  SetFavorite setFavorite{repo, sync, clock};

  // Reads the column straight from the table, in seconds; NULL, which means no mark, becomes
  // nullopt.
  std::optional<qint64> favoritedAt(qint64 id) {
    const SqlValue v = select("SELECT favorited_at FROM song_model WHERE id = ?", {id}).value(0).at(0);
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toInt());
  }
};

TEST_F(Favourites, SlicesOf500WithOneSyncWakeUp) {
  // Without a bound account the marks would be written but the journal would stay empty.
  bind();
  QList<qint64> ids;
  // Capturing ids by reference works because await() does not return until the insert has
  // finished.
  await(db.run([&ids](SqliteConnection& c) {
    c.transaction([&] {
      // 1201 makes two full slices of 500 and a rest of 201, so both a full and a partly filled
      // slice are covered.
      for (int i = 0; i < 1201; ++i) {
        NewSongOptions o;
        o.contentId = std::optional<QString>(QStringLiteral("c%1").arg(i));
        o.fromAccount = true;
        ids.append(insertCompanion(c, newSongCompanion(QString::number(i), QString::number(i), "s", "mp3", 1,
                                                       1, "t", QDateTime::fromSecsSinceEpoch(1), o)));
      }
    });
  }));
  await(setFavorite.run(ids, true));
  // The wake-up comes once for the whole run, not once for each of the three slices.
  EXPECT_EQ(sync.calls, 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM song_model WHERE favorited_at = 1800000000"), 1201);
  // One journal statement per slice: each slice's rows share one seq.
  QList<qint64> perSlice;
  for (const SqlRow& r : select("SELECT COUNT(*) FROM library_outbox_model GROUP BY seq ORDER BY seq"))
    perSlice.append(r.at(0).toInt());
  EXPECT_EQ(perSlice, (QList<qint64>{500, 500, 201}));
  // No ids write nothing.
  await(setFavorite.run({}, true));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM library_outbox_model"), 1201);
}

TEST_F(Favourites, MarkKeepsTheFirstTimeAndJournalsOnlyAccountSongs) {
  bind();
  // Three kinds of song: from the account with a content id, local, and from the account without
  // one. All are marked, but only the first is journalled, as the entry is keyed by content id.
  const qint64 account = addAccountSong("A", "ca");
  const qint64 local = addSong("L");
  NewSongOptions noContent;
  noContent.fromAccount = true;
  const qint64 accountWithout = addSong("N", noContent);

  await(setFavorite.run({account, local, accountWithout}, true));
  EXPECT_EQ(favoritedAt(account), 1'800'000'000);
  EXPECT_EQ(favoritedAt(local), 1'800'000'000);
  EXPECT_EQ(journal(), QStringList{"favorite ca"});

  // A minute later a rewritten mark would read 1800000060, so the old value shows that the first
  // time was kept. The journal is emptied so that only the second run's entry is seen.
  clock.advance(60'000);
  exec("DELETE FROM library_outbox_model");
  await(setFavorite.run({account}, true));
  EXPECT_EQ(favoritedAt(account), 1'800'000'000);  // unchanged, journalled again
  EXPECT_EQ(journal(), QStringList{"favorite ca"});

  await(setFavorite.run({account, local}, false));
  await(setFavorite.run({account}, false));  // no mark: cleared again, journalled
  EXPECT_FALSE(favoritedAt(account));
  EXPECT_FALSE(favoritedAt(local));
  // Four runs with ids give four wake-ups, including the two that repeated a state the song
  // already had.
  EXPECT_EQ(sync.calls, 4);
}

TEST(FavoriteToggle, MarksUnlessAllAreFavourites) {
  Song plain, favourite;
  favourite.favoritedAt = QDateTime::fromSecsSinceEpoch(1);
  const auto ptr = [](const Song& s) { return std::make_shared<const Song>(s); };
  // One song without a mark is enough for the toggle to mark; only when all have one does it
  // clear.
  EXPECT_TRUE(favoriteToggleMarks({ptr(favourite), ptr(plain)}));
  EXPECT_FALSE(favoriteToggleMarks({ptr(favourite), ptr(favourite)}));
}

TEST_F(Favourites, UnboundWritesNoJournal) {
  const qint64 account = addAccountSong("A", "ca");
  await(setFavorite.run({account}, true));
  EXPECT_TRUE(favoritedAt(account));
  EXPECT_TRUE(journal().isEmpty());
}

TEST_F(Favourites, AFailingSliceRollsBackAloneAndWakesNothing) {
  bind();
  // Relies on the new database giving the songs inserted below the ids 1 to 501.
  QList<qint64> ids;
  for (int i = 0; i < 501; ++i) ids.append(i + 1);
  await(db.run([](SqliteConnection& c) {
    c.transaction([&] {
      for (int i = 0; i < 501; ++i) {
        NewSongOptions o;
        o.contentId = std::optional<QString>(QStringLiteral("c%1").arg(i));
        o.fromAccount = true;
        insertCompanion(c, newSongCompanion(QString::number(i), QString::number(i), "s", "mp3", 1, 1, "t",
                                            QDateTime::fromSecsSinceEpoch(1), o));
      }
    });
  }));
  // The second slice holds song 501, whose update fails.
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF favorited_at ON song_model WHEN NEW.id = 501 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The database error reaches the caller of run().
  EXPECT_THROW(await(setFavorite.run(ids, true)), DatabaseException);
  // The first slice is already stored, yet no sync is asked for when a later one fails.
  EXPECT_EQ(sync.calls, 0);
  // Songs 1 to 500 keep their marks and journal entries, since each slice has its own transaction.
  // Song 501 has neither.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM song_model WHERE favorited_at IS NOT NULL"), 500);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM library_outbox_model"), 500);
}

// ---- song edits

TEST(SongEdits, FieldRules) {
  struct Case {
    const char* title;
    const char* track;
    const char* disc;
    const char* year;
    QList<QPair<SongEditField, SongEditError>> errors;
  };
  // The cases sit at the edges: year 999 fails, 1000 passes with spaces around it, 10000 fails;
  // track 0 and 1000 fail, 1 and disc 999 pass. Empty numbers are allowed, only the title is
  // required, and a track error is listed before a disc error.
  const QList<Case> cases = {
      {"Song", "", "", "", {}},
      {"   ", "", "", "", {{SongEditField::title, SongEditError::titleEmpty}}},
      {"Song", "", "", "999", {{SongEditField::year, SongEditError::yearRange}}},
      {"Song", "", "", "2024", {}},
      {"Song", "", "", " 1000 ", {}},
      {"Song", "", "", "10000", {{SongEditField::year, SongEditError::yearRange}}},
      {"Song", "", "", "19x4", {{SongEditField::year, SongEditError::yearRange}}},
      {"Song", "0", "", "", {{SongEditField::track, SongEditError::numberRange}}},
      {"Song", "1", "999", "", {}},
      {"Song",
       "1000",
       "0",
       "",
       {{SongEditField::track, SongEditError::numberRange},
        {SongEditField::disc, SongEditError::numberRange}}},
  };
  for (const Case& c : cases) {
    SongEditForm form;
    form.title = c.title;
    form.trackNumber = c.track;
    form.discNumber = c.disc;
    form.year = c.year;
    EXPECT_EQ(validateSongEdit(form), c.errors)
        << c.title << "|" << c.track << "|" << c.disc << "|" << c.year;
  }
  EXPECT_EQ(toString(SongEditError::yearRange), "SongEditError.yearRange");
  EXPECT_EQ(toString(SongEditField::albumArtist), "SongEditField.albumArtist");
}

TEST(SongEdits, FormValuesBecomeTheEdit) {
  // The values follow the form's field order; the fifth is the track number and the eighth the
  // genre. Outer spaces are cut, and a blank field becomes absent, not an empty text.
  SongEditForm form{" Title ", "  ", " Album", "", " 3 ", "", "", " Jazz "};
  const TagEdit edit = tagEditFromForm(form);
  EXPECT_EQ(edit.title, "Title");
  EXPECT_FALSE(edit.artist);
  EXPECT_EQ(edit.album, "Album");
  EXPECT_FALSE(edit.albumArtist);
  EXPECT_EQ(edit.trackNumber, 3);
  EXPECT_FALSE(edit.year);
  EXPECT_EQ(edit.genre, "Jazz");

  Song song;
  song.title = "Title";
  song.album = "Album";
  song.trackNumber = 3;
  song.genre = "Jazz";
  // The form still holds " Title " and " 3 ", so the comparison must use the trimmed and parsed
  // values; raw text would report a change where there is none.
  EXPECT_FALSE(songEditDiffers(form, song));
  form.year = "1999";
  EXPECT_TRUE(songEditDiffers(form, song));
}

TEST_F(Songs, EditWritesTagsAndJournalsAccountSongs) {
  bind();
  CountingSync sync;
  EditSongTags editTags(repo, sync);
  // Gives the song an album, a year and artwork, so that the edit has values to clear and one to
  // leave alone.
  NewSongOptions o;
  o.album = std::optional<QString>("Old album");
  o.year = std::optional<qint64>(1990);
  o.contentId = std::optional<QString>("c1");
  o.fromAccount = true;
  o.artworkKey = std::optional<QString>("art");
  const qint64 id = addSong("Old", o);

  // The edit replaces the whole set of tags: the empty album and year remove the old values and do
  // not mean "leave unchanged".
  SongEditForm form{" New title ", "Artist", "", "", "2", "", "", ""};
  ASSERT_TRUE(validateSongEdit(form).isEmpty());
  await(editTags.run(id, tagEditFromForm(form)));
  const SongModelData after = *await(repo.findSongById(id));
  EXPECT_EQ(after.title, "New title");
  EXPECT_EQ(after.artist, "Artist");
  EXPECT_FALSE(after.album);  // leaves its album
  EXPECT_FALSE(after.year);
  EXPECT_EQ(after.trackNumber, 2);
  EXPECT_TRUE(after.tagsEdited);
  // Artwork is not part of the form and stays.
  EXPECT_EQ(after.artworkKey, "art");
  EXPECT_EQ(journal(), QStringList{"song_edit c1"});
  EXPECT_EQ(sync.calls, 1);
  // Builds the library from the edited row to show that the old album's group is gone, not only
  // the column's value.
  const auto library = songsToLibrary({after});
  for (const AlbumPtr& album : library.index->albums) EXPECT_NE(album->title, "Old album");

  // An id that matches no row changes and journals nothing.
  exec("DELETE FROM library_outbox_model");
  await(editTags.run(999, tagEditFromForm(form)));
  EXPECT_TRUE(journal().isEmpty());
}

}  // namespace

// Clearing the play history empties every count; bound to an account it also
// starts a new epoch above every own row's, zeroes the own rows and journals
// one "play_reset"; unbound, the counts alone change.
using PlayHistory = Favourites;

TEST_F(PlayHistory, ResetClearsCountsAndBoundStartsANewEpoch) {
  const qint64 account = addAccountSong("A", "ca");
  const qint64 local = addSong("L");
  const auto played = [&] {
    // Has no WHERE, so it gives both the account song and the local one a count and a time.
    exec("UPDATE song_model SET play_count = 5, last_played_at = '2024-05-01T10:00:00.000Z'");
  };
  played();
  await(repo.resetPlayHistory());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM song_model WHERE play_count = 0 AND last_played_at IS NULL"), 2);
  // No account is bound yet, so the reset stays on this device.
  EXPECT_TRUE(journal().isEmpty());

  bind();
  // The account is at epoch 2 and the song's own row at 4. The new epoch must be above both, so
  // the reset has to give 5, not 3.
  exec("UPDATE catalog_state_model SET play_epoch = 2 WHERE id = 1");
  exec("INSERT INTO play_own_model (content_id, epoch, count, last_at, dirty) VALUES ('ca', 4, 7, 99, 1)");
  played();
  await(repo.resetPlayHistory());
  EXPECT_EQ(scalar("SELECT play_count FROM song_model WHERE id = ?", {account}), 0);
  EXPECT_EQ(scalar("SELECT play_count FROM song_model WHERE id = ?", {local}), 0);
  EXPECT_EQ(scalar("SELECT play_epoch FROM catalog_state_model WHERE id = 1"), 5);
  const SqlRow own = select("SELECT epoch, count, last_at, dirty FROM play_own_model").value(0);
  // Stops here if the row is missing, since the reads below index into it.
  ASSERT_EQ(own.size(), 4);
  // The own row is kept but moved to the new epoch: its count goes from 7 to 0, its time is
  // cleared, and it is no longer marked dirty.
  EXPECT_EQ(own.at(0).toInt(), 5);
  EXPECT_EQ(own.at(1).toInt(), 0);
  EXPECT_TRUE(own.at(2).isNull());
  EXPECT_EQ(own.at(3).toInt(), 0);
  // One entry with the key "all" covers the whole history; there is none per song.
  EXPECT_EQ(journal(), QStringList{"play_reset all"});
}

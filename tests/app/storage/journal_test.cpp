/*
 * Checks which rows enqueueLibraryChanges puts into library_outbox_model. A fixture seeds songs
 * and playlists in an in-memory database, and each test runs a key query that turns row ids into
 * sync keys, then compares the outbox as text. The tests rely on seeded ids counting from 1, and
 * on bind being called first where rows are expected, since nothing is journaled until the state
 * row has an owner.
 */
#include "app/storage/change_journal.h"
#include "app/storage/database_errors.h"
#include "app/storage/row_writer.h"
#include "tests/app/storage/database_fixtures.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::count;
using velodia::testing::memoryMainDatabase;

namespace {

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    db = memoryMainDatabase();
    // Songs 1-3 of the account with content ids; 4 local with one; 5 of the account without.
    db->executeScript(
        "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, title, "
        "added_at, "
        "content_id, from_account) VALUES "
        "('1', '1', 's', 'mp3', 1, 1, 't', 1, 'c1', 1), ('2', '2', 's', 'mp3', 1, 1, 't', 1, 'c2', 1), "
        "('3', '3', 's', 'mp3', 1, 1, 't', 1, 'c3', 1), ('4', '4', 's', 'mp3', 1, 1, 't', 1, 'c4', 0), "
        "('5', '5', 's', 'mp3', 1, 1, 't', 1, NULL, 1);"
        "INSERT INTO playlist_model (name, name_key, created_at, updated_at, uid) VALUES "
        "('With', 'with', 1, 1, 'u1'), ('Without', 'without', 1, 1, NULL);");
  }
  // Upserts the single state row with id 1, so a test may call it again to change the owner.
  void bind(const char* owner = "user") {
    db->execute(
        "INSERT INTO catalog_state_model (id, owner_user_id) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET "
        "owner_user_id = excluded.owner_user_id",
        {QString::fromUtf8(owner)});
  }
  // The query is built for exactly as many ids as are passed, so its placeholders match the
  // arguments. The flag true keeps songs with from_account = 1, and false keeps the others.
  void favorite(SqlArgs ids) {
    enqueueLibraryChanges(*db, "favorite", journal::songKeyQuery(int(ids.size()), true), ids);
  }
  // Gives each row as "entity key seq". The order is by key, not by seq, so a rewritten row keeps
  // its place in the expected lists.
  QStringList rows() {
    QStringList out;
    for (const SqlRow& r :
         db->select("SELECT entity, entry_key, seq FROM library_outbox_model ORDER BY entry_key"))
      out.append(r.at(0).toText() + " " + r.at(1).toText() + " " + r.at(2).toText());
    return out;
  }
  std::unique_ptr<SqliteConnection> db;
};

TEST_F(Journal, UnboundWritesNothing) {
  favorite({1, 2});
  EXPECT_TRUE(rows().isEmpty());
  bind("");  // a state row without owner is not bound either
  favorite({1, 2});
  enqueueLibraryChanges(*db, "play_reset", journal::playResetKeyQuery(), {});
  EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Journal, OneStatementSharesOneSeqAndRewritesGetANewOne) {
  bind();
  favorite({1, 2, 3});
  EXPECT_EQ(rows(), (QStringList{"favorite c1 1", "favorite c2 1", "favorite c3 1"}));
  favorite({2});
  EXPECT_EQ(rows(), (QStringList{"favorite c1 1", "favorite c2 2", "favorite c3 1"}));
  // The same key twice in one call is one row; local songs and songs without content id give none.
  favorite({3, 3, 4, 5});
  EXPECT_EQ(rows(), (QStringList{"favorite c1 1", "favorite c2 2", "favorite c3 3"}));
  // With false only local song 4 gives a key, and song 1 is left out. The next call passes a
  // content id directly, so c9 is journaled although no song has it.
  enqueueLibraryChanges(*db, "merge", journal::songKeyQuery(2, false), {4, 1});
  enqueueLibraryChanges(*db, "merge", journal::contentIdKeyQuery(), {"c9"});
  EXPECT_EQ(rows(),
            (QStringList{"favorite c1 1", "favorite c2 2", "favorite c3 3", "merge c4 4", "merge c9 5"}));
}

TEST_F(Journal, PlaylistKeys) {
  bind();
  enqueueLibraryChanges(*db, "playlist", journal::playlistKeyQuery(), {1});
  enqueueLibraryChanges(*db, "playlist", journal::playlistKeyQuery(), {2});  // no uid: nothing
  // Song ids come first and the playlist id last: songs 1, 4 and 5 in playlist 1. Only song 1 is
  // of the account and has a content id, which leaves u1:c1. The call before found no uid and used
  // up no seq, so this row gets 2.
  enqueueLibraryChanges(*db, "playlist_item", journal::playlistItemKeyQuery(3), {1, 4, 5, 1});
  enqueueLibraryChanges(*db, "playlist_item", journal::playlistItemKeyQuery(1), {1, 2});
  EXPECT_EQ(rows(), (QStringList{"playlist u1 1", "playlist_item u1:c1 2"}));
}

TEST_F(Journal, FailureRollsBackChangeAndJournal) {
  bind();
  // The journal row is written inside the same transaction as the change, so the exception that
  // leaves the lambda undoes both.
  EXPECT_THROW(db->transaction([&] {
    db->execute("UPDATE song_model SET favorited_at = 5 WHERE id = 1");
    favorite({1});
    db->execute("UPDATE song_model SET has_file = 7 WHERE id = 1");  // fails its CHECK
  }),
               DatabaseConstraintException);
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(count(*db, "SELECT count(*) FROM song_model WHERE favorited_at IS NOT NULL"), 0);
}

}  // namespace

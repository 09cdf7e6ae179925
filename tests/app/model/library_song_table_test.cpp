#include "app/model/library_song_table.h"
#include "app/model/library_repository.h"
#include "tests/app/model/library_fixture.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::LibraryFixture;

namespace {

// A value for each field that no other field of the row and no other seed
// shares, so a column read into the wrong field shows. Without `present`,
// every nullable field is absent and every flag false.
struct FieldValues {
  int seed = 0;
  bool present = true;
  int next = 0;

  void fill(qint64& v) { v = seed * 1000 + ++next; }
  void fill(bool& v) { v = present; }
  void fill(QString& v) { v = QStringLiteral("s%1-%2").arg(seed).arg(++next); }
  void fill(QDateTime& v) {
    v = QDateTime::fromSecsSinceEpoch(1'700'000'000 + seed * 1000 + ++next, Qt::UTC);
  }
  template <typename T>
  void fill(std::optional<T>& v) {
    if (!present) {
      v.reset();
      return;
    }
    T inner{};
    fill(inner);
    v = inner;
  }
};

SongModelData everyField(int seed, bool present) {
  FieldValues values{seed, present};
  SongModelData row;
#define FILL_FIELD(Type, name) values.fill(row.name);
  VELODIA_SONG_MODEL_FIELDS(FILL_FIELD)
#undef FILL_FIELD
  return row;
}

SongModelCompanion writeForm(const SongModelData& row) {
  SongModelCompanion c;
#define SET_FIELD(Type, name) c.name = row.name;
  VELODIA_SONG_MODEL_FIELDS(SET_FIELD)
#undef SET_FIELD
  return c;
}

void expectSongOfRow(const StoredSong& stored, const SongModelData& row) {
  ASSERT_TRUE(stored.song);
#define EXPECT_FIELD(Type, name) EXPECT_EQ(stored.song->name, row.name) << #name;
  VELODIA_SONG_SHOWN_FIELDS(EXPECT_FIELD)
#undef EXPECT_FIELD
  EXPECT_EQ(stored.cloudTrashed, row.cloudTrashedAt.has_value());
}

class SongTable : public ::testing::Test, public LibraryFixture {};

TEST_F(SongTable, SelectsEveryColumnOfTheTableInItsOrder) {
  QStringList columns;
  for (const SqlRow& r : select(QStringLiteral("PRAGMA table_info(\"song_model\")")))
    columns.append(r.value(QStringLiteral("name")).toText());
  EXPECT_EQ(songTableColumns(), columns);
}

// Both readers (the one converting on workers and the one reading by id)
// give back every field as written, with the nullable ones both present and
// absent.
TEST_F(SongTable, ReadsBackEveryFieldAsWritten) {
  const QList<SongModelData> rows{everyField(1, true), everyField(2, false)};
  for (const SongModelData& row : rows)
    await(db.run([c = writeForm(row)](SqliteConnection& connection) { insertCompanion(connection, c); }));

  const SongRows stored = await(repo.selectAllSongs());
  ASSERT_EQ(stored.size(), rows.size());
  for (qsizetype i = 0; i < rows.size(); ++i) EXPECT_EQ(stored[i], rows[i]) << i;

  const auto [all, byId] = await(db.run([ids = QList<qint64>{rows[1].id, rows[0].id}](SqliteConnection& c) {
    SongTextPool pool;
    return std::pair(readAllStoredSongs(c, pool), readStoredSongsByIds(c, ids, pool));
  }));
  ASSERT_EQ(all.size(), size_t(rows.size()));
  ASSERT_EQ(byId.size(), size_t(rows.size()));
  for (qsizetype i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    expectSongOfRow(all[size_t(i)], rows[i]);
    expectSongOfRow(byId[size_t(i)], rows[i]);
    EXPECT_EQ(*all[size_t(i)].song, songFromRow(rows[i]));
  }
}

}  // namespace

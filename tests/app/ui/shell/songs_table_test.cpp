/*
 * Checks how the songs table sorts, searches, selects and stores its column settings, from the
 * plain functions up to the controller and its row cache. Rows are derived from a library
 * snapshot, an import state, a section, a search text and a sort; the controller holds these and
 * publishes the result as its state. TableRig builds and loads the controller over settings kept
 * in a map before a snapshot is delivered. Rows are compared as id lists, and the cache is checked
 * against rows derived from the same input without it.
 */
#include "app/ui/library/songs_table_controller.h"

#include "app/core/log.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace velodia;
using harbeck::HbColumnSort;
using harbeck::HbRowSelection;
using harbeck::HbSortDirection;
using velodia::testing::await;
using velodia::testing::editedSong;
using velodia::testing::FakeShellSettings;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;
using velodia::testing::StillSongs;

namespace {

// Keeps order and repeats, so comparing two of these lists also checks the sorting, and a failure
// prints readable numbers.
QList<qint64> idsOf(const SongList& songs) {
  QList<qint64> ids;
  for (const SongPtr& s : songs) ids << s->id;
  return ids;
}

HbColumnSort bySort(const char* column, bool descending = false) {
  return {column, descending ? HbSortDirection::descending : HbSortDirection::ascending};
}

struct TableRig {
  FakeShellSettings settings;
  std::shared_ptr<StillSongs> sources = std::make_shared<StillSongs>();
  std::unique_ptr<SongsTableController> controller;
  // The controller is made here so that a test can fill the settings and sources first. Until then
  // the pointer is null, so state and rows must not be called.
  void start() {
    controller = std::make_unique<SongsTableController>(sources, settings.access());
    await(controller->load());
  }
  const SongsTableState& state() const { return controller->state(); }
  QList<qint64> rows() const { return idsOf(state().rows); }
};

// Titles chosen so folding matters: "éclair" sorts with "e".
SongList tableSongs() {
  // By title the expected order is 3, 2, 1, 4: apple, éclair, Zebra and the empty title last.
  // Comparing raw characters would give 4, 1, 3, 2.
  return {shellSong(1, "Zebra", "Band", "Night"), shellSong(2, "éclair", "Another", "Day"),
          shellSong(3, "apple", std::nullopt, std::nullopt), shellSong(4, "", "Band", "Night")};
}

}  // namespace

TEST(SongRowComparator, Table) {
  const SongPtr y1990 = editedSong(shellSong(1, "b"), [](Song& s) { s.year = 1990; });
  const SongPtr y2000 = editedSong(shellSong(2, "a"), [](Song& s) { s.year = 2000; });
  // A missing year ranks above any given year, which puts it last when ascending and first when
  // descending.
  const SongPtr noYear = shellSong(3, "c");
  // The two titles are equal once folded, so the id decides. Descending doesn't turn that
  // tie-break round: 10 stays ahead of 11 both ways.
  const SongPtr sameA = shellSong(10, "Same", "X");
  const SongPtr sameB = shellSong(11, "same", "X");
  // Artist and album are the same for these three, which leaves the track number: 1, then 2, then
  // the song without one, giving 21, 20, 22.
  const SongPtr track2 = editedSong(shellSong(20, "t2", "X", "Alb"), [](Song& s) { s.trackNumber = 2; });
  const SongPtr track1 = editedSong(shellSong(21, "t1", "X", "Alb"), [](Song& s) { s.trackNumber = 1; });
  const SongPtr noTrack = shellSong(22, "t0", "X", "Alb");
  // The album artist Aaron stands in for Zed, which puts 30 ahead of Bea's 31. By artist alone the
  // order would be the reverse.
  const SongPtr viaAlbumArtist =
      editedSong(shellSong(30, "q", "Zed", "Alb"), [](Song& s) { s.albumArtist = QStringLiteral("Aaron"); });
  const SongPtr plainArtist = shellSong(31, "q", "Bea", "Alb");
  // Artists equal once folded; empty and missing genres after any other.
  const SongPtr bandB =
      editedSong(shellSong(40, "b", "band"), [](Song& s) { s.genre = QStringLiteral("Rock"); });
  // Bänd and band fold to the same artist, so the titles decide: a (41) before b (40), then Other
  // (42). Descending turns the artists but not the titles, so 42 comes first and 41 still precedes
  // 40.
  const SongPtr bandA = editedSong(shellSong(41, "a", "Bänd"), [](Song& s) { s.genre = QString(); });
  const SongPtr other =
      editedSong(shellSong(42, "c", "Other"), [](Song& s) { s.genre = QStringLiteral("jazz"); });
  // A missing genre ranks with the empty one, after jazz and Rock. Folding matters for those two
  // as well, since a capital R would sort before a small j by raw characters.
  const SongPtr noGenre = shellSong(43, "d", "Bänd");
  struct Case {
    const char* name;
    SongList rows;
    HbColumnSort sort;
    QList<qint64> expected;
  };
  const Case cases[] = {
      {"year ascending puts missing last", {noYear, y2000, y1990}, bySort("year"), {1, 2, 3}},
      {"year descending puts missing first", {y1990, noYear, y2000}, bySort("year", true), {3, 2, 1}},
      {"equal titles keep id order ascending", {sameB, sameA}, bySort("title"), {10, 11}},
      {"and descending", {sameB, sameA}, bySort("title", true), {10, 11}},
      {"artist then album then track, missing last",
       {noTrack, track2, track1},
       bySort("artist"),
       {21, 20, 22}},
      {"album artist before artist", {plainArtist, viaAlbumArtist}, bySort("artist"), {30, 31}},
      {"equal folded artists go by title", {bandB, other, bandA}, bySort("artist"), {41, 40, 42}},
      {"and by title when descending too", {bandB, other, bandA}, bySort("artist", true), {42, 41, 40}},
      {"genres folded, empty and missing last",
       {noGenre, bandA, other, bandB},
       bySort("genre"),
       {42, 40, 41, 43}},
      {"unknown column sorts as title", {y1990, y2000}, bySort("nonsense"), {2, 1}},
      {"folded titles; empty last", tableSongs(), bySort("title"), {3, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(sortSongRows(c.rows, c.sort)), c.expected);
  }
  // Missing and empty text are equal and come after any other text. A positive result means that
  // the first argument sorts later.
  EXPECT_EQ(compareSongText(std::nullopt, QString()), 0);
  EXPECT_GT(compareSongText(QString(), QStringLiteral("a")), 0);
  EXPECT_EQ(compareSongText(QStringLiteral("Émile"), QStringLiteral("emile")), 0);
}

// The selection in row terms: every row of a selected song (a playlist may
// list one twice), the focus and anchor on the last such row, ids between
// the selected ones left alone and ids not among the rows left out.
TEST(SongsTableStateTest, RowSelectionFindsTheRowsOfTheIds) {
  struct Case {
    const char* name;
    QSet<qint64> selected;
    std::optional<qint64> focused, anchor;
    HbRowSelection expected;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt, std::nullopt, HbRowSelection({}, std::nullopt, std::nullopt)},
      {"a song listed twice", {9}, 9, 9, HbRowSelection({1, 3}, 3, 3)},
      {"the ends of a range", {2, 7}, 7, 2, HbRowSelection({2, 4}, 4, 2)},
      {"focus outside the selection", {5}, 2, 5, HbRowSelection({0}, 2, 0)},
      {"ids not among the rows",
       {1, 8, 40},
       40,
       std::nullopt,
       HbRowSelection({}, std::nullopt, std::nullopt)},
      {"focus alone", {}, 7, std::nullopt, HbRowSelection({}, 4, std::nullopt)},
  };
  SongsTableState state;
  // A row number is a position in this list: 5 is row 0, 9 is rows 1 and 3, 2 is row 2 and 7 is
  // row 4. Selecting 9 therefore gives rows 1 and 3 with the focus on 3, and selecting 2 and 7
  // gives rows 2 and 4 without row 3 between them.
  for (qint64 id : {5, 9, 2, 9, 7}) state.rows.append(shellSong(id, QStringLiteral("Song")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One state serves the whole table, so the three fields are set in each round to leave nothing
    // over from the case before.
    state.selectedIds = c.selected;
    state.focusedId = c.focused;
    state.anchorId = c.anchor;
    EXPECT_EQ(state.rowSelection(), c.expected);
  }
}

TEST(SongsColumnPrefs, ReadAndWrittenAsExactText) {
  struct Case {
    std::optional<QString> hidden;
    std::set<QString> expected;
  };
  // The title column can't be hidden and is dropped from the list, as are unknown names and
  // entries that aren't text. An empty array is a valid choice that hides nothing, while text that
  // isn't a JSON array gives the four default columns.
  const Case hiddenCases[] = {
      {std::nullopt, {"added", "genre", "plays", "year"}},
      {R"(["title","year"])", {"year"}},
      {"[]", {}},
      {R"({"a":1})", {"added", "genre", "plays", "year"}},
      {"not json", {"added", "genre", "plays", "year"}},
      {R"(["year",3,"bogus","genre"])", {"genre", "year"}},
  };
  for (const Case& c : hiddenCases) EXPECT_EQ(hiddenColumnsFromText(c.hidden), c.expected);

  // Exactly desc means descending, and another word in its place gives ascending. An unknown
  // column, or a number of parts other than two, discards the whole text in favour of title
  // ascending.
  EXPECT_EQ(columnSortFromText(QStringLiteral("plays:desc")), bySort("plays", true));
  EXPECT_EQ(columnSortFromText(QStringLiteral("plays:DESC")), bySort("plays"));
  EXPECT_EQ(columnSortFromText(QStringLiteral("plays:up")), bySort("plays"));
  EXPECT_EQ(columnSortFromText(QStringLiteral("rating:desc")), bySort("title"));
  EXPECT_EQ(columnSortFromText(QStringLiteral("plays")), bySort("title"));
  EXPECT_EQ(columnSortFromText(QStringLiteral("plays:desc:x")), bySort("title"));

  // Bad entries are dropped one by one: artist has no numeric width and bogus is no column, yet
  // title and album survive. Text that isn't an object yields no widths.
  EXPECT_EQ(columnWidthsFromText(QStringLiteral(R"({"title":300,"artist":"wide","bogus":5,"album":120.5})")),
            (harbeck::HbColumnWidths{{"title", 300}, {"album", 120.5}}));
  EXPECT_TRUE(columnWidthsFromText(QStringLiteral("[1]")).empty());

  // Names come out in sorted order and 150 is written without decimals, so the same settings give
  // the same text whatever order they were put in.
  EXPECT_EQ(hiddenColumnsText(defaultHiddenColumns()), R"(["added","genre","plays","year"])");
  EXPECT_EQ(columnWidthsText({{"artist", 150}, {"album", 120.5}}), R"({"album":120.5,"artist":150})");
  EXPECT_EQ(columnSortText(bySort("plays", true)), "plays:desc");
  EXPECT_EQ(columnSortText(bySort("title")), "title:asc");
}

TEST(SongsTableControllerTest, LoadsPrefsAndWritesEachChange) {
  TableRig rig;
  rig.settings.values = {{"desktop_columns_songs_hidden", "[]"},
                         {"desktop_columns_songs_sort", "artist:desc"}};
  rig.start();
  EXPECT_TRUE(rig.state().hiddenColumns.empty());
  EXPECT_EQ(rig.state().savedSort, bySort("artist", true));
  // Loading the settings isn't enough: loaded turns true when the first snapshot arrives.
  EXPECT_FALSE(rig.state().loaded);

  // The title column can't be hidden, so this request leaves no write.
  rig.controller->setColumnVisible("title", false);
  EXPECT_TRUE(rig.settings.writes.empty());
  // The whole hidden set is stored, not the change. It was empty before, so the text is an array
  // with year alone.
  rig.controller->setColumnVisible("year", false);
  rig.controller->setColumnWidth("artist", 150);
  rig.controller->setSort(bySort("plays", true));
  // The event loop runs before the comparison, which expects one write per change, in the order of
  // the changes and under the key that belongs to it.
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.settings.writes,
            (std::vector<std::pair<QString, QString>>{{"desktop_columns_songs_hidden", R"(["year"])"},
                                                      {"desktop_columns_songs_widths", R"({"artist":150})"},
                                                      {"desktop_columns_songs_sort", "plays:desc"}}));
  // Outside the songs and folder sections the sort is the section's and is not stored.
  rig.controller->setSection(albumSection("k"));
  rig.controller->setSort(bySort("year"));
  EXPECT_EQ(rig.state().sectionSort, bySort("year"));
  EXPECT_EQ(rig.settings.writes.size(), 3u);
}

TEST(SongsTableControllerTest, FailingReadsLogTheTypeAndKeepWhatWasRead) {
  TableRig rig;
  rig.settings.values = {{"desktop_columns_songs_hidden", R"(["genre"])"},
                         {"desktop_columns_songs_sort", "plays:desc"}};
  rig.settings.failingReads = {"desktop_columns_songs_widths"};
  QStringList lines;
  setLogSink([&lines](const QString& line) { lines << line; });
  rig.start();
  // Set after loading, so the two expected log lines have separate causes: the failed read of the
  // widths and then this failed write.
  rig.settings.failingWrites = {"desktop_columns_songs_hidden"};
  rig.controller->setColumnVisible("year", false);
  QCoreApplication::processEvents();
  setLogSink({});
  // genre was read before the failure and is kept, and year stays hidden although its write
  // failed. The stored plays:desc isn't applied after the failing widths, so the sort remains the
  // default title.
  EXPECT_EQ(rig.state().hiddenColumns, (std::set<QString>{"genre", "year"}));
  EXPECT_EQ(rig.state().savedSort, bySort("title"));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("colunas: falha ao ler o arrumado (")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("colunas: falha ao gravar (")) << lines[1].toStdString();
  // The thrown error's message begins with a home path, so its absence shows that the log line
  // holds no message text.
  for (const QString& line : lines) EXPECT_FALSE(line.contains("/home")) << line.toStdString();
}

TEST(SongsTableControllerTest, RowsPerSectionAndCollection) {
  const SongList songs = {
      editedSong(shellSong(1, "One", "Band", "Night"), [](Song& s) { s.playCount = 5; }),
      editedSong(shellSong(2, "Two", "Band", "Night"),
                 [](Song& s) { s.favoritedAt = QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC); }),
      editedSong(shellSong(3, "Three", "Other", "Day"),
                 [](Song& s) {
                   s.favoritedAt = QDateTime::fromMSecsSinceEpoch(3000, Qt::UTC);
                   s.playCount = 9;
                 }),
      shellSong(4, "Four")};
  Playlist list;
  list.id = 7;
  list.name = "Mix";
  list.songIds = {4, 99, 1};
  TableRig rig;
  // Folder membership is looked up by file key in the import state: song 1 is in r1 and song 3 in
  // both roots, which leaves song 3 alone in r2. It is set on the source because the snapshot
  // below is delivered without an import state.
  rig.sources->import.rootIdsByFileKey = {{"file-1.mp3", {"r1"}}, {"file-3.mp3", {"r1", "r2"}}};
  rig.start();
  // Either argument may be absent, which means that this part has not changed.
  rig.controller->onDataChanged(shellSnapshot(songs, {list}), std::nullopt);
  EXPECT_TRUE(rig.state().loaded);
  const LibrarySnapshotPtr lib = rig.state().library;
  // The key joins the folded album and artist names, so Night by Band gives night:::band. If the
  // index lacks it, the empty text stops the test at the assertion, which lists the keys that
  // exist.
  const QString night = lib->index->albumByKey.keys().contains("night:::band") ? "night:::band" : "";
  ASSERT_FALSE(night.isEmpty()) << lib->index->albumByKey.keys().join(",").toStdString();

  struct Case {
    const char* name;
    SectionTarget section;
    QList<qint64> expected;
  };
  // Most played leaves out songs without plays, so 3 with nine plays and 1 with five are the whole
  // list. Favourites go by their time, 3000 ms before 2000 ms.
  const Case cases[] = {
      {"songs by title", songsSection(), {4, 1, 3, 2}},
      {"folder by membership", folderSection("r2"), {3}},
      {"album in its order", albumSection(night), {1, 2}},
      {"missing album", albumSection("nope"), {}},
      {"artist", artistSection("other"), {3}},
      {"playlist in its order, missing ids skipped", playlistSection(7), {4, 1}},
      {"missing playlist", playlistSection(8), {}},
      {"favourites newest first", collectionSection(LibraryCollection::favorites), {3, 2}},
      {"most played", collectionSection(LibraryCollection::mostPlayed), {3, 1}},
      {"albums overview lists none", albumsSection(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.controller->setSection(c.section);
    EXPECT_EQ(rig.rows(), c.expected);
  }
  // A header click in a playlist sorts it for the section only; a reset goes back.
  rig.controller->setSection(playlistSection(7));
  EXPECT_TRUE(rig.state().manualOrderActive());
  // The sort replaces the playlist's own order, and descending puts One (1) before Four (4). The
  // manual order counts as active just while no such sort is set.
  rig.controller->setSort(bySort("title", true));
  EXPECT_EQ(rig.rows(), (QList<qint64>{1, 4}));
  EXPECT_FALSE(rig.state().manualOrderActive());
  rig.controller->resetSort();
  EXPECT_EQ(rig.rows(), (QList<qint64>{4, 1}));
  EXPECT_TRUE(rig.state().manualOrderActive());
}

TEST(SongsTableControllerTest, SearchSelectionAndTrash) {
  TableRig rig;
  rig.start();
  SongList songs;
  // The titles run against the ids: song 5 is "Song 1" and heads the list. Rows 0 and 1 are thus
  // ids 5 and 4, and a mix-up of rows and ids would show.
  for (int i = 1; i <= 5; ++i) songs << shellSong(i, QStringLiteral("Song %1").arg(6 - i), "Band");
  rig.controller->onDataChanged(shellSnapshot(songs), std::nullopt);
  rig.controller->setSelection(HbRowSelection({0, 1}, 1, 0));
  const QSet<qint64> selected = rig.state().selectedIds;
  EXPECT_EQ(selected, (QSet<qint64>{5, 4}));
  // One search text to another keeps the selection; clearing drops it.
  rig.controller->setQuery("song");
  EXPECT_TRUE(rig.state().selectedIds.isEmpty());  // a search started
  rig.controller->setSelection(HbRowSelection({0}, 0, 0));
  rig.controller->setQuery("song ");
  EXPECT_EQ(rig.state().selectedIds, QSet<qint64>{5});
  rig.controller->setQuery("");
  EXPECT_TRUE(rig.state().selectedIds.isEmpty());
  EXPECT_FALSE(rig.state().focusedId);

  // Songs on their way to the Trash leave every list at once.
  rig.controller->selectAll();
  ImportState import;
  import.trashingSongIds = {2, 3};
  // No snapshot comes with this, so the library still contains songs 2 and 3. The import state
  // alone takes them out of the rows.
  rig.controller->onDataChanged(std::nullopt, import);
  EXPECT_EQ(rig.rows(), (QList<qint64>{5, 4, 1}));
  EXPECT_EQ(rig.state().selectedIds, (QSet<qint64>{5, 4, 1}));
}

TEST(SongsTableControllerTest, AnImportStateAloneDoesNotDeriveTheSongsList) {
  TableRig rig;
  rig.start();
  rig.controller->onDataChanged(shellSnapshot({shellSong(1, "a"), shellSong(2, "b")}), std::nullopt);
  // Copying the list shares its storage, so equal data pointers later mean that the rows weren't
  // rebuilt. Holding the copy also keeps that storage alive, so a new list can't end up at the
  // same address.
  const SongList before = rig.state().rows;
  ImportState import;
  import.progress = ReadProgress{"Music", 1, 10};
  // Deriving would build a new list; the same one stays.
  rig.controller->onDataChanged(std::nullopt, import);
  EXPECT_EQ(rig.state().importState.progress, import.progress);
  EXPECT_EQ(rig.state().rows.constData(), before.constData());
  rig.controller->setSection(folderSection("r"));
  // Folder rows depend on the import state, so it is delivered once in this section before the spy
  // exists. The spy then sees just the identical repeat.
  rig.controller->onDataChanged(std::nullopt, import);
  QSignalSpy spy(rig.controller.get(), &SongsTableController::stateChanged);
  rig.controller->onDataChanged(std::nullopt, import);  // same again: nothing published
  EXPECT_EQ(spy.count(), 0);
}

TEST(SongsTableControllerTest, LargeLibrariesDeriveOnAWorkerWithTheSameRows) {
  SongList songs;
  // 37 and 300 have no common factor, so i * 37 % 300 takes each value from 0 to 299 once. The
  // titles are scattered and distinct, which leaves no ties in the order.
  for (int i = 1; i <= 300; ++i) songs << shellSong(i, QStringLiteral("t%1").arg((i * 37) % 300), "a");
  TableRig inline_;
  inline_.start();
  inline_.controller->onDataChanged(shellSnapshot(songs), std::nullopt);
  TableRig worker;
  worker.start();
  // 300 songs are above this threshold of 100, so the rows are derived in the background. The
  // first rig keeps its default and provides the rows to compare with.
  worker.controller->setBackgroundRows(100);
  worker.controller->onDataChanged(shellSnapshot(songs), std::nullopt);
  // Leaves the songs section and returns while the first derivation may still be running. A late
  // result for an older request must not replace the rows of the last one.
  worker.controller->setSection(artistsSection());
  worker.controller->setSection(songsSection());  // the newest request wins
  EXPECT_TRUE(worker.controller->isDeriving());
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return !worker.controller->isDeriving(); }));
  EXPECT_EQ(worker.rows(), inline_.rows());
  EXPECT_EQ(worker.state().section, songsSection());
}

namespace {

// Songs whose texts fold, repeat, go missing and tie, from a fixed seed.
SongList cachedRowsSongs() {
  // The texts include precomposed and combining accents, a combining mark with no letter, and
  // empty and blank text, where folding and the test for empty are most easily got wrong.
  const QStringList titles{"Song",  "song",  "Émile",    "emile",      "",
                           "Zebra", "Ärger", "a\u0301b", "Night Song", "\u0301"};
  const QStringList names{"Band", "band", "Ñandú", "", "Other", "  ", "\u0301", "BAND"};
  SongList songs;
  quint32 seed = 7;
  const auto next = [&seed](quint32 n) {
    // Unsigned arithmetic wraps round, so a given seed repeats the same sequence. The low eight
    // bits are dropped because they vary least in a generator of this kind. The result lies
    // between 0 and n - 1, and n must not be 0.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int id = 1; id <= 240; ++id) {
    const QString title = titles[next(titles.size())] + (next(3) ? QString::number(next(20)) : QString());
    const auto maybe = [&](const QStringList& from) -> std::optional<QString> {
      // One slot past the end stands for no value: with the eight names, next(9) gives 0 to 8, and
      // 8 means missing.
      const quint32 i = next(from.size() + 1);
      return i == quint32(from.size()) ? std::nullopt : std::optional<QString>(from[i]);
    };
    songs << editedSong(shellSong(id, title, maybe(names), maybe(titles)), [&](Song& s) {
      s.albumArtist = next(4) == 0 ? maybe(names) : std::nullopt;
      s.genre = maybe(names);
      // The ranges are small so that many songs tie in a field and the later sort keys have to
      // decide. A zero in the condition leaves the year, track or disc unset.
      if (next(3)) s.year = 1990 + next(5);
      if (next(3)) s.trackNumber = next(4);
      if (next(4)) s.discNumber = next(3);
      s.durationMs = 1000 * next(6);
      s.playCount = next(4);
      s.addedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + next(10), Qt::UTC);
    });
  }
  return songs;
}

}  // namespace

// Rows derived through the per-snapshot cache (sort orders made once, folded
// search texts) equal rows derived from scratch, for every section that uses
// it, every sort, searches and songs on their way to the Trash; and a cache
// carried over to a snapshot with the same songs answers for the new one.
TEST(SongRowsCacheTest, DerivesTheSameRowsAsAFullDerivation) {
  const SongList songs = cachedRowsSongs();
  Playlist mix;
  mix.id = 3;
  mix.name = "Night mix";
  Playlist other;
  other.id = 4;
  other.name = "émile";
  const LibrarySnapshotPtr first = shellSnapshot(songs, {mix});
  ImportState plain;
  ImportState trashing;
  trashing.trashingSongIds = {1, 5, 9, 40, 41, 42, 200};
  for (const SongPtr& s : songs)
    if (s->id % 3 == 0) {
      // Every third song is in r1 and none is in r2, so the empty folder is covered too. Of the
      // trashed songs, 9 and 42 are in r1, which makes the folder and the Trash overlap.
      plain.rootIdsByFileKey.insert(s->fileName, {"r1"});
      trashing.rootIdsByFileKey.insert(s->fileName, {"r1"});
    }
  // Empty, blank, lone-mark and zero-character searches stand beside ordinary words, because odd
  // text is where prepared folded texts could differ from fresh ones.
  const QStringList queries{"",      "  ",  "song", "SONG 1", "emile", "ñan", "\u0301", QString(QChar(0)),
                            "night", "zzz", "a"};
  // Starts with no sort at all, then takes each column in both directions.
  std::vector<std::optional<HbColumnSort>> sorts{std::nullopt};
  for (const QString& column : songsColumnKeys()) {
    sorts.push_back(bySort(column.toUtf8().constData()));
    sorts.push_back(bySort(column.toUtf8().constData(), true));
  }
  const auto check = [&](const LibrarySnapshotPtr& library, const SongRowsCachePtr& cache) {
    for (const ImportState* import : {&plain, &trashing})
      for (const SectionTarget& section : {songsSection(), folderSection("r1"), folderSection("r2")})
        for (const QString& query : queries)
          for (const std::optional<HbColumnSort>& sort : sorts) {
            SCOPED_TRACE(QStringLiteral("%1 query '%2' sort %3 %4 trashing %5")
                             .arg(sectionId(section), query, sort ? sort->column : QStringLiteral("none"))
                             .arg(sort ? int(sort->direction) : -1)
                             .arg(import == &trashing)
                             .toStdString());
            // The input starts without a cache, so the first result is derived in full. The cache
            // is then the one thing changed before the second call, and any difference comes from
            // it.
            SongRowsInput in{library, *import, section, query, sort, nullptr};
            const SongRowsOutput full = deriveSongRows(in);
            in.cache = cache;
            const SongRowsOutput cached = deriveSongRows(in);
            EXPECT_EQ(idsOf(cached.rows), idsOf(full.rows));
            EXPECT_EQ(idsOf(cached.searchResults.songs), idsOf(full.searchResults.songs));
            EXPECT_EQ(cached.searchResults.albums, full.searchResults.albums);
            EXPECT_EQ(cached.searchResults.artists, full.searchResults.artists);
            EXPECT_EQ(cached.searchResults.playlists, full.searchResults.playlists);
          }
  };
  // One cache serves the whole run of combinations, so later ones meet the orders and texts that
  // earlier ones left in it.
  const auto cache = std::make_shared<SongRowsCache>(first);
  check(first, cache);
  // Playlists changed, songs and index kept: the orders and texts carry over.
  auto second = std::make_shared<LibrarySnapshot>(*first);
  // The added name folds to the search text emile. A playlist answer kept from the first snapshot
  // would lack it and differ from the full derivation.
  second->playlists = {mix, other};
  const SongRowsCachePtr carried = SongRowsCache::follow(second, cache);
  EXPECT_TRUE(carried->sharesWith(*cache));
  check(second, carried);
  // One song edited: nothing carries over.
  SongList edited = songs;
  // Position 10 is song 11. Its new title moves it in the title order, so an order carried over
  // from the old songs would put it in the wrong place.
  edited[10] = editedSong(songs[10], [](Song& s) { s.title = "Aaa first"; });
  const LibrarySnapshotPtr third = shellSnapshot(edited, {mix});
  const SongRowsCachePtr fresh = SongRowsCache::follow(third, carried);
  EXPECT_FALSE(fresh->sharesWith(*carried));
  check(third, fresh);
  // An index without its title order: the cache orders the titles itself.
  auto untitled = std::make_shared<LibraryIndex>(*first->index);
  untitled->songsByTitle.reset();
  auto fourth = std::make_shared<LibrarySnapshot>(*first);
  fourth->index = untitled;
  SongRowsCache own(fourth);
  for (const std::optional<HbColumnSort>& sort : sorts) {
    // Without a sort there is no order to ask the cache for.
    if (!sort) continue;
    SCOPED_TRACE(sort->toString().toStdString());
    SongList rows;
    // The order holds positions in the snapshot's song list, not ids, so it can index songs
    // directly.
    for (int i : *own.order(*sort)) rows << songs[i];
    EXPECT_EQ(idsOf(rows), idsOf(sortSongRows(songs, *sort)));
  }
  // A cache over another snapshot is not used.
  SongRowsInput stale{third, plain, songsSection(), QString(), bySort("title"), cache};
  const QList<qint64> staleRows = idsOf(deriveSongRows(stale).rows);
  stale.cache = nullptr;
  EXPECT_EQ(staleRows, idsOf(deriveSongRows(stale).rows));
}

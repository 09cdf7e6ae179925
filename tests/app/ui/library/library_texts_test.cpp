/*
 * Checks the plain functions that turn library data into what the library screens show: durations,
 * sizes, counts, table cells, row labels, avatar initials, artwork paths and the choice of a
 * section's body. The tests call these functions directly and compare strings, numbers or enum
 * values, without building a widget. Several are tables of input and expected result run in one
 * loop, with the failing row named in the message. English texts come from a small helper, songs
 * and snapshots from the shell fixtures, and locale-dependent cases name their own locale.
 */
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/section_body_choice.h"
#include "app/ui/library/song_texts.h"

#include "tests/app/ui/shell/shell_fixtures.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::editedSong;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;

namespace {

// Owns the two English catalogues for the length of one test. texts() dereferences both into the
// pair that the cell and label functions take, so the lookups must have returned a catalogue.
struct LibraryEnglishTexts {
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(Locale{"en", {}, {}});
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
  SongTextCatalogues texts() const { return {*app, *core}; }
};

}  // namespace

TEST(FormatDuration, Table) {
  // Minutes are padded only once there is an hour in front: 75 s is 1:15, but 3723 s is 3600 + 120
  // + 3 and gives 1:02:03. A negative length reads as zero instead of showing a minus sign.
  const struct {
    qint64 seconds;
    const char* text;
  } cases[] = {{0, "0:00"},       {75, "1:15"},      {3599, "59:59"},
               {3600, "1:00:00"}, {3723, "1:02:03"}, {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(formatDuration(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
  // Whole seconds only: 61.999 s is 1:01.
  EXPECT_EQ(formatDurationMs(61'999), "1:01");
}

TEST(SongCellText, EveryColumn) {
  LibraryEnglishTexts en;
  // A song with a value for each column. The "unknown" key in the table shows the fallback: a key
  // that names no column gives the title.
  const SongPtr full = editedSong(shellSong(1, "Lullaby", "Band", "Night"), [](Song& s) {
    s.durationMs = 61'000;
    s.year = 1999;
    s.genre = "Rock";
    s.playCount = 12;
    // Only the date reaches the cell, month first in English, so the hour set here never shows.
    s.addedAt = QDateTime(QDate(2024, 3, 5), QTime(12, 0));
  });
  // Covers the gaps: with no artist the album artist steps in, and zero duration or zero plays
  // give an empty cell, not "0:00" or "0". The third song has neither artist, so it gets the
  // "Unknown artist" text.
  const SongPtr bare = editedSong(shellSong(2, "Bare"), [](Song& s) {
    s.albumArtist = "Various";
    s.durationMs = 0;
    s.playCount = 0;
  });
  const SongPtr nobody = shellSong(3, "Nobody");
  const struct {
    SongPtr song;
    const char* column;
    QString text;
  } cases[] = {
      {full, "title", "Lullaby"},  {full, "artist", "Band"},    {full, "album", "Night"},
      {full, "duration", "1:01"},  {full, "year", "1999"},      {full, "genre", "Rock"},
      {full, "plays", "12"},       {full, "added", "3/5/2024"}, {full, "unknown", "Lullaby"},
      {bare, "artist", "Various"}, {bare, "album", ""},         {bare, "duration", ""},
      {bare, "year", ""},          {bare, "plays", ""},         {nobody, "artist", "Unknown artist"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(songCellText(*c.song, c.column, en.texts()), c.text)
        << c.song->title.toStdString() << " " << c.column;
}

TEST(SongColumns, KeysWidthsAndTheFixedTitle) {
  LibraryEnglishTexts en;
  // The checks below address columns by position, so the key list pins the order first: 2 is the
  // album, 4 the year. A column moved or inserted would otherwise test the wrong limits.
  const std::vector<harbeck::HbColumn> columns = songColumns(*en.app);
  QStringList keys;
  for (const harbeck::HbColumn& c : columns) keys << c.key;
  EXPECT_EQ(keys, (QStringList{"title", "artist", "album", "duration", "year", "genre", "plays", "added"}));
  EXPECT_TRUE(columns[0].flexible);
  EXPECT_FALSE(columns[0].hideable);
  EXPECT_EQ(columns[0].minWidth, 180);
  // Stored widths past the limits are drawn within them.
  EXPECT_EQ(harbeck::columnWidth(columns[2], {{"album", 5000}}), 800);
  // The lower limit works the same way: a stored 10 is raised to the year column's 56.
  EXPECT_EQ(harbeck::columnWidth(columns[4], {{"year", 10}}), 56);
  // Duration, year and plays hold numbers and line up at the end; the artist, as text, does not.
  EXPECT_TRUE(columns[3].alignEnd && columns[4].alignEnd && columns[6].alignEnd);
  EXPECT_FALSE(columns[1].alignEnd);
}

TEST(SongRowLabel, Table) {
  LibraryEnglishTexts en;
  const SongPtr song =
      editedSong(shellSong(1, "Lullaby", "Band", "Night"), [](Song& s) { s.durationMs = 61'000; });
  // A zero duration leaves its slot empty but keeps the comma, hence the trailing ", " in the
  // expected label. Without an album the " · " part goes away altogether.
  const SongPtr noAlbum = editedSong(shellSong(2, "Alone", "Band"), [](Song& s) { s.durationMs = 0; });
  const SongPtr cloud = editedSong(song, [](Song& s) { s.hasFile = false; });
  // Suffixes come in a fixed order: playing first, then where the file is. The cloud row is
  // unreachable too, yet it only says that it is in the cloud: having no file takes precedence
  // over the folder text.
  const struct {
    SongPtr song;
    bool playing, reachable;
    QString label;
  } cases[] = {
      {song, false, true, "Lullaby, Band, 1:01 · Night"},
      {noAlbum, false, true, "Alone, Band, "},
      {song, true, true, "Lullaby, Band, 1:01 · Night, now playing"},
      {cloud, true, false, "Lullaby, Band, 1:01 · Night, now playing, only in the cloud"},
      {song, false, false, "Lullaby, Band, 1:01 · Night · This song's folder is unavailable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(songRowLabel(*c.song, c.playing, c.reachable, en.texts()), c.label) << c.label.toStdString();
}

TEST(SongFileReachable, CloudSongsAndAvailableKeys) {
  const SongPtr here = shellSong(1, "a");
  const SongPtr cloud = editedSong(here, [](Song& s) { s.hasFile = false; });
  // Reachability looks the song's fileName up in the set of available keys. A cloud song passes
  // even with an empty set, because it has no local file whose folder could be missing.
  EXPECT_TRUE(songFileReachableIn(*here, {here->fileName}));
  EXPECT_FALSE(songFileReachableIn(*here, {}));
  EXPECT_TRUE(songFileReachableIn(*cloud, {}));
}

TEST(FormatSongSize, UnitBoundaries) {
  LibraryEnglishTexts en;
  // Units step by 1000, and a unit changes where rounding would otherwise print 1000. 999'499
  // rounds to 999 KB, while 999'500 would be 1000 KB and becomes 1.0 MB; 999'950'000 turns into
  // 1.0 GB for the same reason. KB has no decimals, MB and GB have one.
  const struct {
    qint64 bytes;
    const char* text;
  } cases[] = {{0, "0 B"},
               {999, "999 B"},
               {1000, "1 KB"},
               {999'499, "999 KB"},
               {999'500, "1.0 MB"},
               {4'250'000, "4.3 MB"},
               {999'949'999, "999.9 MB"},
               {999'950'000, "1.0 GB"},
               {12'345'678'901, "12.3 GB"}};
  for (const auto& c : cases) EXPECT_EQ(formatSongSize(c.bytes, *en.core), c.text) << c.bytes;
  // The decimal sign follows the catalogue passed in, not the system locale.
  auto de = lookupVelodiaCoreLocalizations(Locale{"de", {}, {}});
  EXPECT_EQ(formatSongSize(4'250'000, *de), "4,3 MB");
}

TEST(SongCountAndDuration, MinutesAndHours) {
  LibraryEnglishTexts en;
  // Minutes are rounded to the nearest: 29 s gives 0, and 47 min 31 s gives 48. From the hour on
  // they are split, so 125 min reads 2 h 5 min. A count of zero has its own wording.
  EXPECT_EQ(songCountAndDuration(1, 29'000, *en.core), "1 song · 0 min");
  EXPECT_EQ(songCountAndDuration(12, 47 * 60'000 + 31'000, *en.core), "12 songs · 48 min");
  EXPECT_EQ(songCountAndDuration(30, 125 * 60'000, *en.core), "30 songs · 2 h 5 min");
  EXPECT_EQ(songCountAndDuration(0, 0, *en.core), "No songs · 0 min");
}

TEST(ArtistOrUnknown, BlankNamesAreUnknown) {
  LibraryEnglishTexts en;
  // Blankness is judged on the trimmed name, but a name that passes comes back untouched, spaces
  // included.
  EXPECT_EQ(artistOrUnknown(std::nullopt, *en.core), "Unknown artist");
  EXPECT_EQ(artistOrUnknown(QString("  "), *en.core), "Unknown artist");
  EXPECT_EQ(artistOrUnknown(QString(" Band "), *en.core), " Band ");
}

TEST(AvatarInitial, GraphemesAndLocales) {
  // The initial is the first visible character of the name. Upper-casing is a separate step
  // because it depends on the locale.
  EXPECT_EQ(upperCaseForLocale(avatarInitial(QString("  ümit "), std::nullopt), "en"), "Ü");
  EXPECT_EQ(upperCaseForLocale(avatarInitial(QString("ilke"), std::nullopt), "en"), "I");
  // Turkish and Azerbaijani keep the dot when they upper-case "i", giving U+0130 where English
  // gives a plain I.
  EXPECT_EQ(upperCaseForLocale(avatarInitial(QString("ilke"), std::nullopt), "tr"), QString(QChar(0x0130)));
  EXPECT_EQ(upperCaseForLocale(avatarInitial(QString("ilke"), std::nullopt), "az"), QString(QChar(0x0130)));
  // A blank name falls through to the second argument. With nothing usable in either, the result
  // is empty.
  EXPECT_EQ(upperCaseForLocale(avatarInitial(QString(" "), QString("zoe@example.com")), "en"), "Z");
  EXPECT_EQ(avatarInitial(QString(), QString()), "");
  EXPECT_EQ(avatarInitial(std::nullopt, std::nullopt), "");
  // A family emoji: four people joined by zero-width joiners, one cluster.
  const QString family = QString::fromUtf8(
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
      "\xE2\x80\x8D\xF0\x9F\x91\xA6");
  // The cluster is eleven QChars long, four surrogate pairs and three joiners, so taking the first
  // QChar or code point would break it apart.
  EXPECT_EQ(avatarInitial(family + "Smith", std::nullopt), family);
}

TEST(ArtworkCandidates, LargeThenSmallThenPlaceholder) {
  // The flag puts the 512 file in front and keeps the 256 one as fallback. Without a directory or
  // a key there is no path to try, so the list is empty.
  EXPECT_EQ(artworkCandidatePaths(QString("/art"), QString("k"), true),
            (QStringList{"/art/k_512.png", "/art/k_256.png"}));
  EXPECT_EQ(artworkCandidatePaths(QString("/art"), QString("k"), false), QStringList{"/art/k_256.png"});
  EXPECT_TRUE(artworkCandidatePaths(std::nullopt, QString("k"), true).isEmpty());
  EXPECT_TRUE(artworkCandidatePaths(QString("/art"), std::nullopt, true).isEmpty());
  // A round picture gets half its side as radius, 10 for 20. Square ones get small radii that grow
  // with the size.
  EXPECT_EQ(artworkCornerRadius(20, true), 10);
  EXPECT_EQ(artworkCornerRadius(96, false), 6);
  EXPECT_EQ(artworkCornerRadius(40, false), 4);
  // The icon does not scale in proportion: 40 in a picture of 96, but still 16 in one of 20.
  EXPECT_EQ(artworkPlaceholderIconSize(96), 40);
  EXPECT_EQ(artworkPlaceholderIconSize(20), 16);
}

namespace {

LibraryRoot bodyRoot(const char* id, bool available) {
  LibraryRoot r;
  r.id = id;
  r.displayName = id;
  r.available = available;
  return r;
}

}  // namespace

TEST(SectionBodyChoice, PerSectionAndState) {
  const SongList songs = {shellSong(1, "a", "Band", "Night"), shellSong(2, "b", "Band", "Night")};
  // A song without an album gives a library that has songs but an empty albums page. That is a
  // different body from a library with no songs at all.
  const SongList noAlbums = {shellSong(3, "c", "Band")};
  Playlist mix;
  mix.id = 7;
  // The starting state: loaded, one available root, two rows and playlist 7. Each case gets a
  // fresh copy and edits only what it is about, so no edit leaks into the next.
  const auto base = [&] {
    SectionBodyInputs in;
    in.sectionsReady = in.tableLoaded = true;
    in.library = shellSnapshot(songs);
    in.roots = {bodyRoot("r1", true)};
    in.playlists = {mix};
    in.importState.ready = true;
    in.rowCount = 2;
    return in;
  };
  // Keys are read from the index the snapshot builds, so the test does not depend on their format.
  // The "gone" cases use "x", which matches nothing.
  const QString albumKey = shellSnapshot(songs)->index->albums.first()->key;
  const QString artistKey = shellSnapshot(songs)->index->artists.first()->key;
  struct Case {
    const char* name;
    std::function<void(SectionBodyInputs&)> edit;
    SectionBodyKind kind;
  };
  // The rows also fix the precedence. Loading flags win over existing songs, a running or unready
  // import wins over "no songs", and a missing root list gives the welcome page. A collection
  // keeps its own body even with zero rows.
  const std::vector<Case> cases = {
      {"not ready", [](auto& in) { in.sectionsReady = false; }, SectionBodyKind::blank},
      {"table not loaded", [](auto& in) { in.tableLoaded = false; }, SectionBodyKind::blank},
      {"songs", [](auto&) {}, SectionBodyKind::songs},
      {"search with results", [](auto& in) { in.searchActive = in.searchHasResults = true; },
       SectionBodyKind::searchResults},
      {"search without", [](auto& in) { in.searchActive = true; }, SectionBodyKind::searchNothing},
      {"no roots", [](auto& in) { in.rowCount = 0, in.roots.clear(); }, SectionBodyKind::welcome},
      {"reading",
       [](auto& in) {
         in.rowCount = 0, in.importState.progress = ReadProgress{"M", 1, 9};
       },
       SectionBodyKind::readingFolders},
      {"import not ready", [](auto& in) { in.rowCount = 0, in.importState.ready = false; },
       SectionBodyKind::readingFolders},
      {"no songs", [](auto& in) { in.rowCount = 0; }, SectionBodyKind::noSongs},
      {"playlist", [](auto& in) { in.section = playlistSection(7); }, SectionBodyKind::playlist},
      {"playlist gone", [](auto& in) { in.section = playlistSection(8); }, SectionBodyKind::playlistGone},
      {"collection",
       [](auto& in) { in.section = collectionSection(LibraryCollection::favorites), in.rowCount = 0; },
       SectionBodyKind::collection},
      {"album", [&](auto& in) { in.section = albumSection(albumKey); }, SectionBodyKind::album},
      {"album gone", [](auto& in) { in.section = albumSection("x"); }, SectionBodyKind::albumGone},
      {"artist", [&](auto& in) { in.section = artistSection(artistKey); }, SectionBodyKind::artist},
      {"artist gone", [](auto& in) { in.section = artistSection("x"); }, SectionBodyKind::artistGone},
      {"albums", [](auto& in) { in.section = albumsSection(); }, SectionBodyKind::albumsGrid},
      {"albums without tags",
       [&](auto& in) { in.section = albumsSection(), in.library = shellSnapshot(noAlbums); },
       SectionBodyKind::noAlbumsYet},
      {"albums of nothing",
       [](auto& in) { in.section = albumsSection(), in.library = shellSnapshot({}), in.roots.clear(); },
       SectionBodyKind::welcome},
      {"artists", [](auto& in) { in.section = artistsSection(); }, SectionBodyKind::artistsList},
      {"artists of nothing", [](auto& in) { in.section = artistsSection(), in.library = shellSnapshot({}); },
       SectionBodyKind::noSongs},
      {"folder", [](auto& in) { in.section = folderSection("r1"); }, SectionBodyKind::folderSongs},
      {"folder gone dark",
       [](auto& in) {
         in.section = folderSection("r1"), in.roots = {bodyRoot("r1", false)}, in.rowCount = 0;
       },
       SectionBodyKind::folderUnavailable},
      {"folder empty", [](auto& in) { in.section = folderSection("r1"), in.rowCount = 0; },
       SectionBodyKind::folderEmpty},
      {"folder unknown root counts as available",
       [](auto& in) { in.section = folderSection("zz"), in.rowCount = 0; }, SectionBodyKind::folderEmpty},
      {"folder reading",
       [](auto& in) {
         in.section = folderSection("r1"), in.rowCount = 0, in.importState.progress = ReadProgress{"M", 0, 3};
       },
       SectionBodyKind::folderReading},
  };
  for (const Case& c : cases) {
    SectionBodyInputs in = base();
    c.edit(in);
    EXPECT_EQ(chooseSectionBody(in), c.kind) << c.name;
  }
  // Same unavailable root as in "folder gone dark", but the two rows stay. The songs remain listed
  // with the banner shown, and only an empty folder is replaced by the unavailable page.
  SectionBodyInputs dark = base();
  dark.section = folderSection("r1");
  dark.roots = {bodyRoot("r1", false)};
  EXPECT_EQ(chooseSectionBody(dark), SectionBodyKind::folderSongs);
  EXPECT_TRUE(folderBannerShown(dark));
}

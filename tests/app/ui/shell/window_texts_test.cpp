/*
 * Pins the English wording of the window's title, backup line, status footer and playback notices,
 * and the moments at which an account prompt is due. All tests but the last fill plain state
 * structs by hand and compare what a function returns, so no window is needed. The footer is
 * covered in two steps: buildStatusLine turns table state into values, and statusFooterEntries
 * turns values into texts with icons, tested here from values filled in separately. The last test
 * drives one AccountPromptGate through a series of changes; the gate remembers earlier calls, so
 * the order of those lines matters.
 */
#include "app/ui/shell/window_texts.h"

#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "tests/app/ui/shell/shell_fixtures.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;

namespace {

// The language is fixed to English, so the literal strings expected below do not depend on the
// machine's own language.
struct EnglishTexts {
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(Locale{"en", {}, {}});
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
};

// The same songs serve as the visible rows and as the whole library, so row counts and album or
// artist counts come from one list. Nothing is filtered by `section`; the caller passes the rows
// it wants shown.
SongsTableState loadedTable(const SongList& rows, SectionTarget section = songsSection()) {
  SongsTableState t;
  t.loaded = true;
  t.rows = rows;
  t.section = section;
  t.library = shellSnapshot(rows);
  return t;
}

// A backup that is switched on, with known usage and nothing left to send. By itself it yields no
// status line, so each case has to add what makes a line appear.
WindowBackupSummary boundBackup() {
  WindowBackupSummary b;
  b.binding = WindowBackupBinding::bound;
  b.enabled = true;
  b.hasUsage = true;
  return b;
}

}  // namespace

TEST(WindowTitle, Table) {
  EnglishTexts en;
  // Three songs on two albums: a title that counted songs where it should count albums would read
  // 3 instead of 2.
  const SongList three = {shellSong(1, "a", "Band", "Night"), shellSong(2, "b", "Band", "Night"),
                          shellSong(3, "c", "Other", "Day")};
  SectionState sections;
  Playlist mix;
  mix.id = 4;
  mix.name = "Mix";
  // Only playlist 4 exists, so asking for playlist 5 exercises the fallback to the general name
  // "Playlists".
  sections.playlists = {mix};
  LibraryRoot root;
  root.id = "r1";
  root.displayName = "Music";
  sections.roots = {root};
  struct Case {
    const char* name;
    SectionTarget section;
    SongsTableState table;
    QString expected;
  };
  SongsTableState searching = loadedTable(three);
  searching.query = "a";
  SongsTableState notLoaded = loadedTable(three);
  notLoaded.loaded = false;
  // The count appears only when the table is loaded, has rows and is not a search; zero rows give
  // plain "Songs", not "Songs · 0". An album, artist or playlist that cannot be found takes the
  // name of its group. The album key is the lower-case title and artist joined by ":::", while the
  // title shows "Night" as the songs spell it.
  const Case cases[] = {
      {"songs with a count", songsSection(), loadedTable(three), "Songs · 3"},
      {"one song", songsSection(), loadedTable({three[0]}), "Songs · 1"},
      {"no songs", songsSection(), loadedTable({}), "Songs"},
      {"not loaded yet", songsSection(), notLoaded, "Songs"},
      {"a search has no count", songsSection(), searching, "Search results"},
      {"playlist", playlistSection(4), loadedTable({}), "Mix"},
      {"missing playlist", playlistSection(5), loadedTable({}), "Playlists"},
      {"folder", folderSection("r1"), loadedTable(three), "Music · 3"},
      {"albums overview counts albums", albumsSection(), loadedTable(three), "Albums · 2"},
      {"album", albumSection("night:::band"), loadedTable(three), "Night · 3"},
      {"missing album", albumSection("gone"), loadedTable({}), "Albums"},
      {"artist", artistSection("band"), loadedTable(three), "Band · 3"},
      {"removed artist", artistSection("gone"), loadedTable({}), "Artists"},
      {"favourites", collectionSection(LibraryCollection::favorites), loadedTable({}), "Favorites"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The place comes from here, not from the table: each table keeps the songs section that
    // loadedTable gives by default.
    sections.current = c.section;
    EXPECT_EQ(buildWindowTitle(sections, c.table, *en.app, *en.core), c.expected);
  }
}

TEST(BackupStatusLine, Table) {
  EnglishTexts en;
  struct Case {
    const char* name;
    std::function<void(WindowBackupSummary&)> edit;
    // No value means that the line is left out altogether, which differs from an empty text.
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"signed out", [](WindowBackupSummary& b) { b.binding = WindowBackupBinding::signedOut; },
       std::nullopt},
      {"another account's library",
       [](WindowBackupSummary& b) { b.binding = WindowBackupBinding::otherOwner; }, std::nullopt},
      {"usage unknown", [](WindowBackupSummary& b) { b.hasUsage = false; }, std::nullopt},
      {"not allowed", [](WindowBackupSummary& b) { b.notAllowed = true; }, std::nullopt},
      {"paused with 3 waiting",
       [](WindowBackupSummary& b) {
         b.userPaused = true;
         b.toSendCount = 3;
       },
       "Backup paused · 3 left"},
      {"paused with none", [](WindowBackupSummary& b) { b.userPaused = true; }, "Backup paused"},
      {"off",
       [](WindowBackupSummary& b) {
         // Switched off wins over waiting songs: even with 5 to send there is no line.
         b.enabled = false;
         b.toSendCount = 5;
       },
       std::nullopt},
      {"account full", [](WindowBackupSummary& b) { b.quotaHeld = 2; }, "Backup: account full"},
      {"uploading, remaining from the rows",
       [](WindowBackupSummary& b) {
         // 4 queued and 1 in flight make 5 left, although only 2 songs are counted as still to
         // send.
         b.queued = 4;
         b.inFlight = 1;
         b.toSendCount = 2;
       },
       "Backup: uploading · 5 left"},
      {"uploading, remaining from the songs to send",
       [](WindowBackupSummary& b) {
         // With no rows queued or in flight, the number comes from the songs: 9 to send less 2
         // held leaves 7.
         b.toSendCount = 9;
         b.held = 2;
       },
       "Backup: uploading · 7 left"},
      {"nothing left", [](WindowBackupSummary&) {}, std::nullopt},
      {"offline",
       [](WindowBackupSummary& b) {
         b.waitingForNetwork = true;
         b.queued = 1;
       },
       "Backup: no connection"},
      {"network error",
       [](WindowBackupSummary& b) {
         // An error of this kind reads the same as waiting for the network. Both need something
         // left to send, as the last row shows.
         b.lastError = "network_timeout";
         b.queued = 1;
       },
       "Backup: no connection"},
      {"offline with nothing left", [](WindowBackupSummary& b) { b.waitingForNetwork = true; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh base for each case, so one edit cannot leak into the next.
    WindowBackupSummary b = boundBackup();
    c.edit(b);
    EXPECT_EQ(backupStatusLine(b, *en.app), c.expected);
  }
  WindowBackupSummary budget = boundBackup();
  // Unlike the wait for a network, this wait shows its line even though nothing is queued.
  budget.waitingForBudget = true;
  // Given in local time, so the expected 21:05 holds in whichever time zone the test runs.
  budget.budgetWaitEnds = QDateTime(QDate(2026, 3, 10), QTime(21, 5), Qt::LocalTime);
  EXPECT_EQ(backupStatusLine(budget, *en.app), "Backup: continues at 21:05");
}

TEST(StatusLineValues, CountsSelectionAndFolders) {
  EnglishTexts en;
  SongsTableState table = loadedTable({shellSong(1, "a", "X", "A"), shellSong(2, "b", "Y", "B")});
  table.selectedIds = {2};
  LibraryRoot gone;
  gone.available = false;
  // The second root is left as constructed and is counted too, hence 2 below: a root counts as
  // present only once `available` is set.
  table.importState.roots = {gone, LibraryRoot{}};
  table.importState.progress = ReadProgress{"Music", 3, 10};
  const WindowStatusValues v = buildStatusLine(table, {}, *en.app, *en.core);
  EXPECT_EQ(v.songsShown, 2);
  EXPECT_FALSE(v.albumsOrArtists);
  EXPECT_EQ(v.selected, 1);
  EXPECT_EQ(v.unavailableFolders, 2);
  EXPECT_EQ(v.readProgress, table.importState.progress);
  // Only the section changes; the rows stay. The song count then gives way to a text counting
  // artists or albums, so one of the two values is filled at a time.
  table.section = artistsSection();
  EXPECT_EQ(buildStatusLine(table, {}, *en.app, *en.core).albumsOrArtists, "2 artists");
  EXPECT_FALSE(buildStatusLine(table, {}, *en.app, *en.core).songsShown);
  table.section = albumsSection();
  EXPECT_EQ(buildStatusLine(table, {}, *en.app, *en.core).albumsOrArtists, "2 albums");
}

TEST(StatusFooterEntries, EachRightHandItemCarriesItsIcon) {
  EnglishTexts en;
  WindowStatusValues v;
  v.songsShown = 12;
  v.selected = 2;
  v.readProgress = ReadProgress{"Music", 3, 10};
  v.unavailableFolders = 1;
  v.backup = QString("Backup: 4 to go");
  const StatusFooterEntries e = statusFooterEntries(v, *en.app);
  // Fatal, because the lines below index into the list and would read past its end if it were
  // shorter.
  ASSERT_EQ(e.leading.size(), 2u);
  EXPECT_EQ(e.leading[0], (harbeck::HbMetaEntry{"12 songs", std::nullopt, false}));
  EXPECT_EQ(e.leading[1].text, "2 selected");
  ASSERT_EQ(e.trailing.size(), 3u);
  EXPECT_EQ(e.trailing[0], (harbeck::HbMetaEntry{"Reading Music… 3 of 10", quillon::QlIcons::loading, true}));
  EXPECT_EQ(e.trailing[1], (harbeck::HbMetaEntry{"1 folder unavailable", quillon::QlIcons::warning, true}));
  EXPECT_EQ(e.trailing[2].icon, quillon::QlIcons::cloudStorageUpload);
  // 3 of 10 read gives 0.3.
  EXPECT_DOUBLE_EQ(*e.progress, 0.3);
  // A reading whose total is not known yet draws no line.
  v.readProgress = ReadProgress{"Music", 0, 0};
  EXPECT_FALSE(statusFooterEntries(v, *en.app).progress);
}

TEST(PlaybackNoticeToast, Table) {
  EnglishTexts en;
  PlayableSong cloudOnly;
  cloudOnly.hasFile = false;
  PlayableSong local;
  local.hasFile = true;
  // Builds a failed fetch. The kind is the same for each such notice; the status tells a plain
  // failure from being offline or an unsupported format.
  const auto fetch = [](PlayableSong song, SongFetch status) {
    PlaybackNotice n;
    n.kind = PlaybackNotice::Kind::fetchFailed;
    n.song = song;
    n.status = status;
    return n;
  };
  PlaybackNotice skipped;
  skipped.kind = PlaybackNotice::Kind::skipped;
  PlaybackNotice skipped3 = skipped;
  skipped3.count = 3;
  PlaybackNotice mobile;
  mobile.kind = PlaybackNotice::Kind::needsMobileData;
  struct Case {
    const char* name;
    PlaybackNotice notice;
    AppFolderPresence folder;
    QString expected;
  };
  // The app folder matters only when a song without a local file has plainly failed to download;
  // offline keeps its own text even with no folder. Rows that take their expected text from
  // en.core check which message is chosen, not its wording.
  const Case cases[] = {
      {"no app folder", fetch(cloudOnly, SongFetch::failed), AppFolderPresence::none,
       "To play a song that is only in the cloud, first choose the Velodia folder (Settings → Library)."},
      {"app folder on a disconnected disk", fetch(cloudOnly, SongFetch::failed),
       AppFolderPresence::unavailable,
       "The Velodia folder is unavailable: nothing was downloaded. Connect its disk or put the folder back."},
      {"app folder there", fetch(cloudOnly, SongFetch::failed), AppFolderPresence::available,
       en.core->couldNotDownloadSong()},
      {"a local song ignores the folder", fetch(local, SongFetch::failed), AppFolderPresence::none,
       en.core->couldNotDownloadSong()},
      {"offline", fetch(cloudOnly, SongFetch::offline), AppFolderPresence::none,
       en.core->noConnectionSongOnlyInCloud()},
      {"unsupported", fetch(local, SongFetch::unsupportedFormat), AppFolderPresence::none,
       en.core->formatNotPlayableOnDevice()},
      {"none skipped", skipped, AppFolderPresence::none, "No songs were skipped"},
      {"three skipped", skipped3, AppFolderPresence::none,
       "3 songs aren't available on this computer and were skipped"},
      {"mobile data", mobile, AppFolderPresence::none, en.core->couldNotDownloadSong()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(playbackNoticeText(c.notice, c.folder, *en.app, *en.core), c.expected);
  }
  // The same condition as in the table, without the folder's state: no local file and status
  // failed. Changing either one makes it false.
  EXPECT_TRUE(noticeNeedsAppFolder(fetch(cloudOnly, SongFetch::failed)));
  EXPECT_FALSE(noticeNeedsAppFolder(fetch(cloudOnly, SongFetch::offline)));
  EXPECT_FALSE(noticeNeedsAppFolder(fetch(local, SongFetch::failed)));
}

#include "app/ui/shell/account_prompts.h"

TEST(AccountPromptGateTest, TheOtherOwnerFlowRunsOncePerBindingOrAccount) {
  AccountPromptGate gate;
  AccountPromptInputs other;
  other.binding = WindowBackupBinding::otherOwner;
  other.accountId = "acc-1";
  // A sign-in dialog is open: skipped, then tried again at the next change.
  EXPECT_EQ(gate.onChange(other, false), AccountPrompt::none);
  EXPECT_EQ(gate.onChange(other, true), AccountPrompt::otherOwner);
  // Backup status ticks with the same binding bring no second prompt.
  EXPECT_EQ(gate.onChange(other, true), AccountPrompt::none);
  EXPECT_EQ(gate.onChange(other, true), AccountPrompt::none);
  // Another account, or the binding leaving and coming back, runs it again.
  other.accountId = "acc-2";
  EXPECT_EQ(gate.onChange(other, true), AccountPrompt::otherOwner);
  // Default inputs stand for the binding going away. They bring no prompt themselves but make the
  // gate forget, so the unchanged "acc-2" is prompted again on its return.
  AccountPromptInputs signedOut;
  EXPECT_EQ(gate.onChange(signedOut, true), AccountPrompt::none);
  EXPECT_EQ(gate.onChange(other, true), AccountPrompt::otherOwner);

  AccountPromptInputs bound;
  bound.binding = WindowBackupBinding::bound;
  EXPECT_EQ(gate.onChange(bound, true), AccountPrompt::none);  // quota not known yet
  // The call made before the quota was known did not use up the first-run prompt; it comes as soon
  // as the quota is there.
  bound.quotaKnown = true;
  EXPECT_EQ(gate.onChange(bound, true), AccountPrompt::firstRun);
  bound.backupRefused = true;
  EXPECT_EQ(gate.onChange(bound, true), AccountPrompt::none);
}

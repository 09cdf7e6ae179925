/*
 * Checks the song and group context menus and the look of the cloud indicator by calling the
 * functions that compute them, without opening a menu. Each menu is flattened to one line of text,
 * so order, dividers and disabled items are compared together. Single items are then picked from
 * the built entries to check their shortcuts or run their callbacks, and counters and lists filled
 * by those callbacks show what ran and with which songs. The indicator is checked row by row from
 * a table of inputs and expected looks.
 */
#include "app/ui/library/library_menus.h"
#include "app/messages/harbeck_localizations.h"
#include "app/ui/library/cloud_indicator.h"

#include "tests/app/ui/shell/shell_fixtures.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::editedSong;
using velodia::testing::shellSnapshot;
using velodia::testing::shellSong;

namespace {

// Fixes the language to English, so the expected outlines do not depend on the locale of the
// machine.
struct MenusEnglish {
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(Locale{"en", {}, {}});
  std::unique_ptr<HarbeckLocalizations> kit = lookupHarbeckLocalizations(Locale{"en", {}, {}});
};

// One line per entry as the menu shows it: "-" a divider, "(off)" a disabled
// item, a submenu's children in brackets.
QString menusOutline(const harbeck::HbMenuEntries& entries) {
  QStringList parts;
  // Outlines describe the normalized entries, at each submenu level too, while menusItemNamed
  // searches the list as it was built.
  for (const harbeck::HbMenuEntry& e : harbeck::normalizeMenuEntries(entries)) {
    if (e.isDivider()) {
      parts << "-";
    } else if (const harbeck::HbMenuItem* item = e.item()) {
      // An item has no enabled flag here: one without a callback is the disabled one. A submenu
      // carries its own flag.
      parts << item->label + (item->onSelected ? "" : "(off)");
    } else if (const harbeck::HbSubmenu* sub = e.submenu()) {
      parts << sub->label + (sub->enabled ? "" : "(off)") + "[" + menusOutline(sub->children) + "]";
    }
  }
  return parts.join(" | ");
}

// Looks at the top level only, so "Mix" inside the submenu is not found. The result points into
// the given entries, which must outlive it; with no match it is null.
const harbeck::HbMenuItem* menusItemNamed(const harbeck::HbMenuEntries& entries, const QString& label) {
  for (const harbeck::HbMenuEntry& e : entries)
    if (const harbeck::HbMenuItem* item = e.item(); item && item->label == label) return item;
  return nullptr;
}

// All actions share one counter, so it tells how many ran, not which. The actions keep the
// pointer, so runs must outlive them. Sign-in and removal from a playlist are left for the test to
// set.
SelectionActions menusEverythingAllowed(int* runs) {
  const auto count = [runs] { ++*runs; };
  SelectionActions a;
  a.playSelection = a.playSelectionNext = a.addToQueue = count;
  a.newPlaylistFromSelection = a.toggleFavorite = a.goToAlbum = a.goToArtist = count;
  a.editInfo = a.showInFolder = a.copyFiles = a.moveToTrash = count;
  a.download = a.removeFromThisComputer = count;
  a.addToPlaylist = [runs](const Playlist&) { ++*runs; };
  Playlist mix;
  mix.id = 3;
  mix.name = "Mix";
  a.playlists = {mix};
  return a;
}

}  // namespace

TEST(SongContextMenu, SignedOutSignedInAndInAPlaylist) {
  MenusEnglish en;
  int runs = 0;
  SelectionActions a = menusEverythingAllowed(&runs);
  // The part both outlines share. It ends in a separator so that the tail can be appended
  // directly.
  const QString head =
      "Play | Play next | Add to queue | Add to playlist[Mix | - | New playlist…] | - | Favorite | "
      "Go to album | Go to artist | Edit info… | - | Show in folder | Copy | - | ";
  // Signed out: no cloud pair and only the divider after Copy before the Trash.
  EXPECT_EQ(menusOutline(songContextMenuItems(a, *en.app, *en.kit)), head + "Move to Trash");

  a.signedIn = true;
  a.allFavorite = true;
  // Setting this callback is what brings in the "Remove from playlist" entry.
  a.removeFromPlaylist = [&runs] { ++runs; };
  const QString signedIn = menusOutline(songContextMenuItems(a, *en.app, *en.kit));
  // replace() changes the string in place, so it works on a copy of head.
  EXPECT_EQ(signedIn, QString(head).replace("Favorite", "Unfavorite") +
                          "Download | Remove from this computer | - | Remove from playlist | Move to Trash");

  // Two albums, two songs: the actions the selection does not allow are shown disabled.
  SelectionActions narrow = a;
  narrow.goToAlbum = nullptr;
  narrow.editInfo = nullptr;
  narrow.showInFolder = nullptr;
  // With this and the new playlist action both gone, the submenu has nothing to offer and is
  // disabled as a whole.
  narrow.addToPlaylist = nullptr;
  narrow.newPlaylistFromSelection = nullptr;
  const QString outline = menusOutline(songContextMenuItems(narrow, *en.app, *en.kit));
  EXPECT_TRUE(outline.contains("Add to playlist(off)")) << outline.toStdString();
  EXPECT_TRUE(outline.contains("Go to album(off)"));
  EXPECT_TRUE(outline.contains("Edit info…(off)"));
  EXPECT_TRUE(outline.contains("Show in folder(off)"));

  // The shown keys, and each item runs its own action.
  const harbeck::HbMenuEntries items = songContextMenuItems(a, *en.app, *en.kit);
  ASSERT_NE(menusItemNamed(items, "Unfavorite"), nullptr);
  EXPECT_EQ(menusItemNamed(items, "Unfavorite")->shortcut, harbeck::PrimaryShortcut::of(Qt::Key_Period));
  EXPECT_EQ(menusItemNamed(items, "Download")->shortcut, harbeck::PrimaryShortcut::of(Qt::Key_D, true));
  EXPECT_FALSE(menusItemNamed(items, "Play")->shortcut.has_value());
  // Starts from zero so that exactly one run proves the item called one action, once.
  runs = 0;
  menusItemNamed(items, "Move to Trash")->onSelected();
  EXPECT_EQ(runs, 1);
}

TEST(GroupContextMenu, SignedInAndOut) {
  MenusEnglish en;
  // One song for each state: the first can be neither downloaded nor removed, the second has no
  // file here and can be downloaded, the third has a file and came from the account, so it can be
  // removed.
  const SongPtr local = shellSong(1, "Here");
  const SongPtr cloudOnly = editedSong(shellSong(2, "Away"), [](Song& s) { s.hasFile = false; });
  const SongPtr fromAccount = editedSong(shellSong(3, "Both"), [](Song& s) { s.fromAccount = true; });
  const LibrarySnapshotPtr library = shellSnapshot({local, cloudOnly, fromAccount});

  // Each call adds a whole list, so a callback that ran twice would show as two entries.
  QList<SongIdList> nexts, downloads;
  QList<SongIdList> offloaded;
  int plays = 0;
  GroupMenuHandlers handlers;
  handlers.playNext = [&](SongIdList ids) { nexts << ids; };
  handlers.appendToQueue = [](SongIdList) {};
  handlers.download = [&](SongIdList ids) { downloads << ids; };
  // Receives songs where the other handlers receive ids; the ids are collected for comparison.
  handlers.removeFromThisComputer = [&](SongList songs) {
    SongIdList ids;
    for (const SongPtr& s : songs) ids << s->id;
    offloaded << ids;
  };
  const auto inputs = [&](SongIdList ids, bool signedIn) {
    GroupMenuInputs in;
    in.ids = ids;
    in.play = [&plays] { ++plays; };
    in.signedIn = signedIn;
    in.library = library;
    return in;
  };

  // Signed out, the cloud pair is absent whatever the songs. Signed in, both entries show, and one
  // fitting song is enough to enable one: adding song 2 to song 1 turns on Download, adding song 3
  // turns on removal.
  const struct {
    SongIdList ids;
    bool signedIn;
    const char* outline;
  } cases[] = {
      {{1, 2, 3}, false, "Play | Play next | Add to queue"},
      {{1}, true, "Play | Play next | Add to queue | - | Download(off) | Remove from this computer(off)"},
      {{1, 2}, true, "Play | Play next | Add to queue | - | Download | Remove from this computer(off)"},
      {{1, 3}, true, "Play | Play next | Add to queue | - | Download(off) | Remove from this computer"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(menusOutline(groupContextMenuItems(inputs(c.ids, c.signedIn), handlers, *en.app)), c.outline)
        << c.outline;

  const harbeck::HbMenuEntries all = groupContextMenuItems(inputs({1, 2, 3}, true), handlers, *en.app);
  menusItemNamed(all, "Play")->onSelected();
  menusItemNamed(all, "Play next")->onSelected();
  menusItemNamed(all, "Download")->onSelected();
  menusItemNamed(all, "Remove from this computer")->onSelected();
  EXPECT_EQ(plays, 1);
  EXPECT_EQ(nexts, QList<SongIdList>{(SongIdList{1, 2, 3})});
  // Download passes on all three ids, although only song 2 lacks its file; the menu does not
  // narrow this list.
  EXPECT_EQ(downloads, QList<SongIdList>{(SongIdList{1, 2, 3})});
  // Only the songs that came from the account and are here leave this computer.
  EXPECT_EQ(offloaded, QList<SongIdList>{SongIdList{3}});

  // An empty playlist: nothing to play, its own items still work.
  GroupMenuInputs empty = inputs({}, false);
  // Turns off all three play and queue entries at once; the extra items follow behind their own
  // divider.
  empty.playEnabled = false;
  empty.extra = playlistExtraItems([] {}, [] {}, *en.app);
  EXPECT_EQ(menusOutline(groupContextMenuItems(empty, handlers, *en.app)),
            "Play(off) | Play next(off) | Add to queue(off) | - | Rename… | Delete playlist…");
}

TEST(CloudIndicatorLook, ProgressIdleOfflineAndReducedMotion) {
  using Kind = CloudIndicatorLook::Kind;
  // Without progress, idle decides between the glyph and nothing. With progress, idle no longer
  // matters and reduced motion swaps the ring for a percentage. The number is rounded: 0.426 is
  // 42.6 % and reads 43.
  const struct {
    std::optional<double> progress;
    bool online, idle, reduceMotion;
    Kind kind;
    double ring;
    int percent;
  } cases[] = {
      {std::nullopt, true, false, false, Kind::nothing, 0, 0},
      {std::nullopt, true, true, false, Kind::glyph, 0, 0},
      {std::nullopt, false, true, false, Kind::glyph, 0, 0},
      // 0.3 % draws the ring at its 5 % least and reads 0 %.
      {0.003, true, false, false, Kind::ring, 0.05, 0},
      {0.426, true, true, false, Kind::ring, 0.426, 43},
      {0.426, true, true, true, Kind::percent, 0.426, 43},
      {1.0, false, false, true, Kind::percent, 1.0, 100},
  };
  for (const auto& c : cases) {
    const CloudIndicatorLook look = cloudIndicatorLook(c.progress, c.online, c.idle, c.reduceMotion);
    // The -1 in a failure message marks a row without progress.
    EXPECT_EQ(look.kind, c.kind) << c.progress.value_or(-1);
    EXPECT_DOUBLE_EQ(look.ringFraction, c.progress ? c.ring : 0);
    EXPECT_EQ(look.percent, c.percent);
    // Dimming follows the connection alone, even for a finished transfer, so the table needs no
    // column for it.
    EXPECT_EQ(look.dimmed, !c.online);
  }
}

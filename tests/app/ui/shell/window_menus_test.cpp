/*
 * Checks the window's menus, key bindings, action map and shortcut sheet as plain data, without
 * putting a widget on screen. A menu test fills a WindowCommands, passes it with the English texts
 * to buildWindowMenuBar, and compares the entries once menuRows has flattened them to strings.
 * Leaving a command empty is how a test says that an action is unavailable; the builder answers
 * with a disabled row or with no row. The shortcut tests go round the menu bar and call
 * windowBindings, windowActionMap and windowShortcutSections directly. Each test makes its own
 * input, so their order does not matter.
 */
#include "app/ui/shell/window_menus.h"

#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "kits/harbeck/hb_shortcut_label.h"

#include <gtest/gtest.h>

using namespace velodia;
using harbeck::HbMenuEntries;
using harbeck::HbPlatform;

namespace {

// Tests keep this in a local while they build menus, so the catalogues behind texts() stay alive
// for as long as the builder reads them.
struct MenuCatalogues {
  // Has to stay the first member: the four lookups below read it in their initializers, and
  // members are initialized in the order of declaration.
  Locale locale{"en", {}, {}};
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(locale);
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(locale);
  std::unique_ptr<CorvelleSyncLocalizations> sync = lookupCorvelleSyncLocalizations(locale);
  std::unique_ptr<HarbeckLocalizations> kit = lookupHarbeckLocalizations(locale);
  WindowMenuTexts texts() const { return {*app, *core, *sync, *kit}; }
};

// "label [shortcut] (disabled) {ticked}" per row, "---" for dividers, "label >" for submenus.
QStringList menuRows(const HbMenuEntries& entries) {
  QStringList rows;
  for (const harbeck::HbMenuEntry& e : entries) {
    if (e.isDivider()) {
      rows << "---";
    } else if (const harbeck::HbSubmenu* sub = e.submenu()) {
      QString row = sub->label;
      // The platform is fixed to Linux, so the expected text is the same on whatever system runs
      // the tests.
      if (sub->shortcut) row += " [" + harbeck::shortcutLabel(*sub->shortcut, HbPlatform::linuxOS) + "]";
      // A submenu has its own enabled flag, unlike an item, and its mark follows the arrow: a
      // disabled one with a chord reads "Repeat [Ctrl+R] > (disabled)".
      rows << row + (sub->enabled ? " >" : " > (disabled)");
    } else if (const harbeck::HbMenuItem* item = e.item()) {
      QString row = item->label;
      if (item->shortcut) row += " [" + harbeck::shortcutLabel(*item->shortcut, HbPlatform::linuxOS) + "]";
      // An item has no flag to read here: it counts as disabled when it has nothing to call.
      if (!item->onSelected) row += " (disabled)";
      // Three cases: no value means the row cannot be ticked and adds nothing, false adds " {}"
      // and true adds " {x}".
      if (item->checked) row += *item->checked ? " {x}" : " {}";
      rows << row;
    }
  }
  return rows;
}

// Returns a reference into bar, so bar must outlive its use. Callers that pass a temporary either
// copy the menu into a local or finish with it inside the same expression.
const harbeck::HbSubmenu& menuNamed(const harbeck::HbMenuBarModel& bar, const QString& label) {
  for (const harbeck::HbSubmenu& m : bar.menus)
    if (m.label == label) return m;
  // A missing menu ends the test with an exception, since there is no menu to refer to.
  throw std::runtime_error("no menu");
}

// Compares the bare label, without the chord or arrow that menuRows adds, and returns a reference
// into menu under the same lifetime rule as menuNamed.
const harbeck::HbSubmenu& submenuIn(const harbeck::HbSubmenu& menu, const QString& label) {
  for (const harbeck::HbMenuEntry& e : menu.children)
    if (e.submenu() && e.submenu()->label == label) return *e.submenu();
  throw std::runtime_error("no submenu");
}

// Does nothing when called but is not empty, which is what makes an action count as available.
WindowCommand noop() {
  return [] {};
}

// Fills the window, library and account commands. Those for playback and for selected songs, such
// as playPause, copyFiles and toggleFavorite, stay empty, so a test starts from an idle player
// with nothing selected and adds what it needs.
WindowCommands everyCommand() {
  WindowCommands c;
  for (WindowCommand* cmd : {&c.showAbout,     &c.openSettings,
                             &c.quit,          &c.newPlaylist,
                             &c.addFolder,     &c.addFiles,
                             &c.rescanFolders, &c.closeWindow,
                             &c.undo,          &c.copy,
                             &c.selectAll,     &c.find,
                             &c.toggleSidebar, &c.toggleInspector,
                             &c.showDetails,   &c.goToCurrentSong,
                             &c.fullScreen,    &c.signIn,
                             &c.requestSync,   &c.downloadEverything,
                             &c.signOut,       &c.reopenWindow,
                             &c.showShortcuts, &c.showReleaseNotes})
    *cmd = noop();
  // Taken by reference, so the assignment lands in c and not in a copy.
  for (WindowCommand& open : c.openSectionAt) open = noop();
  return c;
}

}  // namespace

TEST(WindowMenuBar, LinuxMenusAndTheirRows) {
  MenuCatalogues en;
  WindowCommands c = everyCommand();
  // The two flags are the sidebar and the inspector: true and false here come back as " {x}" on
  // Sidebar and " {}" on Up next.
  const harbeck::HbMenuBarModel bar = buildWindowMenuBar(c, en.texts(), true, false);
  QStringList titles;
  for (const harbeck::HbSubmenu& m : bar.menus) titles << m.label;
  // No application menu and no Window menu here.
  EXPECT_EQ(titles, QStringList({"File", "Edit", "View", "Controls", "Song", "Account", "Help"}));
  EXPECT_EQ(menuRows(menuNamed(bar, "File").children),
            QStringList({"New playlist [Ctrl+N]", "---", "Add folder… [Ctrl+Shift+O]", "Add files…",
                         "Rescan folders", "---", "Close window [Alt+F4]", "---", "Settings… [Ctrl+,]",
                         "Quit [Ctrl+Q]"}));
  EXPECT_EQ(menuRows(menuNamed(bar, "Help").children),
            QStringList({"Keyboard Shortcuts [Ctrl+/]", "Velodia guide (disabled)", "Release notes", "---",
                         "About Velodia"}));
  EXPECT_EQ(menuRows(menuNamed(bar, "Edit").children),
            QStringList({"Undo [Ctrl+Z]", "---", "Cut [Ctrl+X] (disabled)", "Copy [Ctrl+C]",
                         "Paste [Ctrl+V] (disabled)", "Select all [Ctrl+A]", "---", "Search [Ctrl+F]"}));
  const QStringList view = menuRows(menuNamed(bar, "View").children);
  // mid(0, 9) takes rows 0 to 8 and mid(9) below takes the rest, so together they cover the whole
  // menu.
  EXPECT_EQ(view.mid(0, 9), QStringList({"Songs [Ctrl+1]", "Albums [Ctrl+2]", "Artists [Ctrl+3]",
                                         "Favorites [Ctrl+4]", "---", "Sidebar [Ctrl+\\] {x}",
                                         "Up next [Ctrl+Alt+\\] {}", "Details", "Columns > (disabled)"}));
  EXPECT_EQ(view.mid(9), QStringList({"---", "Go to current song [Ctrl+L]", "Full Screen [F11]"}));
}

TEST(WindowMenuBar, TextFocusDisablesTheEditItemsButNotTheSongCopy) {
  MenuCatalogues en;
  WindowCommands c = everyCommand();
  c.copyFiles = noop();
  // everyCommand has filled undo, copy and selectAll, so focus in a text field is the one thing
  // that can disable them here. Search stays enabled.
  c.textFieldFocused = true;
  const harbeck::HbMenuBarModel bar = buildWindowMenuBar(c, en.texts(), true, true);
  EXPECT_EQ(
      menuRows(menuNamed(bar, "Edit").children),
      QStringList({"Undo [Ctrl+Z] (disabled)", "---", "Cut [Ctrl+X] (disabled)", "Copy [Ctrl+C] (disabled)",
                   "Paste [Ctrl+V] (disabled)", "Select all [Ctrl+A] (disabled)", "---", "Search [Ctrl+F]"}));
  // contains compares whole rows, so a disabled "Copy (disabled)" would not match.
  EXPECT_TRUE(menuRows(menuNamed(bar, "Song").children).contains("Copy"));
}

TEST(WindowMenuBar, ControlsFollowTheQueue) {
  MenuCatalogues en;
  WindowCommands empty = everyCommand();
  // Copied by value because the menu bar it comes from is a temporary that ends with this
  // statement.
  const harbeck::HbSubmenu controls =
      menuNamed(buildWindowMenuBar(empty, en.texts(), true, true), "Controls");
  EXPECT_EQ(menuRows(controls.children),
            QStringList({"Play / Pause [Space] (disabled)", "Next [Ctrl+→] (disabled)",
                         "Previous [Ctrl+←] (disabled)", "Forward 5 s [Ctrl+Alt+→] (disabled)",
                         "Back 5 s [Ctrl+Alt+←] (disabled)", "---", "Volume up [Ctrl+↑] (disabled)",
                         "Volume down [Ctrl+↓] (disabled)", "Mute [Ctrl+Alt+↓] (disabled)", "---",
                         "Shuffle [Ctrl+S] (disabled)", "Repeat [Ctrl+R] > (disabled)"}));
  // With no repeat command the modes carry no tick mark at all, not even the empty " {}" they show
  // once they can be chosen.
  EXPECT_EQ(menuRows(submenuIn(controls, "Repeat").children),
            QStringList({"Off (disabled)", "All (disabled)", "One (disabled)"}));

  WindowCommands playing = everyCommand();
  for (WindowCommand* cmd : {&playing.playPause, &playing.shuffleToggle, &playing.repeatOff,
                             &playing.repeatAll, &playing.repeatOne})
    *cmd = noop();
  playing.shuffleOn = true;
  playing.repeatMode = RepeatMode::one;
  const harbeck::HbSubmenu on = menuNamed(buildWindowMenuBar(playing, en.texts(), true, true), "Controls");
  EXPECT_EQ(menuRows(on.children)[0], "Play / Pause [Space]");
  // Row 10 comes after five transport rows (0 to 4), a divider (5), three volume rows (6 to 8) and
  // another divider (9).
  EXPECT_EQ(menuRows(on.children)[10], "Shuffle [Ctrl+S] {x}");
  EXPECT_EQ(menuRows(submenuIn(on, "Repeat").children), QStringList({"Off {}", "All {}", "One {x}"}));
}

TEST(WindowMenuBar, SongMenuFollowsTheSelection) {
  MenuCatalogues en;
  WindowCommands none = everyCommand();
  // There is a playlist to add to but no addToPlaylist command, so the submenu must still be
  // disabled.
  none.playlists = {Playlist{1, "Road"}};
  const harbeck::HbSubmenu song = menuNamed(buildWindowMenuBar(none, en.texts(), true, true), "Song");
  EXPECT_EQ(
      menuRows(song.children),
      QStringList({"Play [Enter] (disabled)", "Play next [Alt+Enter] (disabled)", "Add to queue (disabled)",
                   "Add to playlist > (disabled)", "---", "Favorite [Ctrl+.] (disabled)",
                   "Go to album (disabled)", "Go to artist (disabled)", "Edit info… [Ctrl+I] (disabled)",
                   "---", "Show in folder [Ctrl+Alt+R] (disabled)", "Copy (disabled)", "---",
                   "Download [Ctrl+Shift+D] (disabled)", "Remove from this computer (disabled)", "---",
                   "Move to Trash [Ctrl+Del] (disabled)"}));

  WindowCommands some = everyCommand();
  QStringList added;
  some.playlists = {Playlist{1, "Road"}, Playlist{2, "Gym"}};
  some.addToPlaylist = [&](const Playlist& p) { added << p.name; };
  some.newPlaylistFromSelection = noop();
  some.toggleFavorite = noop();
  some.removeFromPlaylist = noop();
  // Turns the favorite row's label round: with it set, row 5 reads "Unfavorite".
  some.allFavorite = true;
  const harbeck::HbSubmenu picked = menuNamed(buildWindowMenuBar(some, en.texts(), true, true), "Song");
  const QStringList rows = menuRows(picked.children);
  EXPECT_EQ(rows[5], "Unfavorite [Ctrl+.]");
  // Without removeFromPlaylist row 16 was Move to Trash. Setting the command puts a new row before
  // it, where other rows are merely disabled when their command is empty.
  EXPECT_EQ(rows.mid(15),
            QStringList({"---", "Remove from playlist [Del]", "Move to Trash [Ctrl+Del] (disabled)"}));
  const harbeck::HbSubmenu& addTo = submenuIn(picked, "Add to playlist");
  EXPECT_EQ(menuRows(addTo.children), QStringList({"Road", "Gym", "---", "New playlist…"}));
  // Picks the second row to show that each row hands over its own playlist, not the first or the
  // last one.
  addTo.children[1].item()->onSelected();
  EXPECT_EQ(added, QStringList{"Gym"});
}

TEST(WindowMenuBar, AccountMenuSignedInAndOut) {
  MenuCatalogues en;
  WindowCommands out = everyCommand();
  // Sync and sign-out commands are filled in, yet signedIn is false, so the menu shrinks to the
  // one row.
  EXPECT_EQ(menuRows(menuNamed(buildWindowMenuBar(out, en.texts(), true, true), "Account").children),
            QStringList({"Sign in…"}));
  // Another account's library: the backup rows and the cloud Trash are disabled.
  WindowCommands other = everyCommand();
  other.signedIn = true;
  // The label follows this flag even while the row itself is disabled: it reads "Resume backup".
  other.backupPaused = true;
  EXPECT_EQ(
      menuRows(menuNamed(buildWindowMenuBar(other, en.texts(), true, true), "Account").children),
      QStringList({"Sync now [Ctrl+Shift+R]", "Upload now (disabled)", "Resume backup (disabled)",
                   "Download Everything to This Computer…", "Cloud trash (disabled)", "---", "Sign out"}));
}

TEST(WindowShortcuts, BindingsTableOnLinux) {
  const auto bindings = windowBindings(HbPlatform::linuxOS);
  std::map<QString, QString> shown;
  for (const auto& [intent, shortcut] : bindings)
    shown[intent] = harbeck::shortcutLabel(shortcut, HbPlatform::linuxOS);
  // Linux has no binding for closing the window, though its File menu and shortcut sheet still
  // show Alt+F4. The macOS map does bind it.
  EXPECT_EQ(shown.count("CloseWindowIntent"), 0u);
  EXPECT_EQ(windowShortcutMap(HbPlatform::macOS)->count("CloseWindowIntent"), 1u);
  // A sample of the table, not all of it. Where an intent takes a value it follows the colon, and
  // sections count from zero: OpenSectionIntent:3 is Ctrl+4.
  const std::vector<std::pair<QString, QString>> expected{
      {"OpenSettingsIntent", "Ctrl+,"},     {"QuitIntent", "Ctrl+Q"},
      {"MoveToTrashIntent", "Ctrl+Del"},    {"PlayPauseIntent", "Space"},
      {"SeekForwardIntent", "Ctrl+Alt+→"},  {"SeekBackIntent", "Ctrl+Alt+←"},
      {"ToggleMuteIntent", "Ctrl+Alt+↓"},   {"CycleRepeatIntent", "Ctrl+R"},
      {"PlayNextIntent", "Alt+Enter"},      {"RemoveFromPlaylistIntent", "Del"},
      {"MoveInPlaylistIntent:-1", "Alt+↑"}, {"MoveInPlaylistIntent:1", "Alt+↓"},
      {"ToggleFullScreenIntent", "F11"},    {"OpenSectionIntent:3", "Ctrl+4"},
      {"SyncNowIntent", "Ctrl+Shift+R"},    {"ToggleInspectorIntent", "Ctrl+Alt+\\"},
  };
  // Indexing a map adds an empty text for an intent that has no binding, so a missing one fails
  // the comparison and is named in the message.
  for (const auto& [intent, text] : expected) EXPECT_EQ(shown[intent], text) << intent.toStdString();
  // Enter is the table's own key: no intent takes it.
  for (const auto& [intent, text] : shown) EXPECT_NE(text, "Enter") << intent.toStdString();
}

TEST(WindowShortcuts, OutsideTextActionsStepAsideWhileTyping) {
  bool typing = false;
  QStringList ran;
  WindowIntentHandlers h;
  // Copies the name into each command but keeps a reference to ran, so all of them write to one
  // list in the order they run.
  const auto named = [&ran](const QString& name) { return WindowCommand([&ran, name] { ran << name; }); };
  h.commands.playPause = named("playPause");
  h.commands.find = named("find");
  h.commands.shuffleToggle = named("shuffle");
  h.commands.undo = named("undo");
  h.moveInPlaylist = [&ran](int step) { ran << QStringLiteral("move%1").arg(step); };
  WindowCommands c;
  c.editInfo = named("edit");
  c.requestSync = named("sync");
  // The map asks the callable each time it needs to know, so flipping typing later changes the
  // answers without a new map.
  const auto actions = windowActionMap(c, h, [&typing] { return typing; });
  const auto enabled = [&actions](const QString& intent) {
    const harbeck::HbAction& a = actions.at(intent);
    // An action without an isEnabled check counts as enabled. An intent missing from the map
    // throws in at() and cannot pass as disabled.
    return !a.isEnabled || a.isEnabled();
  };
  typing = true;
  // Space, Ctrl+Z and Alt+↑ mean something to a text field, so these three give way, while the
  // chords for find, shuffle and edit info stay live.
  EXPECT_FALSE(enabled("PlayPauseIntent"));
  EXPECT_FALSE(enabled("UndoIntent"));
  EXPECT_FALSE(enabled("MoveInPlaylistIntent:-1"));
  EXPECT_TRUE(enabled("FindIntent"));
  EXPECT_TRUE(enabled("ToggleShuffleIntent"));
  EXPECT_TRUE(enabled("EditInfoIntent"));
  typing = false;
  EXPECT_TRUE(enabled("PlayPauseIntent"));
  actions.at("MoveInPlaylistIntent:1").invoke();
  EXPECT_EQ(ran, QStringList{"move1"});
  // Present only as their command or state allows.
  EXPECT_EQ(actions.count("SyncNowIntent"), 0u);
  // Neither this command nor one for copying was given. The sync case above differs: requestSync
  // was set, but c never says that it is signed in.
  EXPECT_EQ(actions.count("ToggleFavoriteIntent"), 0u);
  EXPECT_EQ(actions.count("CopyIntent"), 0u);
}

TEST(WindowShortcuts, SheetSectionsAndTheirFilter) {
  MenuCatalogues en;
  // The flag decides on the media key note: false adds it as a seventh section that has a title
  // and no rows.
  const auto withNote = windowShortcutSections(en.texts(), false);
  const auto without = windowShortcutSections(en.texts(), true);
  ASSERT_EQ(without.size(), 6u);
  ASSERT_EQ(withNote.size(), 7u);
  EXPECT_EQ(withNote.back().title, "Media keys work while the Velodia window is focused.");
  EXPECT_TRUE(withNote.back().rows.empty());
  QStringList titles;
  for (const auto& s : without) titles << s.title;
  EXPECT_EQ(titles, QStringList({"File", "Edit", "Controls", "Song", "View", "Help"}));
  EXPECT_EQ(harbeck::shortcutLabel(withNote[0].rows[3].shortcut, HbPlatform::linuxOS), "Alt+F4");
  // The match ignores case, "vol" finding "Volume up", and a section left without matching rows
  // drops out, the note included.
  const auto narrowed = harbeck::filterShortcutSections(withNote, "vol");
  ASSERT_EQ(narrowed.size(), 1u);
  EXPECT_EQ(narrowed[0].title, "Controls");
  ASSERT_EQ(narrowed[0].rows.size(), 2u);
  EXPECT_EQ(narrowed[0].rows[0].label, "Volume up");
  EXPECT_EQ(narrowed[0].rows[1].label, "Volume down");
}

/*
 * Turns the window's commands into its menu bar, shortcut table, intent actions and keyboard help.
 * The chords sit in windowkeys, and the menus, windowBindings and windowShortcutSections read them
 * from there. Two maps are joined by intent name: windowShortcutMap gives an intent its chord and
 * windowActionMap gives it its action, so a name must be spelled the same in both. The menu bar
 * and the action map are snapshots of the WindowCommands passed in and have to be rebuilt when
 * those change, while the bindings depend on the platform alone.
 */
#include "app/ui/shell/window_menus.h"

#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/velodia_core_localizations.h"

namespace velodia {

using harbeck::HbKeyCombination;
using harbeck::HbMenuDivider;
using harbeck::HbMenuEntries;
using harbeck::HbMenuItem;
using harbeck::HbSubmenu;
using harbeck::PrimaryShortcut;

namespace {

// Meta on Apple platforms, Control elsewhere.
PrimaryShortcut primaryKey(int key, bool shift = false, bool alt = false) {
  return PrimaryShortcut::of(key, shift, alt);
}

// The same chord on both platforms.
PrimaryShortcut bareKey(int key, bool alt = false) {
  const HbKeyCombination c{key, false, false, alt, false, true};
  return {c, c};
}

// An empty action makes an entry that is listed but disabled. Leaving checked unset means no tick
// state at all, which differs from false, an unticked entry.
HbMenuItem menuItem(const QString& label, const WindowCommand& action,
                    std::optional<PrimaryShortcut> shortcut = std::nullopt,
                    std::optional<bool> checked = std::nullopt) {
  return HbMenuItem{label, action, shortcut, std::nullopt, checked};
}

// Uses the focus as it was when the commands were built, unlike windowActionMap, which asks at the
// time of use. With a text field focused the command goes empty, so Undo, Copy and Select All in
// the Edit menu cannot act on songs while the user edits text.
WindowCommand unlessTyping(const WindowCommands& c, const WindowCommand& action) {
  return c.textFieldFocused ? WindowCommand() : action;
}

// Takes pointers because an initializer_list of WindowCommand would copy each std::function just
// to test it. None may be null, as they are dereferenced; an empty list gives false.
bool anyPresent(std::initializer_list<const WindowCommand*> commands) {
  for (const WindowCommand* c : commands)
    if (*c) return true;
  return false;
}

}  // namespace

namespace windowkeys {
// A chord changed in one of these functions changes together in the menu, the bindings and the
// help list, wherever they use it. A new chord must differ from the others bound on the same
// platform.
PrimaryShortcut settings() {
  return primaryKey(Qt::Key_Comma);
}
PrimaryShortcut newPlaylist() {
  return primaryKey(Qt::Key_N);
}
PrimaryShortcut addFolder() {
  return primaryKey(Qt::Key_O, true);
}
// Alt+F4 belongs to the window manager; the menu only shows it.
PrimaryShortcut closeWindow() {
  return {HbKeyCombination{Qt::Key_W, false, true, false, true, true},
          HbKeyCombination{Qt::Key_F4, false, false, true, false, true}};
}
PrimaryShortcut quit() {
  return primaryKey(Qt::Key_Q);
}
PrimaryShortcut undo() {
  return primaryKey(Qt::Key_Z);
}
PrimaryShortcut cut() {
  return primaryKey(Qt::Key_X);
}
PrimaryShortcut copy() {
  return primaryKey(Qt::Key_C);
}
PrimaryShortcut paste() {
  return primaryKey(Qt::Key_V);
}
PrimaryShortcut selectAll() {
  return primaryKey(Qt::Key_A);
}
PrimaryShortcut find() {
  return primaryKey(Qt::Key_F);
}
PrimaryShortcut openSection(int index) {
  // Qt numbers the digit keys in sequence, so index 0 gives Key_1 and index 3 gives Key_4. The
  // index must stay within 0 to 8: 9 would step past Key_9 to the colon key.
  return primaryKey(Qt::Key_1 + index);
}
PrimaryShortcut toggleSidebar() {
  return primaryKey(Qt::Key_Backslash);
}
PrimaryShortcut toggleInspector() {
  return primaryKey(Qt::Key_Backslash, false, true);
}
PrimaryShortcut goToCurrentSong() {
  return primaryKey(Qt::Key_L);
}
PrimaryShortcut fullScreen() {
  return {HbKeyCombination{Qt::Key_F, true, false, false, true, true},
          HbKeyCombination{Qt::Key_F11, false, false, false, false, true}};
}
PrimaryShortcut playPause() {
  // Without a modifier this key is also a typed character, so windowActionMap registers its intent
  // through outsideText; otherwise a space meant for a text field could start or stop playback.
  return bareKey(Qt::Key_Space);
}
PrimaryShortcut next() {
  return primaryKey(Qt::Key_Right);
}
PrimaryShortcut previous() {
  return primaryKey(Qt::Key_Left);
}
PrimaryShortcut seekForward() {
  return primaryKey(Qt::Key_Right, false, true);
}
PrimaryShortcut seekBack() {
  return primaryKey(Qt::Key_Left, false, true);
}
PrimaryShortcut volumeUp() {
  return primaryKey(Qt::Key_Up);
}
PrimaryShortcut volumeDown() {
  return primaryKey(Qt::Key_Down);
}
PrimaryShortcut mute() {
  return primaryKey(Qt::Key_Down, false, true);
}
PrimaryShortcut shuffle() {
  return primaryKey(Qt::Key_S);
}
PrimaryShortcut cycleRepeat() {
  return primaryKey(Qt::Key_R);
}
PrimaryShortcut play() {
  return bareKey(Qt::Key_Return);
}
PrimaryShortcut playNext() {
  return bareKey(Qt::Key_Return, true);
}
PrimaryShortcut favorite() {
  return primaryKey(Qt::Key_Period);
}
PrimaryShortcut editInfo() {
  return primaryKey(Qt::Key_I);
}
PrimaryShortcut showInFolder() {
  return primaryKey(Qt::Key_R, false, true);
}
PrimaryShortcut download() {
  return primaryKey(Qt::Key_D, true);
}
PrimaryShortcut removeFromPlaylist() {
  // These keys also delete text, so the action map turns the intent off inside text fields.
  // moveToTrash() uses the same keys with a modifier, and that modifier is all that separates
  // removing a song from a playlist from trashing it.
  return {HbKeyCombination{Qt::Key_Backspace, false, false, false, false, true},
          HbKeyCombination{Qt::Key_Delete, false, false, false, false, true}};
}
PrimaryShortcut moveToTrash() {
  return {HbKeyCombination{Qt::Key_Backspace, false, false, false, true, true},
          HbKeyCombination{Qt::Key_Delete, true, false, false, false, true}};
}
PrimaryShortcut moveUp() {
  return bareKey(Qt::Key_Up, true);
}
PrimaryShortcut moveDown() {
  return bareKey(Qt::Key_Down, true);
}
PrimaryShortcut syncNow() {
  return primaryKey(Qt::Key_R, true);
}
PrimaryShortcut showShortcuts() {
  return primaryKey(Qt::Key_Slash);
}
}  // namespace windowkeys

// Two playlists give four entries: both names, the divider and the new-playlist entry. With no
// playlists the divider is left out too, so the menu does not open with a separator.
HbMenuEntries addToPlaylistEntries(const QList<Playlist>& playlists,
                                   const std::function<void(const Playlist&)>& addToPlaylist,
                                   const WindowCommand& newPlaylistFromSelection,
                                   const AppLocalizations& app) {
  HbMenuEntries entries;
  for (const Playlist& p : playlists) {
    WindowCommand add;
    // Wrapped only when a handler exists, since a lambda around an empty one would make the entry
    // look enabled. The playlist is captured by value because the menu can outlive the list it was
    // built from.
    if (addToPlaylist) add = [addToPlaylist, p] { addToPlaylist(p); };
    entries.emplace_back(menuItem(p.name, add));
  }
  if (!playlists.isEmpty()) entries.emplace_back(HbMenuDivider{});
  entries.emplace_back(menuItem(app.newPlaylistEllipsis(), newPlaylistFromSelection));
  return entries;
}

// Adds the menus in the order they are pushed. Commands without a handler stay listed but
// disabled, so the menus keep their shape; the exceptions are the entry for removing from a
// playlist and the account menu.
harbeck::HbMenuBarModel buildWindowMenuBar(const WindowCommands& c, const WindowMenuTexts& t,
                                           bool sidebarVisible, bool inspectorVisible) {
  const AppLocalizations& app = t.app;
  namespace k = windowkeys;
  harbeck::HbMenuBarModel bar;

  bar.menus.push_back(
      HbSubmenu{t.kit.fileMenu(),
                {menuItem(app.newPlaylist(), c.newPlaylist, k::newPlaylist()), HbMenuDivider{},
                 menuItem(app.addFolderEllipsis(), c.addFolder, k::addFolder()),
                 menuItem(app.addFilesEllipsis(), c.addFiles), menuItem(app.rescanFolders(), c.rescanFolders),
                 HbMenuDivider{}, menuItem(app.closeWindow(), c.closeWindow, k::closeWindow()),
                 HbMenuDivider{}, menuItem(app.settingsEllipsis(), c.openSettings, k::settings()),
                 menuItem(t.kit.quitLabel(), c.quit, k::quit())}});

  bar.menus.push_back(HbSubmenu{
      t.kit.editMenu(),
      {menuItem(t.kit.undo(), unlessTyping(c, c.undo), k::undo()), HbMenuDivider{},
       menuItem(t.kit.cut(), {}, k::cut()), menuItem(t.kit.copy(), unlessTyping(c, c.copy), k::copy()),
       menuItem(t.kit.paste(), {}, k::paste()),
       menuItem(t.kit.selectAll(), unlessTyping(c, c.selectAll), k::selectAll()), HbMenuDivider{},
       menuItem(t.kit.search(), c.find, k::find())}});

  // Position i must name the same column as key i of songsColumnKeys(), because
  // buildWindowCommands fills columnVisible and toggleColumn by that index. A label moved here
  // alone would tick and toggle a different column.
  const QString columnLabels[kWindowColumnCount] = {app.fieldTitle(),    app.fieldArtist(), app.fieldAlbum(),
                                                    app.durationLabel(), app.fieldYear(),   app.fieldGenre(),
                                                    app.plays(),         app.added()};
  HbMenuEntries columns;
  bool anyToggle = false;
  for (int i = 0; i < kWindowColumnCount; ++i) {
    columns.emplace_back(menuItem(columnLabels[i], c.toggleColumn[i], std::nullopt, c.columnVisible[i]));
    // Stays false when the section shows no songs table, which marks the whole Columns submenu as
    // having nothing to run.
    anyToggle = anyToggle || bool(c.toggleColumn[i]);
  }
  bar.menus.push_back(HbSubmenu{
      t.kit.viewMenu(),
      {menuItem(app.songs(), c.openSectionAt[0], k::openSection(0)),
       menuItem(app.albums(), c.openSectionAt[1], k::openSection(1)),
       menuItem(app.artists(), c.openSectionAt[2], k::openSection(2)),
       menuItem(app.favoritesLabel(), c.openSectionAt[3], k::openSection(3)), HbMenuDivider{},
       menuItem(app.sidebar(), c.toggleSidebar, k::toggleSidebar(), sidebarVisible),
       menuItem(app.upNext(), c.toggleInspector, k::toggleInspector(), inspectorVisible),
       menuItem(app.details(), c.showDetails), HbSubmenu{app.columnsLabel(), std::move(columns), anyToggle},
       HbMenuDivider{}, menuItem(app.goToCurrentSong(), c.goToCurrentSong, k::goToCurrentSong()),
       menuItem(t.kit.fullScreen(), c.fullScreen, k::fullScreen())}});

  // Answers unset rather than false when the queue is empty, so no repeat entry then has a tick
  // state. With repeat set to all, the three entries get false, true and false.
  const auto repeatTick = [&c](RepeatMode mode) -> std::optional<bool> {
    if (!c.repeatMode) return std::nullopt;
    return *c.repeatMode == mode;
  };
  // Shuffle tests its command before giving a tick, because shuffleOn is copied from the player
  // even with an empty queue. The chord on the Repeat submenu cycles the modes, so the single
  // modes carry none.
  bar.menus.push_back(HbSubmenu{
      app.controls(),
      {menuItem(app.playPause(), c.playPause, k::playPause()),
       menuItem(app.nextLabel(), c.nextSong, k::next()),
       menuItem(app.previous(), c.previousSong, k::previous()),
       menuItem(app.forward5Seconds(), c.seekForward, k::seekForward()),
       menuItem(app.back5Seconds(), c.seekBack, k::seekBack()), HbMenuDivider{},
       menuItem(app.volumeUpLabel(), c.raiseVolume, k::volumeUp()),
       menuItem(app.volumeDownLabel(), c.lowerVolume, k::volumeDown()),
       menuItem(app.mute(), c.mute, k::mute()), HbMenuDivider{},
       menuItem(app.shuffleLabel(), c.shuffleToggle, k::shuffle(),
                c.shuffleToggle ? std::optional<bool>(c.shuffleOn) : std::nullopt),
       HbSubmenu{app.repeat(),
                 {menuItem(app.repeatModeOff(), c.repeatOff, std::nullopt, repeatTick(RepeatMode::off)),
                  menuItem(app.repeatModeAll(), c.repeatAll, std::nullopt, repeatTick(RepeatMode::all)),
                  menuItem(app.repeatModeOne(), c.repeatOne, std::nullopt, repeatTick(RepeatMode::one))},
                 anyPresent({&c.repeatOff, &c.repeatAll, &c.repeatOne}),
                 k::cycleRepeat()}}});

  // Copy has no chord here because the Edit menu's Copy carries it; both run the selection's
  // copyFiles, but only that one goes empty while a text field has focus. The favorite label names
  // what choosing it does, so it flips with allFavorite.
  HbMenuEntries song{
      menuItem(app.playLabel(), c.playSelection, k::play()),
      menuItem(app.playNextLabel(), c.playSelectionNext, k::playNext()),
      menuItem(app.addToQueue(), c.addToQueue),
      HbSubmenu{app.addToPlaylist(),
                addToPlaylistEntries(c.playlists, c.addToPlaylist, c.newPlaylistFromSelection, app),
                bool(c.addToPlaylist) || bool(c.newPlaylistFromSelection)},
      HbMenuDivider{},
      menuItem(c.allFavorite ? app.unfavorite() : app.favoriteLabel(), c.toggleFavorite, k::favorite()),
      menuItem(app.goToAlbum(), c.goToAlbum),
      menuItem(app.goToArtist(), c.goToArtist),
      menuItem(app.editInfoEllipsis(), c.editInfo, k::editInfo()),
      HbMenuDivider{},
      menuItem(app.showInFolder(), c.showInFolder, k::showInFolder()),
      menuItem(app.copy(), c.copyFiles),
      HbMenuDivider{},
      menuItem(app.download(), c.download, k::download()),
      menuItem(app.removeFromThisComputer(), c.removeFromThisComputer),
      HbMenuDivider{}};
  // Left out instead of disabled when the selection gives no such command; Move to Trash follows
  // in either case and stays last.
  if (c.removeFromPlaylist)
    song.emplace_back(menuItem(app.removeFromPlaylist(), c.removeFromPlaylist, k::removeFromPlaylist()));
  song.emplace_back(menuItem(app.moveToTrash(), c.moveToTrash, k::moveToTrash()));
  bar.menus.push_back(HbSubmenu{app.song(), std::move(song)});

  HbMenuEntries account;
  // buildWindowCommands fills signIn, requestSync and signOut whether or not the user is signed
  // in, so this test alone keeps the two sets of entries apart.
  if (c.signedIn) {
    account = {menuItem(t.sync.syncNowLabel(), c.requestSync, k::syncNow()),
               menuItem(app.uploadNow(), c.backUpNow),
               menuItem(c.backupPaused ? app.resumeBackupLabel() : app.pauseBackup(), c.toggleBackupPause),
               menuItem(app.downloadEverythingMenuItem(), c.downloadEverything),
               menuItem(t.core.cloudTrash(), c.openCloudTrash),
               HbMenuDivider{},
               menuItem(app.signOutLabel(), c.signOut)};
  } else {
    account = {menuItem(app.signInEllipsis(), c.signIn)};
  }
  bar.menus.push_back(HbSubmenu{app.account(), std::move(account)});

  bar.menus.push_back(
      HbSubmenu{t.kit.helpMenu(),
                {menuItem(t.kit.keyboardShortcuts(), c.showShortcuts, k::showShortcuts()),
                 menuItem(app.appGuide(), {}), menuItem(app.releaseNotes(), c.showReleaseNotes),
                 HbMenuDivider{}, menuItem(app.aboutApp(), c.showAbout)}});
  return bar;
}

// The part after a colon carries the intent's argument, such as section 2 or step -1, and makes
// each variant a key of its own. Every name here has a counterpart in windowActionMap; a new one
// without it would leave its chord with no action.
std::vector<std::pair<QString, PrimaryShortcut>> windowBindings(harbeck::HbPlatform platform) {
  namespace k = windowkeys;
  std::vector<std::pair<QString, PrimaryShortcut>> b{
      {"OpenSettingsIntent", k::settings()},       {"AddFolderIntent", k::addFolder()},
      {"ToggleSidebarIntent", k::toggleSidebar()}, {"ToggleInspectorIntent", k::toggleInspector()},
      {"ToggleFullScreenIntent", k::fullScreen()}, {"ShowShortcutsIntent", k::showShortcuts()},
  };
  // Elsewhere Alt+F4 is the window manager's.
  if (harbeck::isApplePlatform(platform)) b.emplace_back("CloseWindowIntent", k::closeWindow());
  const std::vector<std::pair<QString, PrimaryShortcut>> rest{
      {"QuitIntent", k::quit()},
      {"MoveToTrashIntent", k::moveToTrash()},
      {"UndoIntent", k::undo()},
      {"SelectAllIntent", k::selectAll()},
      {"OpenSectionIntent:0", k::openSection(0)},
      {"OpenSectionIntent:1", k::openSection(1)},
      {"OpenSectionIntent:2", k::openSection(2)},
      {"OpenSectionIntent:3", k::openSection(3)},
      {"PlayPauseIntent", k::playPause()},
      {"NextIntent", k::next()},
      {"PreviousIntent", k::previous()},
      {"SeekForwardIntent", k::seekForward()},
      {"SeekBackIntent", k::seekBack()},
      {"VolumeUpIntent", k::volumeUp()},
      {"VolumeDownIntent", k::volumeDown()},
      {"ToggleMuteIntent", k::mute()},
      {"ToggleShuffleIntent", k::shuffle()},
      {"CycleRepeatIntent", k::cycleRepeat()},
      {"PlayNextIntent", k::playNext()},
      {"ShowCurrentSongIntent", k::goToCurrentSong()},
      {"NewPlaylistIntent", k::newPlaylist()},
      {"FindIntent", k::find()},
      {"ToggleFavoriteIntent", k::favorite()},
      {"EditInfoIntent", k::editInfo()},
      {"ShowInFinderIntent", k::showInFolder()},
      {"CopyIntent", k::copy()},
      {"RemoveFromPlaylistIntent", k::removeFromPlaylist()},
      {"MoveInPlaylistIntent:-1", k::moveUp()},
      {"MoveInPlaylistIntent:1", k::moveDown()},
      {"DownloadIntent", k::download()},
      {"SyncNowIntent", k::syncNow()},
  };
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

std::shared_ptr<const harbeck::HbShortcutMap> windowShortcutMap(harbeck::HbPlatform platform) {
  auto map = std::make_shared<harbeck::HbShortcutMap>();
  for (const auto& [intent, shortcut] : windowBindings(platform)) map->emplace(intent, shortcut);
  return map;
}

// Takes actions from two places. Those from h are the plain handlers, present whatever the queue
// or undo state, so they must cope with having nothing to act on. Those from c depend on the
// selection at the time of the call, so the map has to be rebuilt when it changes.
std::map<QString, harbeck::HbAction> windowActionMap(const WindowCommands& c, const WindowIntentHandlers& h,
                                                     std::function<bool()> textFieldFocused) {
  std::map<QString, harbeck::HbAction> actions;
  const auto always = [&actions](const QString& intent, const WindowCommand& action) {
    // An empty action adds no key, so the intent is missing from the map instead of leading to a
    // call that would throw.
    if (action) actions[intent] = harbeck::HbAction{action, {}};
  };
  // Off while a text field has focus, so the key reaches the field.
  const auto outsideText = [&actions, textFieldFocused](const QString& intent, const WindowCommand& action) {
    if (!action) return;
    // The predicate is copied into the closure because the map outlives this call. Each evaluation
    // asks it again, so a focus change needs no rebuild; with no predicate given the action stays
    // on.
    actions[intent] =
        harbeck::HbAction{action, [textFieldFocused] { return !textFieldFocused || !textFieldFocused(); }};
  };
  const WindowCommandHandlers& w = h.commands;
  always("OpenSettingsIntent", w.openSettings);
  always("AddFolderIntent", w.addFolder);
  always("ToggleSidebarIntent", w.toggleSidebar);
  always("ToggleInspectorIntent", w.toggleInspector);
  always("ToggleFullScreenIntent", w.fullScreen);
  always("ShowShortcutsIntent", w.showShortcuts);
  always("CloseWindowIntent", w.closeWindow);
  always("QuitIntent", w.quit);
  outsideText("MoveToTrashIntent", h.moveToTrash);
  outsideText("UndoIntent", w.undo);
  outsideText("SelectAllIntent", w.selectAll);
  if (w.openSectionAt)
    for (int i = 0; i < 4; ++i)
      always(QStringLiteral("OpenSectionIntent:%1").arg(i), [open = w.openSectionAt, i] { open(i); });
  outsideText("PlayPauseIntent", w.playPause);
  outsideText("NextIntent", w.nextSong);
  outsideText("PreviousIntent", w.previousSong);
  outsideText("SeekForwardIntent", w.seekForward);
  outsideText("SeekBackIntent", w.seekBack);
  outsideText("VolumeUpIntent", w.raiseVolume);
  outsideText("VolumeDownIntent", w.lowerVolume);
  outsideText("ToggleMuteIntent", w.mute);
  // Registered without the focus test, so shuffle and repeat also answer while a text field has
  // focus, unlike the playback keys above.
  always("ToggleShuffleIntent", w.shuffleToggle);
  always("CycleRepeatIntent", h.cycleRepeat);
  outsideText("PlayNextIntent", h.playSelectionNext);
  always("ShowCurrentSongIntent", w.goToCurrentSong);
  always("NewPlaylistIntent", w.newPlaylist);
  always("FindIntent", w.find);
  outsideText("ToggleFavoriteIntent", c.toggleFavorite);
  always("EditInfoIntent", c.editInfo);
  always("ShowInFinderIntent", c.showInFolder);
  outsideText("CopyIntent", c.copyFiles);
  outsideText("RemoveFromPlaylistIntent", c.removeFromPlaylist);
  // Tested first because the lambdas below are never empty and would pass the check in
  // outsideText. The steps -1 and 1 are the ones moveInPlaylistTarget accepts.
  if (h.moveInPlaylist) {
    outsideText("MoveInPlaylistIntent:-1", [move = h.moveInPlaylist] { move(-1); });
    outsideText("MoveInPlaylistIntent:1", [move = h.moveInPlaylist] { move(1); });
  }
  always("DownloadIntent", c.download);
  // requestSync is filled in even when signed out, so the sign-in test has to be made here.
  if (c.signedIn) always("SyncNowIntent", c.requestSync);
  return actions;
}

// Builds the help list from texts and chords alone, not from the commands, so a shortcut is listed
// even while its command is unavailable.
std::vector<harbeck::HbShortcutSection> windowShortcutSections(const WindowMenuTexts& t,
                                                               bool mediaSessionIsSystem) {
  const AppLocalizations& app = t.app;
  namespace k = windowkeys;
  std::vector<harbeck::HbShortcutSection> sections{
      {t.kit.fileMenu(),
       {{app.settingsEllipsis(), k::settings()},
        {app.newPlaylist(), k::newPlaylist()},
        {app.addFolderEllipsis(), k::addFolder()},
        {app.closeWindow(), k::closeWindow()},
        {app.quitAppLabel(), k::quit()}}},
      {t.kit.editMenu(),
       {{t.kit.undo(), k::undo()},
        {t.kit.copy(), k::copy()},
        {t.kit.selectAll(), k::selectAll()},
        {t.kit.search(), k::find()}}},
      {app.controls(),
       {{app.playPause(), k::playPause()},
        {app.nextLabel(), k::next()},
        {app.previous(), k::previous()},
        {app.forward5Seconds(), k::seekForward()},
        {app.back5Seconds(), k::seekBack()},
        {app.volumeUpLabel(), k::volumeUp()},
        {app.volumeDownLabel(), k::volumeDown()},
        {app.mute(), k::mute()},
        {app.shuffleLabel(), k::shuffle()},
        {app.repeat(), k::cycleRepeat()}}},
      {app.song(),
       {{app.playLabel(), k::play()},
        {app.playNextLabel(), k::playNext()},
        {app.favoriteLabel(), k::favorite()},
        {app.editInfoEllipsis(), k::editInfo()},
        {app.showInFolder(), k::showInFolder()},
        {app.removeFromPlaylist(), k::removeFromPlaylist()},
        {t.kit.moveUp(), k::moveUp()},
        {t.kit.moveDown(), k::moveDown()},
        {app.moveToTrash(), k::moveToTrash()}}},
      {t.kit.viewMenu(),
       {{app.songs(), k::openSection(0)},
        {app.albums(), k::openSection(1)},
        {app.artists(), k::openSection(2)},
        {app.favoritesLabel(), k::openSection(3)},
        {app.sidebar(), k::toggleSidebar()},
        {app.upNext(), k::toggleInspector()},
        {app.goToCurrentSong(), k::goToCurrentSong()},
        {t.kit.fullScreen(), k::fullScreen()}}},
      {t.kit.helpMenu(), {{t.kit.keyboardShortcuts(), k::showShortcuts()}}},
  };
  // A section with a title and no rows serves as a closing note, added only when the desktop's
  // media session is not in use.
  if (!mediaSessionIsSystem) sections.push_back({app.mediaKeysNeedFocus(), {}});
  return sections;
}

}  // namespace velodia

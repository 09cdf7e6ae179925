// What the window's menus, keys, panes and context menus run: the handlers
// behind the command table and the command sets handed to the panes.

#include "app/ui/shell/library_window.h"

#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/model/undo_counter.h"
#include "app/ui/library/library_menus.h"
#include "app/ui/library/playlist_flows.h"
#include "app/ui/library/section_body.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/shell/shell_sidebar.h"
#include "app/ui/shell/window_menus.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/harbeck/hb_shortcut_bindings.h"
#include "kits/harbeck/hb_shortcut_sheet.h"
#include "kits/harbeck/hb_tabs.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QListView>
#include <QScrollBar>

namespace velodia {
namespace shell {

namespace {

// One row of the command table: the handler it fills and what it runs.
template <class Run>
struct HandlerEntry {
  // A member pointer lets one loop fill any handler through `h.*e.field`, with the row naming just
  // the handler and the method behind it.
  WindowCommand WindowCommandHandlers::*field;
  Run run;
};

}  // namespace

// Takes the current table, section, account and backup state and derives everything the window
// offers from it, in a fixed order: `selection_`, then `commands_`, then the menu bar, key
// bindings and sidebar that read them. The results are snapshots, so a change in any of those
// inputs shows after the next call.
void LibraryWindow::rebuildCommands() {
  // A call before the menu bar and bindings exist leaves `selection_` and `commands_` as they
  // were.
  if (!menuBar_ || !bindings_) return;
  const SongsTableState& table = table_->state();
  const SectionState& sections = sections_->state();
  WindowActions* actions = services_.actions;
  const bool signedIn = actions && actions->accountUser().has_value();

  SelectionInputs selection;
  selection.selected = table.selectedSongs();
  selection.playlists = sections.playlists;
  // Without a library the index is a null pointer, and the selection is still built.
  selection.index = table.library ? table.library->index : LibraryIndexPtr();
  selection.availableFileKeys = table.importState.availableFileKeys;
  selection.section = sections.current;
  selection.searchActive = table.searchActive();
  selection.signedIn = signedIn;
  // Must be stored before the command inputs are filled, because `in.selection` copies it;
  // swapped, the commands would describe the previous selection.
  selection_ = buildSelectionActions(selection, selectionHandlers());

  WindowCommandInputs in;
  // Without a player the commands are built from a default-constructed mirror.
  in.player = services_.player ? services_.player->mirror() : PlayerMirror{};
  in.signedIn = signedIn;
  in.backup = backup_;
  in.textFieldFocused = textFieldFocused_;
  in.tableHasRows = !table.rows.isEmpty();
  in.hiddenColumns = table.hiddenColumns;
  in.section = sections.current;
  // What counts is that an undo number is present, not its value. `undoLastAction` reads the same
  // two numbers when the command runs.
  in.undoAvailable = actions && (actions->playlistUndoNumber() || actions->trashUndoNumber());
  in.selection = selection_;
  // Kept in a variable because the same set serves twice: for the command table here and for the
  // key intents below.
  const WindowCommandHandlers handlers = commandHandlers();
  commands_ = buildWindowCommands(in, handlers);

  const LocalizationScope* scope = LocalizationScope::find(this);
  const harbeck::HbWindowLayout& layout = services_.layout->layout();
  // Menu labels need the localizations. Outside a localization scope the menu bar keeps its
  // earlier model, while the bindings and the sidebar below are still refreshed.
  if (scope) {
    const WindowMenuTexts texts{scope->app(), scope->core(), scope->corvelleSync(), scope->harbeck()};
    menuBar_->setModel(buildWindowMenuBar(commands_, texts, layout.sidebarVisible, layout.inspectorVisible));
  }
  WindowIntentHandlers intents;
  intents.commands = handlers;
  QPointer<LibraryWindow> self(this);
  // Captures the player pointer rather than the window, as it needs nothing else. A failure ends
  // in the empty error handler, so a key press reports nothing.
  intents.cycleRepeat = [player = services_.player] {
    if (player)
      player->cycleRepeat().then(
          player, [] {}, [](std::exception_ptr) {});
  };
  intents.playSelectionNext = selectionHandlers().playSelectionNext;
  intents.moveToTrash = selectionHandlers().moveToTrash;
  // Moving by a step makes sense while the rows stand in the playlist's own order, so a sorted or
  // searched table, or another kind of section, leaves this intent empty. The test is made here
  // and not at the key press, so the bindings have to be rebuilt when one of these conditions
  // changes.
  if (sections.current.kind == SectionKind::playlist && table.manualOrderActive() && !table.searchActive())
    intents.moveInPlaylist = [self](int step) {
      if (self) self->moveSelectionInPlaylist(step);
    };
  // The focus test is a callback, so the bindings can ask for the present value at each key,
  // unlike `in.textFieldFocused` above, which is fixed at the time of the rebuild. Once the window
  // is gone it answers false.
  bindings_->setActions(
      windowActionMap(commands_, intents, [self] { return self && self->textFieldFocused_; }));
  // Comes after `commands_` is assigned, since `sidebarCommands` copies entries out of it.
  if (sidebar_) sidebar_->setSections(sections, sidebarCommands());
}

// Builds the raw handlers, with no regard to whether a command is currently enabled;
// `rebuildCommands` passes them to `buildWindowCommands` together with the state. Commands of the
// same shape come from four tables, and those that need an argument, a check or several steps are
// written out below.
WindowCommandHandlers LibraryWindow::commandHandlers() {
  // The commands that run one of the window's own steps.
  static constexpr HandlerEntry<void (LibraryWindow::*)()> kOwn[] = {
      {&WindowCommandHandlers::quit, &LibraryWindow::runQuit},
      {&WindowCommandHandlers::newPlaylist, &LibraryWindow::newPlaylistFlow},
      {&WindowCommandHandlers::undo, &LibraryWindow::undoLastAction},
      {&WindowCommandHandlers::find, &LibraryWindow::focusSearch},
      {&WindowCommandHandlers::goToCurrentSong, &LibraryWindow::showCurrentSong},
      {&WindowCommandHandlers::showShortcuts, &LibraryWindow::showShortcuts},
  };
  // The commands that hand straight to the actions.
  static constexpr HandlerEntry<void (WindowActions::*)()> kActions[] = {
      {&WindowCommandHandlers::showAbout, &WindowActions::showAbout},
      {&WindowCommandHandlers::rescanFolders, &WindowActions::rescanFolders},
      {&WindowCommandHandlers::closeWindow, &WindowActions::closeWindow},
      {&WindowCommandHandlers::fullScreen, &WindowActions::toggleFullScreen},
      {&WindowCommandHandlers::requestSync, &WindowActions::requestSync},
      {&WindowCommandHandlers::signOut, &WindowActions::signOut},
      {&WindowCommandHandlers::backUpNow, &WindowActions::backUpNow},
      {&WindowCommandHandlers::openCloudTrash, &WindowActions::openCloudTrash},
      {&WindowCommandHandlers::reopenWindow, &WindowActions::reopenWindow},
      {&WindowCommandHandlers::showReleaseNotes, &WindowActions::showReleaseNotes},
  };
  // The actions that report to the window.
  static constexpr HandlerEntry<void (WindowActions::*)(std::shared_ptr<ActionWindow>)> kReporting[] = {
      {&WindowCommandHandlers::addFolder, &WindowActions::addFolder},
      {&WindowCommandHandlers::addFiles, &WindowActions::addFiles},
      {&WindowCommandHandlers::downloadEverything, &WindowActions::downloadEverything},
  };
  // The player's commands; nothing waits on their outcome.
  static constexpr HandlerEntry<Task<void> (WindowPlayer::*)()> kPlayer[] = {
      {&WindowCommandHandlers::playPause, &WindowPlayer::togglePlayPause},
      {&WindowCommandHandlers::nextSong, &WindowPlayer::skipToNext},
      {&WindowCommandHandlers::previousSong, &WindowPlayer::skipToPrevious},
      {&WindowCommandHandlers::seekForward, &WindowPlayer::seekForward5s},
      {&WindowCommandHandlers::seekBack, &WindowPlayer::seekBack5s},
      {&WindowCommandHandlers::raiseVolume, &WindowPlayer::volumeUp},
      {&WindowCommandHandlers::lowerVolume, &WindowPlayer::volumeDown},
      {&WindowCommandHandlers::mute, &WindowPlayer::toggleMute},
      {&WindowCommandHandlers::shuffleToggle, &WindowPlayer::toggleShuffle},
  };

  // Handlers are copied into menus, bindings and panes and may be called after the window is
  // destroyed. The `QPointer` turns null then, and the handlers that capture it do nothing.
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  WindowPlayer* player = services_.player;
  WindowCommandHandlers h;
  for (const auto& e : kOwn)
    h.*e.field = [self, run = e.run] {
      // `QPointer` has no `->*` operator, so the call through the method pointer goes by `data()`.
      if (self) (self.data()->*run)();
    };
  for (const auto& e : kActions)
    h.*e.field = [self, actions, run = e.run] {
      if (self && actions) (actions->*run)();
    };
  for (const auto& e : kReporting)
    h.*e.field = [self, actions, run = e.run] {
      // The action window is fetched when the command runs, not when the handler is built.
      if (self && actions) (actions->*run)(self->actionWindow());
    };
  // These depend on the player alone, so they hold no window pointer.
  for (const auto& e : kPlayer)
    h.*e.field = [player, run = e.run] {
      if (player)
        (player->*run)().then(
            player, [] {}, [](std::exception_ptr) {});
    };

  h.openSettings = [self, actions] {
    if (self && actions) actions->openSettings(self, self->actionWindow(), SettingsPage::appearance);
  };
  h.selectAll = [self] {
    if (self) self->table_->selectAll();
  };
  // Takes 0 to 3 in the order of the array: 0 opens the songs, 3 the favorites, and 4 or a
  // negative index is ignored.
  h.openSectionAt = [self](int i) {
    if (!self || i < 0 || i > 3) return;
    const SectionTarget targets[] = {songsSection(), albumsSection(), artistsSection(),
                                     collectionSection(LibraryCollection::favorites)};
    self->openSection(targets[i]);
  };
  // Index 0 is refused, so the first column cannot be hidden from here. The new visibility is
  // whether the column is hidden now: a key found in `hiddenColumns` gives a count of 1, hence
  // true, and the column is shown; a key not found gives false and hides it.
  h.toggleColumn = [self](int i) {
    if (!self || i <= 0 || i >= kWindowColumnCount) return;
    const QString& key = songsColumnKeys()[i];
    self->table_->setColumnVisible(key, self->table_->state().hiddenColumns.count(key) > 0);
  };
  h.toggleSidebar = [self] {
    if (self) self->services_.layout->toggleSidebar();
  };
  h.toggleInspector = [self] {
    if (self) self->services_.layout->toggleInspector();
  };
  // Selects the details page in all three places that track it: the stored page number, the tab
  // strip and the page stack. Changing one without the others would leave the tab and the page
  // shown out of step.
  h.showDetails = [self] {
    if (!self) return;
    self->inspectorPage_ = 1;
    self->inspector_->tabs()->setSelectedIndex(1);
    // Choosing the tab in code does not run the tab's own action.
    self->inspectorPages_->setCurrentIndex(1);
    // Sets visibility instead of toggling, so asking for details with the inspector already open
    // keeps it open.
    self->services_.layout->setInspectorVisible(true);
    self->refreshDetails();
  };
  h.setRepeat = [player](RepeatMode mode) {
    if (player)
      player->setRepeatMode(mode).then(
          player, [] {}, [](std::exception_ptr) {});
  };
  // The root's sign-in entry when it gives one; else the actions' own.
  h.signIn = [self, actions] {
    if (!self) return;
    // The entry given by the services wins outright: when it is set, the actions' own sign-in is
    // not tried, even if a dialog is already open. A missing `signInDialogOpen` counts as no
    // dialog open.
    if (self->services_.openSignIn) {
      if (!self->services_.signInDialogOpen || !self->services_.signInDialogOpen())
        self->services_.openSignIn();
    } else if (actions && !actions->signInDialogOpen()) {
      actions->signIn();
    }
  };
  h.toggleBackupPause = [self, actions] {
    // Asks for the opposite of the last summary held by the window, read at the time of the call:
    // with `userPaused` false it requests a pause, with true it resumes.
    if (self && actions) actions->setBackupPaused(!self->backup_.userPaused);
  };
  return h;
}

// Copies commands from `commands_` and the trash count from `backup_`, so the sidebar needs a new
// set after either changes.
SidebarCommands LibraryWindow::sidebarCommands() {
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  SidebarCommands c;
  c.openSection = [self](const SectionTarget& target) {
    if (self) self->openSection(target);
  };
  c.addFolder = commands_.addFolder;
  c.newPlaylist = commands_.newPlaylist;
  // Builds the entries when the menu is asked for, so the backup exclusions and the catalogue's
  // owner are read fresh each time. Without a window, localizations or actions the menu is empty.
  c.folderMenu = [self, actions](const LibraryRoot& root) -> harbeck::HbMenuEntries {
    const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
    if (!scope || !actions) return {};
    FolderMenuInputs in{actions->excludedFromBackup(), actions->catalogueHasOwner()};
    FolderMenuHandlers h;
    h.rescan = [actions](const LibraryRoot& r) { actions->rescanRoot(r); };
    h.showInFolder = [actions](const LibraryRoot& r) { actions->showFolder(r); };
    h.setIncluded = [actions](const LibraryRoot& r, bool include) {
      actions->setRootIncluded(r.id, include);
    };
    // Unlike the three entries above, removal hands over the action window, so it needs the window
    // alive as well as the actions.
    h.remove = [self, actions](const LibraryRoot& r) {
      if (self) actions->removeRoot(self->actionWindow(), r);
    };
    return folderMenuEntries(root, in, h, scope->app());
  };
  c.playlistMenu = [self](const Playlist& playlist) {
    return self ? self->playlistMenu(playlist) : harbeck::HbMenuEntries{};
  };
  c.addSongsToPlaylist = [self, actions](const Playlist& playlist, QList<qint64> ids) {
    if (self && actions) actions->addSongsToPlaylist(self->playlistActionView(), playlist.id, std::move(ids));
  };
  // The new playlist's id is dropped on purpose of staying put: the current section remains open,
  // whereas `newPlaylistFlow` goes to the new page.
  c.newPlaylistFromSongs = [self, actions](QList<qint64> ids) {
    if (!self || !actions) return;
    actions->createPlaylist(self->playlistActionView(), std::move(ids))
        .then(
            self.data(), [](std::optional<qint64>) {}, [](std::exception_ptr) {});
  };
  // Left unset for any other binding, which tells the sidebar there is no cloud trash to offer; a
  // bound backup with a count of 0 still sets it.
  if (backup_.binding == WindowBackupBinding::bound)
    c.cloudTrash = SidebarCommands::CloudTrash{backup_.cloudTrashCount, commands_.openCloudTrash};
  return c;
}

TransportCommands LibraryWindow::transportCommands() {
  QPointer<LibraryWindow> self(this);
  TransportCommands c;
  c.openAlbumOf = [self](const Song& song) {
    if (!self) return;
    const SongsTableState& t = self->table_->state();
    // The index may be null when no library is there. If no album key comes back, the section
    // stays as it is.
    if (const auto key = albumOfSong(t.library ? t.library->index : LibraryIndexPtr(), song))
      self->pushSection(albumSection(*key));
  };
  c.openArtistOf = [self](const Song& song) {
    if (!self) return;
    const SongsTableState& t = self->table_->state();
    if (const auto key = artistOfSong(t.library ? t.library->index : LibraryIndexPtr(), song))
      self->pushSection(artistSection(*key));
  };
  // Read once here, so the bar needs a new command set when the inspector is shown or hidden.
  c.inspectorShown = services_.layout->layout().inspectorVisible;
  c.toggleInspector = commands_.toggleInspector;
  return c;
}

NoticesCommands LibraryWindow::noticesCommands() {
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  NoticesCommands c;
  c.seeBackup = [self, actions] {
    if (self && actions) actions->openSettings(self, self->actionWindow(), SettingsPage::backup);
  };
  c.signIn = commands_.signIn;
  return c;
}

FolderCommands LibraryWindow::folderCommands() {
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  FolderCommands c;
  c.addFolder = commands_.addFolder;
  c.removeFolder = [self, actions](const LibraryRoot& root) {
    if (self && actions) actions->removeRoot(self->actionWindow(), root);
  };
  c.rescanAll = commands_.rescanFolders;
  c.chooseAppFolder = [self, actions] {
    if (self && actions) actions->chooseAppFolder(self->actionWindow());
  };
  c.clearPlayHistory = [self, actions] {
    if (self && actions) actions->clearPlayHistory(self->actionWindow());
  };
  return c;
}

AccountCommands LibraryWindow::accountCommands() {
  WindowActions* actions = services_.actions;
  AccountCommands c;
  c.signIn = commands_.signIn;
  c.downloadEverything = commands_.downloadEverything;
  c.openCloudTrash = commands_.openCloudTrash;
  // Needs no window, so the actions pointer is the sole thing captured and checked.
  c.switchLibrary = [actions] {
    if (actions) actions->switchLibrary();
  };
  return c;
}

harbeck::HbMenuEntries LibraryWindow::playlistMenu(const Playlist& p) {
  std::function<void()> remove;
  // The entry exists when a delete service was given; otherwise `remove` stays an empty function.
  // The playlist is captured by value because the menu item may run after the caller's reference
  // has ended.
  if (services_.deletePlaylist)
    remove = [this, p] { deletePlaylistFlow(actionWindow(), services_.deletePlaylist, p); };
  std::function<void()> rename;
  if (services_.renamePlaylist || services_.actions)
    rename = [this, p] {
      // In place on the playlist's own page; elsewhere in the name dialog.
      if (sections_->state().current == playlistSection(p.id) && body_->titleEditor())
        body_->titleEditor()->beginInlineEdit();
      else if (services_.actions)
        services_.actions->renamePlaylist(playlistActionView(), p);
    };
  const LocalizationScope* scope = LocalizationScope::find(this);
  harbeck::HbMenuEntries extra;
  if (scope) extra = playlistExtraItems(rename, remove, scope->app());
  // Playing from this menu names the playlist as its source and takes the songs in the order of
  // `songIds`.
  return groupMenu(p.songIds, PlaylistSource{p.id}, extra);
}

harbeck::HbMenuEntries LibraryWindow::groupMenu(SongIds ids, PlaySource source,
                                                harbeck::HbMenuEntries extra) {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return {};
  GroupMenuInputs in;
  in.ids = ids;
  // An empty group still gets its menu, with playing disabled.
  in.playEnabled = !ids.isEmpty();
  WindowPlayer* player = services_.player;
  in.play = [player, source, ids] { player->playSource(source, ids, std::nullopt, false); };
  WindowActions* actions = services_.actions;
  // Either source is enough: the account id stored in the window, or a user known to the actions.
  in.signedIn = accountId_.has_value() || (actions && actions->accountUser().has_value());
  in.library = table_->state().library;
  in.extra = std::move(extra);
  GroupMenuHandlers handlers;
  handlers.playNext = [this](SongIdList list) { playNextFromWindow(list); };
  handlers.appendToQueue = [this](SongIdList list) { appendToQueueFromWindow(list); };
  QPointer<LibraryWindow> self(this);
  handlers.download = [self, actions](SongIdList list) {
    if (self && actions) actions->download(self->actionWindow(), list);
  };
  handlers.removeFromThisComputer = [self, actions](SongList songs) {
    if (self && actions) actions->removeFromThisComputer(self->actionWindow(), songs);
  };
  return groupContextMenuItems(in, handlers, scope->app());
}

// Reveals the playing song in the present section if it has a row there, else opens the full songs
// section and leaves the reveal pending.
void LibraryWindow::showCurrentSong() {
  const std::optional<qint64> current =
      services_.player ? services_.player->mirror().currentSongId : std::nullopt;
  if (!current) return;
  if (table_->state().rowOf(*current)) {
    revealRow(*current);
    return;
  }
  // Stored before the section is opened, so that whatever `openSection` sets off can already find
  // it.
  pendingReveal_ = current;
  openSection(songsSection());
}

// Selects the song's row alone and scrolls to it. A song without a row leaves both selection and
// scroll position untouched.
void LibraryWindow::revealRow(qint64 songId) {
  const std::optional<int> row = table_->state().rowOf(songId);
  if (!row) return;
  table_->setSelection(harbeck::HbRowSelection({*row}, *row, *row));
  // The row stands in the middle of the list.
  QScrollBar* bar = songsView_->list()->verticalScrollBar();
  // Counts 28 per row and puts half of the remaining viewport height above the row. For row 100 in
  // a viewport 588 high: 2800 - (588 - 28) / 2 = 2520, so the row starts 280 below the top with
  // 280 left under it.
  const int offset = *row * 28 - (songsView_->list()->viewport()->height() - 28) / 2;
  // Near the ends the row cannot be centred: row 0 in the same viewport gives -280, which is
  // raised to the bar's minimum.
  bar->setValue(std::clamp(offset, bar->minimum(), bar->maximum()));
}

void LibraryWindow::showShortcuts() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  // One sheet at a time: a second request while the dialog exists does nothing. `sheet_` is a
  // `QPointer`, so it clears itself when the dialog is deleted and the sheet can be opened again.
  if (!scope || sheet_) return;
  const WindowMenuTexts texts{scope->app(), scope->core(), scope->corvelleSync(), scope->harbeck()};
  const bool system = services_.actions && services_.actions->mediaSessionIsSystem();
  harbeck::HbModalOptions options{dialogBarrierColor(quillon::kitThemeOf(this)), true};
  harbeck::HbDialog* dialog = nullptr;
  harbeck::showShortcutSheet(this, windowShortcutSections(texts, system), options, &dialog)
      .then(
          this, [](std::optional<bool>) {}, [](std::exception_ptr) {});
  // `dialog` was filled through the out parameter during the call above; the task's result comes
  // later and is ignored.
  sheet_ = dialog;
}

void LibraryWindow::undoLastAction() {
  WindowActions* actions = services_.actions;
  if (!actions) return;
  const std::optional<int> playlist = actions->playlistUndoNumber();
  const std::optional<int> trash = actions->trashUndoNumber();
  // An absent number is passed as null, so `pickUndo` can tell it from a number of 0. The pointers
  // refer to the two local optionals, which live through the call.
  switch (pickUndo(playlist ? &*playlist : nullptr, trash ? &*trash : nullptr)) {
    case UndoTarget::playlistRemoval: actions->undoPlaylistRemoval(); break;
    case UndoTarget::trashMove: actions->undoTrash(actionWindow()); break;
    case UndoTarget::none: break;
  }
}

void LibraryWindow::newPlaylistFlow() {
  WindowActions* actions = services_.actions;
  if (!actions) return;
  QPointer<LibraryWindow> self(this);
  // Starts from an empty song list.
  actions->createPlaylist(playlistActionView(), {})
      .then(
          this,
          [self](std::optional<qint64> id) {
            // An empty id means no playlist to show. The page is also not opened if the window was
            // hidden or destroyed while the task ran.
            if (self && id && self->isVisible()) self->openSection(playlistSection(*id));
          },
          [](std::exception_ptr) {});
}

}  // namespace shell
}  // namespace velodia

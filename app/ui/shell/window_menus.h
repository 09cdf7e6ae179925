#pragma once

#include "app/ui/shell/window_commands.h"
#include "kits/harbeck/hb_menu_model.h"
#include "kits/harbeck/hb_shortcut_bindings.h"
#include "kits/harbeck/hb_shortcut_sections.h"

#include <functional>
#include <map>
#include <vector>

namespace velodia {

class AppLocalizations;
class CorvelleSyncLocalizations;
class HarbeckLocalizations;
class VelodiaCoreLocalizations;

// The catalogues the window's menus and sheet read.
struct WindowMenuTexts {
  const AppLocalizations& app;
  const VelodiaCoreLocalizations& core;
  const CorvelleSyncLocalizations& sync;
  const HarbeckLocalizations& kit;
};

// The window's shortcuts, one pair each (the Apple activator, then the others').
namespace windowkeys {
harbeck::PrimaryShortcut settings();
harbeck::PrimaryShortcut newPlaylist();
harbeck::PrimaryShortcut addFolder();
harbeck::PrimaryShortcut closeWindow();
harbeck::PrimaryShortcut quit();
harbeck::PrimaryShortcut undo();
harbeck::PrimaryShortcut cut();
harbeck::PrimaryShortcut copy();
harbeck::PrimaryShortcut paste();
harbeck::PrimaryShortcut selectAll();
harbeck::PrimaryShortcut find();
harbeck::PrimaryShortcut openSection(int index);
harbeck::PrimaryShortcut toggleSidebar();
harbeck::PrimaryShortcut toggleInspector();
harbeck::PrimaryShortcut goToCurrentSong();
harbeck::PrimaryShortcut fullScreen();
harbeck::PrimaryShortcut playPause();
harbeck::PrimaryShortcut next();
harbeck::PrimaryShortcut previous();
harbeck::PrimaryShortcut seekForward();
harbeck::PrimaryShortcut seekBack();
harbeck::PrimaryShortcut volumeUp();
harbeck::PrimaryShortcut volumeDown();
harbeck::PrimaryShortcut mute();
harbeck::PrimaryShortcut shuffle();
harbeck::PrimaryShortcut cycleRepeat();
harbeck::PrimaryShortcut play();
harbeck::PrimaryShortcut playNext();
harbeck::PrimaryShortcut favorite();
harbeck::PrimaryShortcut editInfo();
harbeck::PrimaryShortcut showInFolder();
harbeck::PrimaryShortcut download();
harbeck::PrimaryShortcut removeFromPlaylist();
harbeck::PrimaryShortcut moveToTrash();
harbeck::PrimaryShortcut moveUp();
harbeck::PrimaryShortcut moveDown();
harbeck::PrimaryShortcut syncNow();
harbeck::PrimaryShortcut showShortcuts();
}  // namespace windowkeys

// The drawn menu bar of the window: File, Edit, View, Controls, Song, Account, Help.
harbeck::HbMenuBarModel buildWindowMenuBar(const WindowCommands& commands, const WindowMenuTexts& texts,
                                           bool sidebarVisible, bool inspectorVisible);

// The add-to-playlist submenu's items: one per playlist, a divider, then the
// new playlist from the songs. The songs table's context menu uses it too.
harbeck::HbMenuEntries addToPlaylistEntries(const QList<Playlist>& playlists,
                                            const std::function<void(const Playlist&)>& addToPlaylist,
                                            const WindowCommand& newPlaylistFromSelection,
                                            const AppLocalizations& app);

// The intents the window binds, in binding order, with their keys. Intent
// names are stable: "OpenSectionIntent:2", "MoveInPlaylistIntent:-1".
std::vector<std::pair<QString, harbeck::PrimaryShortcut>> windowBindings(harbeck::HbPlatform platform);
std::shared_ptr<const harbeck::HbShortcutMap> windowShortcutMap(harbeck::HbPlatform platform);

// What the keys run besides the commands: actions that exist even when their
// command is absent (the player or the selection then ignores them).
struct WindowIntentHandlers {
  WindowCommandHandlers commands;
  WindowCommand cycleRepeat;
  WindowCommand playSelectionNext;
  WindowCommand moveToTrash;
  std::function<void(int step)> moveInPlaylist;  // absent outside a playlist in its own order
};

// The window's action map; actions that would take a text field's keys are
// disabled (and leave the key alone) while `textFieldFocused` answers true.
std::map<QString, harbeck::HbAction> windowActionMap(const WindowCommands& commands,
                                                     const WindowIntentHandlers& handlers,
                                                     std::function<bool()> textFieldFocused);

// The keyboard-shortcuts sheet's sections; the media-keys note only while
// the system media session is not in use.
std::vector<harbeck::HbShortcutSection> windowShortcutSections(const WindowMenuTexts& texts,
                                                               bool mediaSessionIsSystem);

}  // namespace velodia

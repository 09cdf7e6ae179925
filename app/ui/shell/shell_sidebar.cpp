/*
 * Builds the window's left pane as three collapsible groups and keeps their rows in step with the
 * section state. The constructor makes the fixed parts: empty boxes, group headers and the two
 * plus buttons. After that, setSections is the way in for updates: it stores the commands, refills
 * the boxes only if their input changed, then marks the row of the current section. Rows act
 * through commands captured when they were built, and entries_ ties each row that can be
 * highlighted to the test that decides it.
 */
#include "app/ui/shell/shell_sidebar.h"

#include "app/messages/app_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/ui/shell/song_drag.h"
#include "app/ui/shell/window_menus.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_sidebar.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_typography.h"

#include <QVBoxLayout>

namespace velodia {

using harbeck::HbSidebarItem;
using quillon::QlIcons;

namespace {

// Empties a box but keeps the box and its layout for the next fill. takeAt(0) shifts the remaining
// items down, so the loop ends when it returns null.
void clearSidebarBox(QWidget* box) {
  QLayout* layout = box->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Out of the tree now, deleted once the event that led here is done.
    if (QWidget* w = item->widget()) {
      // Hidden before it loses its parent, since a widget without a parent is a top-level window.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // The layout item is only the wrapper and no longer belongs to the layout once taken; deleting
    // it leaves the widget to deleteLater.
    delete item;
  }
}

// The caller must give the box a parent; here that happens when it is passed to a group.
QWidget* sidebarBox() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return box;
}

// The text block paints from its own left edge, so the margins sit on a box around it.
QWidget* sidebarNote(const QString& text, const QString& key) {
  auto* note = new harbeck::HbTextBlock(text, quillon::captionTextStyle, 2);
  note->setObjectName(key);
  auto* box = new QWidget;
  auto* margins = new QVBoxLayout(box);
  margins->setContentsMargins(8, 4, 8, 8);
  margins->addWidget(note);
  return box;
}

}  // namespace

// An unavailable app folder gives three lines, an ordinary available folder only its path.
QString sidebarRootTooltip(const LibraryRoot& root, const QString& appFolderLine,
                           const QString& unavailableLine) {
  QStringList lines;
  if (root.kind == LibraryRootKind::velodia) lines << appFolderLine;
  if (!root.available) lines << unavailableLine;
  // U+200E is the invisible left-to-right mark. It sets the direction of this line, so the slashes
  // of a path keep their order in a right-to-left language.
  lines << QChar(0x200E) + root.path;
  return lines.join(QLatin1Char('\n'));
}

ShellSidebar::ShellSidebar(harbeck::HbTitleBarWindow* window, QWidget* accountCard, QWidget* parent)
    : QWidget(parent) {
  // The lookup starts at the parent, as this widget's own children do not exist yet. Without a
  // scope the titles and labels are empty strings. They are read once here and not refreshed by
  // setSections.
  const LocalizationScope* scope = LocalizationScope::find(parent);
  const auto text = [scope](QString (AppLocalizations::*message)() const) {
    return scope ? (scope->app().*message)() : QString();
  };
  places_ = sidebarBox();
  playlists_ = sidebarBox();
  folders_ = sidebarBox();
  placesGroup_ = new harbeck::HbDisclosureGroup(text(&AppLocalizations::settingsLibrary), {places_});
  placesGroup_->setObjectName(QStringLiteral("sidebar-group-library"));
  auto* newPlaylist =
      new harbeck::HbIconButton(QlIcons::plus, text(&AppLocalizations::newPlaylist), nullptr, 24);
  newPlaylist->setObjectName(QStringLiteral("sidebar-new-playlist"));
  newPlaylist->setShortcut(windowkeys::newPlaylist());
  newPlaylistButton_ = newPlaylist;
  // The plus takes dropped songs: they go into a new playlist.
  newPlaylistDrop_ = new SongDropTarget(
      newPlaylist,
      [this](QList<qint64> ids) {
        // Reads commands_ at the moment of the drop, so the button, which is built once, follows
        // the latest setSections. It is empty until the first call.
        if (commands_.newPlaylistFromSongs) commands_.newPlaylistFromSongs(std::move(ids));
      },
      QStringLiteral("sidebar-new-playlist-drop"));
  // The group gets the drop target and not the button, because the target has already taken the
  // button in as its child.
  playlistsGroup_ =
      new harbeck::HbDisclosureGroup(text(&AppLocalizations::playlists), {playlists_}, newPlaylistDrop_);
  playlistsGroup_->setObjectName(QStringLiteral("sidebar-group-playlists"));
  auto* addFolder =
      new harbeck::HbIconButton(QlIcons::plus, text(&AppLocalizations::addFolderEllipsis), nullptr, 24);
  addFolder->setObjectName(QStringLiteral("sidebar-add-folder"));
  addFolder->setShortcut(windowkeys::addFolder());
  addFolderButton_ = addFolder;
  foldersGroup_ =
      new harbeck::HbDisclosureGroup(text(&AppLocalizations::foldersTitle), {folders_}, addFolder);
  foldersGroup_->setObjectName(QStringLiteral("sidebar-group-folders"));

  sidebar_ = new harbeck::HbSidebar({placesGroup_, playlistsGroup_, foldersGroup_}, accountCard, window,
                                    text(&AppLocalizations::sidebar), this);
  sidebar_->setObjectName(QStringLiteral("sidebar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sidebar_);
}

// Call this on every state change. The commands are stored first, and the two plus buttons are
// updated even when no list is rebuilt.
void ShellSidebar::setSections(const SectionState& sections, const SidebarCommands& commands) {
  commands_ = commands;
  newPlaylistButton_->setOnPressed(commands.newPlaylist);
  addFolderButton_->setOnPressed(commands.addFolder);
  // The current section is left out because it only moves the highlight. The trash count is
  // optional so that no trash row and a trash row with 0 entries compare as different.
  Built next{sections.roots, sections.playlists, sections.ready,
             commands.cloudTrash ? std::optional<int>(commands.cloudTrash->count) : std::nullopt};
  if (!built_ || !(*built_ == next)) {
    // entries_ holds plain pointers to rows that the rebuilds are about to discard, so it is
    // emptied before them.
    entries_.clear();
    rebuildPlaces(sections, commands);
    rebuildPlaylists(sections, commands);
    rebuildFolders(sections, commands);
    built_ = std::move(next);
  }
  // Runs on each call, since new rows start without a highlight and the section can change while
  // the lists stay equal.
  highlight(sections.current);
}

void ShellSidebar::rebuildPlaces(const SectionState&, const SidebarCommands& commands) {
  clearSidebarBox(places_);
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const AppLocalizations& app = scope->app();
  struct Place {
    const char* key;
    QString label;
    QlIcons icon;
    SectionTarget target;
    std::function<bool(const SectionTarget&)> highlights;
  };
  // Compares the whole target, so of the four collection rows only the one for the open collection
  // lights up.
  const auto exactly = [](SectionTarget t) { return [t](const SectionTarget& c) { return c == t; }; };
  // Compares the kind alone, so the Albums row stays lit on the page of any single album, and
  // Artists likewise.
  const auto kindIn = [](SectionKind a, SectionKind b) {
    return [a, b](const SectionTarget& c) { return c.kind == a || c.kind == b; };
  };
  const std::vector<Place> places{
      {"sidebar-songs", app.songs(), QlIcons::musicNote, songsSection(), exactly(songsSection())},
      {"sidebar-albums", app.albums(), QlIcons::disc, albumsSection(),
       kindIn(SectionKind::albums, SectionKind::album)},
      {"sidebar-artists", app.artists(), QlIcons::person, artistsSection(),
       kindIn(SectionKind::artists, SectionKind::artist)},
      {"sidebar-collection-favorites", app.favoritesLabel(), QlIcons::heart,
       collectionSection(LibraryCollection::favorites),
       exactly(collectionSection(LibraryCollection::favorites))},
      {"sidebar-collection-mostPlayed", app.mostPlayedLabel(), QlIcons::barChart,
       collectionSection(LibraryCollection::mostPlayed),
       exactly(collectionSection(LibraryCollection::mostPlayed))},
      {"sidebar-collection-recentlyPlayed", app.recentlyPlayedLabel(), QlIcons::clock,
       collectionSection(LibraryCollection::recentlyPlayed),
       exactly(collectionSection(LibraryCollection::recentlyPlayed))},
      {"sidebar-collection-recentlyAdded", app.recentlyAddedLabel(), QlIcons::importData,
       collectionSection(LibraryCollection::recentlyAdded),
       exactly(collectionSection(LibraryCollection::recentlyAdded))},
  };
  for (const Place& place : places) {
    // The command and target are copied into the row, because both the commands reference and the
    // places list end before a click can come.
    auto* item = new HbSidebarItem(place.label, place.icon, [open = commands.openSection, t = place.target] {
      if (open) open(t);
    });
    item->setObjectName(QString::fromLatin1(place.key));
    places_->layout()->addWidget(item);
    entries_.emplace_back(item, place.highlights);
  }
  if (commands.cloudTrash) {
    // This row is not added to entries_, so highlight never selects it. It has a count only above
    // 0.
    auto* trash = new HbSidebarItem(scope->core().cloudTrash(), QlIcons::trashCan, commands.cloudTrash->open);
    trash->setObjectName(QStringLiteral("sidebar-cloud-trash"));
    if (commands.cloudTrash->count > 0) trash->setCount(commands.cloudTrash->count);
    places_->layout()->addWidget(trash);
  }
}

void ShellSidebar::rebuildPlaylists(const SectionState& sections, const SidebarCommands& commands) {
  clearSidebarBox(playlists_);
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  // An empty list that is not ready yet shows neither rows nor note, so the hint does not flash up
  // during loading.
  if (sections.ready && sections.playlists.isEmpty()) {
    auto* note = sidebarNote(scope->app().playlistsShowUpHere(), QStringLiteral("sidebar-playlists-note"));
    playlists_->layout()->addWidget(note);
    return;
  }
  for (const Playlist& playlist : sections.playlists) {
    const SectionTarget target = playlistSection(playlist.id);
    auto* item = new HbSidebarItem(playlist.name, QlIcons::playlistMusicSongSound,
                                   [open = commands.openSection, target] {
                                     if (open) open(target);
                                   });
    item->setObjectName(QStringLiteral("sidebar-playlist-%1").arg(playlist.id));
    item->setCount(playlist.songIds.size());
    // The menu is made now, from this copy of the playlist; a renamed or changed playlist differs
    // in the Built comparison and gets a new row and menu.
    if (commands.playlistMenu) item->setMenuItems(commands.playlistMenu(playlist));
    auto* drop = new SongDropTarget(
        item,
        [add = commands.addSongsToPlaylist, playlist](QList<qint64> ids) {
          if (add) add(playlist, std::move(ids));
        },
        QStringLiteral("sidebar-playlist-drop-%1").arg(playlist.id));
    // The layout gets the wrapper, while entries_ keeps the inner row that can be selected.
    // Deleting the wrapper deletes the row with it.
    playlists_->layout()->addWidget(drop);
    entries_.emplace_back(item, [target](const SectionTarget& c) { return c == target; });
  }
}

void ShellSidebar::rebuildFolders(const SectionState& sections, const SidebarCommands& commands) {
  clearSidebarBox(folders_);
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const AppLocalizations& app = scope->app();
  if (sections.ready && sections.roots.isEmpty()) {
    auto* note = sidebarNote(app.noLibraryFoldersYet(), QStringLiteral("sidebar-folders-note"));
    folders_->layout()->addWidget(note);
    return;
  }
  for (const LibraryRoot& root : sections.roots) {
    const SectionTarget target = folderSection(root.id);
    // Unavailable is tested first, so an app folder that cannot be reached shows the warning and
    // not the music note.
    const QlIcons icon = !root.available                         ? QlIcons::warning
                         : root.kind == LibraryRootKind::velodia ? QlIcons::musicNote
                                                                 : QlIcons::folder;
    auto* item = new HbSidebarItem(root.displayName, icon, [open = commands.openSection, target] {
      if (open) open(target);
    });
    item->setObjectName(QStringLiteral("sidebar-root-") + root.id);
    item->setTooltip(sidebarRootTooltip(root, app.appFolder(), app.thisFolderUnavailable()));
    if (commands.folderMenu) item->setMenuItems(commands.folderMenu(root));
    folders_->layout()->addWidget(item);
    entries_.emplace_back(item, [target](const SectionTarget& c) { return c == target; });
  }
}

// Visits all entries and not just the matching one, which also clears the previous highlight. A
// section that no entry matches leaves every one of them unselected.
void ShellSidebar::highlight(const SectionTarget& current) {
  // A search overlays the section without leaving it: the section keeps its highlight.
  for (const auto& [item, highlights] : entries_) item->setSelected(highlights(current));
}

}  // namespace velodia

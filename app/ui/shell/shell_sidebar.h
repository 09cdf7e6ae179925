#pragma once

#include "app/ui/shell/section_navigator.h"
#include "app/ui/shell/window_commands.h"

#include <QWidget>

#include <vector>

namespace harbeck {
class HbDisclosureGroup;
class HbIconButton;
class HbSidebar;
class HbSidebarItem;
class HbTitleBarWindow;
}  // namespace harbeck

namespace velodia {

// The tooltip of a folder entry: the app-folder line, the unavailable line,
// then the path (read left to right whatever the language).
QString sidebarRootTooltip(const LibraryRoot& root, const QString& appFolderLine,
                           const QString& unavailableLine);

// The window's left pane: the library places, the playlists and the folders
// over the account card. It holds no state: each update rebuilds the lists
// from the section state, and the highlight follows the current section.
class ShellSidebar : public QWidget {
  Q_OBJECT
 public:
  ShellSidebar(harbeck::HbTitleBarWindow* window, QWidget* accountCard, QWidget* parent = nullptr);

  void setSections(const SectionState& sections, const SidebarCommands& commands);
  harbeck::HbSidebar* sidebar() const { return sidebar_; }

 private:
  void rebuildPlaces(const SectionState& sections, const SidebarCommands& commands);
  void rebuildPlaylists(const SectionState& sections, const SidebarCommands& commands);
  void rebuildFolders(const SectionState& sections, const SidebarCommands& commands);
  void highlight(const SectionTarget& current);

  SidebarCommands commands_;
  harbeck::HbSidebar* sidebar_ = nullptr;
  harbeck::HbIconButton* newPlaylistButton_ = nullptr;
  harbeck::HbIconButton* addFolderButton_ = nullptr;
  QWidget* newPlaylistDrop_ = nullptr;
  QWidget* places_ = nullptr;
  QWidget* playlists_ = nullptr;
  QWidget* folders_ = nullptr;
  harbeck::HbDisclosureGroup* placesGroup_ = nullptr;
  harbeck::HbDisclosureGroup* playlistsGroup_ = nullptr;
  harbeck::HbDisclosureGroup* foldersGroup_ = nullptr;
  // Entries and what highlights them.
  std::vector<std::pair<harbeck::HbSidebarItem*, std::function<bool(const SectionTarget&)>>> entries_;
  // What the lists were built from; equal input keeps the widgets.
  struct Built {
    QList<LibraryRoot> roots;
    QList<Playlist> playlists;
    bool ready = false;
    std::optional<int> cloudTrash;
    bool operator==(const Built&) const = default;
  };
  std::optional<Built> built_;
};

}  // namespace velodia

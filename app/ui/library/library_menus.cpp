/*
 * Builds the entries of the context menus for groups, song selections and playlists out of
 * callbacks supplied by the caller. Building runs none of them. An action that is unavailable
 * usually keeps its entry with an empty function, so the menu holds its shape; a few entries and
 * dividers are left out instead. What a group entry needs later is copied into its function, as
 * the inputs are only references.
 */
#include "app/ui/library/library_menus.h"

#include "app/messages/harbeck_localizations.h"
#include "app/ui/shell/window_menus.h"

namespace velodia {

harbeck::HbMenuEntries groupContextMenuItems(const GroupMenuInputs& in, const GroupMenuHandlers& handlers,
                                             const AppLocalizations& app) {
  using harbeck::HbMenuItem;
  const bool enabled = in.playEnabled;
  const SongIdList ids = in.ids;
  // Turns a handler that takes ids into a command without arguments, holding its own copies of
  // both. The result is empty when playing is disabled or the handler is missing, and that covers
  // the download entry as well.
  const auto withIds = [enabled, ids](const std::function<void(SongIdList)>& f) -> std::function<void()> {
    if (!enabled || !f) return {};
    return [f, ids] { f(ids); };
  };
  harbeck::HbMenuEntries items;
  items.push_back(HbMenuItem{app.playLabel(), enabled ? in.play : std::function<void()>()});
  items.push_back(HbMenuItem{app.playNextLabel(), withIds(handlers.playNext)});
  items.push_back(HbMenuItem{app.addToQueue(), withIds(handlers.appendToQueue)});
  if (in.signedIn) {
    bool anyCloudOnly = false;
    SongList offloadable;
    // Without a snapshot neither cloud entry gets a command, since nothing is known about the
    // songs. Ids that the snapshot does not hold are skipped.
    if (in.library) {
      for (qint64 id : ids) {
        const SongPtr song = in.library->songById.value(id);
        if (!song) continue;
        // One song without a file is enough to enable the download, which then receives all ids of
        // the group. Take three songs: one without a file, one with a file and from the account,
        // one with a file only. Download gets all three ids, and removal gets just the second
        // song.
        if (!song->hasFile) anyCloudOnly = true;
        if (song->hasFile && song->fromAccount) offloadable << song;
      }
    }
    items.push_back(harbeck::HbMenuDivider{});
    HbMenuItem download{app.download(), anyCloudOnly ? withIds(handlers.download) : std::function<void()>()};
    download.shortcut = harbeck::PrimaryShortcut::of(Qt::Key_D, true);
    items.push_back(download);
    // Does not go through withIds: it passes songs instead of ids, holds only those that qualify,
    // and does not depend on playEnabled.
    std::function<void()> offload;
    if (!offloadable.isEmpty() && handlers.removeFromThisComputer) {
      const auto f = handlers.removeFromThisComputer;
      offload = [f, offloadable] { f(offloadable); };
    }
    items.push_back(HbMenuItem{app.removeFromThisComputer(), offload});
  }
  // The divider comes only with extras, so the menu does not end in one.
  if (!in.extra.empty()) {
    items.push_back(harbeck::HbMenuDivider{});
    items.insert(items.end(), in.extra.begin(), in.extra.end());
  }
  return items;
}

harbeck::HbMenuEntries songContextMenuItems(const SelectionActions& a, const AppLocalizations& app,
                                            const HarbeckLocalizations& kit) {
  using harbeck::HbMenuDivider;
  using harbeck::HbMenuItem;
  namespace k = windowkeys;
  const auto item = [](QString label, std::function<void()> run,
                       std::optional<harbeck::PrimaryShortcut> keys = std::nullopt) {
    HbMenuItem i;
    i.label = std::move(label);
    i.onSelected = std::move(run);
    i.shortcut = keys;
    return i;
  };
  // Actions are passed on as they are, empty ones included. The playlist submenu is enabled when
  // at least one of its two actions exists.
  harbeck::HbMenuEntries items{
      item(app.playLabel(), a.playSelection),
      item(app.playNextLabel(), a.playSelectionNext),
      item(app.addToQueue(), a.addToQueue),
      harbeck::HbSubmenu{app.addToPlaylist(),
                         addToPlaylistEntries(a.playlists, a.addToPlaylist, a.newPlaylistFromSelection, app),
                         bool(a.addToPlaylist) || bool(a.newPlaylistFromSelection)},
      HbMenuDivider{},
      item(a.allFavorite ? app.unfavorite() : app.favoriteLabel(), a.toggleFavorite, k::favorite()),
      item(app.goToAlbum(), a.goToAlbum),
      item(app.goToArtist(), a.goToArtist),
      item(app.editInfoEllipsis(), a.editInfo, k::editInfo()),
      HbMenuDivider{},
      item(app.showInFolder(), a.showInFolder, k::showInFolder()),
      item(kit.copy(), a.copyFiles, k::copy()),
      HbMenuDivider{},
  };
  // This block brings its own closing divider. The list above already ends in one, so a single
  // divider precedes the last entries whether signed in or not.
  if (a.signedIn) {
    items.push_back(item(app.download(), a.download, k::download()));
    items.push_back(item(app.removeFromThisComputer(), a.removeFromThisComputer));
    items.push_back(HbMenuDivider{});
  }
  // Left out rather than shown without a command, unlike the other entries when their action is
  // empty.
  if (a.removeFromPlaylist)
    items.push_back(item(app.removeFromPlaylist(), a.removeFromPlaylist, k::removeFromPlaylist()));
  items.push_back(item(app.moveToTrash(), a.moveToTrash, k::moveToTrash()));
  return items;
}

// The result has the type of GroupMenuInputs::extra, so it can be appended to a group menu behind
// its divider.
harbeck::HbMenuEntries playlistExtraItems(std::function<void()> rename, std::function<void()> remove,
                                          const AppLocalizations& app) {
  return {harbeck::HbMenuItem{app.renameEllipsis(), std::move(rename)},
          harbeck::HbMenuItem{app.deletePlaylistEllipsis(), std::move(remove)}};
}

}  // namespace velodia

#include "app/ui/library/library_menus.h"

namespace velodia {

harbeck::HbMenuEntries groupContextMenuItems(const GroupMenuInputs& in, const GroupMenuHandlers& handlers,
                                             const AppLocalizations& app) {
  using harbeck::HbMenuItem;
  const bool enabled = in.playEnabled;
  const SongIdList ids = in.ids;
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
    if (in.library) {
      for (qint64 id : ids) {
        const SongPtr song = in.library->songById.value(id);
        if (!song) continue;
        if (!song->hasFile) anyCloudOnly = true;
        if (song->hasFile && song->fromAccount) offloadable << song;
      }
    }
    items.push_back(harbeck::HbMenuDivider{});
    HbMenuItem download{app.download(), anyCloudOnly ? withIds(handlers.download) : std::function<void()>()};
    download.shortcut = harbeck::PrimaryShortcut::of(Qt::Key_D, true);
    items.push_back(download);
    std::function<void()> offload;
    if (!offloadable.isEmpty() && handlers.removeFromThisComputer) {
      const auto f = handlers.removeFromThisComputer;
      offload = [f, offloadable] { f(offloadable); };
    }
    items.push_back(HbMenuItem{app.removeFromThisComputer(), offload});
  }
  if (!in.extra.empty()) {
    items.push_back(harbeck::HbMenuDivider{});
    items.insert(items.end(), in.extra.begin(), in.extra.end());
  }
  return items;
}

harbeck::HbMenuEntries playlistExtraItems(std::function<void()> rename, std::function<void()> remove,
                                          const AppLocalizations& app) {
  return {harbeck::HbMenuItem{app.renameEllipsis(), std::move(rename)},
          harbeck::HbMenuItem{app.deletePlaylistEllipsis(), std::move(remove)}};
}

}  // namespace velodia

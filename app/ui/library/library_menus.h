#pragma once

#include "app/messages/app_localizations.h"
#include "app/model/library_snapshot.h"
#include "app/ui/shell/selection_actions.h"
#include "kits/harbeck/hb_menu_model.h"

#include <QList>

#include <functional>

namespace velodia {

class HarbeckLocalizations;

using SongIdList = QList<qint64>;

// What the group menus run; each takes the group's song ids.
struct GroupMenuHandlers {
  std::function<void(SongIdList)> playNext;
  std::function<void(SongIdList)> appendToQueue;
  std::function<void(SongIdList)> download;
  std::function<void(SongList)> removeFromThisComputer;
};

struct GroupMenuInputs {
  SongIdList ids;
  std::function<void()> play;  // the group's own play command
  bool playEnabled = true;
  bool signedIn = false;
  LibrarySnapshotPtr library;
  harbeck::HbMenuEntries extra;  // after a divider
};

// Play, Play next, Add to queue; signed in, the cloud pair; then the extras.
harbeck::HbMenuEntries groupContextMenuItems(const GroupMenuInputs& in, const GroupMenuHandlers& handlers,
                                             const AppLocalizations& app);

// The songs table's menu over the selection's actions; the cloud pair only
// while signed in, "Remove from playlist" only where the action exists.
harbeck::HbMenuEntries songContextMenuItems(const SelectionActions& actions, const AppLocalizations& app,
                                            const HarbeckLocalizations& kit);

// The playlist's own two: rename and delete.
harbeck::HbMenuEntries playlistExtraItems(std::function<void()> rename, std::function<void()> remove,
                                          const AppLocalizations& app);

}  // namespace velodia

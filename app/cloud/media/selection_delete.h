#pragma once

#include "app/cloud/sync/catalog.h"
#include "app/core/task.h"
#include "app/library/cloud_trash_entries.h"
#include "app/model/song.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class AppLocalizations;
class ActionWindow;

// One selected song as the delete plan sees it.
struct SelectionDeleteInput {
  qint64 id = 0;
  std::optional<QString> contentId;
  bool hasFile = false;
  QString fileHash;
};

SelectionDeleteInput selectionDeleteInputOf(const Song& song);

// Sorts the selection by where each song lives, against the catalogue as it
// is now. A song of the account with neither a live entry nor a local file is
// in no list: there is nothing left to delete.
DeletePlan planSelectionDelete(const QList<SelectionDeleteInput>& inputs, const Catalog& catalog);

// The plan's songs in the account: those with a local file, then the others.
QList<qint64> songsInAccount(const DeletePlan& plan);

// The songs of `ids` found in `songs`, in the order of `ids`.
SongList songsForIds(const QList<qint64>& ids, const QHash<qint64, SongPtr>& songs);

// The answer of the cloud-delete choice: leave the cloud copy, or delete it too.
enum class CloudDeleteChoice { offload, everywhere };

struct CloudDeleteChoiceTexts {
  QString title;
  std::optional<QString> message;  // only when some songs are only here

  bool operator==(const CloudDeleteChoiceTexts&) const = default;
};

CloudDeleteChoiceTexts cloudDeleteChoiceTexts(const DeletePlan& plan, const AppLocalizations& app);

// What the delete flow hands its work to.
struct SelectionDeletePorts {
  std::function<Catalog()> catalog;
  // Asks how; none when dismissed.
  std::function<Task<std::optional<CloudDeleteChoice>>(std::shared_ptr<ActionWindow>, DeletePlan)> showChoice;
  // Asks its own confirmation.
  std::function<Task<void>(std::shared_ptr<ActionWindow>, DeletePlan)> deleteEverywhere;
  // Without a confirmation of its own: the choice was it.
  std::function<Task<void>(std::shared_ptr<ActionWindow>, SongList)> offloadSongs;
  // The local move to the Trash with its undo.
  std::function<Task<void>(std::shared_ptr<ActionWindow>, SongList)> removeToTrash;
};

// The window's Move to Trash while an account is signed in: one flow at a
// time, the way each selected song goes decided by the plan.
class SelectionDeleter : public QObject {
  Q_OBJECT
 public:
  explicit SelectionDeleter(SelectionDeletePorts ports, QObject* parent = nullptr);

  bool busy() const { return busy_; }
  // An empty selection, or a call while a flow runs, does nothing.
  Task<void> deleteSelection(std::shared_ptr<ActionWindow> window, SongList songs);

 private:
  SelectionDeletePorts ports_;
  bool busy_ = false;
};

}  // namespace velodia

/*
 * Decides how a mixed selection of songs is deleted and starts the matching flow. The songs are
 * first reduced to plain inputs, then sorted into a plan against one copy of the catalogue, and
 * the plan picks one port: delete everywhere, offload, or the local Trash. Songs in the account
 * take precedence over local ones when the port is chosen. The planning functions only compute,
 * while the deleter holds the busy flag and checks the window again after waiting.
 */
#include "app/cloud/media/selection_delete.h"

#include "app/library/action_window.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"

#include <QSet>

namespace velodia {

namespace {

// The SHA-1 of every usable media entry not in the cloud Trash.
QSet<QString> liveMediaSha1s(const Catalog& catalog) {
  QSet<QString> sha1s;
  for (const CatalogEntry& entry : catalogList(catalog, QStringLiteral("media"))) {
    if (entry.op != CatalogOp::put) continue;
    const std::optional<MediaEntry> media = decodeMediaEntry(entry.key, entry.data);
    // Hashes are lowered here and again at the lookup, so the case of the hex digits does not
    // matter. Entries that do not decode are left out, as they offer no hash to compare.
    if (media && media->sha1 && !media->trashedAt) sha1s.insert(media->sha1->toLower());
  }
  return sha1s;
}

bool liveInAccount(const Catalog& catalog, const QString& contentId) {
  const CatalogEntry* entry = catalogLookup(catalog, QStringLiteral("media"), contentId);
  if (!entry || entry->op != CatalogOp::put) return false;
  const std::optional<MediaEntry> media = decodeMediaEntry(contentId, entry->data);
  // An entry that cannot be decoded counts as live: the account does hold something under this id,
  // and nothing shows that it is in the Trash.
  return !media || !media->trashedAt;
}

}  // namespace

SelectionDeleteInput selectionDeleteInputOf(const Song& song) {
  return SelectionDeleteInput{song.id, song.contentId, song.hasFile, song.fileHash};
}

DeletePlan planSelectionDelete(const QList<SelectionDeleteInput>& inputs, const Catalog& catalog) {
  DeletePlan plan;
  std::optional<QSet<QString>> sha1s;  // read once, when a song needs it
  for (const SelectionDeleteInput& in : inputs) {
    // A content id settles the matter without the hash. If its entry is trashed and the song has a
    // file, the song becomes local only.
    if (in.contentId) {
      if (liveInAccount(catalog, *in.contentId))
        (in.hasFile ? plan.inAccountHere : plan.onlyInAccount).append(in.id);
      else if (in.hasFile)
        plan.localOnly.append(in.id);
      continue;
    }
    // Building the set walks the whole media list, so a selection in which every song has a
    // content id never pays for it.
    if (!sha1s) sha1s = liveMediaSha1s(catalog);
    // A song whose hash is still empty cannot be matched and goes to the local files.
    if (!in.fileHash.isEmpty() && sha1s->contains(in.fileHash.toLower()))
      plan.matchedInAccount.append(in.id);
    else
      plan.localOnly.append(in.id);
  }
  return plan;
}

QList<qint64> songsInAccount(const DeletePlan& plan) {
  return plan.inAccountHere + plan.onlyInAccount;
}

SongList songsForIds(const QList<qint64>& ids, const QHash<qint64, SongPtr>& songs) {
  SongList found;
  // Ids without a song, or with a null one, are skipped, so the result can be shorter than `ids`.
  for (qint64 id : ids)
    if (const SongPtr song = songs.value(id)) found.append(song);
  return found;
}

CloudDeleteChoiceTexts cloudDeleteChoiceTexts(const DeletePlan& plan, const AppLocalizations& app) {
  // With 2 songs here and in the account, 1 only in the account and 3 only local, the title asks
  // about 6 and the message names 3 and 3. Matched songs are not counted.
  const int inAccount = int(plan.inAccountHere.size() + plan.onlyInAccount.size());
  const int local = int(plan.localOnly.size());
  CloudDeleteChoiceTexts texts;
  texts.title = app.removeSongsQuestion(inAccount + local);
  if (local > 0)
    texts.message =
        app.inTheCloudCount(inAccount) + QStringLiteral(" · ") + app.onlyOnThisComputerFilesToTrash(local);
  return texts;
}

// Clears the flow's flag however the flow ends. Outside the anonymous
// namespace: a coroutine frame of a member holds it.
struct SelectionDeleteBusy {
  bool* flag;
  ~SelectionDeleteBusy() { *flag = false; }
};

SelectionDeleter::SelectionDeleter(SelectionDeletePorts ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {}

Task<void> SelectionDeleter::deleteSelection(std::shared_ptr<ActionWindow> window, SongList songs) {
  if (songs.isEmpty() || busy_) co_return;
  co_await bindTo(this);
  busy_ = true;
  SelectionDeleteBusy busyFlag{&busy_};

  QList<SelectionDeleteInput> inputs;
  QHash<qint64, SongPtr> byId;
  for (const SongPtr& song : songs) {
    inputs.append(selectionDeleteInputOf(*song));
    byId.insert(song->id, song);
  }
  const DeletePlan plan = planSelectionDelete(inputs, ports_.catalog ? ports_.catalog() : Catalog());

  if (!songsInAccount(plan).isEmpty()) {
    // The choice is asked only when some song has both a file and a cloud copy; otherwise there is
    // nothing to offload and `everywhere` stands.
    std::optional<CloudDeleteChoice> choice = CloudDeleteChoice::everywhere;
    if (!plan.inAccountHere.isEmpty()) {
      if (!window || !window->isShown()) co_return;
      Task<std::optional<CloudDeleteChoice>> asked = ports_.showChoice(window, plan);
      choice = co_await asked;
    }
    // The window may have closed while the question was open, so it is checked again before
    // anything is deleted.
    if (!choice || !window || !window->isShown()) co_return;
    if (*choice == CloudDeleteChoice::everywhere) {
      Task<void> deleting = ports_.deleteEverywhere(window, plan);
      co_await deleting;
    } else {
      Task<void> offloading = ports_.offloadSongs(window, songsForIds(plan.inAccountHere, byId));
      co_await offloading;
    }
  } else if (!plan.localOnly.isEmpty()) {
    Task<void> removing = ports_.removeToTrash(window, songsForIds(plan.localOnly, byId));
    co_await removing;
  } else if (!plan.matchedInAccount.isEmpty()) {
    if (window && window->isShown())
      window->showToast(window->coreTexts().songStillBeingChecked(), LibraryToastKind::info);
  }
}

}  // namespace velodia

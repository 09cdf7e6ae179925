/*
 * Moves songs of the signed-in account into the cloud Trash and back by writing changed copies of
 * their catalogue entries. Trashing records the deletion locally first, then sends the entries in
 * chunks and ends with a backup pass; restoring only sends entries. Both begin by checking that
 * the catalogue belongs to the signed-in user and skip entries that are already in the wanted
 * state. Deleting everywhere asks the user, runs the cloud part, then the local Trash, and picks
 * one message from the outcome.
 */
#include "app/library/cloud_trash_entries.h"

#include "app/core/log.h"
#include "app/library/action_window.h"
#include "app/library/local_trash.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"

namespace velodia {

namespace {

const QString kMedia = QStringLiteral("media");
const QString kPut = QStringLiteral("put");

// An unbound catalogue has no owner, and an empty optional never equals a string, so it counts as
// not bound to the user.
bool boundTo(const CloudTrashHost& host, const QString& user) {
  return host.catalogueOwner() == user;
}

}  // namespace

CloudCatalogEntry cloudTrashEntry(const QString& contentId, const QVariantMap& data, const QString& hlc,
                                  std::optional<qint64> trashedAt, const QString& deviceId) {
  // Starts from the full data map so the media's other keys survive the write. On restore the
  // three keys are overwritten with null, not left out, and `deviceId` goes unused.
  QVariantMap out = data;
  if (trashedAt) {
    out.insert(QStringLiteral("trashedAt"), *trashedAt);
    out.insert(QStringLiteral("trashedBy"), QStringLiteral("user"));
    out.insert(QStringLiteral("trashedFrom"), deviceId);
  } else {
    out.insert(QStringLiteral("trashedAt"), QVariant());
    out.insert(QStringLiteral("trashedBy"), QVariant());
    out.insert(QStringLiteral("trashedFrom"), QVariant());
  }
  return CloudCatalogEntry{kPut, kMedia, contentId, hlc, out};
}

// Returns a count of 0 and `confirmed` false when nobody is signed in, the catalogue has another
// owner or no song qualifies. Otherwise the count covers the songs marked locally, whether or not
// the cloud accepted them.
Task<CloudTrashResult> CloudTrashEntries::putIntoCloudTrash(QList<qint64> songIds) {
  co_await bindTo(this);
  const std::optional<QString> user = host_->signedInUserId();
  if (!user || songIds.isEmpty() || !boundTo(*host_, *user)) co_return CloudTrashResult{};
  Task<QList<SongModelData>> songsTask = host_->songLookup().songsByIds(songIds);
  const QList<SongModelData> songs = co_await songsTask;
  QList<SongModelData> kept;
  QList<QVariantMap> data;
  for (const SongModelData& song : songs) {
    if (!song.contentId) continue;
    const std::optional<CloudMediaEntry> entry = host_->mediaEntry(*song.contentId);
    // Needs a live "put" entry with a data map; songs already in the Trash are skipped, so their
    // first Trash time stays.
    if (!entry || entry->op != kPut || !entry->data || entry->trashedAt) continue;
    // `kept` and `data` grow together: index i in one belongs to index i in the other, which the
    // chunk loop relies on.
    kept.append(song);
    data.append(*entry->data);
  }
  if (kept.isEmpty()) co_return CloudTrashResult{};

  Task<QString> deviceTask = host_->deviceId();
  const QString device = co_await deviceTask;
  // Read once, so the approvals, the song rows and the cloud entries of this request all carry the
  // same time.
  const qint64 requestMs = host_->serverNowMs();
  const qint64 generation = host_->catalogueGeneration();
  QList<RemoteDeleteModelData> requests;
  QMap<qint64, QDateTime> trashedAt;
  QSet<qint64> ids;
  for (const SongModelData& song : kept) {
    RemoteDeleteModelData request;
    request.contentId = *song.contentId;
    request.trashedAt = requestMs;
    request.origin = QStringLiteral("own");
    request.state = QStringLiteral("pending");
    request.fromDevice = device;
    request.generation = generation;
    request.seenAt = requestMs;
    requests.append(request);
    trashedAt.insert(song.id, QDateTime::fromMSecsSinceEpoch(requestMs, Qt::UTC));
    ids.insert(song.id);
  }
  // The pending approvals are saved before the songs are marked and before anything is sent, so a
  // refused request still leaves a local record of the deletion.
  Task<void> save = host_->saveDeleteApprovals(requests);
  co_await save;
  Task<void> mark = host_->updateSongsInChunks(trashedAt);
  co_await mark;
  Task<void> dequeue = host_->removeSongsFromQueueCommand(ids);
  co_await dequeue;

  bool confirmed = true;
  // With 1200 songs the chunks start at 0, 500 and 1000 and hold 500, 500 and 200 entries.
  for (int start = 0; start < kept.size(); start += kChunk) {
    // The account can change during the awaits; the remaining chunks must not go out under another
    // user.
    if (host_->signedInUserId() != user) {
      confirmed = false;
      break;
    }
    QStringList contentIds;
    QList<CloudCatalogEntry> entries;
    qint64 bytes = 0;
    for (int i = start; i < std::min<int>(start + kChunk, int(kept.size())); ++i) {
      contentIds.append(*kept[i].contentId);
      entries.append(cloudTrashEntry(*kept[i].contentId, data[i], host_->nextHlcText(), requestMs, device));
      bytes += kept[i].sizeBytes;
    }
    Task<bool> request = host_->trashInCloud(contentIds, entries, bytes);
    const bool accepted = co_await request;
    // One refused chunk makes the whole result unconfirmed, yet the later chunks are still sent.
    confirmed = confirmed && accepted;
  }
  Task<void> pass = host_->runBackupPass();
  co_await pass;
  co_return CloudTrashResult{int(kept.size()), confirmed};
}

Task<QStringList> CloudTrashEntries::restoreCloudTrashEntries(QStringList contentIds) {
  co_await bindTo(this);
  const std::optional<QString> user = host_->signedInUserId();
  if (!user || !boundTo(*host_, *user)) co_return QStringList();
  QStringList keptIds;
  QList<QVariantMap> data;
  QSet<QString> seen;
  for (const QString& id : contentIds) {
    // A repeated id would otherwise be sent twice, with two different clock stamps.
    if (seen.contains(id)) continue;
    seen.insert(id);
    const std::optional<CloudMediaEntry> entry = host_->mediaEntry(id);
    if (!entry || entry->op != kPut || !entry->data || !entry->trashedAt) continue;
    keptIds.append(id);
    data.append(*entry->data);
  }
  QStringList restored;
  for (int start = 0; start < keptIds.size(); start += kChunk) {
    QStringList chunk;
    QList<CloudCatalogEntry> entries;
    for (int i = start; i < std::min<int>(start + kChunk, int(keptIds.size())); ++i) {
      chunk.append(keptIds[i]);
      entries.append(cloudTrashEntry(keptIds[i], data[i], host_->nextHlcText(), std::nullopt, QString()));
    }
    Task<QStringList> request = host_->restoreFromCloud(chunk, entries);
    // The answer holds the ids the host reports as restored, which may be fewer than were asked
    // for.
    restored += co_await request;
  }
  co_return restored;
}

Task<void> CloudTrashEntries::deleteEverywhere(std::shared_ptr<ActionWindow> window, DeletePlan plan) {
  co_await bindTo(this);
  if (!window || !window->isShown()) co_return;
  const QList<qint64> cloud = plan.inAccountHere + plan.onlyInAccount;
  const QList<qint64> local = plan.localOnly;
  const AppLocalizations& texts = window->texts();
  const QString title = texts.deleteEverywhereQuestion(cloud.size() + local.size());
  const QString body =
      local.isEmpty() ? texts.theyLeaveAllDevices(cloud.size()) : texts.onesInCloudLeave(local.size());
  Task<bool> ask = window->confirmDestructiveDialog(texts.deleteEverywhereLabel(), body, title);
  if (!co_await ask || !window->isShown()) co_return;
  CloudTrashResult result;
  try {
    // The cloud part runs first: if it throws, the local files are not moved to the system Trash.
    Task<CloudTrashResult> put = putIntoCloudTrash(cloud);
    result = co_await put;
    if (!local.isEmpty()) {
      Task<TrashOutcome> move =
          localTrash_->moveSongsToSystemTrash(QSet<qint64>(local.cbegin(), local.cend()));
      co_await move;
    }
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    logLine(QStringLiteral("apagar"), QStringLiteral("o Apagar de todo lugar falhou (") +
                                          errorTypeName(std::current_exception()) + QLatin1Char(')'));
    if (window->isShown()) window->showToast(texts.genericErrorTryAgainSoon(), LibraryToastKind::error);
    co_return;
  }
  if (!window->isShown()) co_return;
  const int n = result.count;
  // A count of 0 comes with `confirmed` false, so it is tested before that flag. With 2 local
  // songs and 3 confirmed in the cloud the message says 5; with the same 3 unconfirmed it says 3
  // and reports the missing connection.
  if (n == 0 && local.isEmpty())
    window->showToast(window->coreTexts().nothingDeletedAlreadyInCloudTrash(), LibraryToastKind::info);
  else if (n == 0 || result.confirmed)
    window->showToast(texts.songsDeletedEverywhereInCloudTrash(local.size() + n), LibraryToastKind::success);
  else
    window->showToast(texts.noConnectionSongsLeftLists(n), LibraryToastKind::info);
}

}  // namespace velodia

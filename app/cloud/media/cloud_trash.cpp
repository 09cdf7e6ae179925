/*
 * Moves songs into the account's cloud Trash, back out of it or away for good, and derives the
 * Trash list and count from the catalogue. Putting songs in changes the local catalogue first and
 * then publishes, with the request kept pending until it is through. Restore and purge go the
 * other way: they send waiting Trash requests, ask the account, publish entries through the
 * changes batch in its reply and only then apply them locally. The two watches recompute on
 * catalogChanged and signal only when the result differs.
 */
#include "app/cloud/media/cloud_trash.h"

#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/catalog_pull.h"
#include "app/cloud/media/catalog_push.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/sync/catalog_delta_upload.h"
#include "app/core/log.h"
#include "app/library/tag_reader.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velodia {

namespace {

const QString kCloudTrashMedia = QStringLiteral("media");
constexpr qint64 kCloudTrashKeepMs = 2'592'000'000;  // the account keeps trashed songs 30 days
constexpr qint64 kCloudTrashDayMs = 86'400'000;

// Equal stamps mean the entry has not been replaced since; another stamp under the same key, or no
// entry, makes it no longer current.
bool isCurrentInCatalog(const CatalogClient& client, const CatalogEntry& entry) {
  const CatalogEntry* held = client.catalog().lookup(entry.entity, entry.key);
  return held && held->hlc == entry.hlc;
}

}  // namespace

// Turns a refusal into a hold-off time. A rate error with 30 seconds holds off until 30,000 ms
// from now; a budget error uses the account's resume time, varied through the client's random
// source. Other failures are swallowed without effect, so the caller still has to act on them.
void noteCatalogRefusal(CatalogClient& client, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MediaBudgetExhausted& e) {
    client.setHoldOffUntilMs(jitteredExpiryMs(e.resumeAtMs, client.random()));
  } catch (const MediaRateLimited& e) {
    client.setHoldOffUntilMs(client.wallClock().nowMs() + e.retryAfterSeconds * 1000);
  } catch (...) {
  }
}

// Answers true only when no pending request holds any of the ids any more; false can also mean
// that the request waits in the state for a later push. publishCatalogChanges needs the write
// chain, so this must run inside it too.
Task<bool> putIntoCloudTrashCatalog(CatalogClient& client, CatalogRemote remote, QStringList contentIds,
                                    QList<CatalogEntry> entries, qint64 bytes) {
  client.requireCatalogBound();
  if (contentIds.isEmpty()) co_return false;
  if (contentIds.size() > kCloudTrashRequestChunk) checkContentIds(contentIds, kCloudTrashRequestChunk);
  Task<void> applying = client.applyCatalogBatch(entries);
  co_await applying;
  bool anyCurrent = false;
  // One entry still current is enough to send the whole request; if none is, other entries hold
  // the keys and there is nothing to trash.
  for (const CatalogEntry& e : entries) anyCurrent = anyCurrent || isCurrentInCatalog(client, e);
  if (!anyCurrent) co_return false;
  PendingTrashRequest request{contentIds, bytes, entries};
  // Saved before anything is sent, so a failed push leaves the request pending. The state is
  // copied after the apply, to keep what the apply changed.
  CatalogState next = client.state();
  next.pendingTrash.append(request);
  Task<void> saving = client.saveState(next);
  co_await saving;
  Task<void> publishing = publishCatalogChanges(client, remote, request);
  co_await publishing;
  for (const PendingTrashRequest& held : client.state().pendingTrash)
    for (const QString& id : held.contentIds)
      if (contentIds.contains(id)) co_return false;
  co_return true;
}

Task<QStringList> restoreFromCloudTrashCatalog(CatalogClient& client, CatalogRemote remote,
                                               QStringList contentIds, QList<CatalogEntry> entries) {
  client.requireCatalogBound();
  if (contentIds.isEmpty()) co_return QStringList();
  // Trash requests still waiting go first; one that reached the account after the restore could
  // put the songs back into the Trash.
  Task<void> sending = runCatalogGuarded(client, applyCloudTrashRecords(client, remote));
  co_await sending;
  Task<RestoreResult> restoring = runCatalogGuarded(client, remote.media->restoreMedia(contentIds));
  const RestoreResult reply = co_await restoring;
  QSet<QString> restored(reply.restored.cbegin(), reply.restored.cend());
  // The account may have restored them before: the store's copy decides.
  for (const QString& id : reply.notInTrash) {
    const std::optional<MediaEntry> media = mediaEntryOf(client.catalog(), id);
    if (!media) continue;
    Task<std::optional<qint64>> head = remote.reader->headCloudObjectSize(id);
    Task<Settled<std::optional<qint64>>> settling = settle(head);
    const Settled<std::optional<qint64>> size = co_await settling;
    // Counts as restored only if the object has the size the catalogue gives: 5,000 against 5,000
    // does; a missing object, another size or a failed look-up does not.
    if (!size.failed() && size.result() == media->size) restored.insert(id);
  }
  QList<CatalogEntry> kept;
  for (const CatalogEntry& e : entries)
    if (restored.contains(e.key)) kept.append(e);
  if (!kept.isEmpty()) {
    // Uploaded before it is applied here: if the upload throws, the local catalogue stays as it
    // was. Pruning comes after both, so that it sees the new entries.
    Task<void> putting = putCatalogObjects(client, remote, reply.batch.batchId, reply.batch.delta, kept);
    co_await putting;
    Task<void> applying = client.applyCatalogBatch(kept);
    co_await applying;
  }
  Task<void> pruning = prunePendingTrash(client);
  co_await pruning;
  QStringList out;
  for (const QString& id : contentIds)
    if (restored.contains(id)) out.append(id);
  co_return out;
}

Task<CloudTrashPurgeChunk> purgeCloudTrashChunk(CatalogClient& client, CatalogRemote remote,
                                                QStringList contentIds) {
  client.requireCatalogBound();
  if (contentIds.isEmpty()) co_return CloudTrashPurgeChunk{};
  if (contentIds.size() > kCloudTrashPurgeChunk) checkContentIds(contentIds, kCloudTrashPurgeChunk);
  Task<void> sending = runCatalogGuarded(client, applyCloudTrashRecords(client, remote));
  co_await sending;
  Task<PurgeResult> purging = runCatalogGuarded(client, remote.media->purgeMedia(contentIds));
  const PurgeResult reply = co_await purging;
  QSet<QString> purged(reply.purged.cbegin(), reply.purged.cend());
  for (const QString& id : reply.notInTrash) {
    const std::optional<MediaEntry> media = mediaEntryOf(client.catalog(), id);
    if (!media || !media->trashedAt) continue;
    Task<std::optional<qint64>> head = remote.reader->headCloudObjectSize(id);
    Task<Settled<std::optional<qint64>>> settling = settle(head);
    const Settled<std::optional<qint64>> size = co_await settling;
    // The reverse of the restore test: only a look-up that worked and found no object shows that
    // the song is gone. After a failed one the id stays in the Trash.
    if (!size.failed() && !size.result()) purged.insert(id);
  }
  CloudTrashPurgeChunk out;
  out.freedBytes = reply.freedBytes;
  QList<CatalogEntry> tombstones;
  for (const QString& id : contentIds) {
    // A repeated id is passed over, so each purged id gets one tombstone with one fresh stamp.
    if (!purged.contains(id) || out.purged.contains(id)) continue;
    out.purged.append(id);
    tombstones.append(delEntry(kCloudTrashMedia, client.nextCatalogHlc(), id));
  }
  if (!tombstones.isEmpty()) {
    Task<void> putting =
        putCatalogObjects(client, remote, reply.batch.batchId, reply.batch.delta, tombstones);
    co_await putting;
    Task<void> applying = client.applyCatalogBatch(tombstones);
    co_await applying;
  }
  Task<void> pruning = prunePendingTrash(client);
  co_await pruning;
  co_return out;
}

Task<CloudTrashPurge> purgeCloudTrashItems(CatalogClient& client, CatalogRemote remote,
                                           std::optional<QString> signedInUser, QStringList contentIds) {
  if (!signedInUser || client.owner() != signedInUser) co_return CloudTrashPurge{};
  QStringList ids;
  for (const QString& id : contentIds) {
    if (ids.contains(id)) continue;
    const std::optional<MediaEntry> media = mediaEntryOf(client.catalog(), id);
    if (media && media->trashedAt) ids.append(id);
  }
  CloudTrashPurge total;
  CatalogClient* c = &client;
  for (int start = 0; start < ids.size(); start += kCloudTrashPurgeChunk) {
    const QStringList chunk = ids.mid(start, kCloudTrashPurgeChunk);
    // Each chunk enters the write chain by itself, so other catalogue writes can run between
    // chunks. If one throws, the chunks before it stay purged, though no total comes back.
    Task<CloudTrashPurgeChunk> running = client.runCatalogWrite<CloudTrashPurgeChunk>(
        [c, remote, chunk] { return purgeCloudTrashChunk(*c, remote, chunk); });
    const CloudTrashPurgeChunk done = co_await running;
    total.freedBytes += done.freedBytes;
    total.purgedCount += int(done.purged.size());
  }
  co_return total;
}

// Rounds up to whole days: 1 ms left still gives 1, a song trashed this moment gives 30, and 0
// means the time is over.
int cloudTrashDaysLeft(qint64 trashedAt, qint64 serverNowMs) {
  const qint64 left = trashedAt + kCloudTrashKeepMs - serverNowMs;
  if (left <= 0) return 0;
  return int((left + kCloudTrashDayMs - 1) / kCloudTrashDayMs);
}

int cloudTrashItemCount(const Catalog& catalog) {
  int count = 0;
  for (const CatalogEntry& entry : catalog.entityMap(kCloudTrashMedia)) {
    const std::optional<MediaEntry> media = mediaEntryOf(catalog, entry.key);
    if (media && media->trashedAt) ++count;
  }
  return count;
}

QList<CloudTrashItem> cloudTrashItems(const Catalog& catalog, const QList<SongModelData>& songs,
                                      qint64 serverNowMs) {
  // Points into songs, so it is good only inside this call; of two songs with the same content id
  // the later one wins.
  QHash<QString, const SongModelData*> byContent;
  for (const SongModelData& song : songs)
    if (song.contentId) byContent.insert(*song.contentId, &song);
  QList<CloudTrashItem> items;
  for (const CatalogEntry& entry : catalog.entityMap(kCloudTrashMedia)) {
    const std::optional<MediaEntry> media = mediaEntryOf(catalog, entry.key);
    if (!media || !media->trashedAt) continue;
    CloudTrashItem item;
    item.contentId = entry.key;
    item.trashedAt = *media->trashedAt;
    item.daysLeft = cloudTrashDaysLeft(*media->trashedAt, serverNowMs);
    const SongModelData* song = byContent.value(entry.key);
    if (song) {
      item.title = song->title;
      item.artist = song->artist;
      item.artworkKey = song->artworkKey ? song->artworkKey : media->art;
      item.hasFile = song->hasFile;
      item.sizeBytes = song->sizeBytes;
    } else {
      item.title = media->tags.title.isEmpty() ? titleFromFileName(media->name) : media->tags.title;
      item.artist = media->tags.artist;
      item.artworkKey = media->art;
      item.sizeBytes = media->size;
    }
    items.append(item);
  }
  // Newest first, then by title without regard to case: b at 200, A at 200 and z at 300 come out
  // as z, A, b.
  std::stable_sort(items.begin(), items.end(), [](const CloudTrashItem& a, const CloudTrashItem& b) {
    if (a.trashedAt != b.trashedAt) return a.trashedAt > b.trashedAt;
    return a.title.toLower() < b.title.toLower();
  });
  return items;
}

CloudTrashItemsWatch::CloudTrashItemsWatch(CatalogClient* catalog,
                                           std::function<std::optional<QString>()> signedInUserId,
                                           SongsOfContent songsOf, QObject* parent)
    : QObject(parent),
      catalog_(catalog),
      signedInUserId_(std::move(signedInUserId)),
      songsOf_(std::move(songsOf)) {
  connect(catalog_, &CatalogClient::catalogChanged, this, [this] { rebuild(); });
  rebuild();
}

CloudTrashItemsWatch::~CloudTrashItemsWatch() = default;

void CloudTrashItemsWatch::follow(std::unique_ptr<TableWatch<QList<SongModelData>>> songs) {
  songs_ = std::move(songs);
  if (!songs_) return;
  connect(songs_.get(), &TableWatchBase::changed, this, [this] { rebuild(); });
  // A failed first read still lets the list show, with the catalogue's tags.
  connect(songs_.get(), &TableWatchBase::failed, this, [this] { rebuild(); });
}

void CloudTrashItemsWatch::rebuild() {
  const bool signedIn = signedInUserId_ && signedInUserId_();
  if (songsOf_) {
    QSet<QString> ids;
    if (signedIn) {
      const Catalog& catalog = catalog_->catalog();
      for (const CatalogEntry& entry : catalog.entityMap(kCloudTrashMedia)) {
        const std::optional<MediaEntry> media = mediaEntryOf(catalog, entry.key);
        if (media && media->trashedAt) ids.insert(entry.key);
      }
    }
    // Songs restored from the Trash keep the watch: reading a few more rows
    // is cheaper than waiting for a new read.
    if (ids.isEmpty() || !watchedIds_.contains(ids)) {
      // With a, b and c watched, a and b keep the watch, while a and d start a new one. The empty
      // set needs its own test above, as every set contains it.
      watchedIds_ = ids;
      QStringList sorted = ids.values();
      sorted.sort();
      follow(ids.isEmpty() ? nullptr : songsOf_(sorted));
    }
    // The first read is still under way: the old list stays until the watch reports changed or
    // failed and so calls back here.
    if (songs_ && !songs_->hasValue() && songs_->isLoading()) return;
  }
  QList<CloudTrashItem> items;
  if (signedIn) {
    const std::shared_ptr<const QList<SongModelData>> songs = songs_ ? songs_->current() : nullptr;
    items =
        cloudTrashItems(catalog_->catalog(), songs ? *songs : QList<SongModelData>(), catalog_->serverNow());
  }
  if (items == items_) return;
  items_ = std::move(items);
  Q_EMIT changed(items_);
}

CloudTrashCountWatch::CloudTrashCountWatch(CatalogClient* catalog, std::function<bool()> signedIn,
                                           QObject* parent)
    : QObject(parent), catalog_(catalog), signedIn_(std::move(signedIn)) {
  connect(catalog_, &CatalogClient::catalogChanged, this, [this] { recount(); });
  // Set without a signal, as nobody can be connected yet. signedIn is called here, so it must hold
  // a function.
  count_ = signedIn_() ? cloudTrashItemCount(catalog_->catalog()) : 0;
}

void CloudTrashCountWatch::recount() {
  const int count = signedIn_() ? cloudTrashItemCount(catalog_->catalog()) : 0;
  if (count == count_) return;
  count_ = count;
  Q_EMIT changed(count_);
}

// Finds the type by rethrowing, so failure must hold an exception; a null pointer is not allowed
// here.
bool isCloudTrashNetworkFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SyncNetworkException&) {
    return true;
  } catch (const TransferNetworkException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Both arguments are taken by value, so page and action live in the coroutine until the action
// ends, even if the page is closed meanwhile. settle turns an exception into a value, so a shown
// page gets its busy state cleared after a failure too.
Task<void> runCloudTrashAction(std::shared_ptr<CloudTrashActionPage> page,
                               std::function<Task<void>()> action) {
  page->setBusy(true);
  Task<void> running = action();
  Task<Settled<void>> settling = settle(running);
  const Settled<void> outcome = co_await settling;
  if (outcome.failed()) {
    const std::exception_ptr failure = outcome.error();
    logLine(QStringLiteral("nuvem"), QStringLiteral("a ação da Lixeira da nuvem falhou (") +
                                         errorTypeName(failure) + QLatin1Char(')'));
    if (page->isShown())
      page->showErrorToast(isCloudTrashNetworkFailure(failure) ? page->networkFailureText()
                                                               : page->generalFailureText());
  }
  if (page->isShown()) page->setBusy(false);
}

}  // namespace velodia

/*
 * Removes songs' local files when the account's store holds a copy of the same size. offloadSongs
 * asks the user, has checkLocalFilesBeforeOffload hold back songs whose file differs, and passes
 * the rest to offload, which reads the rows for offloadRows. There several workers share one job
 * and run checkCopy on the rows; if the account and the catalogue generation still match, the
 * files are trashed and the rows marked. The account is compared again after waits, because
 * another one may have signed in meanwhile.
 */
#include "app/cloud/media/offload_service.h"

#include "app/cloud/media/backup_records.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_delta_upload.h"
#include "app/cloud/sync/catalog_library_rows.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/action_window.h"
#include "app/library/folder_batch.h"
#include "app/messages/app_localizations.h"
#include "app/model/library_repository.h"
#include "app/library/song_file_locator.h"
#include "app/storage/app_database.h"
#include "app/storage/row_reader.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace velodia {

// Shared by the cloud-copy workers: the rows, the next one to check and what
// each check found.
struct OffloadHeadJob {
  // approved holds indexes into this list, so it must not change once the workers start.
  QList<SongModelData> rows;
  int next = 0;
  QList<int> approved;  // row indexes
  int skipped = 0;
  int failed = 0;
};

OffloadService::OffloadService(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

OffloadService::~OffloadService() = default;

bool OffloadService::ownerIs(const QString& owner) const {
  return services_.owner && services_.owner->ownerId() == owner;
}

Task<OffloadResult> OffloadService::offload(QList<qint64> songIds, QString reason) {
  co_await bindTo(this);
  const std::optional<QString> owner = services_.owner ? services_.owner->ownerId() : std::nullopt;
  if (!owner || songIds.isEmpty()) co_return OffloadResult{};
  // The rows are read again because the caller's ids may be older than the database: a song that
  // has lost its file since is dropped without being counted.
  Task<QList<SongModelData>> reading = services_.database->songsByIds(songIds);
  const QList<SongModelData> chosen = co_await reading;
  QList<SongModelData> rows;
  for (const SongModelData& row : chosen)
    if (row.hasFile) rows.append(row);
  Task<OffloadResult> offloading = offloadRows(rows, reason);
  co_return co_await offloading;
}

Task<OffloadResult> OffloadService::offloadRows(QList<SongModelData> rows, QString reason) {
  co_await bindTo(this);
  const QString owner = *services_.owner->ownerId();
  auto job = std::make_shared<OffloadHeadJob>();
  job->rows = rows;
  std::vector<Task<void>> workers;
  for (int w = 0; w < kHeadWorkers; ++w) workers.push_back(checkCopies(job));
  for (Task<void>& worker : workers) co_await worker;
  // Workers append in the order their checks end, so sorting brings back the order of the rows.
  std::sort(job->approved.begin(), job->approved.end());
  const int approved = int(job->approved.size());
  // The result for stopping before a file is touched, where approved songs count as failed. With 5
  // rows, 3 confirmed, 1 missing and 1 unknown, it is 0 offloaded, 1 skipped, 4 failed; a full run
  // gives 3, 1, 1.
  const OffloadResult none{0, job->skipped, job->failed + approved};
  if (!ownerIs(owner)) co_return none;
  if (approved == 0) co_return OffloadResult{0, job->skipped, job->failed};

  // Compared inside the catalogue's write chain, so no pull or apply moves
  // the state meanwhile.
  CatalogClient* client = services_.catalog;
  const CatalogRemote remote = services_.remote;
  Task<bool> checking =
      client->runCatalogWrite<bool>([client, remote] { return catalogueGenerationMatches(*client, remote); });
  // settle turns an exception into a failed result, so an error in the comparison ends like a
  // mismatch, with no file touched.
  Task<Settled<bool>> settling = settle(checking);
  const Settled<bool> matched = co_await settling;
  if (matched.failed() || !matched.result()) co_return none;
  if (!ownerIs(owner)) co_return none;

  QSet<qint64> ids;
  for (int i : job->approved) ids.insert(job->rows[i].id);
  Task<void> releasing = services_.markSongsOffDisk(ids);
  co_await releasing;
  const QDateTime now = services_.clock->now();
  // A row is marked offloaded after its own file has been trashed. If trashing throws, that row
  // and the ones after it stay unmarked, while the earlier ones are done.
  for (int i : job->approved) {
    const SongModelData& row = job->rows[i];
    Task<void> trashing = services_.trashSongFiles(row.fileName, reason);
    co_await trashing;
    Task<void> marking = markSongsOffloaded(*services_.database, {row.id}, now);
    co_await marking;
  }
  if (services_.pruneUnusedArtwork) {
    Task<void> pruning = services_.pruneUnusedArtwork();
    co_await pruning;
  }
  co_return OffloadResult{approved, job->skipped, job->failed};
}

Task<void> OffloadService::checkCopies(std::shared_ptr<OffloadHeadJob> job) {
  co_await bindTo(this);
  while (job->next < job->rows.size()) {
    // The index is taken and advanced before the co_await, so workers that interleave there do not
    // check the same row.
    const int i = job->next++;
    Task<OffloadCopy> checking = checkCopy(job->rows[i]);
    switch (co_await checking) {
      case OffloadCopy::confirmed: job->approved.append(i); break;
      case OffloadCopy::missing: ++job->skipped; break;
      case OffloadCopy::unknown: ++job->failed; break;
    }
  }
}

// The local conditions come first and save a request: an entry that is absent, trashed or of
// another size is already missing. Then the store's own size must equal the row's, so 4,096
// against 5,000 bytes is missing too. A request that fails is unknown instead, which offloadSongs
// reports as a connection problem.
Task<OffloadCopy> OffloadService::checkCopy(SongModelData row) {
  co_await bindTo(this);
  if (!row.contentId || !row.fromAccount) co_return OffloadCopy::missing;
  const std::optional<MediaEntry> entry = mediaEntryOf(services_.catalog->catalog(), *row.contentId);
  if (!entry || entry->trashedAt || entry->size != row.sizeBytes) co_return OffloadCopy::missing;
  Task<std::optional<qint64>> head = services_.headCloudObjectSize(*row.contentId);
  Task<Settled<std::optional<qint64>>> settling = settle(head);
  const Settled<std::optional<qint64>> outcome = co_await settling;
  if (outcome.failed()) co_return OffloadCopy::unknown;
  const std::optional<qint64> size = outcome.result();
  co_return size&&* size == row.sizeBytes ? OffloadCopy::confirmed : OffloadCopy::missing;
}

// Returns the songs whose files fail localFileMatches, joining songs by file name, roots by id and
// the library's file rows. A file whose root is unknown or unavailable is passed over, so its song
// is not reported.
Task<QSet<qint64>> OffloadService::checkLocalFilesBeforeOffload(QList<qint64> songIds) {
  co_await bindTo(this);
  QSet<qint64> changed;
  if (songIds.isEmpty()) co_return changed;
  Task<QList<SongModelData>> reading = services_.database->songsByIds(songIds);
  const QList<SongModelData> chosen = co_await reading;
  QHash<QString, SongModelData> songOfKey;
  QStringList keys;
  for (const SongModelData& row : chosen) {
    if (!row.hasFile || songOfKey.contains(row.fileName)) continue;
    songOfKey.insert(row.fileName, row);
    keys.append(row.fileName);
  }
  if (keys.isEmpty()) co_return changed;
  Task<QList<LibraryRoot>> rootsTask = services_.libraryRoots();
  const QList<LibraryRoot> roots = co_await rootsTask;
  QHash<QString, LibraryRoot> rootOf;
  for (const LibraryRoot& root : roots) rootOf.insert(root.id, root);
  Task<QList<LibraryFileRow>> filesTask = services_.libraryFilesByKeys(keys);
  const QList<LibraryFileRow> files = co_await filesTask;

  QStringList reread;
  for (const LibraryFileRow& file : files) {
    const auto root = rootOf.constFind(file.rootId);
    const auto song = songOfKey.constFind(file.fileKey);
    if (root == rootOf.cend() || !root->available || song == songOfKey.cend()) continue;
    Task<bool> matching =
        localFileMatches(services_.hasher, file, joinRootPath(root->path, file.relativePath), song->fileHash);
    if (co_await matching) continue;
    changed.insert(song->id);
    // A root is queued once, however many of its files differ.
    if (!reread.contains(file.rootId)) reread.append(file.rootId);
  }
  if (services_.queueRootRead)
    for (const QString& rootId : reread) services_.queueRootRead(rootId);
  co_return changed;
}

// Songs without a file or not from the account are left out silently. With skipConfirmation the
// work goes on even when the window is not shown; the window then matters just for the toasts.
Task<void> OffloadService::offloadSongs(std::shared_ptr<ActionWindow> screen, QList<Song> songs,
                                        bool skipConfirmation) {
  co_await bindTo(this);
  QList<qint64> candidates;
  for (const Song& song : songs)
    if (song.hasFile && song.fromAccount) candidates.append(song.id);
  if (candidates.isEmpty() || !screen) co_return;
  if (!skipConfirmation) {
    if (!screen->isShown()) co_return;
    const AppLocalizations& texts = screen->texts();
    Task<bool> asking =
        screen->confirmDestructiveDialog(texts.removeButton(), texts.deleteLocalFilesDescription(),
                                         texts.removeFromThisComputerQuestion(int(candidates.size())));
    // The window may have closed while the question was open, so a yes counts only if it is still
    // shown.
    if (!co_await asking || !screen->isShown()) co_return;
  }

  QSet<qint64> blocked;
  OffloadResult result;
  try {
    Task<QSet<qint64>> checking = checkLocalFilesBeforeOffload(candidates);
    blocked = co_await checking;
    QList<qint64> rest;
    for (qint64 id : candidates)
      if (!blocked.contains(id)) rest.append(id);
    if (!rest.isEmpty()) {
      Task<OffloadResult> offloading = offload(rest, kTrashReasonOffloaded);
      result = co_await offloading;
    }
  } catch (const TaskCanceled&) {
    // Cancellation has to pass through, or the handler below would log it and show an error toast.
    throw;
  } catch (...) {
    logLine(QStringLiteral("apagar"), QStringLiteral("o Tirar deste computador falhou (") +
                                          errorTypeName(std::current_exception()) + QLatin1Char(')'));
    if (screen->isShown())
      screen->showToast(screen->texts().genericErrorTryAgainSoon(), LibraryToastKind::error);
    co_return;
  }
  if (!screen->isShown()) co_return;
  const AppLocalizations& texts = screen->texts();
  if (result.offloaded > 0)
    screen->showToast(texts.songsRemovedFromThisComputer(result.offloaded), LibraryToastKind::success);
  if (result.failed > 0) screen->showToast(texts.noConnectionCloudCopyNotChecked(), LibraryToastKind::error);
  // Songs held back by the local check and songs without a matching copy are reported together. Of
  // 10 songs, 4 offloaded, 3 failed, 1 skipped and 2 blocked give a success toast for 4, the
  // connection toast, and one for 3 that stayed.
  const int stayed = result.skipped + int(blocked.size());
  if (stayed > 0) screen->showToast(texts.songsNotInCloudStayed(stayed), LibraryToastKind::info);
}

}  // namespace velodia

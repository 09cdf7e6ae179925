/*
 * Carries the account's Trash over to this device: it turns catalogue deletions into stored
 * requests, moves the songs' files away once their cloud copies are checked, and publishes what
 * the person should be told. Passes, approvals and notice refreshes go through `runner_`, so they
 * take turns; an approval runs its pass inside its own turn. A pass reads, plans, saves the plan,
 * checks the cloud, removes, tidies and publishes, in that order. The request table is the lasting
 * state, while `hasOpenRequests_` and `deviceNames_` only remember results between runs.
 */
#include "app/cloud/media/backup_engine.h"

#include "app/cloud/media/catalog_media_apply.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/delete_pass_plan.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/core/clock.h"
#include "app/core/file_name_bytes.h"
#include "app/core/log.h"
#include "app/playback/playback_ports.h"
#include "app/storage/app_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"
#include "seam/native_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <memory>

namespace velodia {

namespace {

const QString kBackupEngineTag = QStringLiteral("backup");
const QString kMediaEntity = QStringLiteral("media");

QString stateName(RemoteDeleteState state) {
  return remoteDeleteStateName(state);
}

// Any media entry that is a deletion or carries a Trash time.
bool catalogHasDeletions(const Catalog& catalog) {
  for (const CatalogEntry& entry : catalog.entityMap(kMediaEntity)) {
    if (entry.op == CatalogOp::del) return true;
    // Only a number counts as a Trash time; a missing or null value does not.
    if (entry.data.value(QStringLiteral("trashedAt")).isDouble()) return true;
  }
  return false;
}

bool isCatalogCaughtUp(const CatalogClient& client) {
  // The head must be known before its sequence is read. An appliedSeq equal to lastSeq counts as
  // caught up.
  if (!client.isBound() || client.newerFormat() || !client.head()) return false;
  return client.state().appliedSeq >= client.head()->lastSeq;
}

QList<RemoteDeleteModelData> selectDeleteRequests(SqliteConnection& connection) {
  // The rowid order carries through to the notices, where brake groups appear in the order their
  // devices are first met.
  const QList<RemoteDeleteModelData> rows = selectRows<RemoteDeleteModelData>(
      connection, QStringLiteral("SELECT * FROM \"remote_delete_model\" ORDER BY rowid"));
  QList<RemoteDeleteModelData> usable;
  // A row whose origin or state name isn't recognised is left out of the answer, so the code after
  // this can rely on both names being known.
  for (const RemoteDeleteModelData& row : rows)
    if (remoteDeleteOriginFromName(row.origin) && remoteDeleteStateFromName(row.state)) usable.append(row);
  return usable;
}

qint64 countSongsWithFile(SqliteConnection& connection) {
  const std::optional<SqlRow> row =
      connection.selectOne(QStringLiteral("SELECT COUNT(*) FROM \"song_model\" WHERE \"has_file\" = 1"));
  return row ? row->at(0).toInt() : 0;
}

// The songs of the given contents in ascending id, the order planDeletePass reads them in.
Task<QList<SongModelData>> songsOfContents(AppDatabase& db, QStringList contentIds) {
  // An empty list needs no query. The sort below gives the fixed order whatever order the database
  // answers in.
  if (contentIds.isEmpty()) co_return QList<SongModelData>();
  Task<QList<SongModelData>> reading = db.songsByContentIds(std::move(contentIds));
  QList<SongModelData> songs = co_await reading;
  std::sort(songs.begin(), songs.end(),
            [](const SongModelData& a, const SongModelData& b) { return a.id < b.id; });
  co_return songs;
}

// Deletes every regular file of the folder whose key no song uses, but for
// the thumbnails, files being written, and files younger than `keepMs`.
void pruneArtworkFolder(const QString& folder, const QSet<QString>& keysInUse, qint64 nowMs, qint64 keepMs) {
  QDir dir(folder);
  if (!dir.exists()) return;
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& info : files) {
    const QString name = info.fileName();
    if (name.endsWith(QLatin1String("_256.png")) || name.endsWith(QLatin1String("_512.png")) ||
        name.endsWith(QLatin1String(".tmp")))
      continue;
    // The key is the name up to its last dot: "ab12.png" gives "ab12". A name with no dot, or with
    // its only dot in front, is its own key.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString key = dot > 0 ? name.left(dot) : name;
    if (keysInUse.contains(key)) continue;
    // A file exactly `keepMs` old is removed. One dated in the future has a negative age and
    // stays.
    if (nowMs - info.lastModified().toMSecsSinceEpoch() < keepMs) continue;
    QFile::remove(info.filePath());
  }
}

// The content ids of the partial downloads in the folder.
QStringList partContentIdsIn(const QString& folder) {
  QDir dir(folder);
  // QDir takes an empty path as the working directory, so the empty folder must be caught here or
  // unrelated files would be listed.
  if (folder.isEmpty() || !dir.exists()) return {};
  QStringList ids;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
    const QString name = info.fileName();
    // Chops the five characters of ".part", so "abc.part" gives "abc".
    if (name.endsWith(QLatin1String(".part"))) ids.append(name.chopped(5));
  }
  return ids;
}

}  // namespace

// Shared by the four cloud-copy workers: the go list and its next index.
struct BackupEngineHeadJob {
  QList<int> go;  // candidate indexes
  // Position in `go`, not a candidate index. Workers advance it as they take work, so each entry
  // is checked once.
  int next = 0;
  // A candidate in `go` with no entry here passed its check.
  QHash<int, QString> reasons;  // candidate index -> "cloud_missing" / "unchecked"
  QList<int> verified;
};

// Inactive counts as foreground because the window can still be on screen without having the
// focus. An unknown state counts as background.
bool isAppInForeground(bool windowVisible, std::optional<int> applicationState) {
  if (!windowVisible || !applicationState) return false;
  return *applicationState == Qt::ApplicationActive || *applicationState == Qt::ApplicationInactive;
}

bool isAppInForeground(const seam::NativeWindow* mainWindow) {
  // A process with only a core application has no GUI state to ask for, so the state is passed as
  // unknown and the answer is false.
  const bool isGui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  return isAppInForeground(mainWindow && mainWindow->isVisible(),
                           isGui ? std::optional<int>(QGuiApplication::applicationState()) : std::nullopt);
}

BackupEngine::BackupEngine(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

BackupEngine::~BackupEngine() = default;

// Answers the signed-in user only when the catalogue is bound to that same user. During a change
// of account the two can differ, and the catalogue's deletions must not then be applied for the
// wrong person.
std::optional<QString> BackupEngine::boundUser() const {
  const std::optional<QString> user = services_.signedInUserId ? services_.signedInUserId() : std::nullopt;
  if (!user) return std::nullopt;
  const CatalogClient& catalog = *services_.catalog;
  if (!catalog.isBound() || catalog.owner() != user) return std::nullopt;
  return user;
}

Task<QList<RemoteDeleteModelData>> BackupEngine::loadDeleteApprovals() {
  return services_.database->run([](SqliteConnection& c) { return selectDeleteRequests(c); });
}

// `inside` is the run a caller already holds. approveInside passes its own, so that the pass joins
// that run instead of waiting for it to end.
Task<DeletePassResult> BackupEngine::runBackupPass(std::optional<ExclusiveRun> inside) {
  return runner_.runExclusive<DeletePassResult>([this](ExclusiveRun run) { return runDeletePass(run); },
                                                inside);
}

// Wraps the pass so that a failure is logged and reads as nothing removed. Cancellation is the
// exception: it is thrown on, so the caller sees that the pass was cut short.
Task<DeletePassResult> BackupEngine::runDeletePass(ExclusiveRun run) {
  co_await bindTo(this);
  Task<DeletePassResult> body = deletePassBody(run);
  Task<Settled<DeletePassResult>> settling = settle(body);
  const Settled<DeletePassResult> outcome = co_await settling;
  if (!outcome.failed()) co_return outcome.result();
  try {
    // Called only to rethrow the stored exception, so that the handlers can tell cancellation from
    // other errors.
    outcome.result();
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    logLine(kBackupEngineTag,
            QStringLiteral("a passada do apagar falhou: ") + errorTypeName(std::current_exception()));
  }
  co_return DeletePassResult{};
}

// Files are touched only near the end. What is decided before that is saved first, so a pass that
// stops midway leaves its requests in the table for the next one to read.
Task<DeletePassResult> BackupEngine::deletePassBody(ExclusiveRun run) {
  Q_UNUSED(run);
  co_await bindTo(this);
  AppDatabase& db = *services_.database;
  CatalogClient& client = *services_.catalog;
  const std::optional<QString> user = boundUser();
  if (!user) {
    // With no bound user, notices from an earlier account are cleared rather than left standing.
    notices_.publish(RemoteDeleteNotices{});
    co_return DeletePassResult{};
  }
  // The cheap way out, taken when no request is open, no trashing is pending, no notice is showing
  // and the catalogue holds no deletion. The notices are part of the test because a full pass is
  // what clears those that no longer hold. The deleted-backup flag is still read here, as it
  // doesn't depend on songs or requests.
  if (!hasOpenRequests_ && pendingTrashContentIds(client.state()).isEmpty() && notices_.current().isEmpty() &&
      !catalogHasDeletions(client.catalog())) {
    Task<std::optional<QString>> readFlag =
        services_.settings.readSetting(QString::fromLatin1("backup_deleted_elsewhere"));
    const std::optional<QString> flag = co_await readFlag;
    if (flag == QStringLiteral("true")) {
      RemoteDeleteNotices deleted;
      deleted.backupDeleted = true;
      notices_.publish(deleted);
    }
    co_return DeletePassResult{};
  }

  DeletePassReads reads;
  // One server time serves the whole pass, from the plan to the clean-up of old requests.
  reads.nowMs = client.serverNow();
  const qint64 now = reads.nowMs;
  Task<QList<RemoteDeleteModelData>> requestsTask = loadDeleteApprovals();
  reads.stored = co_await requestsTask;
  // Catalogue and state are copied with no co_await between them, so they describe the same
  // moment. The plan works on these copies even if the client moves on during later waits.
  reads.catalog = client.catalog();
  reads.state = client.state();
  const QStringList contentIds = deletePassContentIds(reads.catalog, reads.stored);
  Task<QList<SongModelData>> songsTask = songsOfContents(db, contentIds);
  reads.songs = co_await songsTask;
  Task<qint64> counting = db.run([](SqliteConnection& c) { return countSongsWithFile(c); });
  reads.songsWithFile = co_await counting;
  const DeleteCandidates collected = collectDeleteCandidates(reads);

  Task<DeletePassFacts> reading = readDeletePassFacts(collected);
  const DeletePassFacts facts = co_await reading;
  const DeletePassPlan plan = planDeletePass(reads, collected, facts);
  // Recorded the same way as a removal made by this pass: song and request in one transaction.
  for (const SongTrashed& trashed : plan.recovered) {
    Task<void> recording = recordSongTrashed(trashed.songId, trashed.request);
    co_await recording;
  }
  // Saved before the cloud is asked, so an interruption during the network calls doesn't lose the
  // plan.
  if (!plan.writes.isEmpty()) {
    Task<void> saving = db.saveDeleteApprovals(plan.writes);
    co_await saving;
  }

  // The cloud copies, four at a time.
  auto job = std::make_shared<BackupEngineHeadJob>();
  job->go = plan.go;
  if (!job->go.isEmpty()) {
    std::vector<Task<void>> workers;
    // The workers hold the job through a shared pointer and keep their own copy of the candidates,
    // so neither depends on this frame. `go` holds positions in that candidate list.
    for (int w = 0; w < kHeadWorkers; ++w) workers.push_back(checkCloudCopies(job, plan.candidates));
    for (Task<void>& worker : workers) co_await worker;
    // The outcome of the checks goes to the table too, before any file is moved.
    const QList<RemoteDeleteModelData> checked = checkedDeleteRequests(plan, job->reasons);
    if (!checked.isEmpty()) {
      Task<void> saving = db.saveDeleteApprovals(checked);
      co_await saving;
    }
  }
  // The catalogue may have moved while the checks ran.
  const DeleteRemovals removals = planDeleteRemovals(plan, job->reasons, client.catalog());

  int removed = 0;
  QList<SongModelData> songs = plan.songs;
  // Asked again because the earlier waits may have outlasted the session: after a sign-out, a
  // change of user or a move to the background, no file is touched. The requests stay in the table
  // as saved.
  if (!removals.requests.isEmpty() && services_.signedInUserId && services_.signedInUserId() == user &&
      services_.isAppInForeground && services_.isAppInForeground()) {
    Task<int> removing = trashRemovals(removals);
    removed = co_await removing;
    // The removals changed the song rows, so the copies read earlier are replaced before tidying
    // and notices use them.
    Task<QList<SongModelData>> reload = songsOfContents(db, contentIds);
    songs = co_await reload;
  }

  Task<QList<RemoteDeleteModelData>> finishing = tidyAfterPass(songs, now);
  const QList<RemoteDeleteModelData> after = co_await finishing;
  Task<QList<SongModelData>> adding = withNoticeSongs(songs, contentIds, after);
  songs = co_await adding;
  if (removed > 0 || plan.braked > 0)
    logLine(kBackupEngineTag, QStringLiteral("a Lixeira da nuvem tirou ") + QString::number(removed) +
                                  QStringLiteral(" arquivos deste aparelho; ") +
                                  QString::number(plan.braked) + QStringLiteral(" esperam a pessoa"));
  Task<void> publishing = publishDeleteNotices(songs, after);
  co_await publishing;
  co_return DeletePassResult{removed};
}

// Gathers what the plan needs from disk, services and options, so that planDeletePass can decide
// from plain values.
Task<DeletePassFacts> BackupEngine::readDeletePassFacts(DeleteCandidates collected) {
  co_await bindTo(this);
  DeletePassFacts facts;
  if (!collected.fileNames.isEmpty()) {
    Task<QStringList> resolving = services_.songFiles->resolvePaths(collected.fileNames);
    facts.paths = co_await resolving;
    // File sizes are read off this object's thread, from a copy of the paths. Each path adds one
    // entry, null where the path is empty, so paths and lengths match by position.
    Task<QList<std::optional<qint64>>> sizing = runInBackground([paths = facts.paths] {
      QList<std::optional<qint64>> lengths;
      for (const QString& path : paths) lengths.append(path.isEmpty() ? std::nullopt : regularFileSize(path));
      return lengths;
    });
    facts.lengths = co_await sizing;
  }
  // The trashed keys are asked for only when a candidate's file is gone; otherwise the set stays
  // empty.
  if (anyCandidateFileGone(facts) && services_.remoteOrderTrashedKeys) {
    Task<QSet<QString>> keysTask = services_.remoteOrderTrashedKeys();
    facts.remoteOrderTrashedKeys = co_await keysTask;
  }
  // Without the service the app counts as being in the background.
  facts.foreground = services_.isAppInForeground && services_.isAppInForeground();
  facts.caughtUp = isCatalogCaughtUp(*services_.catalog);
  if (services_.computerOptions) {
    Task<void> loading = services_.computerOptions->loadComputerBackupOptions();
    co_await loading;
    facts.remoteDeleteHere = services_.computerOptions->remoteDeleteHere();
  }
  co_return facts;
}

// Works through the removals one file at a time and records each before moving the next. If a move
// throws, the songs before it are already on record and the rest keep their requests.
Task<int> BackupEngine::trashRemovals(DeleteRemovals removals) {
  co_await bindTo(this);
  // Leaves the queue first, so that playback doesn't still hold a song when its file goes.
  Task<void> dequeue = services_.removeSongsFromQueue(removals.songIds);
  co_await dequeue;
  const qint64 doneAt = services_.catalog->serverNow();
  int removed = 0;
  for (int k = 0; k < removals.requests.size(); ++k) {
    // Requests and songs match by position. A request without a song is skipped and not marked
    // done.
    if (!removals.songs[k]) continue;
    const SongModelData song = *removals.songs[k];
    Task<void> moving = services_.trashSongFiles(song.fileName);
    co_await moving;
    // The song and its request together, at once: a pass that stops after
    // this file must still know the file went on a remote order.
    RemoteDeleteModelData r = removals.requests[k];
    r.state = stateName(RemoteDeleteState::done);
    r.doneAt = doneAt;
    r.reason.reset();
    Task<void> recording = recordSongTrashed(song.id, r);
    co_await recording;
    ++removed;
  }
  // Comes after the loop because artwork counts as in use while a song with a file names it, and
  // the loop has just cleared that mark.
  Task<void> pruning = pruneUnusedArtwork();
  co_await pruning;
  co_return removed;
}

// Clears leftovers in three steps: partial downloads no song wants, finished requests past their
// keeping time, then the open-request flag. The answer is the table as it stands after the
// clean-up.
Task<QList<RemoteDeleteModelData>> BackupEngine::tidyAfterPass(QList<SongModelData> songs, qint64 nowMs) {
  co_await bindTo(this);
  Task<QStringList> listing =
      runInBackground([folder = services_.downloadsFolder] { return partContentIdsIn(folder); });
  const QStringList parts = co_await listing;
  if (!parts.isEmpty()) {
    // The pass's own view of its songs wins: its records are newer than what it read.
    QSet<qint64> known;
    for (const SongModelData& song : songs) known.insert(song.id);
    Task<QList<SongModelData>> reading = services_.database->songsByContentIds(parts);
    const QList<SongModelData> read = co_await reading;
    QList<SongModelData> owners = songs;
    for (const SongModelData& song : read)
      if (!known.contains(song.id)) owners.append(song);
    Task<void> removing =
        runInBackground([folder = services_.downloadsFolder, parts, wanted = wantedDownloadParts(owners)] {
          // Only parts listed above: one begun since then has a song this read did not see.
          for (const QString& id : parts)
            if (!wanted.contains(id)) QFile::remove(QDir(folder).filePath(id + QStringLiteral(".part")));
        });
    co_await removing;
  }

  const qint64 cutoff = nowMs - kDeleteRequestKeepMs;
  // Both times must be past the cutoff. With a cutoff of 1000, a row seen at 900 and done at 1100
  // stays, while one seen at 900 with no done time goes. Requests in other states don't expire
  // here.
  Task<void> prune = services_.database->run([cutoff](SqliteConnection& c) {
    c.execute(QStringLiteral("DELETE FROM \"remote_delete_model\" WHERE \"state\" IN ('done', 'ended') AND "
                             "\"seen_at\" < ? AND (\"done_at\" IS NULL OR \"done_at\" < ?)"),
              {cutoff, cutoff});
  });
  co_await prune;

  Task<QList<RemoteDeleteModelData>> reloadRequests = loadDeleteApprovals();
  const QList<RemoteDeleteModelData> after = co_await reloadRequests;
  // Lets the next pass take its early exit without reading the table.
  hasOpenRequests_ = std::any_of(after.cbegin(), after.cend(), isOpenDeleteRequest);
  co_return after;
}

// The transaction keeps the pair consistent: both changes land or neither does.
Task<void> BackupEngine::recordSongTrashed(qint64 songId, RemoteDeleteModelData request) {
  return services_.database->run([songId, request](SqliteConnection& c) {
    c.transaction([&] {
      // The file mark is cleared only while the row still has a Trash time and a content id;
      // otherwise the song is left alone. The request is written in either case.
      c.execute(QStringLiteral("UPDATE \"song_model\" SET \"has_file\" = 0 WHERE \"id\" = ? AND "
                               "\"cloud_trashed_at\" IS NOT NULL AND \"content_id\" IS NOT NULL"),
                {songId});
      insertCompanion(c, toCompanion(request), OnConflict::update);
    });
  });
}

// One of the workers sharing the job: it takes the next index until none is left. A failed request
// is noted and the worker goes on, so one bad answer doesn't end the checks.
Task<void> BackupEngine::checkCloudCopies(std::shared_ptr<BackupEngineHeadJob> job,
                                          QList<DeleteCandidate> candidates) {
  co_await bindTo(this);
  while (job->next < job->go.size()) {
    // No co_await stands between the loop's test and this increment, so workers that take turns at
    // their waits can't pick the same entry.
    const int i = job->go[job->next++];
    const DeleteCandidate& c = candidates[i];
    Task<std::optional<qint64>> head = services_.headCloudObjectSize(c.request.contentId);
    Task<Settled<std::optional<qint64>>> settling = settle(head);
    const Settled<std::optional<qint64>> outcome = co_await settling;
    if (outcome.failed()) {
      job->reasons.insert(i, QStringLiteral("unchecked"));
      continue;
    }
    const std::optional<qint64> size = outcome.result();
    // The copy must exist with exactly the catalogue's size: an entry of 5000 bytes against an
    // object of 4990 is noted as missing, and so is a candidate without an entry.
    if (!size || !c.entry || *size != c.entry->size) job->reasons.insert(i, QStringLiteral("cloud_missing"));
  }
}

Task<void> BackupEngine::pruneUnusedArtwork() {
  co_await bindTo(this);
  if (services_.artworkFolder.isEmpty()) co_return;
  // Only songs that still have their file keep artwork alive; several songs may share one key.
  Task<QSet<QString>> inUse = services_.database->run([](SqliteConnection& c) {
    QSet<QString> keys;
    for (const SqlRow& row : c.select(QStringLiteral(
             "SELECT DISTINCT \"artwork_key\" FROM \"song_model\" WHERE \"has_file\" = 1 AND \"artwork_key\" "
             "IS NOT NULL")))
      keys.insert(row.at(0).toText());
    return keys;
  });
  const QSet<QString> keys = co_await inUse;
  Task<void> pruning = runInBackground([folder = services_.artworkFolder, keys] {
    // Uses the device's clock, not the server's, because it is compared with file times from this
    // device.
    pruneArtworkFolder(folder, keys, QDateTime::currentMSecsSinceEpoch(), kArtworkKeepMs);
  });
  co_await pruning;
}

// Refreshes the notices without a pass. It takes its turn in the runner, so it doesn't publish
// from tables a pass is halfway through changing.
Task<void> BackupEngine::publishNoticesFromTables() {
  return runner_.runExclusive<void>([this](ExclusiveRun) -> Task<void> { return publishFromTables(); });
}

Task<void> BackupEngine::publishFromTables() {
  co_await bindTo(this);
  Task<QList<RemoteDeleteModelData>> requestsTask = loadDeleteApprovals();
  const QList<RemoteDeleteModelData> requests = co_await requestsTask;
  // Nothing has been read yet, so both lists are empty and each needed song is fetched.
  Task<QList<SongModelData>> songsTask = withNoticeSongs({}, {}, requests);
  const QList<SongModelData> songs = co_await songsTask;
  Task<void> publishing = publishDeleteNotices(songs, requests);
  co_await publishing;
}

// `read` lists the content ids already looked up, including those that had no song, so they aren't
// asked for again. With a and b read and b and c now needed, only c is fetched.
Task<QList<SongModelData>> BackupEngine::withNoticeSongs(QList<SongModelData> songs, QStringList read,
                                                         QList<RemoteDeleteModelData> requests) {
  co_await bindTo(this);
  // The catalogue may have moved since the pass read its songs.
  const QSet<QString> have(read.cbegin(), read.cend());
  QStringList missing;
  for (const QString& id : deletePassContentIds(services_.catalog->catalog(), requests))
    if (!have.contains(id)) missing.append(id);
  if (missing.isEmpty()) co_return songs;
  Task<QList<SongModelData>> reading = songsOfContents(*services_.database, missing);
  const QList<SongModelData> more = co_await reading;
  songs += more;
  // The added songs may belong between the earlier ones, so the whole list is put back in id
  // order.
  std::sort(songs.begin(), songs.end(),
            [](const SongModelData& a, const SongModelData& b) { return a.id < b.id; });
  co_return songs;
}

// Builds one complete set of notices and publishes it in a single step at the end. Without a bound
// user only the deleted-backup flag is published, since the rest depends on the account's
// catalogue.
Task<void> BackupEngine::publishDeleteNotices(QList<SongModelData> songs,
                                              QList<RemoteDeleteModelData> requests) {
  co_await bindTo(this);
  RemoteDeleteNotices notices;
  Task<std::optional<QString>> readFlag =
      services_.settings.readSetting(QString::fromLatin1("backup_deleted_elsewhere"));
  notices.backupDeleted = (co_await readFlag) == QStringLiteral("true");
  if (!boundUser()) {
    notices_.publish(notices);
    co_return;
  }
  // A copy, so that the waits below can't make songs be judged against different versions.
  const Catalog catalog = services_.catalog->catalog();
  QHash<QString, qint64> songIdByContent;
  // If two songs share a content id, the later one in the list wins.
  for (const SongModelData& song : songs)
    if (song.contentId) songIdByContent.insert(*song.contentId, song.id);

  // Brake groups by the ordering device, in order of first appearance.
  QList<std::optional<QString>> devices;
  QList<BrakeGroup> groups;
  for (const RemoteDeleteModelData& r : requests) {
    if (r.state != stateName(RemoteDeleteState::brake)) continue;
    // Devices and groups match by position. Requests from A, B and A give two groups, the first
    // with two contents. Requests with no device share a group of their own.
    qsizetype g = devices.indexOf(r.fromDevice);
    if (g < 0) {
      devices.append(r.fromDevice);
      groups.append(BrakeGroup{});
      g = groups.size() - 1;
    }
    groups[g].contentIds.append(r.contentId);
    // A content without a song here still counts in the group, so `songIds` can be shorter than
    // `contentIds`.
    const auto found = songIdByContent.constFind(r.contentId);
    if (found != songIdByContent.cend()) groups[g].songIds.append(*found);
  }
  bool unknown = false;
  for (const std::optional<QString>& device : devices)
    if (device && !deviceNames_.contains(*device)) unknown = true;
  // The names are fetched only when a device isn't in the remembered list. A fetch replaces the
  // whole list; a failed one empties it, the groups go out unnamed, and the next publish that
  // meets a device asks again.
  if (unknown && services_.accountDeviceNames) {
    Task<QHash<QString, QString>> names = services_.accountDeviceNames();
    Task<Settled<QHash<QString, QString>>> settling = settle(names);
    const Settled<QHash<QString, QString>> outcome = co_await settling;
    deviceNames_ = outcome.failed() ? QHash<QString, QString>() : outcome.result();
  }
  for (int g = 0; g < groups.size(); ++g)
    if (devices[g] && deviceNames_.contains(*devices[g]))
      groups[g].deviceName = deviceNames_.value(*devices[g]);
  notices.brakeGroups = groups;

  // Uploads released for sending again, whose songs must not be reported as deleted below.
  Task<QSet<QString>> releasedTask = services_.database->run([](SqliteConnection& c) {
    QSet<QString> ids;
    for (const SqlRow& row :
         c.select(QStringLiteral("SELECT \"content_id\" FROM \"transfer_queue_model\" WHERE "
                                 "\"direction\" = 'up' AND \"released_for\" IS NOT NULL")))
      ids.insert(row.at(0).toText());
    return ids;
  });
  const QSet<QString> released = co_await releasedTask;
  for (const SongModelData& song : songs) {
    if (!song.contentId || !song.hasFile || song.cloudTrashedAt) continue;
    // A deletion is reported even for songs that came from the account, as that test comes only
    // afterwards. The `continue` keeps a song out of both lists at once.
    if (isMediaTombstone(catalog, *song.contentId)) {
      if (!released.contains(*song.contentId)) notices.deletedHere.append(song.id);
      continue;
    }
    if (song.fromAccount) continue;
    const std::optional<MediaEntry> entry = mediaEntryOf(catalog, *song.contentId);
    if (entry && entry->trashedAt) notices.trashedHere.append(song.id);
  }
  notices_.publish(notices);
}

// The saving of the approvals and the pass that acts on them share one exclusive run, so no other
// pass comes between.
Task<DeletePassResult> BackupEngine::approveRemoteDelete(QStringList contentIds) {
  return runner_.runExclusive<DeletePassResult>(
      [this, contentIds](ExclusiveRun run) { return approveInside(contentIds, run); });
}

// Approval moves no file itself: it stores requests as approved and lets a normal pass carry them
// out, with its foreground and cloud checks still applying.
Task<DeletePassResult> BackupEngine::approveInside(QStringList contentIds, ExclusiveRun run) {
  co_await bindTo(this);
  const std::optional<QString> user = services_.signedInUserId ? services_.signedInUserId() : std::nullopt;
  if (!user) co_return DeletePassResult{};
  CatalogClient& client = *services_.catalog;
  const qint64 now = client.serverNow();
  const QSet<QString> wanted(contentIds.cbegin(), contentIds.cend());
  Task<QList<RemoteDeleteModelData>> requestsTask = loadDeleteApprovals();
  const QList<RemoteDeleteModelData> stored = co_await requestsTask;
  QHash<QString, RemoteDeleteModelData> open;
  for (const RemoteDeleteModelData& r : stored)
    if (wanted.contains(r.contentId) && isOpenDeleteRequest(r)) open.insert(r.contentId, r);
  Task<QList<SongModelData>> songsTask = services_.database->songsByContentIds(contentIds);
  const QList<SongModelData> songs = co_await songsTask;

  const Catalog catalog = client.catalog();
  QList<RemoteDeleteModelData> approved;
  QMap<qint64, std::optional<qint64>> remembered;
  for (const SongModelData& song : songs) {
    if (!song.contentId || !song.hasFile) continue;
    const std::optional<MediaEntry> entry = mediaEntryOf(catalog, *song.contentId);
    // Only contents still in the Trash can be approved; one restored since the person was asked is
    // skipped.
    if (!entry || !entry->trashedAt) continue;
    const auto found = open.constFind(*song.contentId);
    RemoteDeleteModelData r;
    // A stored request counts only for the same trashing. If it says 1000 and the entry now says
    // 2000, the song was trashed anew, so a fresh request is built from the entry.
    if (found == open.cend() || found->trashedAt != *entry->trashedAt) {
      r.contentId = *song.contentId;
      r.trashedAt = *entry->trashedAt;
      r.origin = remoteDeleteOriginName(RemoteDeleteOrigin::remote);
      r.generation = client.state().generation;
      r.seenAt = now;
      r.fromDevice = entry->trashedFrom;
    } else {
      r = *found;
      // An earlier refusal no longer applies, so its reason is dropped; the rest of the request is
      // kept.
      r.reason.reset();
    }
    r.state = stateName(RemoteDeleteState::approved);
    approved.append(r);
    // Remembers the Trash time for songs not yet marked with it, because recordSongTrashed clears
    // the file mark only on rows that have one.
    if (!song.cloudTrashedAt || !song.fromAccount) remembered.insert(song.id, *entry->trashedAt);
  }
  if (approved.isEmpty()) co_return DeletePassResult{};
  Task<void> saving = services_.database->saveDeleteApprovals(approved);
  co_await saving;
  if (!remembered.isEmpty()) {
    Task<void> marking = updateSongsInChunks(*services_.database, remembered, true);
    co_await marking;
    const QList<qint64> ids = remembered.keys();
    Task<void> dequeue = services_.removeSongsFromQueue(QSet<qint64>(ids.cbegin(), ids.cend()));
    co_await dequeue;
  }
  // Passes the held run on; a pass asking for a turn of its own would wait for this one.
  Task<DeletePassResult> pass = runBackupPass(run);
  co_return co_await pass;
}

// Asks for an upload of each given song that has a content id and a file, and answers how many the
// queue accepted. Unknown ids are skipped, and without a signed-in user the answer is 0. It
// doesn't go through the exclusive runner.
Task<int> BackupEngine::requeueSongsForBackup(QList<qint64> songIds) {
  co_await bindTo(this);
  if (!services_.signedInUserId || !services_.signedInUserId()) co_return 0;
  const qint64 now = services_.clock->nowMs();
  Task<QList<SongModelData>> songsTask = services_.database->songsByIds(songIds);
  const QList<SongModelData> found = co_await songsTask;
  QHash<qint64, SongModelData> byId;
  for (const SongModelData& song : found) byId.insert(song.id, song);
  int queued = 0;
  // In the order asked, as the queue's rows are written.
  for (qint64 id : songIds) {
    const auto at = byId.constFind(id);
    if (at == byId.cend()) continue;
    const SongModelData song = *at;
    if (!song.contentId || !song.hasFile) continue;
    qint64 priority = song.addedAt.toMSecsSinceEpoch();
    // Lifts favourites above the rest while keeping them ordered by date among themselves. A song
    // added at 1700000000000 gets 1127599906842624, far beyond any ordinary date in milliseconds.
    // The shift needs the 64-bit type, as 50 places don't fit an int.
    if (song.favoritedAt) priority += qint64(1) << 50;
    Task<bool> queueing = services_.database->queueTransfer(*song.contentId, song.sizeBytes, priority, now);
    if (co_await queueing) ++queued;
  }
  co_return queued;
}

}  // namespace velodia

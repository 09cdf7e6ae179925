/*
 * Works through a stored queue of download rows in repeated passes: each reads the settings, plans
 * automatic rows, picks the due ones and gives them to a few workers. kickDownloads starts the
 * single run or, if one is going, sets again_ so that it loops once more. run calls pass, pass
 * calls batch, and the workers take rows from one shared cursor and settle them through
 * downloadRow. Results go back into the queue, so the next pass learns of them by loading the rows
 * afresh. The flags stopped_, cancelBatch_ and diskFull_ are read between rows.
 */
#include "app/cloud/media/media_downloader.h"

#include "app/cloud/media/song_downloader.h"
#include "app/core/log.h"
#include "app/library/file_adopter.h"
#include "app/storage/app_database.h"
#include "app/storage/row_reader.h"

#include <algorithm>

namespace velodia {

namespace {

const QString kDownloadUserReason = QStringLiteral("user");
const QString kDownloadAutoReason = QStringLiteral("auto");

// A row with any other reason counts as automatic: it is held back during a user pause and removed
// when download-all is off.
bool isDownloadUserRow(const TransferRow& row) {
  return row.reason == kDownloadUserReason;
}

}  // namespace

// Held by shared_ptr because batch and its workers use it across suspensions. Once offline turns
// true it stays so, and the other workers stop before their next row.
struct MediaDownloader::Batch {
  QList<TransferRow> rows;
  qsizetype cursor = 0;
  bool offline = false;
};

MediaDownloader::MediaDownloader(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

bool MediaDownloader::isPlayableFormat(const QString& format) {
  return supportedAudioExtensions().contains(format.toLower());
}

// requestDownloads and planDownloadAll dereference contentId once this has returned true, so the
// contentId test must stay.
bool MediaDownloader::isDownloadable(const SongModelData& song) {
  return !song.hasFile && !song.cloudTrashedAt && song.contentId && isPlayableFormat(song.format);
}

QList<TransferRow> MediaDownloader::dueRows(const QList<TransferRow>& rows, qint64 nowMs, bool userOnly) {
  QList<TransferRow> due;
  for (const TransferRow& row : rows) {
    if (userOnly && !isDownloadUserRow(row)) continue;
    // A row still marked sending is ready too, since a run that broke off leaves it that way; pass
    // calls this between batches, when no worker holds it. A failed row without a retry time reads
    // as 0 and is due at once.
    const bool ready = row.state == TransferState::waiting || row.state == TransferState::sending ||
                       (row.state == TransferState::failed && row.nextTryAt.value_or(0) <= nowMs);
    if (ready) due.append(row);
  }
  std::sort(due.begin(), due.end(), [](const TransferRow& a, const TransferRow& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    // The id settles ties, so equal priorities come out in the same order on each call.
    return a.contentId < b.contentId;
  });
  if (due.size() > kDueRowLimit) due.resize(kDueRowLimit);
  return due;
}

// Workers read the flag before their next row, so a song already downloading isn't cut off.
// Workers that left because of it come back only with the next batch.
void MediaDownloader::setPlaybackBusy(bool busy) {
  if (busy == playbackBusy_) return;
  playbackBusy_ = busy;
  Q_EMIT playbackBusyChanged(busy);
}

// The new timer takes the place of the former one, so at most one retry is armed.
void MediaDownloader::schedule(qint64 delayMs) {
  retryTimer_ = services_.clock->startTimer(delayMs, [this] {
    retryTimer_.reset();
    kickDownloads();
  });
}

void MediaDownloader::kickDownloads() {
  if (!hasOwner()) return;
  if (running_) {
    again_ = true;
    return;
  }
  retryTimer_.reset();
  // Set before run is called, so a kick that arrives while the run is starting only sets again_
  // and no second run begins.
  running_ = true;
  currentRun_ = run();
}

Task<void> MediaDownloader::run() {
  co_await bindTo(this);
  for (;;) {
    do {
      again_ = false;
      // A new kick gives automatic rows another chance, as space may have been freed. Within one
      // call of pass the flag stays set from batch to batch.
      diskFull_ = false;
      try {
        Task<void> passing = pass();
        co_await passing;
      } catch (const TaskCanceled&) {
        throw;
      } catch (...) {
        // An error ends this pass but not the run: the state is still published and a waiting kick
        // still gets its loop.
        logLine(QStringLiteral("backup"),
                QStringLiteral("os downloads pararam: ") + errorTypeName(std::current_exception()));
      }
    } while (again_ && !stopped_ && hasOwner());
    if (!stopped_) {
      Task<void> publishing = publishState(false);
      co_await publishing;
    }
    // A kick that came while the state was being published still counts.
    if (!(again_ && !stopped_ && hasOwner())) break;
  }
  // Nothing suspends between the last look at again_ and this line, so a kick either was seen
  // there or finds running_ false and starts a new run.
  running_ = false;
  if (clearStoppedAtRunEnd_) {
    clearStoppedAtRunEnd_ = false;
    stopped_ = false;
  }
}

// The order matters: stopped_ is set first so that no worker takes another row, then the current
// downloads are canceled, and only then is the run awaited.
Task<void> MediaDownloader::stopDownloads() {
  co_await bindTo(this);
  stopped_ = true;
  retryTimer_.reset();
  services_.downloader->cancelAllDownloads();
  if (running_ && currentRun_) {
    // The copy keeps hold of the run awaited here even if currentRun_ is assigned again meanwhile.
    const Task<void> current = *currentRun_;
    Task<Settled<void>> ending = settle(current);
    co_await ending;
  }
  // With a run still marked as going, clearing stopped_ here would let it carry on, so the
  // clearing is left to the end of run.
  if (running_)
    clearStoppedAtRunEnd_ = true;
  else
    stopped_ = false;
  wait_.reset();
  publish(DownloadQueueState{});
}

Task<void> MediaDownloader::pass() {
  co_await bindTo(this);
  while (!stopped_) {
    const std::optional<QString> owner = services_.owner->ownerId();
    if (!owner) co_return;
    Task<BackupSettings> reading = services_.settings->readBackupSettings(owner);
    const BackupSettings settings = co_await reading;
    // Planning comes before the rows are loaded, so songs it has just queued can be picked in this
    // same round.
    Task<void> planning = planDownloadAll(settings);
    co_await planning;
    Task<QList<TransferRow>> loading = services_.queue->loadTransferRows(TransferDirection::down);
    const QList<TransferRow> rows = co_await loading;
    const qint64 now = services_.clock->nowMs();
    // With the disk full or the user's pause on, only rows the user asked for go on.
    const QList<TransferRow> due = dueRows(rows, now, diskFull_ || settings.userPaused);
    if (due.isEmpty()) {
      wait_.reset();
      std::optional<qint64> earliest;
      for (const TransferRow& row : rows)
        if (row.state == TransferState::failed && row.nextTryAt && *row.nextTryAt > now)
          earliest = std::min(earliest.value_or(*row.nextTryAt), *row.nextTryAt);
      // The extra second makes sure the row is due when the timer fires: a retry 4,000 ms away is
      // scheduled after 5,000 ms.
      if (earliest) schedule(*earliest - now + 1'000);
      co_return;
    }
    Task<BackupNetwork> networkTask = services_.readNetworkState();
    const BackupNetwork network = co_await networkTask;
    // Assigned in each round that has due rows, so an empty result also clears an old reason
    // before the state is published.
    wait_ = networkBlockReason(network, settings);
    if (wait_) {
      schedule(kWaitRetryMs);
      co_return;
    }
    Task<void> publishing = publishState(true);
    co_await publishing;
    Task<bool> batching = batch(due);
    const bool offline = co_await batching;
    // A batch that ended or was canceled leads to a new round with fresh settings and rows; this
    // is how rows beyond the limit of dueRows get their turn.
    if (!offline) continue;
    if (!stopped_) schedule(kWaitRetryMs);
    co_return;
  }
}

Task<bool> MediaDownloader::batch(QList<TransferRow> rows) {
  co_await bindTo(this);
  // A cancel left over from before would make the workers quit at once, and pass would go round
  // without downloading anything.
  cancelBatch_ = false;
  auto shared = std::make_shared<Batch>();
  shared->rows = std::move(rows);
  const int count = int(std::min<qsizetype>(kWorkers, shared->rows.size()));
  QList<Task<void>> workers;
  for (int i = 0; i < count; ++i) workers.append(worker(i, shared));
  std::exception_ptr firstError;
  // All workers are awaited even after one has failed, so pass never moves on while another is
  // still downloading. The first error is thrown afterwards.
  for (const Task<void>& running : workers) {
    Task<Settled<void>> ending = settle(running);
    const Settled<void> ended = co_await ending;
    if (ended.failed() && !firstError) firstError = running.error();
  }
  if (firstError) std::rethrow_exception(firstError);
  co_return shared->offline;
}

Task<void> MediaDownloader::worker(int number, std::shared_ptr<Batch> shared) {
  co_await bindTo(this);
  for (;;) {
    if (stopped_ || shared->offline || cancelBatch_ || !hasOwner()) co_return;
    // Read on every loop: playback turning busy stops workers 3 and 4.
    if (number >= (playbackBusy_ ? kWorkersWhilePlaying : kWorkers)) co_return;
    if (shared->cursor >= shared->rows.size()) co_return;
    // The bounds check and this step have no suspension between them, so workers taking turns on
    // one thread can't get the same row.
    const TransferRow row = shared->rows.at(shared->cursor++);
    Task<std::optional<DownloadOutcome>> downloading = downloadRow(row);
    const std::optional<DownloadOutcome> outcome = co_await downloading;
    if (outcome == DownloadOutcome::offline) shared->offline = true;
  }
}

Task<std::optional<DownloadOutcome>> MediaDownloader::downloadRow(TransferRow row) {
  co_await bindTo(this);
  Task<std::optional<SongModelData>> finding = services_.database->findSongByContentId(row.contentId);
  const std::optional<SongModelData> song = co_await finding;
  // The song may have been removed, trashed or given a file since the row was queued. The row is
  // then dropped and no outcome is reported.
  if (!song || !isDownloadable(*song)) {
    Task<void> removing =
        services_.queue->deleteTransferRows(QStringList{row.contentId}, TransferDirection::down);
    co_await removing;
    co_return std::nullopt;
  }
  if (!isDownloadUserRow(row)) {
    if (diskFull_) co_return std::nullopt;
    Task<std::optional<qint64>> freeTask = services_.readFreeDiskBytes();
    const std::optional<qint64> freeBytes = co_await freeTask;
    // Only automatic rows respect the reserve. With 2,500,000,000 bytes free, a song of
    // 600,000,000 would leave 1,900,000,000, under the reserve of 2,000,000,000, so it isn't
    // started and its row stays as it was. An unknown amount of free space doesn't hold the
    // download back.
    if (freeBytes && *freeBytes - song->sizeBytes < kReserveBytes) {
      diskFull_ = true;
      co_return std::nullopt;
    }
  }
  TransferRow sending = row;
  sending.state = TransferState::sending;
  sending.updatedAt = services_.clock->nowMs();
  Task<void> saving = services_.queue->saveTransferRows(QList<TransferRow>{sending});
  co_await saving;

  Task<DownloadOutcome> downloading = services_.downloader->downloadSong(song->id);
  const DownloadOutcome outcome = co_await downloading;
  switch (outcome) {
    case DownloadOutcome::done: {
      Task<void> removing =
          services_.queue->deleteTransferRows(QStringList{row.contentId}, TransferDirection::down);
      co_await removing;
      break;
    }
    // Neither case is the song's fault, so attempts and the retry time stay untouched and the row
    // can be picked again without a delay of its own.
    case DownloadOutcome::canceled:
    case DownloadOutcome::offline: {
      TransferRow waiting = sending;
      waiting.state = TransferState::waiting;
      waiting.updatedAt = services_.clock->nowMs();
      Task<void> saved = services_.queue->saveTransferRows(QList<TransferRow>{waiting});
      co_await saved;
      break;
    }
    case DownloadOutcome::missing: {
      Task<void> failing = failRow(sending, QStringLiteral("missing"));
      co_await failing;
      break;
    }
    case DownloadOutcome::corrupt: {
      Task<void> failing = failRow(sending, QStringLiteral("corrupt"));
      co_await failing;
      break;
    }
    case DownloadOutcome::noSpace: {
      // Makes the other workers skip their automatic rows and the next round pick user rows only.
      diskFull_ = true;
      Task<void> failing = failRow(sending, QStringLiteral("no_space"));
      co_await failing;
      break;
    }
    case DownloadOutcome::failed: {
      Task<void> failing = failRow(sending, QStringLiteral("failed"));
      co_await failing;
      break;
    }
  }
  co_return outcome;
}

Task<void> MediaDownloader::failRow(TransferRow row, QString reasonText) {
  co_await bindTo(this);
  const qint64 now = services_.clock->nowMs();
  // Takes the count before this failure and caps it at the last delay: the first failure uses
  // index 0, the fourth and all later ones index 3.
  const qint64 step = std::clamp<qint64>(row.attempts, 0, 3);
  row.state = TransferState::failed;
  row.attempts += 1;
  row.nextTryAt = now + kTransferRetryDelaysMs[step];
  row.updatedAt = now;
  Task<void> saving = services_.queue->saveTransferRows(QList<TransferRow>{row});
  co_await saving;
  logLine(QStringLiteral("backup"), QStringLiteral("um download falhou: ") + reasonText);
}

Task<int> MediaDownloader::requestDownloads(QList<qint64> songIds) {
  co_await bindTo(this);
  if (!hasOwner() || songIds.isEmpty()) co_return 0;
  const QList<qint64> ids = songIds;
  Task<QHash<qint64, SongModelData>> reading = services_.database->run([ids](SqliteConnection& c) {
    QHash<qint64, SongModelData> found;
    // Slices keep each statement under SQLite's limit on bound variables: 1,200 ids become queries
    // of 500, 500 and 200.
    for (qsizetype start = 0; start < ids.size(); start += 500) {
      const QList<qint64> slice = ids.mid(start, 500);
      QStringList marks;
      QList<SqlValue> args;
      for (qint64 id : slice) {
        marks.append(QStringLiteral("?"));
        args.append(id);
      }
      const QList<SongModelData> rows = selectRows<SongModelData>(
          c, QStringLiteral("SELECT * FROM \"song_model\" WHERE \"id\" IN (") + marks.join(u',') + u')',
          args);
      for (const SongModelData& row : rows) found.insert(row.id, row);
    }
    return found;
  });
  const QHash<qint64, SongModelData> songs = co_await reading;
  const qint64 now = services_.clock->nowMs();
  QList<TransferRow> rows;
  // Walks the ids rather than the hash, which has no order, because the caller's order decides the
  // priorities below.
  for (qint64 id : ids) {
    const auto song = songs.constFind(id);
    if (song == songs.constEnd() || !isDownloadable(*song)) continue;
    TransferRow row;
    row.contentId = *song->contentId;
    row.direction = TransferDirection::down;
    row.state = TransferState::waiting;
    row.reason = kDownloadUserReason;
    // Earlier requests rank above later ones and the order within a request is kept: at now =
    // 1,000 the first row gets 2^62 - 1,000,000 and the second one less. The base keeps these rows
    // far above automatic ones.
    row.priority = kUserPriorityBase - now * 1000 - rows.size();
    row.bytes = song->sizeBytes;
    row.updatedAt = now;
    rows.append(row);
  }
  if (rows.isEmpty()) co_return 0;
  Task<void> saving = services_.queue->saveTransferRows(rows);
  co_await saving;
  // The running batch ends after its current downloads; the next loop starts
  // with these rows.
  cancelBatch_ = true;
  kickDownloads();
  co_return int(rows.size());
}

Task<void> MediaDownloader::planDownloadAll(BackupSettings settings) {
  co_await bindTo(this);
  Task<QList<TransferRow>> loading = services_.queue->loadTransferRows(TransferDirection::down);
  const QList<TransferRow> rows = co_await loading;
  if (!settings.downloadAll) {
    QStringList others;
    for (const TransferRow& row : rows)
      if (!isDownloadUserRow(row)) others.append(row.contentId);
    if (others.isEmpty()) co_return;
    Task<void> removing = services_.queue->deleteTransferRows(others, TransferDirection::down);
    co_await removing;
    co_return;
  }
  // Includes failed rows, so planning doesn't reset their attempts and retry time. It also grows
  // in the loop below, so two songs with the same content id give one row.
  QSet<QString> queued;
  for (const TransferRow& row : rows) queued.insert(row.contentId);
  const qint64 now = services_.clock->nowMs();
  // Only the rows that could qualify leave the database thread.
  Task<QList<SongModelData>> reading = services_.database->run([](SqliteConnection& c) {
    return selectRows<SongModelData>(
        c,
        QStringLiteral("SELECT * FROM \"song_model\" WHERE \"has_file\" = 0 AND \"cloud_trashed_at\" IS NULL "
                       "AND \"content_id\" IS NOT NULL AND \"offloaded_at\" IS NULL"),
        {});
  });
  const QList<SongModelData> songs = co_await reading;
  QList<TransferRow> added;
  for (const SongModelData& song : songs) {
    // The query can't judge the format, so isDownloadable still has to.
    if (!isDownloadable(song) || song.offloadedAt || queued.contains(*song.contentId)) continue;
    TransferRow row;
    row.contentId = *song.contentId;
    row.direction = TransferDirection::down;
    row.state = TransferState::waiting;
    row.updatedAt = now;
    row.reason = kDownloadAutoReason;
    // Newer songs come first, and the favourite bonus outweighs any real date: 1,700,000,000
    // seconds becomes 1,101,211,627,776.
    row.priority = song.addedAt.toSecsSinceEpoch() + (song.favoritedAt ? kFavouritePriority : 0);
    row.bytes = song.sizeBytes;
    added.append(row);
    queued.insert(row.contentId);
  }
  if (added.isEmpty()) co_return;
  Task<void> saving = services_.queue->saveTransferRows(added);
  co_await saving;
}

Task<void> MediaDownloader::publishState(bool active) {
  co_await bindTo(this);
  int queued = 0;
  try {
    Task<QList<TransferRow>> loading = services_.queue->loadTransferRows(TransferDirection::down);
    const QList<TransferRow> rows = co_await loading;
    for (const TransferRow& row : rows)
      if (row.state != TransferState::failed) ++queued;
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    // A queue that can't be read shows as 0 here, so that a failed count doesn't end the run.
    queued = 0;
  }
  publish(DownloadQueueState{active, queued, wait_});
}

void MediaDownloader::publish(DownloadQueueState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged(state_);
}

}  // namespace velodia

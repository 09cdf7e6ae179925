/*
 * Compares the songs on this computer with the account's catalogue and turns the differences into
 * deletes and writes of upload rows. One database job reads songs and existing rows together, a
 * background task then decides on copies of that data, and a second database job stores the
 * result. The decisions in between depend only on their arguments, so the same inputs give the
 * same plan. Rows already being sent or confirmed keep their batch progress through a replan for
 * as long as they stay in that state.
 */
#include "app/cloud/media/upload_planning.h"

#include "app/cloud/media/upload_engine.h"
#include "app/core/clock.h"
#include "app/storage/app_database.h"
#include "app/storage/sqlite_connection.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velodia {

namespace {

// The file key travels beside the candidate because the folder filter is asked by file key, while
// the planning itself knows songs only by content id.
struct PlanningSong {
  QString fileKey;
  UploadCandidate candidate;
};

struct PlanningInput {
  QList<PlanningSong> songs;
  QList<TransferRow> rows;
};

PlanningInput planningInputOf(SqliteConnection& connection) {
  PlanningInput input;
  SqliteStatement& s = connection.prepare(QStringLiteral(
      "SELECT \"file_name\", \"content_id\", \"size_bytes\", \"added_at\", \"favorited_at\" IS NOT NULL FROM "
      "\"song_model\" WHERE \"has_file\" = 1 AND \"content_id\" IS NOT NULL ORDER BY \"id\""));
  while (s.step()) {
    PlanningSong song;
    song.fileKey = s.columnText(0);
    song.candidate.contentId = s.columnText(1);
    song.candidate.size = s.columnInt(2);
    // Stored in whole seconds.
    song.candidate.addedAtMs = s.columnInt(3) * 1000;
    song.candidate.favourite = s.columnInt(4) != 0;
    input.songs.append(std::move(song));
  }
  // Ends the read before the next query runs on the same connection; the statement is held by
  // reference, so leaving this scope would not do it.
  s.reset();
  input.rows = selectTransferRows(connection, TransferDirection::up);
  return input;
}

bool planningInFlight(TransferState state) {
  return state == TransferState::sending || state == TransferState::confirming;
}

}  // namespace

// Without a catalogue entry the song is only here. The row matters for deletions alone, and null
// means nothing was released.
MediaPresence mediaPresence(const QString& contentId, const Catalog& catalog, const TransferRow* row) {
  const CatalogEntry* entry = catalog.lookup(QStringLiteral("media"), contentId);
  if (!entry) return MediaPresence::onlyHere;
  if (entry->op == CatalogOp::del) {
    // The release is tied to one deletion by its hlc. If the song is deleted again under another
    // hlc, the values differ and the song is held once more.
    if (row && row->releasedFor && *row->releasedFor == entry->hlc) return MediaPresence::onlyHere;
    return MediaPresence::hereAndDeleted;
  }
  const std::optional<QJsonObject> data = entryPutData(entry);
  // Most entries carry no trash time; only those need the full reading.
  if (!data || !data->contains(QLatin1String("trashedAt"))) return MediaPresence::same;
  const std::optional<MediaEntry> media = decodeMediaEntry(contentId, *data);
  // Trash data that cannot be decoded counts as the same, so such a song is not queued for upload.
  if (!media || !media->trashedAt) return MediaPresence::same;
  return MediaPresence::hereAndTrashed;
}

qint64 freeUploadBytes(const MediaUsage& usage) {
  // Reserved bytes count as taken. With a quota of 100, 90 used and 20 reserved, the difference is
  // -10 and the result is 0.
  return std::max<qint64>(0, usage.quotaBytes - usage.usedBytes - usage.reservedBytes);
}

UploadPlan planUploadRows(const QList<UploadCandidate>& candidates, const QList<TransferRow>& rows,
                          const Catalog& catalog, qint64 nowMs, qint64 freeBytes) {
  QHash<QString, qsizetype> rowIndex;
  rowIndex.reserve(rows.size());
  // Stores positions instead of copies; if a content id occurs twice, the later row wins.
  for (qsizetype i = 0; i < rows.size(); ++i) rowIndex.insert(rows.at(i).contentId, i);

  UploadPlan plan;
  QSet<QString> seen;
  seen.reserve(candidates.size());
  for (const UploadCandidate& candidate : candidates) {
    // Marked before any decision, so the final loop removes only rows without a candidate and
    // cannot list a row already deleted under "same" a second time.
    seen.insert(candidate.contentId);
    const auto found = rowIndex.constFind(candidate.contentId);
    const TransferRow* row = found == rowIndex.constEnd() ? nullptr : &rows.at(*found);
    const MediaPresence presence = mediaPresence(candidate.contentId, catalog, row);

    TransferState state = TransferState::waiting;
    std::optional<QString> reason;
    switch (presence) {
      case MediaPresence::hereAndDeleted:
        state = TransferState::held;
        reason = QStringLiteral("cloud_deleted");
        break;
      case MediaPresence::hereAndTrashed:
        state = TransferState::held;
        reason = QStringLiteral("cloud_trash");
        break;
      case MediaPresence::same:
        // The account already has the song, so its row is done with, unless it is in flight, when
        // it is left untouched. The continue leaves the switch and moves to the next candidate.
        if (row && !planningInFlight(row->state)) plan.deletes.append(candidate.contentId);
        continue;
      case MediaPresence::onlyHere:
        // Order matters: the size limit comes first and overrides even a row in flight. A failed
        // row stays failed only while its next try lies ahead, so one due exactly now, or without
        // a time, returns to waiting.
        if (candidate.size > kMaxUploadBytes) {
          state = TransferState::tooLarge;
        } else if (row && planningInFlight(row->state)) {
          state = row->state;
          reason = row->reason;
        } else if (row && row->state == TransferState::failed && row->nextTryAt.value_or(0) > nowMs) {
          state = TransferState::failed;
          reason = row->reason;
        } else if (row && row->state == TransferState::quota && freeBytes < candidate.size) {
          // Free space is compared with each song alone, not with a running total: with 50 bytes
          // free, two quota rows of 40 bytes both go back to waiting.
          state = TransferState::quota;
          reason = row->reason;
        }
        break;
    }

    // A favourite added at 1,700,000,000,000 ms gets 1,127,599,906,842,624. Changing the favourite
    // mark therefore changes the priority and causes a rewrite below.
    const qint64 priority = uploadPriority(candidate.addedAtMs, candidate.favourite);
    if (row && row->state == state && row->reason == reason && row->priority == priority &&
        row->bytes == candidate.size)
      continue;

    // Starts from defaults, so whatever is not copied below is cleared; a row back in waiting
    // loses its batch id, upload id and parts.
    TransferRow next;
    next.contentId = candidate.contentId;
    next.direction = TransferDirection::up;
    next.state = state;
    next.reason = reason;
    next.priority = priority;
    next.bytes = candidate.size;
    next.updatedAt = nowMs;
    const bool inFlight = planningInFlight(state);
    if (row && inFlight) {
      next.bytesDone = row->bytesDone;
      next.batchId = row->batchId;
      next.uploadId = row->uploadId;
      next.partSize = row->partSize;
      next.parts = row->parts;
      next.uploaded = row->uploaded;
    }
    if (row && (inFlight || state == TransferState::failed)) next.attempts = row->attempts;
    if (row && state == TransferState::failed) next.nextTryAt = row->nextTryAt;
    // Carried over in every state, because mediaPresence needs it at the next planning to go on
    // treating that deletion as released.
    if (row) next.releasedFor = row->releasedFor;
    plan.writes.append(std::move(next));
  }
  // Covers songs that left the library or were filtered out by folder, including rows in flight.
  for (const TransferRow& row : rows) {
    if (!seen.contains(row.contentId)) plan.deletes.append(row.contentId);
  }
  return plan;
}

Task<void> planUploads(UploadEngine* engine, CatalogHead head) {
  co_await bindTo(engine);
  if (engine->computerOptions) co_await engine->computerOptions->loadComputerBackupOptions();
  AppDatabase* database = engine->services().database;
  Task<PlanningInput> reading = database->run([](SqliteConnection& c) { return planningInputOf(c); });
  PlanningInput input = co_await reading;

  // Clock, catalogue and folder check are taken here, after the read, and captured by value, so
  // the background task does not reach into the engine.
  const qint64 now = engine->services().clock->nowMs();
  const qint64 freeBytes = freeUploadBytes(head.usage);
  const Catalog catalog = engine->services().catalog->currentCatalog();
  std::optional<BackupFolderCheck> check;
  if (engine->folderFilter) check = engine->folderFilter->check();
  Task<UploadPlan> planning = runInBackground([input = std::move(input), check, catalog, now, freeBytes] {
    QList<UploadCandidate> candidates;
    candidates.reserve(input.songs.size());
    for (const PlanningSong& song : input.songs) {
      // Without a filter every song is a candidate. An excluded song is simply missing from the
      // list, which makes planUploadRows delete its row.
      if (!check || check->included(song.fileKey)) candidates.append(song.candidate);
    }
    return planUploadRows(candidates, input.rows, catalog, now, freeBytes);
  });
  UploadPlan plan = co_await planning;
  if (plan.deletes.isEmpty() && plan.writes.isEmpty()) co_return;

  Task<void> writing = database->run([plan = std::move(plan)](SqliteConnection& c) {
    removeTransferRows(c, plan.deletes, TransferDirection::up);
    upsertTransferRows(c, plan.writes);
  });
  co_await writing;
}

}  // namespace velodia

/*
 * Takes one upload batch from queue rows to confirmed catalogue entries. runUploadPass resumes an
 * interrupted batch or picks new rows; runUploadBatch prepares the songs, opens the batch and
 * saves its id in the rows before any object goes out, which makes resuming possible.
 * uploadAndComplete sends the objects, then the catalogue slice describing them, has the service
 * complete the batch and applies the confirmed entries locally. Rows go from waiting through
 * sending to confirming and are deleted last, so an interruption before that leaves them for a
 * later pass.
 */
#include "app/cloud/media/upload_engine_pass.h"

#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media/upload_planning.h"
#include "app/cloud/media_api_error.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/core/file_name_bytes.h"
#include "app/playback/playback_ports.h"
#include "app/storage/app_database.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace velodia {

namespace {

// 4 GiB, 2 to the power of 32 bytes. A file of exactly this size still passes.
constexpr qint64 kUploadPassMaxFileBytes = 4'294'967'296;

// Publishes a copy of the current status with the given changes; callers pass nullopt for the
// field they do not mean to set.
void uploadPassPublish(UploadEngine* engine, std::optional<BackupPhase> phase,
                       std::optional<bool> quotaFull) {
  BackupStatusChanges changes;
  changes.phase = phase;
  changes.quotaFull = quotaFull;
  engine->status().publish(backupStatusCopyWith(engine->status().current(), changes));
}

// Gives nothing for a thumbnail that is missing, empty or over the limit; the song then goes up
// without one.
std::optional<QByteArray> uploadPassReadThumbnail(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  QFile file;
  if (!openForReading(file, path)) return std::nullopt;
  if (file.size() < 1 || file.size() > kThumbnailUploadLimit) return std::nullopt;
  // Reads up to one byte past the limit, so a file that grew after the size check is refused below
  // and not sent cut short.
  QByteArray bytes = file.read(kThumbnailUploadLimit + 1);
  if (bytes.isEmpty() || bytes.size() > kThumbnailUploadLimit) return std::nullopt;
  return bytes;
}

// Blank text becomes unset, so a tag of spaces and a missing tag end up the same.
std::optional<QString> uploadPassTrimmed(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

SongTags uploadPassRowTags(const SongModelData& song) {
  SongTags tags;
  copySongTags(song, tags);
  return tags;
}

// Upper-case hex is refused, since content ids are compared as plain strings, for instance with
// the hash in uploadItem.
bool uploadPassIsContentId(const QString& id) {
  if (id.size() != 64) return false;
  return std::all_of(id.begin(), id.end(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
  });
}

QList<TransferRow> uploadPassRowsOf(const QList<PreparedUpload>& items) {
  QList<TransferRow> rows;
  rows.reserve(items.size());
  for (const PreparedUpload& p : items) rows.append(p.row);
  return rows;
}

// On these codes runUploadBatch puts the rows back to waiting for a new batch; other service
// errors are passed on.
bool uploadPassBatchLost(const MediaApiError& e) {
  return e.code == QLatin1String("batch_closed") || e.code == QLatin1String("batch_kind") ||
         e.code == QLatin1String("batch_not_found");
}

}  // namespace

// Expects the extension without its dot, in any letter case: "MP3" gives audio/mpeg. An unlisted
// or empty one gives the general binary type.
QString mimeForExtension(const QString& format) {
  static const QHash<QString, QString> types{{QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
                                             {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
                                             {QStringLiteral("m4b"), QStringLiteral("audio/mp4")},
                                             {QStringLiteral("aac"), QStringLiteral("audio/aac")},
                                             {QStringLiteral("flac"), QStringLiteral("audio/flac")},
                                             {QStringLiteral("wav"), QStringLiteral("audio/wav")},
                                             {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
                                             {QStringLiteral("oga"), QStringLiteral("audio/ogg")},
                                             {QStringLiteral("opus"), QStringLiteral("audio/opus")},
                                             {QStringLiteral("aif"), QStringLiteral("audio/aiff")},
                                             {QStringLiteral("aiff"), QStringLiteral("audio/aiff")},
                                             {QStringLiteral("aifc"), QStringLiteral("audio/aiff")},
                                             {QStringLiteral("caf"), QStringLiteral("audio/x-caf")}};
  return types.value(format.toLower(), QStringLiteral("application/octet-stream"));
}

// Picks the rows of the next batch: those waiting, and failed ones whose retry time has come. A
// failed row without a retry time counts as due at once.
QList<TransferRow> selectUploadBatch(const QList<TransferRow>& rows, qint64 nowMs, int limit) {
  QList<TransferRow> eligible;
  for (const TransferRow& r : rows)
    if (r.state == TransferState::waiting ||
        (r.state == TransferState::failed && r.nextTryAt.value_or(0) <= nowMs))
      eligible.append(r);
  // Higher priority goes first; the content id settles ties, so the order does not depend on how
  // the rows were loaded.
  std::stable_sort(eligible.begin(), eligible.end(), [](const TransferRow& a, const TransferRow& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.contentId < b.contentId;
  });
  QList<TransferRow> taken;
  qint64 bytes = 0;
  for (const TransferRow& r : eligible) {
    if (taken.size() >= limit) break;
    // The first row is taken whatever its size, otherwise a song above the byte limit would never
    // go. The selection stops at the first row that does not fit: if the limit were 100, rows of
    // 60, 50 and 10 would give a batch of only the 60, and the 10 would not overtake the 50.
    if (!taken.isEmpty() && bytes + r.bytes > kUploadBatchBytes) break;
    taken.append(r);
    bytes += r.bytes;
  }
  return taken;
}

UploadPass::UploadPass(UploadEngine* engine, UploadPassServices services)
    : engine_(engine), services_(std::move(services)) {}

Task<UploadBatchOutcome> UploadPass::runUploadPass() {
  Task<QList<TransferRow>> loading = engine_->queue().loadTransferRows(TransferDirection::up);
  const QList<TransferRow> rows = co_await loading;
  std::optional<QString> resumeId;
  QList<TransferRow> resumable;
  for (const TransferRow& r : rows) {
    if (!r.batchId || (r.state != TransferState::sending && r.state != TransferState::confirming)) continue;
    // One batch per pass: the first id found decides, and rows of another open batch wait for a
    // later pass.
    if (!resumeId) resumeId = r.batchId;
    if (r.batchId == resumeId) resumable.append(r);
  }
  if (resumeId) {
    // A batch left open takes the whole pass; new songs are picked only when there is none.
    Task<UploadBatchOutcome> resuming = runUploadBatch(resumable, resumeId);
    const UploadBatchOutcome outcome = co_await resuming;
    co_return outcome;
  }
  const QList<TransferRow> selected = selectUploadBatch(rows, engine_->services().clock->nowMs());
  if (selected.isEmpty()) co_return UploadBatchOutcome::nothing;
  Task<UploadBatchOutcome> running = runUploadBatch(selected, std::nullopt);
  const UploadBatchOutcome outcome = co_await running;
  co_return outcome;
}

// Checks that the song still has to go up and gathers its file, thumbnail, tags and catalogue
// entry. An empty result means that the row has been dealt with here, by deletion, a delayed retry
// or the tooLarge state, and takes no part in the batch.
Task<std::optional<PreparedUpload>> UploadPass::prepareUpload(TransferRow row) {
  UploadEngine* engine = engine_;
  TransferQueue& queue = engine->queue();
  Task<std::optional<SongModelData>> finding =
      engine->services().database->findSongByContentId(row.contentId);
  const std::optional<SongModelData> song = co_await finding;
  const Catalog catalog = engine->services().catalog->currentCatalog();
  // Things may have changed since the row was queued: the song or its file is gone, the folder
  // filter leaves it out, or it is no longer only on this computer. The row then has no purpose.
  if (!song || !song->hasFile || !engine->isFileIncludedInBackup(song->fileName) ||
      mediaPresence(row.contentId, catalog, &row) != MediaPresence::onlyHere) {
    QStringList ids;
    ids.append(row.contentId);
    Task<void> deleting = queue.deleteTransferRows(ids, TransferDirection::up);
    co_await deleting;
    co_return std::nullopt;
  }
  QStringList names;
  names.append(song->fileName);
  Task<QStringList> resolving = engine->services().songFiles->resolvePaths(names);
  const QStringList paths = co_await resolving;
  const QString path = paths.value(0);
  // An unresolved path and a path without a regular file are treated alike: no size, hence a
  // delayed retry.
  const std::optional<qint64> size = path.isEmpty() ? std::nullopt : regularFileSize(path);
  if (!size) {
    Task<TransferRow> failing = queue.retryDelayFor(row, QStringLiteral("missing_file"));
    co_await failing;
    co_return std::nullopt;
  }
  if (*size > kUploadPassMaxFileBytes) {
    QList<TransferRow> rows;
    // selectUploadBatch does not pick rows in this state, so the song is not tried again merely
    // because time passes.
    rows.append(resetTransferRow(row, TransferState::tooLarge, engine->services().clock->nowMs()));
    Task<void> saving = queue.saveTransferRows(rows);
    co_await saving;
    co_return std::nullopt;
  }

  std::optional<QByteArray> thumbnail;
  if (song->artworkKey && services_.thumbnailPath) {
    // The thumbnail is an extra: failing to locate it must not hold back the audio file.
    try {
      Task<QString> locating = services_.thumbnailPath(*song->artworkKey);
      const QString thumbPath = co_await locating;
      thumbnail = uploadPassReadThumbnail(thumbPath);
    } catch (const std::exception&) {
      thumbnail.reset();
    }
  }

  // The media entry describes the file; edits travel as their own entries.
  SongTags tags = uploadPassRowTags(*song);
  // Only edited songs have their file read again; for the others the tags in the song's row are
  // used as they are.
  if (song->tagsEdited && services_.readTags) {
    std::optional<TagRecord> read;
    try {
      QStringList one;
      one.append(path);
      Task<QList<std::optional<TagRecord>>> reading = services_.readTags(one);
      const QList<std::optional<TagRecord>> records = co_await reading;
      if (!records.isEmpty()) read = records.first();
    } catch (const std::exception&) {
      read.reset();
    }
    // When the file's tags could not be read, the edited ones from the song's row stay in place.
    if (read) {
      SongTags own;
      own.title = read->title.trimmed();
      // A blank title tag is replaced by one made from the file name.
      if (own.title.isEmpty()) own.title = titleFromFileName(song->sourceName);
      own.artist = uploadPassTrimmed(read->artist);
      own.album = uploadPassTrimmed(read->album);
      own.albumArtist = uploadPassTrimmed(read->albumArtist);
      own.trackNumber = read->trackNumber;
      own.discNumber = read->discNumber;
      own.year = read->year;
      own.genre = uploadPassTrimmed(read->genre);
      tags = own;
    }
  }

  const QString mime = mimeForExtension(song->format);
  // The content id is announced below as the SHA-256 of the original, so an id of another form is
  // refused before anything is sent.
  if (!uploadPassIsContentId(row.contentId))
    throw MediaInvalidArgument(QStringLiteral("contentId"),
                               QStringLiteral("o SHA-256 em 64 hexadecimais minúsculos"),
                               QStringLiteral("…"));
  PreparedUpload prepared;
  prepared.path = path;
  prepared.size = *size;
  prepared.item.contentId = row.contentId;
  prepared.item.original = UploadObject{*size, mime, row.contentId};
  if (thumbnail) {
    // Size and digest come from the bytes in memory, the same ones that are sent, so a later
    // change of the thumbnail file cannot make them disagree.
    prepared.item.thumbnail = UploadObject{
        thumbnail->size(), QStringLiteral("image/png"),
        QString::fromLatin1(QCryptographicHash::hash(*thumbnail, QCryptographicHash::Sha256).toHex())};
    prepared.thumbnail = thumbnail;
  }
  // The size on disk replaces the one noted when the row was queued.
  if (*size != row.bytes) row.bytes = *size;
  prepared.row = row;
  MediaEntry& e = prepared.entry;
  e.contentId = row.contentId;
  e.format = song->format;
  e.mime = mime;
  e.name = song->sourceName;
  e.size = *size;
  e.sha1 = song->fileHash;
  e.durationMs = song->durationMs;
  e.tags = tags;
  // The artwork key is recorded even when no thumbnail could be read; `thumb`, the thumbnail's
  // size, is set only with one.
  e.art = song->artworkKey;
  if (thumbnail) e.thumb = thumbnail->size();
  e.addedAt = song->addedAt.toMSecsSinceEpoch();
  co_return prepared;
}

// With `resumeId` the rows belong to a batch that is already open, so opening and the quota steps
// are skipped. `again` means that the batch was lost and its rows wait for a new one; `nothing`
// means that no batch was completed.
Task<UploadBatchOutcome> UploadPass::runUploadBatch(QList<TransferRow> rows,
                                                    std::optional<QString> resumeId) {
  UploadEngine* engine = engine_;
  TransferQueue& queue = engine->queue();
  uploadPassPublish(engine, BackupPhase::preparing, std::nullopt);
  QList<PreparedUpload> prepared;
  for (const TransferRow& row : rows) {
    // For a new batch nothing has been opened yet; for a resumed one the remaining rows keep their
    // batch id, so a later pass finds them.
    if (engine->stop) co_return UploadBatchOutcome::nothing;
    Task<std::optional<PreparedUpload>> preparing = prepareUpload(row);
    std::optional<PreparedUpload> one = co_await preparing;
    if (one) prepared.append(std::move(*one));
  }
  if (prepared.isEmpty()) {
    // None of the open batch's songs has to go up any more, so the batch is cancelled and not left
    // open.
    if (resumeId) {
      Task<void> aborting = abortUploadBatch(*resumeId);
      co_await aborting;
    }
    co_return UploadBatchOutcome::nothing;
  }

  std::optional<UploadBatch> reply;
  QString batchId;
  if (!resumeId) {
    // `attempt` is what is offered to the service; `prepared` stays complete so that songs left
    // out can be marked afterwards.
    QList<PreparedUpload> attempt = prepared;
    bool subset = false;
    std::optional<QList<PreparedUpload>> quotaRefused;
    std::optional<qint64> tooLargeAt;
    // At most two tries: all songs first, then, after a quota refusal, those that fit.
    for (int round = 0; round < 2 && !reply; ++round) {
      QList<UploadItem> items;
      for (const PreparedUpload& p : attempt) items.append(p.item);
      try {
        Task<UploadBatch> opening = services_.api->openUploadBatch(items);
        reply = co_await opening;
      } catch (const MediaQuotaExceeded& e) {
        if (round == 1) {
          quotaRefused = prepared;
          break;
        }
        // With a quota of 100, 60 used and 10 reserved, 30 are free. Songs of 20, 15 and 10 then
        // give 20 and 10: after the first only 10 are left, so the 15 is passed over.
        qint64 free = e.quotaBytes - e.usedBytes - e.reservedBytes;
        QList<PreparedUpload> fits;
        for (const PreparedUpload& p : prepared)
          if (p.size <= free) {
            fits.append(p);
            free -= p.size;
          }
        // Either nothing fits, or everything seems to fit although the service refused it. A
        // second try would be empty or the same request again.
        if (fits.isEmpty() || fits.size() == prepared.size()) {
          quotaRefused = prepared;
          break;
        }
        attempt = fits;
        subset = true;
      } catch (const MediaObjectTooLarge& e) {
        // -1 stands for a refusal that does not say which song was meant.
        tooLargeAt = e.index.value_or(-1);
        break;
      }
    }
    if (tooLargeAt) {
      // The index counts in the list that was sent, which after a quota refusal is shorter than
      // `prepared`. Without a valid index no row is changed.
      if (*tooLargeAt >= 0 && *tooLargeAt < attempt.size()) {
        QList<TransferRow> tooLarge;
        tooLarge.append(resetTransferRow(attempt.at(int(*tooLargeAt)).row, TransferState::tooLarge,
                                         engine->services().clock->nowMs()));
        Task<void> saving = queue.saveTransferRows(tooLarge);
        co_await saving;
      }
      co_return UploadBatchOutcome::nothing;
    }
    if (quotaRefused) {
      // All prepared songs are marked, including those that would have fitted on their own.
      Task<void> marking = queue.setUploadState(uploadPassRowsOf(*quotaRefused), TransferState::quota,
                                                QStringLiteral("quota_full"));
      co_await marking;
      uploadPassPublish(engine, std::nullopt, true);
      co_return UploadBatchOutcome::nothing;
    }
    // The songs that did not fit go to the quota state while the others carry on.
    if (subset) {
      QSet<QString> kept;
      for (const PreparedUpload& p : attempt) kept.insert(p.item.contentId);
      QList<TransferRow> left;
      for (const PreparedUpload& p : prepared)
        if (!kept.contains(p.item.contentId)) left.append(p.row);
      Task<void> marking = queue.setUploadState(left, TransferState::quota, QStringLiteral("quota_full"));
      co_await marking;
    }
    // Also clears the mark: when every song was accepted `subset` is false and quotaFull is
    // published as false.
    uploadPassPublish(engine, std::nullopt, subset);
    prepared = attempt;
    batchId = reply->batchId;
    const qint64 now = engine->services().clock->nowMs();
    for (PreparedUpload& p : prepared) {
      TransferRow r = resetTransferRow(p.row, TransferState::sending, now, TransferResetFields{});
      // Put back after the reset, so failures in earlier batches still count.
      r.attempts = p.row.attempts;
      r.batchId = batchId;
      const auto targets = reply->targets.constFind(p.item.contentId);
      // Saved because a resumed batch has no reply; uploadItem rebuilds the plan from these two
      // values.
      if (targets != reply->targets.constEnd() && std::holds_alternative<MediaMultipart>(targets->original)) {
        const MediaMultipart& plan = std::get<MediaMultipart>(targets->original);
        r.uploadId = plan.uploadId;
        r.partSize = plan.partSize;
      }
      p.row = r;
    }
    // Must come before the first object is sent: runUploadPass recognises an interrupted batch by
    // the id and state in these rows.
    Task<void> saving = queue.saveTransferRows(uploadPassRowsOf(prepared));
    co_await saving;
  } else {
    batchId = *resumeId;
  }

  try {
    Task<UploadBatchOutcome> completing = uploadAndComplete(prepared, reply, batchId);
    const UploadBatchOutcome outcome = co_await completing;
    co_return outcome;
  } catch (const MediaApiError& e) {
    // Only a lost batch is handled here. Other errors pass on with the rows still in sending or
    // confirming, so a later pass resumes the batch.
    if (!uploadPassBatchLost(e)) throw;
  }
  Task<void> waiting = queue.setUploadState(uploadPassRowsOf(prepared), TransferState::waiting);
  co_await waiting;
  co_return UploadBatchOutcome::again;
}

Task<UploadBatchOutcome> UploadPass::uploadAndComplete(QList<PreparedUpload> items,
                                                       std::optional<UploadBatch> reply, QString batchId) {
  UploadEngine* engine = engine_;
  TransferQueue& queue = engine->queue();
  uploadPassPublish(engine, BackupPhase::sending, std::nullopt);
  auto batch = std::make_shared<UploadBatchState>();
  batch->pass = this;
  batch->batchId = batchId;
  batch->reply = reply;
  batch->items = std::move(items);
  Task<void> uploading = uploadBatchObjects(this, batch);
  co_await uploading;
  // The rows keep their batch id and state and can be resumed. Going on would complete the batch
  // without the songs the stop skipped.
  if (engine->stop) co_return UploadBatchOutcome::nothing;

  uploadPassPublish(engine, BackupPhase::confirming, std::nullopt);
  CatalogClient* catalog = services_.catalog;
  QList<CatalogEntry> entries;
  QList<QJsonObject> raw;
  QList<TransferRow> confirming;
  const qint64 now = engine->services().clock->nowMs();
  for (PreparedUpload& p : batch->items) {
    // A song that gave up gets no entry, but its id is still reported when the batch is completed.
    if (batch->failed.contains(p.item.contentId)) continue;
    // Each entry takes its own catalogue clock value. The same entries are sent in the slice and
    // applied locally below, so both carry equal values.
    const CatalogEntry entry = putEntry(encodeMediaEntry(p.entry), QStringLiteral("media"),
                                        catalog->nextCatalogHlc(), p.item.contentId);
    entries.append(entry);
    raw.append(entry.json);
    TransferRow r = p.row;
    r.state = TransferState::confirming;
    r.updatedAt = now;
    p.row = r;
    confirming.append(r);
  }
  if (!confirming.isEmpty()) {
    // Saved before the slice is sent. After an interruption the pass resumes confirming rows too,
    // and objects marked as stored are not sent again.
    Task<void> saving = queue.saveTransferRows(confirming);
    co_await saving;
  }
  // Reached even when every song gave up; the batch is then completed without entries, so that the
  // service learns of the failures.
  Task<BuiltCatalogSlice> building = buildCatalogSlice(*catalog, raw);
  const BuiltCatalogSlice slice = co_await building;

  std::optional<MediaPut> delta;
  if (reply) delta = reply->delta;
  TransferHttpClient* transfer = services_.transfer;
  // The second round is used only when the address of the first was refused.
  for (int round = 0; round < 2; ++round) {
    if (!delta) {
      QList<UrlRequest> requests;
      // An empty request asks for the slice's own address, which comes back in `delta`.
      requests.append(UrlRequest{});
      Task<UploadUrls> asking = services_.api->requestUploadUrls(batchId, requests);
      const UploadUrls urls = co_await asking;
      delta = urls.delta;
      if (!delta) throw TransferNetworkException(QStringLiteral("delta_0"));
    }
    Task<PutResult> putting = transfer->putBytes(*delta, slice.bytes);
    const PutResult put = co_await putting;
    const MediaStorageOutcome outcome = putOutcome(put);
    // Unlike for a song's objects, alreadyExists is not accepted here and ends in the exception
    // below.
    if (outcome == MediaStorageOutcome::stored) break;
    if (outcome == MediaStorageOutcome::urlRejected && round == 0) {
      delta.reset();
      continue;
    }
    throw TransferNetworkException(QStringLiteral("delta_") + QString::number(put.status));
  }

  Task<BatchCompletion> completing = services_.api->completeUploadBatch(
      batchId, DeltaInfo{slice.summary.entries, slice.summary.bytes}, batch->parts, batch->failed);
  // From here on the service's answer decides which songs are stored, not what was sent.
  const BatchCompletion done = co_await completing;
  QStringList stored;
  for (const PreparedUpload& p : batch->items) {
    if (done.stored.contains(p.item.contentId)) {
      stored.append(p.item.contentId);
      continue;
    }
    // Stands for a song that the answer lists neither as stored nor as failed.
    QString reason = QStringLiteral("failed");
    for (const FailedUpload& f : done.failed)
      if (f.contentId == p.item.contentId) {
        reason = f.reason;
        break;
      }
    Task<TransferRow> failing = queue.retryDelayFor(p.row, reason);
    co_await failing;
  }

  // Entries of songs the service did not confirm are dropped, so the local catalogue does not
  // claim them.
  QList<CatalogEntry> kept;
  for (const CatalogEntry& e : entries)
    if (stored.contains(e.key)) kept.append(e);
  // The batch id and its entries are recorded in one catalogue write. The binding is checked
  // inside it, since it may have changed during the awaits above.
  Task<void> applying = catalog->runCatalogWrite<void>([catalog, kept, batchId]() -> Task<void> {
    catalog->requireCatalogBound();
    catalog->addAppliedDeltaId(batchId);
    return catalog->applyCatalogBatch(kept);
  });
  co_await applying;
  // Taken after the write has ended, so the keys changed by these entries are included.
  const QSet<QString> changed = catalog->takeChangedMediaKeys();
  Task<void> media =
      engine->services().catalog->applyCatalogMedia(QStringList(changed.begin(), changed.end()));
  co_await media;
  if (!stored.isEmpty()) {
    // Last of all: until here the rows still lead back to the batch if something above fails.
    Task<void> deleting = queue.deleteTransferRows(stored, TransferDirection::up);
    co_await deleting;
  }
  co_return UploadBatchOutcome::completed;
}

Task<void> UploadPass::abortUploadBatch(QString batchId) {
  // Cancelling is best effort. The failures listed below are swallowed because the caller has
  // nothing left to send; an exception of another type still passes through.
  try {
    Task<bool> canceling = services_.api->cancelUploadBatch(batchId);
    co_await canceling;
  } catch (const MediaApiError&) {
  } catch (const SyncApiException&) {
  } catch (const SyncNetworkException&) {
  } catch (const SyncSessionLostException&) {
  } catch (const SyncSignedOutException&) {
  } catch (const MediaCanceledException&) {
  } catch (const TransferNetworkException&) {
  } catch (const HttpClientFailure&) {
  } catch (const HttpTimeoutFailure&) {
  }
}

}  // namespace velodia

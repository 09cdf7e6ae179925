/*
 * Sends the objects of one opened batch to the store: for each song the audio file, in one PUT up
 * to kSinglePutLimit and in parts above it, then the thumbnail. uploadBatchObjects gathers missing
 * addresses and runs uploadItem for the songs through runWithWorkers; rows, part lists, failed ids
 * and the first exception collect in the shared UploadBatchState. A song that gives up returns
 * false while the others go on; an exception keeps further songs from starting and is rethrown
 * once the workers end. The shared state has no locks, so the code relies on its coroutines
 * resuming on one thread.
 */
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/media/upload_engine.h"
#include "app/cloud/media/upload_engine_pass.h"
#include "app/library/media_hasher.h"
#include "app/storage/app_database.h"
#include "app/storage/sqlite_connection.h"

#include <QRegularExpression>

#include <algorithm>

namespace velodia {

namespace {

// Held through a shared_ptr by the loops of one run; `next` is the first place not yet taken.
struct UploadWorkerIndex {
  int next = 0;
};

// Takes the next free place until none is left, so a slow task holds up only its own loop. With 5
// places and three loops, places 0, 1 and 2 start first and the loop that ends first takes 3.
Task<void> uploadWorkerLoop(std::shared_ptr<UploadWorkerIndex> index, int count,
                            std::function<Task<void>(int)> task) {
  while (index->next < count) {
    // The place is taken before anything can suspend, so two loops cannot get the same one.
    const int i = index->next++;
    Task<void> running = task(i);
    co_await running;
  }
}

// The song's file no longer has its content id: forget the id until the
// engine is bound again, so the identity step does not read it straight back.
Task<void> uploadForgetContentId(UploadEngine* engine, QString contentId) {
  Task<std::optional<qint64>> clearing =
      engine->services().database->run([contentId](SqliteConnection& c) -> std::optional<qint64> {
        const std::optional<SqlRow> row = c.selectOne(
            QStringLiteral("SELECT id FROM song_model WHERE content_id = ? AND has_file = 1"), {contentId});
        // When no song with a file carries the id any more there is nothing to clear, and
        // identityFailed stays as it is.
        if (!row) return std::nullopt;
        const qint64 id = row->at(0).toInt();
        c.execute(QStringLiteral("UPDATE song_model SET content_id = NULL WHERE id = ?"), {id});
        return id;
      });
  const std::optional<qint64> songId = co_await clearing;
  // identityFailed is keyed by the song's row id, because the content id has just been removed
  // from the row.
  if (songId) engine->identityFailed.insert(*songId);
}

// A plain MD5 entity tag ("<32 hex>") that names other bytes than were hashed.
bool uploadEtagContradicts(const QByteArray& etag, const QString& md5Base64) {
  // Quotes are optional, and exactly 32 hex digits must make up the whole tag. A tag such as "<32
  // hex>-3" does not match and therefore contradicts nothing.
  static const QRegularExpression plainMd5(QStringLiteral("^\"?([0-9a-fA-F]{32})\"?$"));
  const QRegularExpressionMatch m = plainMd5.match(QString::fromLatin1(etag));
  if (!m.hasMatch()) return false;
  // The tag is hex while the digest we hold is Base64, so the tag is converted before the two are
  // compared.
  return hexToBase64(m.captured(1)) != md5Base64;
}

// Describes one object that goes up in a single PUT; it sets no plan and no parts, which the
// requests for multipart files add themselves.
UrlRequest uploadObjectRequest(const PreparedUpload& item, MediaObjectKind kind) {
  UrlRequest r;
  r.contentId = item.item.contentId;
  r.kind = kind;
  // Wrapping the original in an optional gives both branches the same type, since the thumbnail is
  // optional already.
  r.object = kind == MediaObjectKind::thumbnail ? item.item.thumbnail : std::optional(item.item.original);
  return r;
}

// Asks for the address of one object and gives none when the reply leaves it out. The request must
// carry a content id, as it is dereferenced to find the answer.
Task<std::optional<MediaPut>> uploadRequestOne(UploadBatchState* batch, UrlRequest request) {
  QList<UrlRequest> requests;
  requests.append(request);
  Task<UploadUrls> asking = batch->pass->services().api->requestUploadUrls(batch->batchId, requests);
  const UploadUrls urls = co_await asking;
  const auto byKind = urls.single.constFind(*request.contentId);
  if (byKind == urls.single.constEnd() || !byKind->contains(request.kind)) co_return std::nullopt;
  co_return byKind->value(request.kind);
}

// The reply's address for a single-PUT object, else one asked for already.
std::optional<MediaPut> uploadKnownAddress(const UploadBatchState& batch, const PreparedUpload& item,
                                           MediaObjectKind kind) {
  // Only a batch opened in this run has a reply; for a resumed one the lookup goes straight to the
  // addresses below.
  if (batch.reply) {
    const auto targets = batch.reply->targets.constFind(item.item.contentId);
    if (targets != batch.reply->targets.constEnd()) {
      if (kind == MediaObjectKind::thumbnail && targets->thumbnail) return targets->thumbnail;
      // A song planned in parts holds a MediaMultipart here and so has no single address to give.
      if (kind == MediaObjectKind::original && std::holds_alternative<MediaPut>(targets->original))
        return std::get<MediaPut>(targets->original);
    }
  }
  // uploadBatchObjects fills these addresses before the first song starts.
  const auto asked = batch.addresses.constFind(item.item.contentId);
  if (asked != batch.addresses.constEnd() && asked->contains(kind)) return asked->value(kind);
  return std::nullopt;
}

// True: stored. False: the song gives up. put_<status> for a store that says later.
Task<bool> uploadCheckOutcome(UploadBatchState* batch, PutResult result, QString contentId) {
  switch (putOutcome(result)) {
    // An object the store already holds counts the same as one just sent.
    case MediaStorageOutcome::stored:
    case MediaStorageOutcome::alreadyExists: co_return true;
    case MediaStorageOutcome::urlRejected:
    case MediaStorageOutcome::failed: co_return false;
    // Thrown, not returned: false would fail only this song, while the exception is kept in the
    // batch and ends the whole run.
    case MediaStorageOutcome::retryLater:
      throw TransferNetworkException(QStringLiteral("put_") + QString::number(result.status));
    // A refused digest is taken to mean that the file is no longer the one that was hashed, so its
    // content id is cleared before the song gives up.
    case MediaStorageOutcome::badDigest: {
      Task<void> forgetting = uploadForgetContentId(batch->pass->engine(), contentId);
      co_await forgetting;
      co_return false;
    }
  }
  // Control gets here only for a value outside the cases above; it counts as giving up.
  co_return false;
}

// The thumbnail is sent from the bytes prepareUpload read into memory, the original from its path.
// `thumbnail` may be true only when item.thumbnail is set, since it is dereferenced unchecked.
Task<PutResult> uploadPutObject(TransferHttpClient* transfer, const MediaPut& address,
                                const PreparedUpload& item, bool thumbnail) {
  if (thumbnail) return transfer->putBytes(address, *item.thumbnail);
  return transfer->putFile(address, item.path);
}

// One single-PUT object: the known address, else a fresh one; one more on 403.
Task<bool> uploadSingleObject(UploadBatchState* batch, int index, MediaObjectKind kind) {
  const PreparedUpload& item = batch->items.at(index);
  std::optional<MediaPut> address = uploadKnownAddress(*batch, item, kind);
  if (!address) {
    Task<std::optional<MediaPut>> asking = uploadRequestOne(batch, uploadObjectRequest(item, kind));
    address = co_await asking;
  }
  // Without an address there is nothing to send to, so the song gives up and no exception is
  // raised.
  if (!address) co_return false;
  TransferHttpClient* transfer = batch->pass->services().transfer;
  const bool thumbnail = kind == MediaObjectKind::thumbnail;
  Task<PutResult> putting = uploadPutObject(transfer, *address, item, thumbnail);
  PutResult result = co_await putting;
  // A refused address is renewed once. The second result goes to uploadCheckOutcome as it is, so
  // another refusal makes the song give up.
  if (putOutcome(result) == MediaStorageOutcome::urlRejected) {
    Task<std::optional<MediaPut>> asking = uploadRequestOne(batch, uploadObjectRequest(item, kind));
    address = co_await asking;
    if (!address) co_return false;
    Task<PutResult> again = uploadPutObject(transfer, *address, batch->items.at(index), thumbnail);
    result = co_await again;
  }
  Task<bool> checking = uploadCheckOutcome(batch, result, batch->items.at(index).item.contentId);
  const bool ok = co_await checking;
  co_return ok;
}

// What the parts of one song share while a group runs.
struct UploadPartGroup {
  // A plain pointer is enough: uploadMissingParts waits for its workers before it returns, and
  // uploadItem holds the batch meanwhile.
  UploadBatchState* batch = nullptr;
  int index = 0;
  MediaMultipart plan;
  // By place in the group, so an index into this list is not a part number.
  QList<PartDigest> digests;
  // Keyed by part number, counted from 1.
  QMap<qint64, MediaPut> addresses;
  QList<UploadedPart> stored;  // in the order they were stored
  // Set when the song cannot go on although nothing was thrown; parts that have not started then
  // return at once.
  bool gaveUp = false;
  // The first exception of the group; later ones are dropped.
  std::exception_ptr error;
  // The last save in the chain. It begins as a finished task so that the first real save has
  // something to wait for.
  Task<void> saves = readyTask();
};

// Writes the rows of one song strictly one after another. Parts can end close together, and a row
// listing fewer parts must not overwrite one that lists more. The earlier save is settled instead
// of awaited directly, so its failure, which belongs to the part that started it, does not prevent
// this one.
Task<void> uploadChainedSave(Task<void> previous, TransferQueue* queue, TransferRow row) {
  Task<Settled<void>> waiting = settle(previous);
  co_await waiting;
  QList<TransferRow> rows;
  rows.append(row);
  Task<void> saving = queue->saveTransferRows(rows);
  co_await saving;
}

// Sends one part and records it in the song's row. Failures do not leave this function: they end
// up in `gaveUp` or `error`, which uploadMissingParts reads when all workers are done.
Task<void> uploadPartOf(std::shared_ptr<UploadPartGroup> group, int at) {
  UploadBatchState* batch = group->batch;
  UploadEngine* engine = batch->pass->engine();
  if (engine->stop || group->gaveUp || group->error) co_return;
  const PartDigest part = group->digests.at(at);
  try {
    // Part numbers start at 1: with a part size of 8 MiB, part 3 begins at 16 MiB. The last part
    // can be shorter, so its length is worked out separately.
    const qint64 offset = (part.n - 1) * group->plan.partSize;
    const qint64 length = multipartPartLength(group->plan, part.n);
    // The service returned no address for this part, and a file with a gap cannot be completed.
    if (!group->addresses.contains(part.n)) {
      group->gaveUp = true;
      co_return;
    }
    TransferHttpClient* transfer = batch->pass->services().transfer;
    const QString path = batch->items.at(group->index).path;
    Task<PutResult> putting = transfer->putFile(group->addresses.value(part.n), path, offset, length);
    PutResult result = co_await putting;
    // The renewal asks for this part alone, with the plan and the digest it already has. The new
    // address is used once and not put back into the group.
    if (putOutcome(result) == MediaStorageOutcome::urlRejected) {
      UrlRequest request;
      request.contentId = batch->items.at(group->index).item.contentId;
      request.kind = MediaObjectKind::original;
      request.plan = group->plan;
      request.parts.append(part);
      QList<UrlRequest> requests;
      requests.append(request);
      Task<UploadUrls> asking = batch->pass->services().api->requestUploadUrls(batch->batchId, requests);
      const UploadUrls urls = co_await asking;
      const QMap<qint64, MediaPut> fresh =
          urls.parts.value(*request.contentId).value(MediaObjectKind::original);
      if (!fresh.contains(part.n)) {
        group->gaveUp = true;
        co_return;
      }
      Task<PutResult> again = transfer->putFile(fresh.value(part.n), path, offset, length);
      result = co_await again;
    }
    // retryLater throws and so ends the run of the batch. Any other result than stored, a second
    // refusal or alreadyExists included, gives up this song only.
    const MediaStorageOutcome outcome = putOutcome(result);
    if (outcome == MediaStorageOutcome::retryLater)
      throw TransferNetworkException(QStringLiteral("put_") + QString::number(result.status));
    // The store's digest of what it received must be the one we sent.
    if (outcome != MediaStorageOutcome::stored || !result.etag || result.etag->isEmpty() ||
        uploadEtagContradicts(*result.etag, part.md5)) {
      group->gaveUp = true;
      co_return;
    }
    // Appended before the row is built, so the saved list includes this part as well as those that
    // came before it.
    group->stored.append(UploadedPart{part.n, QString::fromLatin1(*result.etag)});
    // From here until the save is awaited this part does not wait for anything, and item.row is
    // replaced before the next part can build on it. Putting an await in between could lose
    // another part's bytes or list entry.
    PreparedUpload& item = batch->items[group->index];
    TransferRow row = item.row;
    row.parts = group->stored;
    row.bytesDone += length;
    row.updatedAt = engine->services().clock->nowMs();
    item.row = row;
    // The new save waits for the old end of the chain and becomes the end itself.
    group->saves = uploadChainedSave(group->saves, &engine->queue(), row);
    // A local copy is awaited, because group->saves may already be a later part's save when this
    // one finishes.
    Task<void> saved = group->saves;
    co_await saved;
  } catch (...) {
    if (!group->error) group->error = std::current_exception();
  }
}

struct UploadGroupDigests {
  QList<QString> md5;  // by place in the group
  // One unreadable range fails the whole group.
  bool failed = false;
};

// Writes the digest at its own place, so the list keeps the order of the part numbers whatever
// order the ranges finish in. Exceptions other than MediaHashException pass on to the waiting
// uploadHashParts.
Task<void> uploadHashPart(std::shared_ptr<UploadGroupDigests> digests, QString path, MediaMultipart plan,
                          qint64 n, int at) {
  try {
    Task<QString> hashing = hashFileRange(path, (n - 1) * plan.partSize, multipartPartLength(plan, n));
    digests->md5[at] = co_await hashing;
  } catch (const MediaHashException&) {
    digests->failed = true;
  }
}

// The MD5 of each numbered part's range, three ranges at a time on the worker
// pool; none when a range cannot be read.
Task<std::optional<QList<QString>>> uploadHashParts(QString path, MediaMultipart plan,
                                                    QList<qint64> numbers) {
  auto digests = std::make_shared<UploadGroupDigests>();
  // Sized before the workers start, since they write by index.
  digests->md5.resize(numbers.size());
  Task<void> hashing = runWithWorkers(
      int(numbers.size()),
      [digests, path, plan, numbers](int at) {
        return uploadHashPart(digests, path, plan, numbers.at(at), at);
      },
      kUploadWorkers);
  co_await hashing;
  if (digests->failed) co_return std::nullopt;
  co_return digests->md5;
}

// The row's parts that still hold the file's bytes, 100 at a time. A part
// stored in an earlier run may come from bytes the file no longer has (it
// changed, the run stopped, it changed back): the whole-file check reads the
// local file, not the parts, so such a part must be sent again. An entity tag
// that is no plain MD5 cannot be compared and is kept, as for a part just
// sent; one without a tag cannot be completed and goes again. None when a
// range cannot be read or the engine stops.
Task<std::optional<QList<UploadedPart>>> uploadProvenParts(UploadEngine* engine, QString path,
                                                           MediaMultipart plan, QList<UploadedPart> parts) {
  QList<UploadedPart> proven;
  // No addresses are requested here; the same step of 100 only bounds how much is hashed between
  // two looks at `stop`.
  for (qsizetype from = 0; from < parts.size(); from += kUploadUrlsPerRequest) {
    if (engine->stop) co_return std::nullopt;
    const QList<UploadedPart> group = parts.mid(from, kUploadUrlsPerRequest);
    QList<qint64> numbers;
    for (const UploadedPart& p : group) numbers.append(p.n);
    Task<std::optional<QList<QString>>> hashing = uploadHashParts(path, plan, numbers);
    const std::optional<QList<QString>> md5 = co_await hashing;
    if (!md5) co_return std::nullopt;
    // The digests come back in the order of `numbers`, so one index serves both lists.
    for (qsizetype i = 0; i < group.size(); ++i) {
      const QByteArray etag = group.at(i).etag.toLatin1();
      if (!etag.isEmpty() && !uploadEtagContradicts(etag, md5->at(i))) proven.append(group.at(i));
    }
  }
  co_return proven;
}

// This task may run for a long time before it is awaited, so a read failure is kept as an empty
// result and not as an exception.
Task<std::optional<QString>> uploadFileSha256(UploadEngine* engine, QString path) {
  try {
    Task<QString> hashing = engine->services().hasher->fileSha256(path);
    const QString sha = co_await hashing;
    co_return sha;
  } catch (const MediaHashException&) {
    co_return std::nullopt;
  }
}

// The parts the row lacks, 100 at a time: digests, addresses, three PUTs at
// a time. None when the song gives up or the engine stops. Once the last
// group's digests are read, the whole file's SHA-256 starts beside its PUTs
// in `wholeSha`: every range is then read for it after its part digest was.
Task<std::optional<QList<UploadedPart>>> uploadMissingParts(
    UploadBatchState* batch, int index, MediaMultipart plan,
    std::optional<Task<std::optional<QString>>>* wholeSha) {
  UploadEngine* engine = batch->pass->engine();
  const QString path = batch->items.at(index).path;
  // The row's parts come from earlier saves, so numbers outside the plan and repeats are dropped
  // first. With 5 parts in the plan, stored numbers 2, 2 and 7 leave one entry for 2.
  QList<UploadedPart> reused;
  QSet<qint64> done;
  for (const UploadedPart& p : batch->items.at(index).row.parts)
    if (p.n >= 1 && p.n <= plan.partCount && !done.contains(p.n)) {
      reused.append(p);
      done.insert(p.n);
    }
  Task<std::optional<QList<UploadedPart>>> proving = uploadProvenParts(engine, path, plan, reused);
  const std::optional<QList<UploadedPart>> proven = co_await proving;
  if (!proven) co_return std::nullopt;
  QList<UploadedPart> stored = *proven;
  // The proven parts are a subset of the reused ones, so different sizes mean that at least one
  // has to go again.
  if (stored.size() != reused.size()) {
    // The parts that go again no longer count as done, in the row either.
    done.clear();
    for (const UploadedPart& p : stored) done.insert(p.n);
    // This changes the row in memory only; it reaches the database with the save of the next
    // stored part.
    TransferRow& row = batch->items[index].row;
    for (const UploadedPart& p : reused)
      if (!done.contains(p.n)) row.bytesDone -= multipartPartLength(plan, p.n);
    // The count comes from a saved row and may be smaller than the lengths just taken off, so it
    // is held at zero.
    row.bytesDone = std::max<qint64>(row.bytesDone, 0);
    row.parts = stored;
  }
  // With 5 parts in the plan and 1, 2 and 4 proven, this leaves 3 and 5.
  QList<qint64> missing;
  for (qint64 n = 1; n <= plan.partCount; ++n)
    if (!done.contains(n)) missing.append(n);
  for (qsizetype from = 0; from < missing.size(); from += kUploadUrlsPerRequest) {
    if (engine->stop) co_return std::nullopt;
    auto group = std::make_shared<UploadPartGroup>();
    group->batch = batch;
    group->index = index;
    group->plan = plan;
    // Each save replaces the row's whole part list, so a group must start from all parts stored so
    // far; starting empty would drop the earlier ones from the row.
    group->stored = stored;
    // 250 missing parts give the places 0 to 99, 100 to 199 and 200 to 249.
    const qsizetype to = std::min(missing.size(), from + kUploadUrlsPerRequest);
    // Three ranges at a time on the worker pool, so the digests keep up with the sends.
    const QList<qint64> numbers = missing.mid(from, to - from);
    Task<std::optional<QList<QString>>> hashing = uploadHashParts(path, plan, numbers);
    const std::optional<QList<QString>> md5 = co_await hashing;
    if (!md5) co_return std::nullopt;
    for (qsizetype i = 0; i < numbers.size(); ++i)
      group->digests.append(PartDigest{numbers.at(i), md5->at(i)});
    // True only for the last group. When no part is missing the loop does not run at all, and
    // uploadItem starts this hash itself.
    if (to == missing.size()) *wholeSha = uploadFileSha256(engine, path);
    UrlRequest request;
    request.contentId = batch->items.at(index).item.contentId;
    request.kind = MediaObjectKind::original;
    request.plan = plan;
    request.parts = group->digests;
    QList<UrlRequest> requests;
    requests.append(request);
    Task<UploadUrls> asking = batch->pass->services().api->requestUploadUrls(batch->batchId, requests);
    const UploadUrls urls = co_await asking;
    group->addresses = urls.parts.value(*request.contentId).value(MediaObjectKind::original);
    // Started but not awaited: the PUTs below do not depend on its end.
    Task<void> preparing = batch->pass->services().transfer->preparePartGroup();
    Q_UNUSED(preparing);
    Task<void> running = runWithWorkers(
        int(group->digests.size()), [group](int at) { return uploadPartOf(group, at); }, kUploadWorkers);
    co_await running;
    // Settled so that a failed save does not throw here; the part that awaited it has already put
    // it in group->error.
    Task<Settled<void>> saving = settle(group->saves);
    co_await saving;
    // The exception comes before `gaveUp`, because it must end the run of the batch and not just
    // this song.
    if (group->error) std::rethrow_exception(group->error);
    if (engine->stop || group->gaveUp) co_return std::nullopt;
    stored = group->stored;
  }
  // Parts were appended as they finished, for example 2, 1, 3; the list handed on is in number
  // order.
  std::sort(stored.begin(), stored.end(),
            [](const UploadedPart& a, const UploadedPart& b) { return a.n < b.n; });
  co_return stored;
}

// A song is skipped once the engine stops or an earlier song failed.
Task<void> uploadSongOf(std::shared_ptr<UploadBatchState> batch, int index) {
  // A song skipped here is not listed as failed. That is harmless: after an error
  // uploadBatchObjects rethrows, and after a stop uploadAndComplete returns before it completes
  // the batch.
  if (batch->pass->engine()->stop || batch->error) co_return;
  try {
    Task<bool> uploading = uploadItem(batch, index);
    const bool ok = co_await uploading;
    if (!ok) batch->failed.append(batch->items.at(index).item.contentId);
  } catch (...) {
    // Only the first exception is kept; songs already running go on to their own end.
    if (!batch->error) batch->error = std::current_exception();
  }
}

}  // namespace

// Runs `task` for the places 0 to count - 1, at most `most` at a time, and ends when every loop
// has ended. With 2 places and a limit of 3 two loops start; with 0 places one starts and finds
// nothing to do. An exception from a task ends its loop and leaves through the await below, so a
// task whose neighbours must finish first has to catch its own.
Task<void> runWithWorkers(int count, std::function<Task<void>(int)> task, int most) {
  const int workers = std::max(1, std::min(most, count));
  auto index = std::make_shared<UploadWorkerIndex>();
  QList<Task<void>> running;
  for (int w = 0; w < workers; ++w) running.append(uploadWorkerLoop(index, count, task));
  for (const Task<void>& worker : running) {
    Task<void> waiting = worker;
    co_await waiting;
  }
}

Task<QString> hashFileRange(QString path, qint64 offset, qint64 length) {
  QStringList algorithms;
  algorithms.append(QStringLiteral("md5"));
  Task<QMap<QString, QString>> hashing = hashFileOnWorker(path, algorithms, offset, length);
  const QMap<QString, QString> digests = co_await hashing;
  const QString hex = digests.value(QStringLiteral("md5"));
  // A digest that is missing or not 32 hex digits long counts as a read error, in the exception
  // type uploadHashPart catches.
  if (hex.size() != 32) throw MediaHashException(QStringLiteral("io"));
  co_return hexToBase64(hex);
}

// Sends what the song still lacks, the file before the thumbnail; "o" and "t" in row.uploaded mark
// the two as stored. True means that nothing is left to send. On false, an object stored before
// the failure keeps its mark in the row.
Task<bool> uploadItem(std::shared_ptr<UploadBatchState> batch, int index) {
  UploadEngine* engine = batch->pass->engine();
  const QString contentId = batch->items.at(index).item.contentId;
  const qint64 size = batch->items.at(index).size;
  const bool fileStored = batch->items.at(index).row.uploaded.contains(QStringLiteral("o"));
  if (!fileStored) {
    // A file of exactly kSinglePutLimit bytes goes in one PUT. uploadBatchObjects uses the same
    // comparison when it asks for addresses, so the two must change together.
    if (size <= kSinglePutLimit) {
      Task<bool> putting = uploadSingleObject(batch.get(), index, MediaObjectKind::original);
      const bool stored = co_await putting;
      if (!stored) co_return false;
    } else {
      // A new batch takes the plan from its reply. A resumed one has no reply and rebuilds it from
      // the upload id and part size that runUploadBatch saved in the row.
      std::optional<MediaMultipart> plan;
      if (batch->reply) {
        const auto targets = batch->reply->targets.constFind(contentId);
        if (targets != batch->reply->targets.constEnd() &&
            std::holds_alternative<MediaMultipart>(targets->original))
          plan = std::get<MediaMultipart>(targets->original);
      }
      if (!plan) {
        const TransferRow& row = batch->items.at(index).row;
        if (!row.uploadId || !row.partSize) co_return false;
        // A stored part size of 0 or one that does not fit the file is not used.
        if (*row.partSize <= 0) co_return false;
        // The part count is rounded up: a size of 20 with parts of 8 gives (20 + 8 - 1) / 8 = 3.
        plan = MediaMultipart{*row.uploadId, *row.partSize, (size + *row.partSize - 1) / *row.partSize, size};
      }
      // Checked for a plan from the reply as well as for a rebuilt one, before offsets are
      // computed from it.
      if (!isUsableMultipartPlan(*plan, size)) co_return false;
      std::optional<Task<std::optional<QString>>> wholeSha;
      Task<std::optional<QList<UploadedPart>>> sending =
          uploadMissingParts(batch.get(), index, *plan, &wholeSha);
      const std::optional<QList<UploadedPart>> parts = co_await sending;
      if (!parts) co_return false;
      // The parts carry only their own digests: the whole file must still be
      // the one the content id names.
      if (!wholeSha) wholeSha = uploadFileSha256(engine, batch->items.at(index).path);
      Task<std::optional<QString>> hashing = *wholeSha;
      const std::optional<QString> sha = co_await hashing;
      if (!sha) co_return false;
      // The content id is the file's SHA-256 in lower-case hex, so the strings compare directly.
      // On a mismatch the parts are not handed to the batch and the file is not marked as stored.
      if (*sha != contentId) {
        Task<void> forgetting = uploadForgetContentId(engine, contentId);
        co_await forgetting;
        co_return false;
      }
      batch->parts[contentId][MediaObjectKind::original] = *parts;
    }
    // Marked only after the hash check. The row is read again here because the parts have updated
    // its list and byte count in the meantime.
    Task<TransferRow> marking =
        engine->queue().markKindUploaded(batch->items.at(index).row, QStringLiteral("o"), size);
    batch->items[index].row = co_await marking;
  } else if (size > kSinglePutLimit) {
    // The file was finished in an earlier run, so nothing is sent, but completing the batch still
    // needs its part list, which the row has kept.
    QList<UploadedPart> parts = batch->items.at(index).row.parts;
    std::sort(parts.begin(), parts.end(),
              [](const UploadedPart& a, const UploadedPart& b) { return a.n < b.n; });
    batch->parts[contentId][MediaObjectKind::original] = parts;
  }
  const PreparedUpload& item = batch->items.at(index);
  // Both are needed: the bytes to send and the object description under which they are announced.
  if (item.thumbnail && item.item.thumbnail && !item.row.uploaded.contains(QStringLiteral("t"))) {
    Task<bool> putting = uploadSingleObject(batch.get(), index, MediaObjectKind::thumbnail);
    const bool stored = co_await putting;
    if (!stored) co_return false;
    Task<TransferRow> marking =
        engine->queue().markKindUploaded(batch->items.at(index).row, QStringLiteral("t"));
    batch->items[index].row = co_await marking;
  }
  co_return true;
}

Task<void> uploadBatchObjects(UploadPass* pass, std::shared_ptr<UploadBatchState> batch) {
  // Addresses the reply left out, 100 to a request.
  QList<UrlRequest> requests;
  for (const PreparedUpload& item : batch->items) {
    const bool fileStored = item.row.uploaded.contains(QStringLiteral("o"));
    // Larger files are left out, because their part addresses need digests that uploadMissingParts
    // computes group by group.
    if (!fileStored && item.size <= kSinglePutLimit &&
        !uploadKnownAddress(*batch, item, MediaObjectKind::original))
      requests.append(uploadObjectRequest(item, MediaObjectKind::original));
    if (item.thumbnail && item.item.thumbnail && !item.row.uploaded.contains(QStringLiteral("t")) &&
        !uploadKnownAddress(*batch, item, MediaObjectKind::thumbnail))
      requests.append(uploadObjectRequest(item, MediaObjectKind::thumbnail));
  }
  for (qsizetype from = 0; from < requests.size(); from += kUploadUrlsPerRequest) {
    Task<UploadUrls> asking =
        pass->services().api->requestUploadUrls(batch->batchId, requests.mid(from, kUploadUrlsPerRequest));
    const UploadUrls urls = co_await asking;
    // An object missing from this answer as well stays absent here; uploadSingleObject then asks
    // for it once more on its own.
    for (auto it = urls.single.constBegin(); it != urls.single.constEnd(); ++it)
      for (auto kind = it->constBegin(); kind != it->constEnd(); ++kind)
        batch->addresses[it.key()].insert(kind.key(), kind.value());
  }
  // Started but not awaited, so the songs begin without waiting for it.
  Task<void> preparing = pass->services().transfer->prepareBatch();
  Q_UNUSED(preparing);
  Task<void> running = runWithWorkers(
      int(batch->items.size()), [batch](int index) { return uploadSongOf(batch, index); }, kUploadWorkers);
  co_await running;
  // Read only after all loops have ended, so no song is still sending when the exception leaves.
  if (batch->error) std::rethrow_exception(batch->error);
}

}  // namespace velodia

/*
 * Turns media operations on the account's library into HTTP calls and their JSON replies into
 * typed records. A method checks its arguments where a limit applies, writes the body and hands it
 * to call, which adds the base path and access token and sorts out failures. The reply then goes
 * to a reader that throws on the first bad field, so the caller gets a whole record or an
 * exception; required fields are checked even where the value is dropped. Between calls this code
 * keeps no batch or address, so callers hold the batch id themselves.
 */
#include "app/cloud/media/cloud_media_api.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/media/media_json.h"
#include "app/cloud/media_api_error.h"
#include "app/cloud/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velodia {

// The prefix is covered by a fixed text and all else but the expiry is left out, so the expiry is
// the only real value a log line can get from here.
QString MediaReadCredential::toString() const {
  return QStringLiteral("MediaReadCredential(prefix: <prefix>, expiresAt: %1)")
      .arg(expiresAt.toString(Qt::ISODateWithMs));
}

CloudMediaApi::CloudMediaApi(CloudApiClient& api, AccountSession& session, Clock& clock)
    : api_(&api), session_(&session), clock_(&clock) {}

namespace {

// Signed out gives nullopt, which equals itself: a call that starts and ends signed out is not
// taken for a change of user.
std::optional<QString> mediaCurrentUserId(const AccountSession& session) {
  if (std::optional<AccountUser> user = session.currentUser()) return user->id;
  return std::nullopt;
}

// Counts a call in flight for exactly as long as it runs, on every path.
struct MediaCallCounter {
  explicit MediaCallCounter(int& count) : count_(&count) { ++*count_; }
  ~MediaCallCounter() { --*count_; }
  int* count_;
};

// The checksum goes in lower case, and only if the caller asks for it and the object has one;
// otherwise the key is left out, not sent empty.
QJsonObject mediaObjectJson(const UploadObject& object, bool withSha) {
  QJsonObject json{{QStringLiteral("size"), object.size}, {QStringLiteral("mime"), object.mime}};
  if (withSha && object.sha256) json.insert(QStringLiteral("sha256"), object.sha256->toLower());
  return json;
}

// Counts addresses, not requests: one for each part of a multipart request, one for any other. A
// plan with 3 parts, a thumbnail and a slice come to 3 + 1 + 1 = 5.
qint64 mediaUrlCount(const QList<UrlRequest>& requests) {
  qint64 count = 0;
  for (const UrlRequest& request : requests) count += request.plan ? request.parts.size() : 1;
  return count;
}

}  // namespace

// Sends one request and returns its JSON, with failures sorted in a fixed order. A
// std::logic_error goes straight out; then a changed user turns a good reply or any other error
// into MediaCanceledException; then SyncApiException becomes a media error. Other exceptions pass
// on as they came.
Task<QJsonObject> CloudMediaApi::call(QByteArray method, QString path, std::optional<QByteArray> body,
                                      CloudQuery query) {
  // Read before the token is asked for, so a user who changes while the token is fetched is
  // noticed too.
  const std::optional<QString> userBefore = mediaCurrentUserId(*session_);
  // The counter sits in the coroutine's frame and writes to callsInFlight_, so this object must
  // live until the call ends.
  MediaCallCounter counting(callsInFlight_);
  std::exception_ptr failure;
  QJsonObject reply;
  try {
    CloudApiClient* api = api_;
    Task<QJsonObject> running = session_->withAccessToken<QJsonObject>(
        [api, method, path, body, query](QString token) -> Task<QJsonObject> {
          CloudRequest request;
          request.method = method;
          request.path = basePath() + path;
          request.json = body;
          request.query = query;
          request.token = token;
          Task<CloudApiResponse> sent = api->request(request);
          CloudApiResponse response = co_await sent;
          co_return response.json;
        });
    reply = co_await running;
  } catch (const std::logic_error&) {
    throw;
  } catch (...) {
    // Only stored here, because the user check has to come before the error is looked at.
    failure = std::current_exception();
  }
  // Holds for a good reply too: data fetched for one user is dropped when another, or none, is
  // signed in now.
  if (mediaCurrentUserId(*session_) != userBefore) throw MediaCanceledException();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const SyncApiException& e) {
      std::rethrow_exception(decodeMediaApiError(e, clock_->nowMs()));
    }
  }
  co_return reply;
}

// Pairs each item with the targets the reply gives under its content id. The type of "o" chooses
// the way: a string is the address of a single PUT, an object is a multipart plan, and anything
// else, a missing value included, fails the whole batch. Ids in the reply that were not asked for
// are ignored.
UploadBatch readUploadBatch(const QJsonObject& reply, const QList<UploadItem>& items,
                            const CloudUrlPolicy& policy) {
  UploadBatch batch;
  const QJsonObject urls = requireJsonMap(reply, QStringLiteral("urls"));
  batch.batchId = requireJsonString(reply, QStringLiteral("batch_id"));
  requireJsonInt(reply, QStringLiteral("expires_at"));
  batch.delta = MediaPut{requireJsonUrl(reply, QStringLiteral("delta_url"), policy), slicePutHeaders()};
  for (const UploadItem& item : items) {
    const QJsonObject entry = requireJsonMap(urls, item.contentId);
    const QJsonValue original = entry.value(QStringLiteral("o"));
    ItemTargets targets{MediaPut{}, std::nullopt};
    if (original.isString()) {
      UploadObject withSha = item.original;
      withSha.sha256 = item.contentId;  // an original's checksum is its content id
      targets.original = MediaPut{requireUrlValue(original, policy), singlePutHeaders(withSha)};
    } else if (original.isObject()) {
      const QJsonObject plan = original.toObject();
      // The total size comes from the item, not the reply, so the plan is measured against the
      // file the caller described.
      const MediaMultipart multipart{requireJsonString(plan, QStringLiteral("upload_id")),
                                     requireJsonInt(plan, QStringLiteral("part_size")),
                                     requireJsonInt(plan, QStringLiteral("parts")), item.original.size};
      // Parts past the file's end, or a size of 0, would be sent as given.
      if (!isUsableMultipartPlan(multipart, item.original.size)) throwBadMediaResponse();
      targets.original = multipart;
    } else {
      throwBadMediaResponse();
    }
    // A thumbnail the account leaves out or sets to null is no error: its target stays unset. One
    // offered for an item without a thumbnail is not looked at.
    if (item.thumbnail) {
      const QJsonValue thumb = entry.value(QStringLiteral("t"));
      if (!thumb.isNull() && !thumb.isUndefined())
        targets.thumbnail = MediaPut{requireUrlValue(thumb, policy), singlePutHeaders(*item.thumbnail)};
    }
    batch.targets.insert(item.contentId, targets);
  }
  return batch;
}

// Takes 1 to 50 items and checks that before a request goes out. The items are needed again
// afterwards, because the reply is read against them.
Task<UploadBatch> CloudMediaApi::openUploadBatch(QList<UploadItem> items) {
  if (items.isEmpty())
    throw MediaInvalidArgument(
        QStringLiteral("items"),
        QStringLiteral("um lote leva pelo menos um item (o lote só de fatia é o openChanges)"),
        QStringLiteral("0"));
  if (items.size() > 50)
    throw MediaInvalidArgument(QStringLiteral("items"), QStringLiteral("no máximo 50"),
                               QString::number(items.size()));
  QJsonArray list;
  for (const UploadItem& item : items) {
    // The original goes without a checksum, as its content id is the checksum already; a thumbnail
    // has no such id and carries its own.
    QJsonObject objects{{QStringLiteral("o"), mediaObjectJson(item.original, false)}};
    if (item.thumbnail) objects.insert(QStringLiteral("t"), mediaObjectJson(*item.thumbnail, true));
    list.append(
        QJsonObject{{QStringLiteral("content_id"), item.contentId}, {QStringLiteral("objects"), objects}});
  }
  const QByteArray body = JsonObjectWriter().add(QStringLiteral("items"), list).toJson();
  Task<QJsonObject> sent = call("POST", QStringLiteral("/batches"), body);
  const QJsonObject reply = co_await sent;
  co_return readUploadBatch(reply, items, urlPolicy());
}

// Walks the requests, not the reply, so everything asked for must be there. A request without a
// content id stands for the slice, one with a plan gets an address for each of its parts, and the
// rest are single PUTs.
UploadUrls readUploadUrls(const QJsonObject& reply, const QList<UrlRequest>& requests,
                          const CloudUrlPolicy& policy) {
  UploadUrls result;
  const QJsonObject urls = requireJsonMap(reply, QStringLiteral("urls"));
  requireJsonInt(reply, QStringLiteral("expires_at"));
  bool wantsDelta = false;
  for (const UrlRequest& request : requests) {
    if (!request.contentId) {
      // Only noted here, since delta_url sits at the top of the reply; several such requests still
      // give one target.
      wantsDelta = true;
      continue;
    }
    const QJsonObject entry = requireJsonMap(urls, *request.contentId);
    const QString kind = mediaObjectKindName(request.kind);
    if (!request.plan) {
      const UploadObject object = request.object.value_or(UploadObject{});
      result.single[*request.contentId].insert(
          request.kind, MediaPut{requireJsonUrl(entry, kind, policy), singlePutHeaders(object)});
      continue;
    }
    const QJsonObject parts = requireJsonMap(requireJsonMap(entry, kind), QStringLiteral("parts"));
    // Two requests for the same content and kind add to the same map, so parts may be spread over
    // several requests.
    auto& byPart = result.parts[*request.contentId][request.kind];
    for (const PartDigest& part : request.parts) {
      const QUrl url = requireJsonUrl(parts, QString::number(part.n), policy);
      byPart.insert(
          part.n,
          MediaPut{url,
                   {{"Content-Length", QByteArray::number(multipartPartLength(*request.plan, part.n))},
                    {"Content-MD5", part.md5.toLatin1()}}});
    }
  }
  if (wantsDelta)
    result.delta = MediaPut{requireJsonUrl(reply, QStringLiteral("delta_url"), policy), slicePutHeaders()};
  return result;
}

// Asks for addresses in an open batch. The limit of 100 counts addresses: 10 requests with 10
// parts each just fit, and one more slice makes 101 and is refused.
Task<UploadUrls> CloudMediaApi::requestUploadUrls(QString batchId, QList<UrlRequest> requests) {
  checkBatchId(batchId);
  if (requests.isEmpty()) throw MediaInvalidArgument(QStringLiteral("requests"), {}, QStringLiteral("0"));
  const qint64 count = mediaUrlCount(requests);
  if (count > 100)
    throw MediaInvalidArgument(QStringLiteral("requests"), QStringLiteral("no máximo 100 URLs por chamada"),
                               QString::number(count));
  // The lengths are dropped. A part number the helper rejects throws here, before anything is
  // sent, and not while the reply is read.
  for (const UrlRequest& request : requests)
    if (request.plan)
      for (const PartDigest& part : request.parts) multipartPartLength(*request.plan, part.n);
  QJsonArray list;
  for (const UrlRequest& request : requests) {
    if (!request.contentId) {
      list.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("delta")}});
      continue;
    }
    // Key order is fixed by the writer, not by QJsonObject.
    JsonObjectWriter one;
    one.add(QStringLiteral("content_id"), *request.contentId)
        .add(QStringLiteral("kind"), mediaObjectKindName(request.kind));
    if (request.plan) {
      QJsonArray parts;
      for (const PartDigest& part : request.parts)
        parts.append(QJsonObject{{QStringLiteral("n"), part.n}, {QStringLiteral("md5"), part.md5}});
      one.add(QStringLiteral("parts"), parts);
    }
    list.append(QJsonDocument::fromJson(one.toJson()).object());
  }
  const QByteArray body = JsonObjectWriter().add(QStringLiteral("requests"), list).toJson();
  Task<QJsonObject> sent =
      call("POST", QStringLiteral("/batches/") + batchId + QStringLiteral("/urls"), body);
  const QJsonObject reply = co_await sent;
  co_return readUploadUrls(reply, requests, urlPolicy());
}

// The sequence number may be missing, while the byte counts must be there; neither is passed on to
// the caller.
BatchCompletion readBatchCompletion(const QJsonObject& reply) {
  BatchCompletion completion;
  for (const QJsonValue& value : requireJsonList(reply, QStringLiteral("failed"))) {
    if (!value.isObject()) throwBadMediaResponse();
    const QJsonObject failed = value.toObject();
    completion.failed.append({requireJsonString(failed, QStringLiteral("content_id")),
                              requireJsonString(failed, QStringLiteral("reason"))});
  }
  completion.stored = requireJsonStringList(reply, QStringLiteral("stored"));
  optionalJsonInt(reply, QStringLiteral("seq"));
  requireJsonInt(reply, QStringLiteral("used_bytes"));
  requireJsonInt(reply, QStringLiteral("quota_bytes"));
  completion.replayed = requireJsonBool(reply, QStringLiteral("replayed"));
  return completion;
}

// Closes a batch with the slice's figures, the etags of multipart uploads and the ids that failed.
// Only the original and the pair may come in parts, and that check runs over the whole map before
// the body is built.
Task<BatchCompletion> CloudMediaApi::completeUploadBatch(
    QString batchId, DeltaInfo delta, QMap<QString, QMap<MediaObjectKind, QList<UploadedPart>>> parts,
    QStringList failed) {
  checkBatchId(batchId);
  for (const auto& byKind : parts)
    for (auto it = byKind.begin(); it != byKind.end(); ++it)
      if (it.key() != MediaObjectKind::original && it.key() != MediaObjectKind::pair)
        throw MediaInvalidArgument(QStringLiteral("parts"),
                                   QStringLiteral("só o original e o par vão em partes"),
                                   mediaObjectKindName(it.key()));
  JsonObjectWriter body;
  bool anyParts = false;
  QJsonObject partsJson;
  for (auto c = parts.begin(); c != parts.end(); ++c) {
    QJsonObject kinds;
    for (auto k = c->begin(); k != c->end(); ++k) {
      QJsonArray list;
      for (const UploadedPart& part : *k)
        list.append(QJsonObject{{QStringLiteral("n"), part.n}, {QStringLiteral("etag"), part.etag}});
      kinds.insert(mediaObjectKindName(k.key()), list);
    }
    // An id with no kinds is left out, and with no ids left the parts key is not sent at all. A
    // kind with an empty list still goes.
    if (!kinds.isEmpty()) {
      partsJson.insert(c.key(), kinds);
      anyParts = true;
    }
  }
  if (anyParts) body.add(QStringLiteral("parts"), partsJson);
  if (!failed.isEmpty()) body.add(QStringLiteral("failed"), QJsonArray::fromStringList(failed));
  body.add(QStringLiteral("delta"), JsonObjectWriter()
                                        .add(QStringLiteral("entries"), delta.entries)
                                        .add(QStringLiteral("bytes"), delta.bytes));
  Task<QJsonObject> sent =
      call("POST", QStringLiteral("/batches/") + batchId + QStringLiteral("/complete"), body.toJson());
  const QJsonObject reply = co_await sent;
  co_return readBatchCompletion(reply);
}

// False is an answer from the account, not a failure; failures come as exceptions.
Task<bool> CloudMediaApi::cancelUploadBatch(QString batchId) {
  checkBatchId(batchId);
  Task<QJsonObject> sent = call("DELETE", QStringLiteral("/batches/") + batchId, std::nullopt);
  const QJsonObject reply = co_await sent;
  co_return requireJsonBool(reply, QStringLiteral("aborted"));
}

Task<ChangesBatch> CloudMediaApi::openChangesBatch() {
  Task<QJsonObject> sent = call("POST", QStringLiteral("/changes"), QByteArray("{}"));
  const QJsonObject reply = co_await sent;
  co_return readChangesBatch(reply, urlPolicy());
}

Task<TrashResult> CloudMediaApi::trashMedia(QStringList contentIds, qint64 bytes) {
  checkContentIds(contentIds, 500);
  const QByteArray body = JsonObjectWriter()
                              .add(QStringLiteral("content_ids"), QJsonArray::fromStringList(contentIds))
                              .add(QStringLiteral("bytes"), bytes)
                              .toJson();
  Task<QJsonObject> sent = call("POST", QStringLiteral("/trash"), body);
  const QJsonObject reply = co_await sent;
  // The trash id and byte count are checked and dropped. The same reply also carries a changes
  // batch, so the caller needs no openChangesBatch of its own.
  requireJsonString(reply, QStringLiteral("trash_id"));
  requireJsonInt(reply, QStringLiteral("trashed_bytes"));
  co_return TrashResult{readChangesBatch(reply, urlPolicy())};
}

// An id that was not in the Trash does not fail the call: it comes back in notInTrash, and
// restoreFromCloudTrashCatalog decides about it from the object store.
Task<RestoreResult> CloudMediaApi::restoreMedia(QStringList contentIds) {
  checkContentIds(contentIds, 500);
  const QByteArray body =
      JsonObjectWriter().add(QStringLiteral("content_ids"), QJsonArray::fromStringList(contentIds)).toJson();
  Task<QJsonObject> sent = call("POST", QStringLiteral("/restore"), body);
  const QJsonObject reply = co_await sent;
  RestoreResult result;
  result.restored = requireJsonStringList(reply, QStringLiteral("restored"));
  result.notInTrash = requireJsonStringList(reply, QStringLiteral("not_in_trash"));
  result.batch = readChangesBatch(reply, urlPolicy());
  co_return result;
}

Task<PurgeResult> CloudMediaApi::purgeMedia(QStringList contentIds) {
  checkContentIds(contentIds, 200);
  const QByteArray body =
      JsonObjectWriter().add(QStringLiteral("content_ids"), QJsonArray::fromStringList(contentIds)).toJson();
  Task<QJsonObject> sent = call("POST", QStringLiteral("/purge"), body);
  const QJsonObject reply = co_await sent;
  PurgeResult result;
  result.purged = requireJsonStringList(reply, QStringLiteral("purged"));
  result.notInTrash = requireJsonStringList(reply, QStringLiteral("not_in_trash"));
  result.freedBytes = requireJsonInt(reply, QStringLiteral("freed_bytes"));
  result.batch = readChangesBatch(reply, urlPolicy());
  co_return result;
}

// The base, usage and budget maps must all be there, though entry counts, extra and trashed bytes
// and the budget's state are only checked and dropped. The account quota is handed over as a raw
// value, undefined when its key is missing, so decodeAccountQuota has to deal with that case.
CatalogHead readCatalogHead(const QJsonObject& reply) {
  CatalogHead head;
  const QJsonObject base = requireJsonMap(reply, QStringLiteral("base"));
  head.base = {requireJsonInt(base, QStringLiteral("version")), requireJsonString(base, QStringLiteral("id")),
               requireJsonInt(base, QStringLiteral("upto_seq"))};
  requireJsonInt(base, QStringLiteral("entries"));
  const QJsonObject usage = requireJsonMap(reply, QStringLiteral("usage"));
  head.usage.usedBytes = requireJsonInt(usage, QStringLiteral("used_bytes"));
  requireJsonInt(usage, QStringLiteral("extra_bytes"));
  head.usage.reservedBytes = requireJsonInt(usage, QStringLiteral("reserved_bytes"));
  requireJsonInt(usage, QStringLiteral("trashed_bytes"));
  head.usage.quotaBytes = requireJsonInt(usage, QStringLiteral("quota_bytes"));
  head.usage.account = decodeAccountQuota(usage.value(QStringLiteral("account")));
  const QJsonObject budget = requireJsonMap(reply, QStringLiteral("budget"));
  requireJsonString(budget, QStringLiteral("state"));
  optionalJsonInt(budget, QStringLiteral("resume_at"));
  head.generation = requireJsonInt(reply, QStringLiteral("generation"));
  head.lastSeq = requireJsonInt(reply, QStringLiteral("last_seq"));
  for (const QJsonValue& value : requireJsonList(reply, QStringLiteral("deltas"))) {
    if (!value.isObject()) throwBadMediaResponse();
    const QJsonObject delta = value.toObject();
    head.deltas.append(
        {requireJsonInt(delta, QStringLiteral("seq")), requireJsonString(delta, QStringLiteral("id"))});
    requireJsonInt(delta, QStringLiteral("entries"));
    requireJsonInt(delta, QStringLiteral("bytes"));
  }
  head.hasMore = requireJsonBool(reply, QStringLiteral("has_more"));
  head.serverTime = requireJsonTime(reply, QStringLiteral("server_time"));
  return head;
}

Task<CatalogHead> CloudMediaApi::fetchCatalogHead(qint64 since) {
  // A negative start is refused before sending; 0 is the lowest one allowed.
  if (since < 0) throw MediaInvalidArgument(QStringLiteral("since"), {}, QString::number(since));
  Task<QJsonObject> sent = call("GET", QStringLiteral("/head"), std::nullopt,
                                CloudQuery{{QStringLiteral("since"), {QString::number(since)}}});
  const QJsonObject reply = co_await sent;
  co_return readCatalogHead(reply);
}

CompactionPlan readCompactionPlan(const QJsonObject& reply, const CloudUrlPolicy& policy) {
  CompactionPlan plan;
  const QJsonArray urls = requireJsonList(reply, QStringLiteral("urls"));
  // Exactly 16 addresses, one for each shard: 15 or 17 fail the reply. They keep the reply's
  // order, so a shard's target is found by its place in the list.
  if (urls.size() != 16) throwBadMediaResponse();
  for (const QJsonValue& url : urls)
    plan.shardTargets.append(MediaPut{requireUrlValue(url, policy), slicePutHeaders()});
  requireJsonInt(reply, QStringLiteral("base_version"));
  plan.baseId = requireJsonString(reply, QStringLiteral("base_id"));
  requireJsonInt(reply, QStringLiteral("expires_at"));
  return plan;
}

// First half of a compaction: gets the write addresses and the id of the new base.
// commitCompaction posts the same three numbers to the same path; its commit flag and base_id tell
// the two calls apart.
Task<CompactionPlan> CloudMediaApi::prepareCompaction(qint64 entries, qint64 expectBaseVersion,
                                                      qint64 uptoSeq) {
  const QByteArray body = JsonObjectWriter()
                              .add(QStringLiteral("expect_base_version"), expectBaseVersion)
                              .add(QStringLiteral("upto_seq"), uptoSeq)
                              .add(QStringLiteral("entries"), entries)
                              .toJson();
  Task<QJsonObject> sent = call("POST", QStringLiteral("/compact"), body);
  const QJsonObject reply = co_await sent;
  co_return readCompactionPlan(reply, urlPolicy());
}

CompactionCommit readCompactionCommit(const QJsonObject& reply) {
  // A reply that says false is treated as a bad reply, so a CompactionCommit in hand means the
  // account reported the commit as done.
  if (!requireJsonBool(reply, QStringLiteral("committed"))) throwBadMediaResponse();
  CompactionCommit commit;
  commit.baseVersion = requireJsonInt(reply, QStringLiteral("base_version"));
  commit.baseId = requireJsonString(reply, QStringLiteral("base_id"));
  requireJsonInt(reply, QStringLiteral("base_upto_seq"));
  return commit;
}

Task<CompactionCommit> CloudMediaApi::commitCompaction(QString baseId, qint64 entries,
                                                       qint64 expectBaseVersion, qint64 uptoSeq) {
  const QByteArray body = JsonObjectWriter()
                              .add(QStringLiteral("expect_base_version"), expectBaseVersion)
                              .add(QStringLiteral("upto_seq"), uptoSeq)
                              .add(QStringLiteral("entries"), entries)
                              .add(QStringLiteral("commit"), true)
                              .add(QStringLiteral("base_id"), baseId)
                              .toJson();
  Task<QJsonObject> sent = call("POST", QStringLiteral("/compact"), body);
  const QJsonObject reply = co_await sent;
  co_return readCompactionCommit(reply);
}

// The empty path makes this a DELETE on the base path itself, with the confirm text in the body.
// The reply names a job, so having its id does not show that the deletion has ended.
Task<QString> CloudMediaApi::deleteCloudLibrary(QString confirm) {
  const QByteArray body = JsonObjectWriter().add(QStringLiteral("confirm"), confirm).toJson();
  Task<QJsonObject> sent = call("DELETE", QString(), body);
  const QJsonObject reply = co_await sent;
  co_return requireJsonString(reply, QStringLiteral("job_id"));
}

MediaReadCredential readMediaCredential(const QJsonObject& reply, const CloudUrlPolicy& policy) {
  MediaReadCredential credential;
  credential.prefix = requireJsonString(reply, QStringLiteral("prefix"));
  // Without the closing slash, a prefix such as a/1 would also match names that begin with a/10,
  // and an empty prefix would match every name.
  if (credential.prefix.isEmpty() || !credential.prefix.endsWith(u'/')) throwBadMediaResponse();
  credential.accessKeyId = requireJsonString(reply, QStringLiteral("access_key_id"));
  credential.secretAccessKey = requireJsonString(reply, QStringLiteral("secret_access_key"));
  credential.sessionToken = requireJsonString(reply, QStringLiteral("session_token"));
  credential.expiresAt = requireJsonTime(reply, QStringLiteral("expires_at"));
  credential.bucket = requireJsonString(reply, QStringLiteral("bucket"));
  credential.endpoint = requireJsonUrl(reply, QStringLiteral("endpoint"), policy);
  credential.region = requireJsonString(reply, QStringLiteral("region"));
  return credential;
}

// Sends no body. Nothing is cached here: a second call asks the account again, and the caller has
// to watch expiresAt.
Task<MediaReadCredential> CloudMediaApi::readCredential() {
  Task<QJsonObject> sent = call("POST", QStringLiteral("/read-credential"), std::nullopt);
  const QJsonObject reply = co_await sent;
  co_return readMediaCredential(reply, urlPolicy());
}

}  // namespace velodia

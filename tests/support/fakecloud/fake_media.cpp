/*
 * Plays the media service in memory: it plans uploads, records finished batches, keeps a trash
 * list, answers the catalogue's head and compaction, and issues read keys. The constructor
 * registers the routes through on(), which wraps a handler with sign-in, refusal and reply
 * editing. Object bytes go from the client to the store under addresses signed here, so an upload
 * runs plan, PUT, complete, with the batch id tying the steps together. The liveCatalogue flag
 * decides whether head and compact answer from the user's Library or from fixed values.
 */
#include "tests/support/fakecloud/fake_media.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace velodia::testing {

namespace {

FakeReply fakeMediaRefusal(int status, const QString& message) {
  return FakeReply::error(status, QStringLiteral("media"), message);
}

}  // namespace

// The handlers capture this, so the object must keep its address and outlive the requests that
// reach it; cloud and store are held as plain pointers and must outlive it too. A handler refuses
// by filling refusal, and on() then drops the empty object it returns.
FakeMedia::FakeMedia(FakeCloud& cloud, FakeObjectStore& store) : cloud_(&cloud), store_(&store) {
  // Plans an upload of 1 to 50 items. The reply maps a content id to its targets: "o" for the
  // original, and "t" when the item lists one. The batch remembers the owner and the ids for the
  // completion call.
  on("POST", QStringLiteral("/batches"),
     [this](const FakeRequest& r, const QString& user, FakeReply& refusal) {
       const QJsonArray items = r.json().value(QStringLiteral("items")).toArray();
       if (items.isEmpty() || items.size() > 50) {
         refusal = fakeMediaRefusal(400, QStringLiteral("bad_request"));
         return QJsonObject();
       }
       const QString id = newId();
       // The values follow Batch's field order: owner, changes, contentIds, completed, aborted.
       Batch batch{user, false, {}, false, false};
       QJsonObject urls;
       for (const QJsonValue& value : items) {
         const QJsonObject item = value.toObject();
         const QString contentId = item.value(QStringLiteral("content_id")).toString();
         const QJsonObject objects = item.value(QStringLiteral("objects")).toObject();
         // A missing "o" or "size" reads as 0, so such an item gets the single PUT.
         const qint64 size =
             objects.value(QStringLiteral("o")).toObject().value(QStringLiteral("size")).toInteger();
         batch.contentIds.append(contentId);
         QJsonObject targets;
         // With the defaults, an original of exactly 64 MiB still gets one PUT. One byte more is
         // planned in parts, rounded up: (67108865 + 8388607) / 8388608 = 9, the ninth part
         // holding a single byte. partSize is the divisor and must not be zero.
         if (size > multipartAbove) {
           // The multipart plan carries no addresses; the client asks the urls route for them by
           // part number.
           targets.insert(QStringLiteral("o"),
                          QJsonObject{{QStringLiteral("upload_id"), QString(QStringLiteral("up-") + newId())},
                                      {QStringLiteral("part_size"), partSize},
                                      {QStringLiteral("parts"), (size + partSize - 1) / partSize}});
         } else {
           targets.insert(
               QStringLiteral("o"),
               presign(prefixOf(user) + QStringLiteral("o/") + contentId).toString(QUrl::FullyEncoded));
         }
         if (objects.contains(QStringLiteral("t")))
           targets.insert(
               QStringLiteral("t"),
               presign(prefixOf(user) + QStringLiteral("t/") + contentId).toString(QUrl::FullyEncoded));
         // An id sent twice keeps the targets of its last item here, while contentIds lists it
         // twice.
         urls.insert(contentId, targets);
       }
       batches.insert(id, batch);
       // The delta address is signed whether or not a delta follows. Its path must equal
       // deltaKey(), which is where completion looks for the slice. The expiry is 900,000 ms, or
       // 15 minutes, after the server's present time.
       return QJsonObject{{QStringLiteral("batch_id"), id},
                          {QStringLiteral("urls"), urls},
                          {QStringLiteral("expires_at"), cloud_->serverNowMs() + 900'000},
                          {QStringLiteral("delta_url"),
                           presign(prefixOf(user) + QStringLiteral("c/d/") + id + QStringLiteral(".json.gz"))
                               .toString(QUrl::FullyEncoded)}};
     });

  // Signs further addresses for a known batch, such as those for the parts of a multipart
  // original. Another user's batch gets the same 404 as an unknown id.
  on("POST", QStringLiteral("/batches/{id}/urls"),
     [this](const FakeRequest& r, const QString& user, FakeReply& refusal) {
       const auto batch = batches.find(r.param(QStringLiteral("id")));
       if (batch == batches.end() || batch->userId != user) {
         refusal = fakeMediaRefusal(404, QStringLiteral("batch_not_found"));
         return QJsonObject();
       }
       QJsonObject urls;
       QJsonObject reply{{QStringLiteral("expires_at"), cloud_->serverNowMs() + 900'000}};
       for (const QJsonValue& value : r.json().value(QStringLiteral("requests")).toArray()) {
         const QJsonObject request = value.toObject();
         const QString kind = request.value(QStringLiteral("kind")).toString();
         // The delta belongs to the batch and not to a song, so its address sits at the top level
         // of the reply and the request needs no content id.
         if (kind == QLatin1String("delta")) {
           reply.insert(QStringLiteral("delta_url"),
                        presign(prefixOf(user) + QStringLiteral("c/d/") + r.param(QStringLiteral("id")) +
                                QStringLiteral(".json.gz"))
                            .toString(QUrl::FullyEncoded));
           continue;
         }
         const QString contentId = request.value(QStringLiteral("content_id")).toString();
         // Starts from what this id has collected so far, so that separate requests for "o" and
         // "t" of one song end up in one entry instead of the later replacing the earlier.
         QJsonObject entry = urls.value(contentId).toObject();
         const QString key = prefixOf(user) + kind + u'/' + contentId;
         if (request.contains(QStringLiteral("parts"))) {
           QJsonObject parts;
           // A part is uploaded as an object of its own, for instance "o/abc.part3" for n = 3. The
           // completion handler builds the same name, so the suffix has to change in both places.
           for (const QJsonValue& part : request.value(QStringLiteral("parts")).toArray()) {
             const qint64 n = part.toObject().value(QStringLiteral("n")).toInteger();
             parts.insert(
                 QString::number(n),
                 presign(key + QStringLiteral(".part") + QString::number(n)).toString(QUrl::FullyEncoded));
           }
           entry.insert(kind, QJsonObject{{QStringLiteral("parts"), parts}});
         } else {
           entry.insert(kind, presign(key).toString(QUrl::FullyEncoded));
         }
         urls.insert(contentId, entry);
       }
       reply.insert(QStringLiteral("urls"), urls);
       return reply;
     });

  // Closes a batch. A missing delta is refused before anything changes, so the client can upload
  // the slice and call again. Completing a second time is accepted and reported as replayed.
  on("POST", QStringLiteral("/batches/{id}/complete"),
     [this](const FakeRequest& r, const QString& user, FakeReply& refusal) {
       const auto batch = batches.find(r.param(QStringLiteral("id")));
       if (batch == batches.end() || batch->userId != user) {
         refusal = fakeMediaRefusal(404, QStringLiteral("batch_not_found"));
         return QJsonObject();
       }
       if (batch->aborted) {
         refusal = fakeMediaRefusal(409, QStringLiteral("batch_closed"));
         return QJsonObject();
       }
       // Read before the flag is set further down. It keeps a repeated call from appending the
       // same delta under a second sequence number.
       const bool replayed = batch->completed;
       if (liveCatalogue && !replayed) {
         const QJsonObject delta = r.json().value(QStringLiteral("delta")).toObject();
         const qint64 entries = delta.value(QStringLiteral("entries")).toInteger();
         const QString key = deltaKey(user, r.param(QStringLiteral("id")));
         // With 0 entries, or no delta in the body, the sequence stays where it is and the store
         // is not consulted.
         if (entries > 0) {
           if (!store_->objects.contains(key)) {
             refusal = fakeMediaRefusal(400, QStringLiteral("delta_missing"));
             return QJsonObject();
           }
           Library& library = libraries[user];
           // lastSeq starts at 0, so the first delta gets 1. Appending under a growing number
           // keeps the list sorted by seq, which the paging in liveHead() relies on.
           library.lastSeq += 1;
           library.deltas.append({library.lastSeq, r.param(QStringLiteral("id")), entries,
                                  delta.value(QStringLiteral("bytes")).toInteger()});
         }
       }
       // Multipart originals become one object from the listed parts, as the
       // store completes them; a part missing or under another ETag fails the song.
       QJsonArray failedRecords;
       // Kept beside failedRecords as plain ids, for the lookup when storedIds is built.
       QStringList partsFailed;
       const QJsonObject partsByContent =
           assembleParts ? r.json().value(QStringLiteral("parts")).toObject() : QJsonObject();
       for (auto c = partsByContent.begin(); c != partsByContent.end(); ++c) {
         const QString key = prefixOf(user) + QStringLiteral("o/") + c.key();
         QByteArray whole;
         bool complete = true;
         // Parts are joined in the order the client lists them and not sorted by n: a list of 2, 1
         // puts the bytes of part 2 first. The part objects stay in the store, so a replayed call
         // can join them again.
         for (const QJsonValue& part : c.value().toObject().value(QStringLiteral("o")).toArray()) {
           const QString partKey = key + QStringLiteral(".part") +
                                   QString::number(part.toObject().value(QStringLiteral("n")).toInteger());
           const QByteArray bytes = store_->objects.value(partKey);
           // The double quotes are part of the ETag. The store's PUT answers in this same form, so
           // a client can send back the header's text unchanged.
           const QString etag =
               QStringLiteral("\"") +
               QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) +
               QStringLiteral("\"");
           // value() gives empty bytes for an absent key, and those have an MD5 as well, so
           // presence needs its own test.
           if (!store_->objects.contains(partKey) ||
               part.toObject().value(QStringLiteral("etag")).toString() != etag) {
             complete = false;
             break;
           }
           whole.append(bytes);
         }
         // A song that fails leaves its final key untouched, and the loop goes on with the next
         // one.
         if (complete) {
           store_->objects.insert(key, whole);
         } else {
           partsFailed.append(c.key());
           failedRecords.append(QJsonObject{{QStringLiteral("content_id"), c.key()},
                                            {QStringLiteral("reason"), QStringLiteral("invalid_part")}});
         }
       }
       // Set even when some songs failed: the batch is closed and can no longer be aborted.
       batch->completed = true;
       const QJsonArray failedIds = r.json().value(QStringLiteral("failed")).toArray();
       QJsonArray storedIds;
       for (const QString& id : batch->contentIds) {
         // Failures come from two sides: the ids the client reports and those whose parts did not
         // fit. With a, b and c in the batch, a reported by the client and b under a wrong ETag,
         // storedIds holds just c, and the reply's "failed" names b.
         if (failedIds.contains(id) || partsFailed.contains(id)) continue;
         storedIds.append(id);
         // stored spans batches and replays, so the test keeps an id from being added twice.
         if (!stored.contains(id)) stored.append(id);
       }
       return QJsonObject{{QStringLiteral("failed"), failedRecords}, {QStringLiteral("stored"), storedIds},
                          {QStringLiteral("seq"), QJsonValue::Null}, {QStringLiteral("used_bytes"), 0},
                          {QStringLiteral("quota_bytes"), 1 << 30},  {QStringLiteral("replayed"), replayed}};
     });

  // This handler does not refuse: an unknown id, another user's batch or a completed one answers
  // with aborted false. Aborting twice answers true both times, and completing afterwards gives
  // 409.
  on("DELETE", QStringLiteral("/batches/{id}"),
     [this](const FakeRequest& r, const QString& user, FakeReply&) {
       const auto batch = batches.find(r.param(QStringLiteral("id")));
       const bool found = batch != batches.end() && batch->userId == user && !batch->completed;
       if (found) batch->aborted = true;
       return QJsonObject{{QStringLiteral("aborted"), found}};
     });

  // Opens a batch without content ids. It is completed through the same complete route as an
  // upload, where its delta is recorded.
  on("POST", QStringLiteral("/changes"),
     [this](const FakeRequest&, const QString& user, FakeReply&) { return changesBatch(user); });

  // A trashed id stays in stored, so a restore has no more to do than take it out of trash.
  // trashed_bytes echoes the size the client sent.
  on("POST", QStringLiteral("/trash"), [this](const FakeRequest& r, const QString& user, FakeReply&) {
    QJsonObject reply = changesBatch(user);
    for (const QJsonValue& id : r.json().value(QStringLiteral("content_ids")).toArray())
      if (!trash.contains(id.toString())) trash.append(id.toString());
    reply.insert(QStringLiteral("trash_id"), newId());
    reply.insert(QStringLiteral("trashed_bytes"), r.json().value(QStringLiteral("bytes")).toInteger());
    return reply;
  });

  for (const bool purge : {false, true}) {
    // purge is captured by value because the loop variable is gone by the time a request arrives.
    on("POST", purge ? QStringLiteral("/purge") : QStringLiteral("/restore"),
       [this, purge](const FakeRequest& r, const QString& user, FakeReply&) {
         QJsonObject reply = changesBatch(user);
         QJsonArray done, missing;
         for (const QJsonValue& id : r.json().value(QStringLiteral("content_ids")).toArray()) {
           // The number of removals tells whether the id was in the trash. An id sent twice is
           // done the first time and listed in not_in_trash the second.
           if (trash.removeAll(id.toString()) > 0) {
             done.append(id);
             if (purge) stored.removeAll(id.toString());
           } else {
             missing.append(id);
           }
         }
         reply.insert(purge ? QStringLiteral("purged") : QStringLiteral("restored"), done);
         reply.insert(QStringLiteral("not_in_trash"), missing);
         // A flat 1000 bytes for each purged id, so three ids report 3000.
         if (purge) reply.insert(QStringLiteral("freed_bytes"), done.size() * 1000);
         return reply;
       });
  }

  on("GET", QStringLiteral("/head"), [this](const FakeRequest& r, const QString& user, FakeReply& refusal) {
    bool ok = false;
    // An absent since fails to parse and is refused, so a client that wants the full list must
    // send 0.
    const qint64 since = r.query.queryItemValue(QStringLiteral("since")).toLongLong(&ok);
    if (!ok || since < 0) {
      refusal = fakeMediaRefusal(400, QStringLiteral("bad_request"));
      return QJsonObject();
    }
    if (liveCatalogue) return liveHead(user, since);
    // The numbers hang together: the base covers up to 4, deltas 5 and 6 follow it, and last_seq
    // is 6. since is validated but does not filter this reply. Version and id come from members,
    // so a commit through the compact route shows up here.
    return QJsonObject{
        {QStringLiteral("base"), QJsonObject{{QStringLiteral("version"), baseVersion},
                                             {QStringLiteral("id"), baseId},
                                             {QStringLiteral("upto_seq"), 4},
                                             {QStringLiteral("entries"), 10}}},
        {QStringLiteral("usage"), QJsonObject{{QStringLiteral("used_bytes"), 100},
                                              {QStringLiteral("extra_bytes"), 0},
                                              {QStringLiteral("reserved_bytes"), 5},
                                              {QStringLiteral("trashed_bytes"), 0},
                                              {QStringLiteral("quota_bytes"), 1000},
                                              {QStringLiteral("account"), QJsonValue::Null}}},
        {QStringLiteral("budget"), QJsonObject{{QStringLiteral("state"), QStringLiteral("ok")},
                                               {QStringLiteral("resume_at"), QJsonValue::Null}}},
        {QStringLiteral("generation"), 1},
        {QStringLiteral("last_seq"), 6},
        {QStringLiteral("deltas"), QJsonArray{QJsonObject{{QStringLiteral("seq"), 5},
                                                          {QStringLiteral("id"), QStringLiteral("d5")},
                                                          {QStringLiteral("entries"), 2},
                                                          {QStringLiteral("bytes"), 90}},
                                              QJsonObject{{QStringLiteral("seq"), 6},
                                                          {QStringLiteral("id"), QStringLiteral("d6")},
                                                          {QStringLiteral("entries"), 1},
                                                          {QStringLiteral("bytes"), 40}}}},
        {QStringLiteral("has_more"), false},
        {QStringLiteral("server_time"), cloud_->serverNowMs()}};
  });

  // Compaction takes two calls: one without commit plans a base and returns its addresses, one
  // with commit makes it current. Both must name the base version they started from, so a client
  // whose base was replaced in between gets 409.
  on("POST", QStringLiteral("/compact"),
     [this](const FakeRequest& r, const QString& user, FakeReply& refusal) {
       const QJsonObject body = r.json();
       if (liveCatalogue) return liveCompact(body, user, refusal);
       if (body.value(QStringLiteral("expect_base_version")).toInteger() != baseVersion) {
         refusal = fakeMediaRefusal(409, QStringLiteral("base_changed"));
         return QJsonObject();
       }
       // In fixed mode the commit is accepted without looking for the shards in the store;
       // liveCompact() does look.
       if (body.value(QStringLiteral("commit")).toBool()) {
         baseVersion += 1;
         baseId = body.value(QStringLiteral("base_id")).toString();
         return QJsonObject{
             {QStringLiteral("committed"), true},
             {QStringLiteral("base_version"), baseVersion},
             {QStringLiteral("base_id"), baseId},
             {QStringLiteral("base_upto_seq"), body.value(QStringLiteral("upto_seq")).toInteger()}};
       }
       const QString id = newId();
       QJsonArray urls;
       // A shard is named by one hex digit, so number 10 is "a.json.gz". The path must stay equal
       // to shardKey().
       for (int shard = 0; shard < 16; ++shard)
         urls.append(presign(prefixOf(user) + QStringLiteral("c/b/") + id + u'/' +
                             QString::number(shard, 16) + QStringLiteral(".json.gz"))
                         .toString(QUrl::FullyEncoded));
       // base_version is the number the base will get on commit; the member is not changed by
       // planning.
       return QJsonObject{{QStringLiteral("urls"), urls},
                          {QStringLiteral("base_version"), baseVersion + 1},
                          {QStringLiteral("base_id"), id},
                          {QStringLiteral("expires_at"), cloud_->serverNowMs() + 900'000}};
     });

  // With an empty tail the path is the bare route prefix, and the replyEdits key is "DELETE " with
  // its trailing space.
  on("DELETE", QString(), [this](const FakeRequest& r, const QString&, FakeReply& refusal) {
    // Any JSON string passes, as its text is not compared. Batches, libraries and the store's
    // objects stay. The two lists mix the ids of all users, so they are emptied for all of them.
    if (!r.json().value(QStringLiteral("confirm")).isString()) {
      refusal = fakeMediaRefusal(400, QStringLiteral("confirm_required"));
      return QJsonObject();
    }
    stored.clear();
    trash.clear();
    return QJsonObject{{QStringLiteral("job_id"), QString(QStringLiteral("job-") + newId())}};
  });

  on("POST", QStringLiteral("/read-credential"), [this](const FakeRequest&, const QString& user, FakeReply&) {
    const QString n = newId();
    Credential issued{QStringLiteral("TEMPKEY") + n.left(8).toUpper(), QStringLiteral("storesecret-") + n,
                      QStringLiteral("storetoken-") + n};
    credentials.append(issued);
    // The lifetime is read when a key is issued, so a test can change it between calls and earlier
    // keys keep their expiry.
    const qint64 expires = cloud_->serverNowMs() + credentialLifetimeMs;
    // The store must know the key before the reply leaves, because it looks up header-signed reads
    // by access key id.
    store_->acceptKey(issued.accessKeyId, {issued.secret, issued.sessionToken, expires});
    return QJsonObject{{QStringLiteral("access_key_id"), issued.accessKeyId},
                       {QStringLiteral("secret_access_key"), issued.secret},
                       {QStringLiteral("session_token"), issued.sessionToken},
                       {QStringLiteral("expires_at"), expires},
                       {QStringLiteral("bucket"), store_->bucket},
                       {QStringLiteral("endpoint"), store_->origin()},
                       {QStringLiteral("region"), store_->region},
                       {QStringLiteral("prefix"), prefixOf(user)}};
  });
}

// Registers one route. Sign-in comes first, so a handler runs with a valid user id; a refusal goes
// out unedited, and a success is sent as 200 after any edit.
void FakeMedia::on(const QByteArray& method, const QString& tail, Handler handler) {
  const QString editKey = QString::fromLatin1(method) + u' ' + tail;
  cloud_->server().route(method, route(tail), [this, handler, editKey](const FakeRequest& r) {
    const FakeCloud::Authorized who = cloud_->authorize(r);
    if (!who.userId) return who.refusal;
    FakeReply refusal;
    // Zero marks "not refused", so a handler that leaves refusal alone succeeds.
    refusal.status = 0;
    QJsonObject reply = handler(r, *who.userId, refusal);
    if (refusal.status != 0) return refusal;
    // Looked up on each request, so an edit added or removed after construction takes effect on
    // the next call. The key uses the tail as registered, with "{id}" unreplaced.
    if (const auto edit = replyEdits.find(editKey); edit != replyEdits.end()) (*edit)(reply);
    return FakeReply::json(200, reply);
  });
}

// Ids are the MD5 hex of a counter, the first being that of "1media", so the same order of calls
// gives the same ids in each run. The one counter serves batches, uploads, trash, jobs, bases and
// keys, so an extra call shifts the ids after it.
QString FakeMedia::newId() {
  ++counter_;
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray(QByteArray::number(counter_) + "media"), QCryptographicHash::Md5)
          .toHex());
}

QJsonObject FakeMedia::liveHead(const QString& userId, qint64 since) {
  // operator[] creates an empty Library for a user not seen before, so a first head reports
  // version 0 and no deltas.
  const Library& library = libraries[userId];
  QJsonArray deltas;
  bool more = false;
  for (const CatalogDeltaRecord& d : library.deltas) {
    if (d.seq <= since) continue;
    // more is set when one further delta turns up after a full page, not when the page fills. With
    // headPage 2 and deltas 1 to 3, since 0 gives 1 and 2 with more true, and since 2 gives 3 with
    // more false.
    if (deltas.size() >= headPage) {
      more = true;
      break;
    }
    deltas.append(QJsonObject{{QStringLiteral("seq"), d.seq},
                              {QStringLiteral("id"), d.id},
                              {QStringLiteral("entries"), d.entries},
                              {QStringLiteral("bytes"), d.bytes}});
  }
  // Usage and budget are constants even in live mode. The quota needs the qint64 cast, as 1 << 40
  // does not fit an int.
  return QJsonObject{{QStringLiteral("base"), QJsonObject{{QStringLiteral("version"), library.baseVersion},
                                                          {QStringLiteral("id"), library.baseId},
                                                          {QStringLiteral("upto_seq"), library.baseUptoSeq},
                                                          {QStringLiteral("entries"), library.baseEntries}}},
                     {QStringLiteral("usage"), QJsonObject{{QStringLiteral("used_bytes"), 100},
                                                           {QStringLiteral("extra_bytes"), 0},
                                                           {QStringLiteral("reserved_bytes"), 0},
                                                           {QStringLiteral("trashed_bytes"), 0},
                                                           {QStringLiteral("quota_bytes"), qint64(1) << 40},
                                                           {QStringLiteral("account"), QJsonValue::Null}}},
                     {QStringLiteral("budget"), QJsonObject{{QStringLiteral("state"), QStringLiteral("ok")},
                                                            {QStringLiteral("resume_at"), QJsonValue::Null}}},
                     {QStringLiteral("generation"), library.generation},
                     {QStringLiteral("last_seq"), library.lastSeq},
                     {QStringLiteral("deltas"), deltas},
                     {QStringLiteral("has_more"), more},
                     {QStringLiteral("server_time"), cloud_->serverNowMs()}};
}

// Both steps of a compaction against the user's Library. A new library is at version 0, so its
// first compaction must expect 0.
QJsonObject FakeMedia::liveCompact(const QJsonObject& body, const QString& userId, FakeReply& refusal) {
  Library& library = libraries[userId];
  if (body.value(QStringLiteral("expect_base_version")).toInteger() != library.baseVersion) {
    refusal = fakeMediaRefusal(409, QStringLiteral("base_changed"));
    return QJsonObject();
  }
  const qint64 upto = body.value(QStringLiteral("upto_seq")).toInteger();
  if (body.value(QStringLiteral("commit")).toBool()) {
    const QString id = body.value(QStringLiteral("base_id")).toString();
    // Checks the whole set before touching the library, so a commit with a shard missing leaves
    // the old base and its deltas in place.
    for (int n = 0; n < 16; ++n)
      if (!store_->objects.contains(shardKey(userId, id, n))) {
        refusal = fakeMediaRefusal(400, QStringLiteral("base_missing"));
        return QJsonObject();
      }
    library.baseVersion += 1;
    library.baseId = id;
    library.baseUptoSeq = upto;
    library.baseEntries = body.value(QStringLiteral("entries")).toInteger();
    // Drops the deltas the new base covers. With deltas 1 to 5 and upto 3, deltas 4 and 5 remain;
    // lastSeq stays 5, so numbers are not reused.
    library.deltas.removeIf([upto](const CatalogDeltaRecord& d) { return d.seq <= upto; });
    return QJsonObject{{QStringLiteral("committed"), true},
                       {QStringLiteral("base_version"), library.baseVersion},
                       {QStringLiteral("base_id"), library.baseId},
                       {QStringLiteral("base_upto_seq"), upto}};
  }
  // The planned id is not recorded; the client sends it back as base_id, and the commit looks for
  // the shards under it.
  const QString id = newId();
  QJsonArray urls;
  for (int shard = 0; shard < 16; ++shard)
    urls.append(presign(shardKey(userId, id, shard)).toString(QUrl::FullyEncoded));
  return QJsonObject{{QStringLiteral("urls"), urls},
                     {QStringLiteral("base_version"), library.baseVersion + 1},
                     {QStringLiteral("base_id"), id},
                     {QStringLiteral("expires_at"), cloud_->serverNowMs() + 900'000}};
}

// Shared by the changes, trash, restore and purge routes. The batch is marked as changes and has
// no content ids, so completing it adds nothing to stored.
QJsonObject FakeMedia::changesBatch(const QString& userId) {
  const QString id = newId();
  batches.insert(id, Batch{userId, true, {}, false, false});
  return QJsonObject{{QStringLiteral("batch_id"), id},
                     {QStringLiteral("expires_at"), cloud_->serverNowMs() + 900'000},
                     {QStringLiteral("delta_url"),
                      presign(prefixOf(userId) + QStringLiteral("c/d/") + id + QStringLiteral(".json.gz"))
                          .toString(QUrl::FullyEncoded)}};
}

}  // namespace velodia::testing

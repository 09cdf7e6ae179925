/*
 * Checks the client for the cloud media service against a fake server. The fixture holds a
 * signed-in rig; a test calls an operation, awaits its task, then compares the parsed reply and
 * often the last request the server received. Faults replace a whole answer, while reply edits
 * change one field of a good one, so the refusals can be tried one by one. Several tests also
 * check that the count of calls in flight is back at 0, however the calls ended. The helper tests
 * at the end need no server.
 */
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/media_json.h"
#include "app/cloud/media_api_error.h"
#include "tests/support/fakecloud/failure_of.h"
#include "tests/support/fakecloud/media_rig.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::failureOf;
using velodia::testing::FakeFault;
using velodia::testing::FakeMedia;
using velodia::testing::FakeReply;
using velodia::testing::MediaRig;
using velodia::testing::waitUntil;

namespace {

// Sixty-four times one hex digit is a well-formed content id; an upper-case letter makes one that
// the argument checks refuse.
QString mediaTestId(char c) {
  return QString(64, QLatin1Char(c));
}

UploadItem mediaTestItem(char c, qint64 size = 1000, bool thumbnail = false) {
  // The original carries no hash of its own because the content id is its SHA-256; the thumbnail
  // is a different object and brings one.
  UploadItem item{mediaTestId(c), UploadObject{size, QStringLiteral("audio/flac"), std::nullopt},
                  std::nullopt};
  if (thumbnail)
    item.thumbnail = UploadObject{10, QStringLiteral("image/jpeg"), QString(64, QLatin1Char('e'))};
  return item;
}

class MediaApiTest : public ::testing::Test {
 protected:
  MediaRig rig;
  // Bound to an object reached through the rig, so `rig` has to be declared first: members are
  // built in order of declaration.
  CloudMediaApi& api = *rig.api;

  // Opens a batch with item 'a', for tests that need a batch the server knows.
  QString openBatch() { return await(api.openUploadBatch({mediaTestItem('a')})).batchId; }
};

TEST_F(MediaApiTest, UploadBatchRoundTrip) {
  // Splits the items below into two kinds of target: 1000 bytes get a single PUT, 20000 a
  // multipart plan.
  rig.media.multipartAbove = 5000;
  const UploadBatch batch = await(
      api.openUploadBatch({mediaTestItem('a', 1000, true), mediaTestItem('b', 20000), mediaTestItem('c')}));
  EXPECT_EQ(batch.batchId.size(), 32);
  EXPECT_EQ(batch.delta.headers, slicePutHeaders());
  // std::get throws if the target is of the other kind, so the line checks the choice as well as
  // reading it.
  const MediaPut single = std::get<MediaPut>(batch.targets[mediaTestId('a')].original);
  // The checksum is the content id itself, turned from hex to base64, so the store can compare the
  // body with the id.
  EXPECT_EQ(single.headers,
            (TransferHeaders{{"Content-Type", "audio/flac"},
                             {"Content-Length", "1000"},
                             {"x-amz-checksum-sha256", hexToBase64(mediaTestId('a')).toLatin1()}}));
  ASSERT_TRUE(batch.targets[mediaTestId('a')].thumbnail);
  EXPECT_EQ(batch.targets[mediaTestId('a')].thumbnail->headers.size(), 3);
  EXPECT_FALSE(batch.targets[mediaTestId('c')].thumbnail);
  const MediaMultipart plan = std::get<MediaMultipart>(batch.targets[mediaTestId('b')].original);
  EXPECT_EQ(plan.partCount, 1);
  EXPECT_EQ(plan.totalSize, 20000);
  EXPECT_FALSE(plan.toString().contains(plan.uploadId));
  EXPECT_FALSE(single.toString().contains(QStringLiteral("X-Amz")));

  // The request's wire form.
  const QJsonObject sent = rig.cloudServer().requests().back().json();
  const QJsonObject first = sent.value("items").toArray().at(0).toObject();
  EXPECT_EQ(first.value("content_id").toString(), mediaTestId('a'));
  EXPECT_FALSE(first.value("objects").toObject().value("o").toObject().contains("sha256"));
  EXPECT_EQ(first.value("objects").toObject().value("t").toObject().value("sha256").toString(),
            QString(64, 'e'));

  // Parts of 8 bytes, three of them, 20 bytes in all: the lengths are 8, 8 and 4, which is why
  // part 3 comes back with Content-Length 4.
  const MediaMultipart part{QStringLiteral("u"), 8, 3, 20};
  // The request without a content id asks for the batch's delta address. The MD5 given for a part
  // comes back among the headers to send with it.
  const UploadUrls urls = await(api.requestUploadUrls(
      batch.batchId, {UrlRequest{mediaTestId('b'),
                                 MediaObjectKind::original,
                                 std::nullopt,
                                 {{1, QStringLiteral("bWQx")}, {3, QStringLiteral("bWQz")}},
                                 part},
                      UrlRequest{std::nullopt, MediaObjectKind::original, std::nullopt, {}, std::nullopt}}));
  ASSERT_TRUE(urls.delta);
  EXPECT_EQ(urls.parts[mediaTestId('b')][MediaObjectKind::original][3].headers,
            (TransferHeaders{{"Content-Length", "4"}, {"Content-MD5", "bWQz"}}));

  // Item c is reported as failed, so it is absent from the stored list even though the batch was
  // opened with it.
  const BatchCompletion done = await(api.completeUploadBatch(
      batch.batchId, DeltaInfo{3, 120},
      {{mediaTestId('b'), {{MediaObjectKind::original, {{1, QStringLiteral("\"e1\"")}}}}}},
      {mediaTestId('c')}));
  EXPECT_EQ(done.stored, (QStringList{mediaTestId('a'), mediaTestId('b')}));
  EXPECT_FALSE(done.replayed);
  const QJsonObject completion = rig.cloudServer().requests().back().json();
  // QJsonObject gives its keys in sorted order, and the full list also shows that no other field
  // was sent.
  EXPECT_EQ(completion.keys(), (QStringList{"delta", "failed", "parts"}));
  EXPECT_TRUE(await(api.requestUploadUrls(batch.batchId, {UrlRequest{std::nullopt, {}, {}, {}, {}}})).delta);
  // The batch is already completed, so cancel answers false instead of failing.
  EXPECT_FALSE(await(api.cancelUploadBatch(batch.batchId)));
  EXPECT_EQ(api.callsInFlight(), 0);
}

TEST_F(MediaApiTest, LibraryCallsReadTheirReplies) {
  const ChangesBatch changes = await(api.openChangesBatch());
  EXPECT_EQ(changes.delta.headers, slicePutHeaders());
  // Trashing a and b sets up the next two calls: a can be restored, c was not trashed, and b is
  // left to purge.
  const QStringList ids{mediaTestId('a'), mediaTestId('b')};
  await(api.trashMedia(ids, 2000));
  const RestoreResult restored = await(api.restoreMedia({mediaTestId('a'), mediaTestId('c')}));
  EXPECT_EQ(restored.restored, QStringList{mediaTestId('a')});
  EXPECT_EQ(restored.notInTrash, QStringList{mediaTestId('c')});
  const PurgeResult purged = await(api.purgeMedia({mediaTestId('b')}));
  EXPECT_EQ(purged.purged, QStringList{mediaTestId('b')});
  EXPECT_EQ(purged.freedBytes, 1000);

  const CatalogHead head = await(api.fetchCatalogHead(4));
  EXPECT_EQ(rig.cloudServer().requests().back().query.queryItemValue("since"), "4");
  EXPECT_EQ(head.base.id, "base1");
  EXPECT_EQ(head.deltas.size(), 2);
  EXPECT_EQ(head.deltas[1].id, "d6");
  EXPECT_FALSE(head.usage.account);
  EXPECT_EQ(head.serverTime.toMSecsSinceEpoch(), rig.clock().nowMs());

  const CompactionPlan plan = await(api.prepareCompaction(10, 1, 6));
  EXPECT_EQ(plan.shardTargets.size(), 16);
  // The commit repeats the three numbers of the plan and names the base id the plan gave out; the
  // reply must carry that same id.
  const CompactionCommit commit = await(api.commitCompaction(plan.baseId, 10, 1, 6));
  EXPECT_EQ(commit.baseVersion, 2);
  EXPECT_EQ(commit.baseId, plan.baseId);
  EXPECT_TRUE(await(api.deleteCloudLibrary(QStringLiteral("ada@example.org"))).startsWith("job-"));
  EXPECT_EQ(rig.cloudServer().requests().back().method, "DELETE");
  // An empty suffix is the library's own route, which is why its reply edit further down has the
  // key `DELETE ` with nothing after the blank.
  EXPECT_EQ(rig.cloudServer().requests().back().path, FakeMedia::route(QString()));
}

TEST_F(MediaApiTest, ArgumentChecksFailBeforeAnythingIsSent) {
  const QString batch(32, QLatin1Char('a'));
  // The plan has 200 parts, so numbers up to 101 are within it and it is the count of addresses
  // that fails.
  const MediaMultipart plan{QStringLiteral("u"), 1, 200, 200};
  QList<PartDigest> parts100, parts101, parts99;
  for (int n = 1; n <= 101; ++n) {
    if (n <= 99) parts99.append({n, QStringLiteral("m")});
    if (n <= 100) parts100.append({n, QStringLiteral("m")});
    parts101.append({n, QStringLiteral("m")});
  }
  const UrlRequest single{
      mediaTestId('b'), MediaObjectKind::original, UploadObject{1, "a", {}}, {}, std::nullopt};
  // Each list is one over its limit: 51 items for 50, 501 ids for 500 and 201 for 200.
  QList<UploadItem> many;
  for (int i = 0; i < 51; ++i) many.append(mediaTestItem('a'));
  QStringList ids501, ids201;
  for (int i = 0; i < 501; ++i) ids501.append(mediaTestId('a'));
  for (int i = 0; i < 201; ++i) ids201.append(mediaTestId('a'));

  // Waits for the failure and gives back argument name and message as a pair, so one comparison
  // covers both.
  const auto invalid = [&](auto task) {
    const MediaInvalidArgument e = failureOf<MediaInvalidArgument>(task);
    return std::make_pair(e.name, e.message);
  };
  using P = std::pair<QString, QString>;
  EXPECT_EQ(
      invalid(api.openUploadBatch({})),
      P("items", QStringLiteral("um lote leva pelo menos um item (o lote só de fatia é o openChanges)")));
  EXPECT_EQ(invalid(api.openUploadBatch(many)), P("items", "no máximo 50"));
  EXPECT_EQ(invalid(api.requestUploadUrls(batch, {})), P("requests", ""));
  EXPECT_EQ(invalid(api.requestUploadUrls(batch, {UrlRequest{mediaTestId('a'), MediaObjectKind::original,
                                                             std::nullopt, parts101, plan}})),
            P("requests", "no máximo 100 URLs por chamada"));
  // The limit counts addresses over the whole call, not per request: 99 parts and two single
  // objects make 101.
  EXPECT_EQ(invalid(api.requestUploadUrls(
                batch, {UrlRequest{mediaTestId('a'), MediaObjectKind::original, std::nullopt, parts99, plan},
                        single, single})),
            P("requests", "no máximo 100 URLs por chamada"));
  // The length of 32 is right; the capital letter alone makes the id wrong.
  EXPECT_EQ(invalid(api.requestUploadUrls(QString(31, 'a') + 'A', {single})),
            P("batchId", "32 hexadecimais"));
  EXPECT_EQ(invalid(api.cancelUploadBatch(QStringLiteral("../x"))), P("batchId", "32 hexadecimais"));
  EXPECT_EQ(
      invalid(api.completeUploadBatch(batch, {}, {{mediaTestId('a'), {{MediaObjectKind::thumbnail, {}}}}})),
      P("parts", QStringLiteral("só o original e o par vão em partes")));
  EXPECT_EQ(invalid(api.restoreMedia(ids501)), P("contentIds", "de 1 a 500"));
  EXPECT_EQ(invalid(api.purgeMedia(ids201)), P("contentIds", "de 1 a 200"));
  EXPECT_EQ(invalid(api.trashMedia({}, 0)), P("contentIds", "de 1 a 500"));
  EXPECT_EQ(invalid(api.trashMedia({mediaTestId('A')}, 0)),
            P("contentIds", QStringLiteral("o SHA-256 em 64 hexadecimais minúsculos")));
  EXPECT_EQ(invalid(api.fetchCatalogHead(-1)), P("since", ""));
  // Parts count from 1. A part number of 0 is a range error, a different type from the argument
  // errors above.
  failureOf<MediaRangeError>(api.requestUploadUrls(
      batch, {UrlRequest{mediaTestId('a'), MediaObjectKind::original, std::nullopt, {{0, "m"}}, plan}}));
  // Has to come before openBatch below, which sends a request of its own.
  EXPECT_EQ(rig.mediaRequests(), 0);
  EXPECT_EQ(api.callsInFlight(), 0);

  // 100 addresses are allowed.
  const QString open = openBatch();
  rig.media.replyEdits.clear();
  EXPECT_NO_THROW(await(api.requestUploadUrls(
      open, {UrlRequest{mediaTestId('a'), MediaObjectKind::original, std::nullopt, parts100, plan}})));
}

namespace {

using MediaReplyEdit = std::function<void(QJsonObject&)>;

// The lambda keeps the pointer, not the text, so the key must outlive it; the calls here pass
// literals.
MediaReplyEdit mediaRemove(const char* key) {
  return [key](QJsonObject& o) { o.remove(QLatin1String(key)); };
}
MediaReplyEdit mediaSet(const char* key, QJsonValue value) {
  return [key, value](QJsonObject& o) { o.insert(QLatin1String(key), value); };
}
// Changes one entry of a nested object.
MediaReplyEdit mediaInner(const char* outer, MediaReplyEdit edit) {
  return [outer, edit](QJsonObject& o) {
    // toObject gives a copy, so the edited object has to be put back, or the change would be lost.
    QJsonObject inner = o.value(QLatin1String(outer)).toObject();
    edit(inner);
    o.insert(QLatin1String(outer), inner);
  };
}

}  // namespace

// Per operation, a missing or mistyped field fails the call as a whole.
TEST_F(MediaApiTest, BrokenRepliesAreBadResponses) {
  // Opened while replies are still whole, so that later cases have a valid batch id to pass.
  const QString batch = openBatch();
  const UrlRequest partRequest{mediaTestId('a'),
                               MediaObjectKind::original,
                               std::nullopt,
                               {{1, QStringLiteral("m")}, {2, QStringLiteral("m")}},
                               MediaMultipart{"u", 8, 2, 10}};
  // Lambdas rather than tasks: each call must start inside the loop, after its reply edit is in
  // place.
  const auto open = [&] { return api.openUploadBatch({mediaTestItem('a', 1000, true)}); };
  // The empty UrlRequest asks for the delta address, which one case takes out of the reply.
  const auto urls = [&] { return api.requestUploadUrls(batch, {partRequest, UrlRequest{}}); };
  const auto complete = [&] { return api.completeUploadBatch(batch, {}); };
  const auto head = [&] { return api.fetchCatalogHead(0); };
  const auto credential = [&] { return api.readCredential(); };
  const QString fileUrl = QUrl::fromLocalFile(QStringLiteral("/etc/passwd")).toString();
  const QString otherHost = QStringLiteral("http://example.org/b/k");
  // A base has 16 shards, so 15 and 17 addresses are one too few and one too many.
  QJsonArray fifteen, seventeen;
  for (int i = 0; i < 17; ++i) {
    if (i < 15) fifteen.append(QStringLiteral("https://store.example/%1").arg(i));
    seventeen.append(QStringLiteral("https://store.example/%1").arg(i));
  }
  // Gives item a the original `o` and the thumbnail `t` as raw JSON values, so a case can put in a
  // wrong type as easily as a bad address.
  const auto urlEntry = [&](QJsonValue o, QJsonValue t) {
    return mediaSet("urls", QJsonObject{{mediaTestId('a'), QJsonObject{{"o", o}, {"t", t}}}});
  };

  struct Case {
    const char* name;
    // Method and route suffix, the key under which the edit is handed to the fake.
    QString route;
    MediaReplyEdit edit;
    std::function<void()> call;
  } cases[] = {
      {"open without delta_url", "POST /batches", mediaRemove("delta_url"), [&] { await(open()); }},
      {"open with batch_id a number", "POST /batches", mediaSet("batch_id", 3), [&] { await(open()); }},
      {"open with expires_at text", "POST /batches", mediaSet("expires_at", "soon"), [&] { await(open()); }},
      {"open with a thumbnail that is a number", "POST /batches", urlEntry("https://s.example/o", 5),
       [&] { await(open()); }},
      {"open with o neither text nor plan", "POST /batches", urlEntry(true, QJsonValue()),
       [&] { await(open()); }},
      {"open with a file: address", "POST /batches", urlEntry(fileUrl, QJsonValue()), [&] { await(open()); }},
      {"open with http to another host", "POST /batches", urlEntry(otherHost, QJsonValue()),
       [&] { await(open()); }},
      {"open with an address without scheme", "POST /batches", urlEntry("//s.example/o", QJsonValue()),
       [&] { await(open()); }},
      {"open with a relative delta address", "POST /batches", mediaSet("delta_url", "c/d/x"),
       [&] { await(open()); }},
      {"urls lacking one part", "POST /batches/{id}/urls",
       mediaSet("urls",
                QJsonObject{
                    {mediaTestId('a'),
                     QJsonObject{{"o", QJsonObject{{"parts", QJsonObject{{"1", "https://s.example/1"}}}}}}}}),
       [&] { await(urls()); }},
      {"urls without the delta asked for", "POST /batches/{id}/urls", mediaRemove("delta_url"),
       [&] { await(urls()); }},
      {"complete without replayed", "POST /batches/{id}/complete", mediaRemove("replayed"),
       [&] { await(complete()); }},
      {"complete with seq as text", "POST /batches/{id}/complete", mediaSet("seq", "1"),
       [&] { await(complete()); }},
      {"complete with a failed entry without reason", "POST /batches/{id}/complete",
       mediaSet("failed", QJsonArray{QJsonObject{{"content_id", "x"}}}), [&] { await(complete()); }},
      {"complete with stored holding a number", "POST /batches/{id}/complete",
       mediaSet("stored", QJsonArray{1}), [&] { await(complete()); }},
      {"cancel with aborted as text", "DELETE /batches/{id}", mediaSet("aborted", "yes"),
       [&] { await(api.cancelUploadBatch(batch)); }},
      {"changes without batch_id", "POST /changes", mediaRemove("batch_id"),
       [&] { await(api.openChangesBatch()); }},
      {"trash without trash_id", "POST /trash", mediaRemove("trash_id"),
       [&] { await(api.trashMedia({mediaTestId('a')}, 1)); }},
      {"restore without not_in_trash", "POST /restore", mediaRemove("not_in_trash"),
       [&] { await(api.restoreMedia({mediaTestId('a')})); }},
      {"purge with freed_bytes fractional", "POST /purge", mediaSet("freed_bytes", 1.5),
       [&] { await(api.purgeMedia({mediaTestId('a')})); }},
      {"head with an apps value as text", "GET /head",
       mediaInner("usage", mediaSet("account", QJsonObject{{"apps", QJsonObject{{"velodia", "1"}}},
                                                           {"quota_bytes", 1},
                                                           {"used_bytes", 1}})),
       [&] { await(head()); }},
      {"head without the account key", "GET /head", mediaInner("usage", mediaRemove("account")),
       [&] { await(head()); }},
      {"head with a delta without id", "GET /head", mediaSet("deltas", QJsonArray{QJsonObject{{"seq", 1}}}),
       [&] { await(head()); }},
      {"head without server_time", "GET /head", mediaRemove("server_time"), [&] { await(head()); }},
      {"head with budget state missing", "GET /head", mediaInner("budget", mediaRemove("state")),
       [&] { await(head()); }},
      {"compaction with 15 addresses", "POST /compact", mediaSet("urls", fifteen),
       [&] { await(api.prepareCompaction(1, 1, 1)); }},
      {"compaction with 17 addresses", "POST /compact", mediaSet("urls", seventeen),
       [&] { await(api.prepareCompaction(1, 1, 1)); }},
      {"commit answered committed false", "POST /compact", mediaSet("committed", false),
       [&] { await(api.commitCompaction("b", 1, 1, 1)); }},
      {"library deletion without job_id", "DELETE ", mediaRemove("job_id"),
       [&] { await(api.deleteCloudLibrary("x")); }},
      {"credential prefix without slash", "POST /read-credential", mediaSet("prefix", "lib"),
       [&] { await(credential()); }},
      {"credential prefix empty", "POST /read-credential", mediaSet("prefix", ""),
       [&] { await(credential()); }},
      {"credential without region", "POST /read-credential", mediaRemove("region"),
       [&] { await(credential()); }},
      {"credential endpoint file:", "POST /read-credential", mediaSet("endpoint", fileUrl),
       [&] { await(credential()); }},
      {"credential endpoint http elsewhere", "POST /read-credential",
       mediaSet("endpoint", "http://example.org"), [&] { await(credential()); }},
      {"credential endpoint without scheme", "POST /read-credential",
       mediaSet("endpoint", "store.example:9000"), [&] { await(credential()); }},
  };
  for (const Case& c : cases) {
    // Without this the edits of earlier cases would still be in place, and a failure could come
    // from the wrong field.
    rig.media.replyEdits.clear();
    rig.media.replyEdits.insert(c.route, c.edit);
    // Caught by hand instead of through failureOf, so a failing case is reported by name and the
    // loop goes on. Handlers are tried in order, so the expected type stands before
    // std::exception.
    try {
      c.call();
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const SyncNetworkException& e) {
      EXPECT_EQ(e.kind, QStringLiteral("bad_response")) << c.name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
  EXPECT_EQ(api.callsInFlight(), 0);

  // What the rules allow: a null thumbnail, seq null, no account usage.
  rig.media.replyEdits.clear();
  // A null thumbnail is accepted where the number 5 was refused above.
  rig.media.replyEdits.insert("POST /batches", urlEntry("https://s.example/o", QJsonValue()));
  EXPECT_FALSE(await(open()).targets[mediaTestId('a')].thumbnail);
  rig.media.replyEdits.clear();
  // The same shape as the mistyped case, with the app's value as a number instead of text.
  rig.media.replyEdits.insert(
      "GET /head", mediaInner("usage", mediaSet("account", QJsonObject{{"apps", QJsonObject{{"v", 3}}},
                                                                       {"quota_bytes", 9},
                                                                       {"used_bytes", 2}})));
  EXPECT_EQ(await(head()).usage.account->quotaBytes, 9);
}

// The status and code decide the type: 409 batch_closed becomes a conflict, 503 a server failure
// even with an odd code, 429 a rate error with its delay. A cut connection brings no answer to
// map, so it comes as a SyncNetworkException.
TEST_F(MediaApiTest, ApiErrorsComeAsMediaErrors) {
  const QString batch = openBatch();
  rig.cloudServer().fault("POST", FakeMedia::route("/batches/{id}/complete"),
                          FakeFault::error(409, "conflict", "batch_closed"));
  EXPECT_EQ(failureOf<MediaBatchConflict>(api.completeUploadBatch(batch, {})).code, "batch_closed");
  rig.cloudServer().fault("GET", FakeMedia::route("/head"), FakeFault::error(503, "internal", "weird"));
  EXPECT_EQ(failureOf<MediaServerFailed>(api.fetchCatalogHead(0)).status, 503);
  rig.cloudServer().fault("POST", FakeMedia::route("/changes"),
                          FakeFault::error(429, "limited", "too_many_requests").withRetryAfter("7"));
  EXPECT_EQ(failureOf<MediaRateLimited>(api.openChangesBatch()).retryAfterSeconds, 7);
  rig.cloudServer().fault("POST", FakeMedia::route("/changes"), FakeFault::cut());
  EXPECT_EQ(failureOf<SyncNetworkException>(api.openChangesBatch()).kind, "socket");
  EXPECT_EQ(api.callsInFlight(), 0);
}

TEST_F(MediaApiTest, AUserChangeDuringACallCancelsIt) {
  const QString batch = openBatch();
  // Keeps the request unanswered, so the session can end while the call is open.
  rig.cloudServer().fault("POST", FakeMedia::route("/batches/{id}/complete"), FakeFault::hold());
  const Task<BatchCompletion> completing = api.completeUploadBatch(batch, {});
  // Waits until the request has reached the server; ending the session earlier would test a call
  // that was not yet sent.
  ASSERT_TRUE(waitUntil([&] { return rig.cloudServer().heldCount() == 1; }));
  EXPECT_EQ(api.callsInFlight(), 1);
  await(rig.account.session->clearLocalSession());
  // The answer is let go after the session ended, and the call must still end as cancelled, not
  // with that answer. A new call then fails as signed out.
  rig.cloudServer().releaseHeld();
  failureOf<MediaCanceledException>(completing);
  EXPECT_EQ(api.callsInFlight(), 0);
  failureOf<SyncSignedOutException>(api.openChangesBatch());
}

TEST(MediaHelpers, PartsHexAndExpiry) {
  // 20 MiB in parts of 8 MiB: two full ones and a last of 20 - 16 = 4 MiB. Part numbers 0 and 4
  // lie just outside the plan.
  const MediaMultipart plan{QStringLiteral("u"), 8 << 20, 3, 20 << 20};
  EXPECT_EQ(multipartPartLength(plan, 1), 8 << 20);
  EXPECT_EQ(multipartPartLength(plan, 2), 8 << 20);
  EXPECT_EQ(multipartPartLength(plan, 3), 4 << 20);
  EXPECT_THROW(multipartPartLength(plan, 0), MediaRangeError);
  EXPECT_THROW(multipartPartLength(plan, 4), MediaRangeError);

  // 64 hex digits are 32 bytes, and base64 writes 4 characters for each 3 bytes begun: 11 groups,
  // 44 characters.
  EXPECT_EQ(hexToBase64(QString(64, QLatin1Char('a'))).size(), 44);
  EXPECT_EQ(hexToBase64(QStringLiteral("00FF")), QStringLiteral("AP8="));
  for (const char* bad : {"abc", "zz", "0g"})
    EXPECT_THROW(hexToBase64(QString::fromLatin1(bad)), MediaFormatError);

  // A fixed seed gives the same draws in each run; the 200 of them must lie between the time
  // itself and 30 minutes after it.
  std::mt19937_64 random(7);
  const qint64 resume = 1'800'000'000'000;
  for (int i = 0; i < 200; ++i) {
    const qint64 at = jitteredExpiryMs(resume, random);
    EXPECT_GE(at, resume);
    EXPECT_LE(at, resume + 30 * 60 * 1000);
  }
  // At 23:30 UTC the next day starts in 30 minutes, so the result is the input plus 1,800,000 ms.
  const qint64 lateEvening = QDateTime(QDate(2026, 3, 4), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch();
  EXPECT_EQ(startOfTomorrowMs(lateEvening), lateEvening + 30 * 60 * 1000);
  EXPECT_EQ(mediaObjectKindFromName("t"), MediaObjectKind::thumbnail);
  EXPECT_EQ(mediaObjectKindFromName("x"), std::nullopt);
}

namespace {
// Reads an entry if entity and key are both text, and keeps the whole object, so that a further
// field such as x survives the round trip below.
class MediaTestEntryReader : public CatalogEntryReader {
 public:
  std::optional<CatalogEntry> read(const QJsonObject& o) const override {
    if (!o.value("entity").isString() || !o.value("key").isString()) return std::nullopt;
    CatalogEntry e;
    e.entity = o.value("entity").toString();
    e.key = o.value("key").toString();
    e.json = o;
    return e;
  }
};
}  // namespace

TEST(MediaHelpers, PendingTrashRequestStoredForm) {
  const MediaTestEntryReader reader;
  PendingTrashRequest request{
      {"a", "b"}, 12, {*reader.read(QJsonObject{{"entity", "media"}, {"key", "a"}, {"x", 1}})}};
  // The text has content_ids before bytes, whereas QJsonObject would sort its keys, so the order
  // of the outer fields is part of the stored form.
  EXPECT_EQ(request.toJson(),
            R"({"content_ids":["a","b"],"bytes":12,"entries":[{"entity":"media","key":"a","x":1}]})");
  const auto back = PendingTrashRequest::fromJson(QJsonDocument::fromJson(request.toJson()).object(), reader);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->contentIds, request.contentIds);
  EXPECT_EQ(back->entries.size(), 1);
  EXPECT_EQ(back->entries[0].json.value("x").toInt(), 1);

  // `ids` is nullopt when the request as a whole is refused; otherwise it is the number of ids
  // kept.
  struct Case {
    const char* json;
    std::optional<int> ids;
    int entries;
    qint64 bytes;
  } cases[] = {
      {R"([1])", std::nullopt, 0, 0},
      {R"({"content_ids":"a","entries":[]})", std::nullopt, 0, 0},
      {R"({"content_ids":[1,2],"entries":[]})", std::nullopt, 0, 0},
      {R"({"content_ids":["a",3],"bytes":"x","entries":[1,{"entity":"m"},{"entity":"m","key":"k"}]})", 1, 1,
       0},
  };
  // The last row shows what is dropped piece by piece: the number among the ids, a byte count that
  // is text and reads as 0, and two of the three entries, one not an object and one without a key.
  // The row whose ids are all numbers is refused as a whole.
  for (const Case& c : cases) {
    const QJsonDocument doc = QJsonDocument::fromJson(c.json);
    const auto read = PendingTrashRequest::fromJson(
        doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), reader);
    // Asserted, because the checks below read through both optionals.
    ASSERT_EQ(read.has_value(), c.ids.has_value()) << c.json;
    if (!read) continue;
    EXPECT_EQ(read->contentIds.size(), *c.ids);
    EXPECT_EQ(read->entries.size(), c.entries);
    EXPECT_EQ(read->bytes, c.bytes);
  }
}

}  // namespace

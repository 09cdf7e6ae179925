#include "app/cloud/media/upload_engine_pass.h"
#include "app/cloud/media_api_error.h"
#include "tests/app/cloud/media/upload_engine_rig.h"
#include "tests/support/fakecloud/failure_of.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogNetAccount;
using velodia::testing::failureOf;
using velodia::testing::FakeFault;
using velodia::testing::FakeMedia;
using velodia::testing::FakeObjectStore;
using velodia::testing::FakeReply;
using velodia::testing::insertBackupSong;
using velodia::testing::kUploadTestMiB;
using velodia::testing::uploadTestBytes;
using velodia::testing::uploadTestPutsByKey;
using velodia::testing::UploadTestRig;

namespace {

const QString kUploadTestBatchB = QString(32, QLatin1Char('b'));
const QString kUploadTestBatchC = QString(32, QLatin1Char('c'));

TransferRow uploadTestRow(const QString& cid, qint64 priority, qint64 bytes,
                          TransferState state = TransferState::waiting, std::optional<qint64> nextTry = {}) {
  TransferRow r;
  r.contentId = cid;
  r.priority = priority;
  r.bytes = bytes;
  r.state = state;
  r.nextTryAt = nextTry;
  return r;
}

TEST(UploadEngineSelection, TakesRowsByPriorityWhileUnderFiftySongsAndOneGibibyte) {
  const qint64 mb = 1'000'000;
  const qint64 now = 1'700'000'000'000;
  struct Case {
    const char* name;
    QList<TransferRow> rows;
    QStringList expected;
  };
  QList<TransferRow> sixty;
  for (int i = 0; i < 60; ++i) sixty.append(uploadTestRow(QString::number(100 + i), 1000 - i, 10 * mb));
  QStringList firstFifty;
  for (int i = 0; i < 50; ++i) firstFifty.append(QString::number(100 + i));
  const QList<Case> cases{
      {"60 rows of 10 MB", sixty, firstFifty},
      {"stops at the row past 1 GiB",
       {uploadTestRow("a", 3, 700 * mb), uploadTestRow("b", 2, 400 * mb), uploadTestRow("c", 1, 10 * mb)},
       {"a"}},
      {"one row of 3 GB alone", {uploadTestRow("a", 1, 3000 * mb)}, {"a"}},
      {"equal priorities by content id", {uploadTestRow("b", 1, 1), uploadTestRow("a", 1, 1)}, {"a", "b"}},
      {"a failed row due later waits; one due now goes",
       {uploadTestRow("a", 2, 1, TransferState::failed, now + 1000),
        uploadTestRow("b", 1, 1, TransferState::failed, now), uploadTestRow("c", 0, 1, TransferState::quota)},
       {"b"}},
  };
  for (const Case& c : cases) {
    QStringList got;
    for (const TransferRow& r : selectUploadBatch(c.rows, now)) got.append(r.contentId);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_EQ(mimeForExtension("FLAC"), "audio/flac");
  EXPECT_EQ(mimeForExtension("mka"), "application/octet-stream");
}

TEST(UploadEngineSelection, MultipartPlansMustFitTheFile) {
  struct Case {
    MediaMultipart plan;
    qint64 size;
    bool usable;
  };
  const qint64 mib = kUploadTestMiB;
  const QList<Case> cases{
      {{"u", 8 * mib, 13, 100 * mib}, 100 * mib, true},  {{"u", 0, 13, 100 * mib}, 100 * mib, false},
      {{"u", 8 * mib, 14, 100 * mib}, 100 * mib, false}, {{"u", 8 * mib, 12, 100 * mib}, 100 * mib, false},
      {{"u", 8 * mib, 13, 99 * mib}, 100 * mib, false},  {{"u", 1, 10'001, 10'001}, 10'001, false},
      {{"u", 1, 10'000, 10'000}, 10'000, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isUsableMultipartPlan(c.plan, c.size), c.usable) << c.plan.partSize << " " << c.plan.partCount;
  // The last of 13 parts of 100 MiB by 8 MiB starts at 96 MiB and is 4 MiB long.
  EXPECT_EQ(multipartPartLength(cases[0].plan, 13), 4 * mib);
}

class UploadEngineTest : public ::testing::Test {
 protected:
  UploadTestRig rig;
};

// A small song with a thumbnail and one in three parts: both stored as their
// content ids, the parts listed in order, the rows gone, the entries applied
// and their delta never read back.
TEST_F(UploadEngineTest, ABatchStoresEverySongAndCompletesWithItsMediaEntries) {
  const QByteArray png(300, 'p');
  const QString small = rig.addSong({"small.mp3", uploadTestBytes(5000, 'a'), png, 2});
  const QByteArray bigBytes = uploadTestBytes(kSinglePutLimit + 1, 'b');
  const QString big = rig.addSong({"big.mp3", bigBytes, std::nullopt, 1});

  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);

  EXPECT_EQ(rig.storedOriginal(small), uploadTestBytes(5000, 'a'));
  EXPECT_EQ(rig.account.store.objects.value(rig.prefix() + "t/" + small), png);
  EXPECT_EQ(rig.storedOriginal(big), bigBytes);
  const QJsonArray parts =
      rig.lastCompletion().value("parts").toObject().value(big).toObject().value("o").toArray();
  ASSERT_EQ(parts.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parts.at(i).toObject().value("n").toInteger(), i + 1);
  EXPECT_TRUE(rig.rows().isEmpty());

  const std::optional<MediaEntry> entry = mediaEntryOf(rig.device.catalog->catalog(), small);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->thumb, 300);
  EXPECT_EQ(entry->mime, "audio/mpeg");
  EXPECT_EQ(entry->size, 5000);
  EXPECT_TRUE(mediaEntryOf(rig.device.catalog->catalog(), big));
  EXPECT_EQ(rig.catalog.applied.size(), 1);

  // A pull after it lists the batch's delta but does not download it.
  const int before = rig.account.store.server().requestCount("GET", FakeObjectStore::objectRoute());
  rig.device.pull();
  EXPECT_EQ(rig.account.store.server().requestCount("GET", FakeObjectStore::objectRoute()), before);
}

// A quota refusal reopens the batch with the songs that fit the free space.
TEST_F(UploadEngineTest, AQuotaRefusalRetriesWithTheSongsThatFit) {
  struct Case {
    const char* name;
    QList<qint64> sizes;
    qint64 free;
    QList<TransferState> states;
    bool quotaFull;
    int opens;
  };
  const QList<Case> cases{
      {"80, 50, 15 of 100 free: the first and third go",
       {80, 50, 15},
       100,
       {TransferState::waiting, TransferState::quota, TransferState::waiting},
       true,
       2},
      {"all fit: every row quota at once",
       {10, 20},
       100,
       {TransferState::quota, TransferState::quota},
       true,
       1},
      {"none fits", {200, 300}, 100, {TransferState::quota, TransferState::quota}, true, 1},
  };
  for (const Case& c : cases) {
    UploadTestRig r;
    QStringList ids;
    for (int i = 0; i < c.sizes.size(); ++i)
      ids.append(
          r.addSong({QString("q%1.mp3").arg(i), uploadTestBytes(c.sizes[i], char('a' + i)), {}, 100 - i}));
    r.account.cloud.server().fault(
        "POST", FakeMedia::route("/batches"),
        FakeFault::reply(
            FakeReply::error(403, "media", "quota_exceeded",
                             {{"used_bytes", 1000}, {"reserved_bytes", 0}, {"quota_bytes", 1000 + c.free}})));
    const UploadBatchOutcome outcome = r.runPass();
    const bool subsetOpened = c.opens == 2;
    EXPECT_EQ(outcome, subsetOpened ? UploadBatchOutcome::completed : UploadBatchOutcome::nothing) << c.name;
    for (int i = 0; i < ids.size(); ++i) {
      const std::optional<TransferRow> row = r.row(ids[i]);
      if (c.states[i] == TransferState::waiting) {
        EXPECT_FALSE(row) << c.name << " row " << i << " should be stored and gone";
      } else {
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->state, c.states[i]) << c.name << " row " << i;
        EXPECT_EQ(row->reason, "quota_full") << c.name;
      }
    }
    EXPECT_EQ(r.engine.status().current().quotaFull, c.quotaFull) << c.name;
    EXPECT_EQ(r.account.cloud.server().requestCount("POST", FakeMedia::route("/batches")), c.opens) << c.name;
  }
}

// Store answers to a single PUT, each ending as the object upload says.
TEST_F(UploadEngineTest, StoreAnswersToAPutEndAsTheyShould) {
  struct Case {
    const char* name;
    QList<FakeFault> faults;
    std::optional<QString> raised;       // transfer error code
    std::optional<TransferState> state;  // none: row gone (stored)
    bool identityCleared = false;
  };
  const QByteArray s3Slow = FakeObjectStore::errorDocument("SlowDown");
  const QList<Case> cases{
      {"403 once: a fresh address and stored",
       {FakeFault::reply(
           FakeReply::raw(403, FakeObjectStore::errorDocument("AccessDenied"), "application/xml"))},
       {},
       {}},
      {"403 twice: the song gives up",
       {FakeFault::reply(
            FakeReply::raw(403, FakeObjectStore::errorDocument("AccessDenied"), "application/xml"))
            .times(2)},
       {},
       TransferState::failed},
      {"412: already there",
       {FakeFault::reply(
           FakeReply::raw(412, FakeObjectStore::errorDocument("PreconditionFailed"), "application/xml"))},
       {},
       {}},
      {"500: put_500, rows stay sending",
       {FakeFault::reply(
           FakeReply::raw(500, FakeObjectStore::errorDocument("InternalError"), "application/xml"))},
       QString("put_500"),
       TransferState::sending},
      {"503: put_503",
       {FakeFault::reply(FakeReply::raw(503, s3Slow, "application/xml"))},
       QString("put_503"),
       TransferState::sending},
      {"400 BadDigest: the content id is cleared",
       {FakeFault::reply(
           FakeReply::raw(400, FakeObjectStore::errorDocument("BadDigest"), "application/xml"))},
       {},
       TransferState::failed,
       true},
  };
  for (const Case& c : cases) {
    UploadTestRig r;
    const QString cid = r.addSong({"one.mp3", uploadTestBytes(4000, 'x')});
    for (const FakeFault& f : c.faults) r.faultPut(f);
    if (c.raised) {
      const TransferNetworkException e = failureOf<TransferNetworkException>(r.pass->runUploadPass());
      EXPECT_EQ(e.code, *c.raised) << c.name;
    } else {
      EXPECT_EQ(r.runPass(), UploadBatchOutcome::completed) << c.name;
    }
    const std::optional<TransferRow> row = r.row(cid);
    if (!c.state) {
      EXPECT_FALSE(row) << c.name;
      // A 412 says the store has it already; this fake answered in its place.
      if (QByteArray(c.name).startsWith("403")) {
        EXPECT_EQ(r.storedOriginal(cid), uploadTestBytes(4000, 'x')) << c.name;
      }
    } else {
      ASSERT_TRUE(row) << c.name;
      EXPECT_EQ(row->state, *c.state) << c.name;
      // No row claims an object the store lacks.
      if (row->uploaded.contains("o")) {
        EXPECT_TRUE(r.account.store.objects.contains(r.prefix() + "o/" + cid));
      }
    }
    const qint64 cleared = await(r.device.library.db.run([](SqliteConnection& db) {
      return db.selectOne("SELECT COUNT(*) FROM song_model WHERE content_id IS NULL")->at(0).toInt();
    }));
    EXPECT_EQ(cleared, c.identityCleared ? 1 : 0) << c.name;
    EXPECT_EQ(r.engine.identityFailed.size(), c.identityCleared ? 1 : 0) << c.name;
  }
}

// Part answers: a part the store says it holds under other bytes, or without
// an entity tag, is not recorded and the song gives up; a lost batch comes back.
TEST_F(UploadEngineTest, PartsThatTheStoreDoesNotProveAreNotRecorded) {
  struct Case {
    const char* name;
    FakeFault fault;
  };
  const QList<Case> cases{
      {"a wrong ETag",
       FakeFault::reply(FakeReply::empty(200).withHeader("etag", "\"0123456789abcdef0123456789abcdef\""))},
      {"no ETag", FakeFault::reply(FakeReply::empty(200))},
  };
  for (const Case& c : cases) {
    UploadTestRig r;
    const QString cid = r.addSong({"big.mp3", uploadTestBytes(kSinglePutLimit + 1, 'w')});
    r.faultPut(c.fault);
    EXPECT_EQ(r.runPass(), UploadBatchOutcome::completed) << c.name;
    const std::optional<TransferRow> row = r.row(cid);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->state, TransferState::failed) << c.name;
    EXPECT_FALSE(r.account.store.objects.contains(r.prefix() + "o/" + cid)) << c.name;
    for (const UploadedPart& p : row->parts)
      EXPECT_TRUE(r.account.store.objects.contains(r.prefix() + "o/" + cid + ".part" + QString::number(p.n)))
          << c.name;
  }
}

// A file changed after its parts were hashed: the parts go, but the object
// is not the content id, so the song takes the bad-digest path.
TEST_F(UploadEngineTest, AFileChangedDuringItsPartsIsNotItsBackup) {
  const QByteArray bytes = uploadTestBytes(kSinglePutLimit + 1, 'm');
  const QString cid = rig.addSong({"moving.mp3", bytes});
  // The same length, other bytes: every part's own digest still matches what is sent.
  QByteArray changed = bytes;
  changed[10] = char(changed[10] + 1);
  QFile file(rig.folder.path() + "/moving.mp3");
  file.open(QIODevice::WriteOnly);
  file.write(changed);
  file.close();
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);
  const std::optional<TransferRow> row = rig.row(cid);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, TransferState::failed);
  EXPECT_EQ(rig.engine.identityFailed.size(), 1);
  EXPECT_FALSE(mediaEntryOf(rig.device.catalog->catalog(), cid));
}

// A multipart song resumed from its row: only the missing parts are sent,
// and the completion lists all of them.
TEST_F(UploadEngineTest, AResumedBatchSendsOnlyWhatTheRowLacks) {
  const QByteArray bytes = uploadTestBytes(kSinglePutLimit + 1, 'r');
  const QString cid = rig.addSong({"resume.mp3", bytes});
  // The second part's PUT fails for the store: the batch stops with parts 1 (and maybe 3) stored.
  rig.faultPut(
      FakeFault::reply(FakeReply::raw(503, FakeObjectStore::errorDocument("SlowDown"), "application/xml"))
          .after(0));
  const TransferNetworkException e = failureOf<TransferNetworkException>(rig.pass->runUploadPass());
  EXPECT_EQ(e.code, "put_503");
  const std::optional<TransferRow> stopped = rig.row(cid);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state, TransferState::sending);
  const int putsBefore = rig.storePuts();
  const int storedParts = int(stopped->parts.size());

  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);
  EXPECT_EQ(rig.storePuts() - putsBefore, 3 - storedParts + 1);  // the missing parts and the delta
  EXPECT_EQ(rig.storedOriginal(cid), bytes);
  const QJsonArray parts =
      rig.lastCompletion().value("parts").toObject().value(cid).toObject().value("o").toArray();
  EXPECT_EQ(parts.size(), 3);
  EXPECT_TRUE(rig.rows().isEmpty());
}

// A plan in a row that does not fit the file makes the song give up; one in
// a reply fails the call.
TEST_F(UploadEngineTest, PlansThatDoNotFitTheFileAreNotUsed) {
  const QString cid = rig.addSong({"planned.mp3", uploadTestBytes(kSinglePutLimit + 1, 'p')});
  rig.account.media.replyEdits["POST /batches"] = [cid](QJsonObject& o) {
    QJsonObject urls = o.value("urls").toObject();
    QJsonObject targets = urls.value(cid).toObject();
    QJsonObject plan = targets.value("o").toObject();
    plan.insert("part_size", 0);
    targets.insert("o", plan);
    urls.insert(cid, targets);
    o.insert("urls", urls);
  };
  EXPECT_EQ(failureOf<SyncNetworkException>(rig.pass->runUploadPass()).kind, "bad_response");
  rig.account.media.replyEdits.clear();

  // A stored row whose part size is 0, resumed.
  TransferRow row = *rig.row(cid);
  row.state = TransferState::sending;
  row.batchId = kUploadTestBatchB;
  row.uploadId = "u1";
  row.partSize = 0;
  await(rig.engine.queue().saveTransferRows({row}));
  rig.account.media.batches.insert(kUploadTestBatchB,
                                   FakeMedia::Batch{CatalogNetAccount::kUser, false, {cid}, false, false});
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);
  EXPECT_EQ(rig.row(cid)->state, TransferState::failed);
}

// Songs that are gone, filtered or too large drop out while the batch is prepared.
TEST_F(UploadEngineTest, VanishedSongsLeaveTheBatch) {
  const QString gone = rig.addSong({"gone.mp3", uploadTestBytes(100, 'g')});
  QFile::remove(rig.folder.path() + "/gone.mp3");
  const QString noRow = rig.addSong({"deleted.mp3", uploadTestBytes(100, 'd')});
  await(rig.device.library.db.run(
      [noRow](SqliteConnection& c) { c.execute("DELETE FROM song_model WHERE content_id = ?", {noRow}); }));
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::nothing);
  EXPECT_EQ(rig.row(gone)->state, TransferState::failed);
  EXPECT_EQ(rig.row(gone)->reason, "missing_file");
  EXPECT_FALSE(rig.row(noRow));
  EXPECT_EQ(rig.account.cloud.server().requestCount("POST", FakeMedia::route("/batches")), 0);

  // A resumed batch whose every song vanished is dropped on the server.
  const QString resumed = rig.addSong({"resumed.mp3", uploadTestBytes(100, 'r')});
  TransferRow row = *rig.row(resumed);
  row.state = TransferState::sending;
  row.batchId = kUploadTestBatchC;
  await(rig.engine.queue().saveTransferRows({row}));
  rig.account.media.batches.insert(
      kUploadTestBatchC, FakeMedia::Batch{CatalogNetAccount::kUser, false, {resumed}, false, false});
  QFile::remove(rig.folder.path() + "/resumed.mp3");
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::nothing);
  EXPECT_TRUE(rig.account.media.batches[kUploadTestBatchC].aborted);
}

// Objects the account will not take: a file above 4 GiB never opens a batch;
// a refusal naming a song of the batch marks just that one.
TEST_F(UploadEngineTest, ObjectsTooLargeAreMarkedAndTheRestWait) {
  struct Case {
    const char* name;
    std::optional<qint64> refusedIndex;  // none: no refusal
    bool hugeFile = false;
    QList<TransferState> states;
  };
  const QList<Case> cases{
      {"the second of three refused",
       1,
       false,
       {TransferState::waiting, TransferState::tooLarge, TransferState::waiting}},
      {"a refusal without an index",
       -1,
       false,
       {TransferState::waiting, TransferState::waiting, TransferState::waiting}},
      {"a refusal past the songs",
       7,
       false,
       {TransferState::waiting, TransferState::waiting, TransferState::waiting}},
      {"a file above 4 GiB", std::nullopt, true, {TransferState::tooLarge}},
  };
  for (const Case& c : cases) {
    UploadTestRig r;
    QStringList ids;
    for (int i = 0; i < c.states.size(); ++i)
      ids.append(
          r.addSong({QString("big%1.mp3").arg(i), uploadTestBytes(100 + i, char('a' + i)), {}, 100 - i}));
    if (c.hugeFile) {
      // Sparse, so it costs no disk.
      QFile file(r.folder.path() + "/big0.mp3");
      ASSERT_TRUE(file.resize(4'294'967'297));
    }
    if (c.refusedIndex) {
      QJsonObject details;
      if (*c.refusedIndex >= 0) details.insert("index", *c.refusedIndex);
      r.account.cloud.server().fault(
          "POST", FakeMedia::route("/batches"),
          FakeFault::reply(FakeReply::error(413, "media", "object_too_large", details)));
    }
    EXPECT_EQ(r.runPass(), UploadBatchOutcome::nothing) << c.name;
    for (int i = 0; i < ids.size(); ++i) {
      const std::optional<TransferRow> row = r.row(ids[i]);
      ASSERT_TRUE(row) << c.name;
      EXPECT_EQ(row->state, c.states[i]) << c.name << " row " << i;
    }
    EXPECT_EQ(r.account.cloud.server().requestCount("POST", FakeMedia::route("/batches")), c.hugeFile ? 0 : 1)
        << c.name;
    EXPECT_EQ(r.storePuts(), 0) << c.name;
  }
}

// 250 missing parts go in groups of 100, 100 and 50: one address request each.
TEST_F(UploadEngineTest, PartsAreDigestedAndSentInGroupsOfAHundred) {
  const qint64 size = kSinglePutLimit + 1;
  rig.account.media.partSize = (size + 249) / 250;
  const QByteArray bytes = uploadTestBytes(size, 'h');
  const QString cid = rig.addSong({"many.mp3", bytes});
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);
  QList<int> groups;
  for (const velodia::testing::FakeRequest& r : rig.account.cloud.server().requests())
    if (r.path.endsWith("/urls"))
      for (const QJsonValue& request : r.json().value("requests").toArray())
        if (request.toObject().contains("parts"))
          groups.append(request.toObject().value("parts").toArray().size());
  EXPECT_EQ(groups, (QList<int>{100, 100, 50}));
  EXPECT_EQ(rig.storedOriginal(cid), bytes);
}

// A lost reply, a connection cut while a PUT is answered, a store slower
// than the step limit: the batch resumes from its rows, each part goes at
// most twice, the song is stored once and no row is left in flight.
TEST_F(UploadEngineTest, InterruptedBatchesResumeToOneObjectPerSong) {
  struct Case {
    const char* name;
    QByteArray method;
    QString route;
    FakeFault fault;
    bool pastTheLimit = false;  // the clock passes the transfer's step limit
  };
  // The reply breaks off after its head: the store has not taken the part.
  FakeFault cutPut = FakeFault::cut();
  cutPut.answer = FakeReply::raw(500, FakeObjectStore::errorDocument("InternalError"), "application/xml");
  const QList<Case> cases{
      {"completion answered but its reply lost", "POST", FakeMedia::route("/batches/{id}/complete"),
       FakeFault::cut()},
      {"a part's connection cut", "PUT", FakeObjectStore::objectRoute(), cutPut},
      {"a store slower than the step limit", "PUT", FakeObjectStore::objectRoute(),
       FakeFault::slow(11 * 60 * 1000), true},
  };
  for (const Case& c : cases) {
    UploadTestRig r;
    const QByteArray bytes = uploadTestBytes(kSinglePutLimit + 1, 'k');
    const QString cid = r.addSong({"cut.mp3", bytes});
    const QString small = r.addSong({"small.mp3", uploadTestBytes(700, 's')});
    if (c.method == "PUT")
      r.account.store.server().fault(c.method, c.route, c.fault);
    else
      r.account.cloud.server().fault(c.method, c.route, c.fault);
    Task<UploadBatchOutcome> first = r.pass->runUploadPass();
    if (c.pastTheLimit) {
      ASSERT_TRUE(velodia::testing::waitUntil([&] { return r.storePuts() >= 1; })) << c.name;
      r.account.clock.advance(10 * 60 * 1000);
    }
    EXPECT_ANY_THROW(await(first, 60000)) << c.name;
    // No row claims an object or a part that the store lacks.
    for (const TransferRow& row : r.rows()) {
      const QString key = r.prefix() + "o/" + row.contentId;
      if (row.uploaded.contains("o") && row.parts.isEmpty()) {
        EXPECT_TRUE(r.account.store.objects.contains(key)) << c.name;
      }
      for (const UploadedPart& p : row.parts)
        EXPECT_TRUE(r.account.store.objects.contains(key + ".part" + QString::number(p.n))) << c.name;
    }
    const int putsFirst = r.storePuts();
    EXPECT_EQ(r.runPass(), UploadBatchOutcome::completed) << c.name;
    EXPECT_LE(r.storePuts(), 2 * (3 + 1 + 1)) << c.name << " first " << putsFirst;
    EXPECT_EQ(r.storedOriginal(cid), bytes) << c.name;
    EXPECT_EQ(r.storedOriginal(small), uploadTestBytes(700, 's')) << c.name;
    EXPECT_TRUE(r.rows().isEmpty()) << c.name;
    EXPECT_EQ(r.device.catalog->catalog().entityMap("media").size(), 2) << c.name;
    EXPECT_EQ(r.account.media.stored.size(), 2) << c.name;
  }
}

// The stop flag: nothing changes, and the rows resume later.
TEST_F(UploadEngineTest, AStoppedEngineLeavesTheRowsAsTheyAre) {
  const QString cid = rig.addSong({"stop.mp3", uploadTestBytes(300, 'z')});
  rig.engine.stop = true;
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::nothing);
  EXPECT_EQ(rig.row(cid)->state, TransferState::waiting);
  EXPECT_EQ(rig.account.cloud.server().requestCount("POST", FakeMedia::route("/batches")), 0);
  rig.engine.stop = false;
  EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);
  EXPECT_FALSE(rig.row(cid));
}

// Four songs with three workers: the fourth starts when one of the first ends.
TEST(UploadEngineWorkers, AtMostThreeRunAtOnce) {
  std::vector<TaskSource<void>> gates(4);
  QList<int> started;
  Task<void> running = runWithWorkers(4, [&](int i) {
    started.append(i);
    return gates[i].task();
  });
  velodia::testing::drainEvents();
  EXPECT_EQ(started, (QList<int>{0, 1, 2}));
  gates[1].setValue();
  velodia::testing::drainEvents();
  EXPECT_EQ(started, (QList<int>{0, 1, 2, 3}));
  gates[0].setValue();
  gates[2].setValue();
  gates[3].setValue();
  await(running);
}

// A multipart song resumed from a row whose first stored part is changed
// first: a part whose entity tag names other bytes than the file now has (the
// file changed while it went, then changed back) is sent again, so the object
// is the file; a part that matches, or whose tag is no MD5 and so cannot be
// compared, is not sent again.
TEST(UploadEngineResume, AStoredPartIsReusedOnlyWhileItHoldsTheFilesBytes) {
  enum class Stored { asTheFile, fromOtherBytes, underATagThatIsNoMd5 };
  struct Case {
    const char* name;
    Stored stored;
    bool sentAgain;
  };
  const auto md5Tag = [](const QByteArray& bytes) -> QString {
    return "\"" + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) +
           "\"";
  };
  const QList<Case> cases{
      {"as the file", Stored::asTheFile, false},
      {"from other bytes", Stored::fromOtherBytes, true},
      {"under a tag that is no MD5", Stored::underATagThatIsNoMd5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadTestRig rig;
    const qint64 partSize = 4 * kUploadTestMiB;  // 9 parts
    rig.account.media.partSize = partSize;
    const QByteArray bytes = uploadTestBytes(kSinglePutLimit + 1, 'v');
    const QString cid = rig.addSong({"resumed.mp3", bytes});
    // Two parts go, the third is refused for now: the batch stops.
    rig.faultPut(FakeFault().times(2));
    rig.faultPut(
        FakeFault::reply(FakeReply::raw(503, FakeObjectStore::errorDocument("SlowDown"), "application/xml")));
    EXPECT_EQ(failureOf<TransferNetworkException>(rig.pass->runUploadPass()).code, "put_503");
    std::optional<TransferRow> stopped = rig.row(cid);
    ASSERT_TRUE(stopped);
    TransferRow row = *stopped;
    ASSERT_GE(row.parts.size(), 2);
    const qint64 changed = row.parts.at(0).n;
    QByteArray& held =
        rig.account.store.objects[rig.prefix() + "o/" + cid + ".part" + QString::number(changed)];
    if (c.stored == Stored::fromOtherBytes) {
      // Same length, one byte off, under the store's own tag for them.
      held[7] = char(held[7] ^ 1);
      row.parts[0].etag = md5Tag(held);
    } else if (c.stored == Stored::underATagThatIsNoMd5) {
      row.parts[0].etag = "\"0123456789abcdef-1\"";
      rig.account.media.assembleParts = false;  // the fake completion checks tags as MD5s
    }
    await(rig.engine.queue().saveTransferRows({row}));
    const QMap<QString, int> putsBefore = uploadTestPutsByKey(rig);

    EXPECT_EQ(rig.runPass(), UploadBatchOutcome::completed);
    const QMap<QString, int> puts = uploadTestPutsByKey(rig);
    const QString original = "/" + rig.account.store.bucket + "/" + rig.prefix() + "o/" + cid;
    for (const UploadedPart& p : row.parts) {
      const QString key = original + ".part" + QString::number(p.n);
      EXPECT_EQ(puts.value(key) - putsBefore.value(key), p.n == changed && c.sentAgain ? 1 : 0)
          << "part " << p.n;
    }
    if (rig.account.media.assembleParts) {
      EXPECT_EQ(rig.storedOriginal(cid), bytes);
    }
    const QJsonArray listed =
        rig.lastCompletion().value("parts").toObject().value(cid).toObject().value("o").toArray();
    ASSERT_EQ(listed.size(), 9);
    EXPECT_EQ(listed.at(int(changed - 1)).toObject().value("etag").toString(),
              c.sentAgain ? md5Tag(bytes.mid((changed - 1) * partSize, partSize)) : row.parts.at(0).etag);
    EXPECT_TRUE(rig.rows().isEmpty());
  }
}

}  // namespace

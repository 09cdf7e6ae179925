/*
 * Checks how a device pulls what other devices wrote: the library head first, then the base
 * shards, then the deltas after them. The helpers write gzip slices into the fake object store and
 * list them in the fake account's head, each with the next sequence number. A test then lets a
 * device pull and compares its state and catalogue with what the account held. The applied
 * sequence ties the tests together: it moves past a damaged slice, but stays put before a newer
 * format or an object the store did not deliver.
 */
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/support/fakecloud/failure_of.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogNetAccount;
using velodia::testing::catalogNetContentId;
using velodia::testing::CatalogNetDevice;
using velodia::testing::catalogNetMedia;
using velodia::testing::failureOf;
using velodia::testing::FakeFault;
using velodia::testing::FakeMedia;
using velodia::testing::FakeObjectStore;
using velodia::testing::FakeReply;

namespace {

const QString kPullDevice = QString(32, QLatin1Char('a'));
const QString kPullOther = QString(32, QLatin1Char('e'));

// One gzip stream of `head`, `repeat` copies of `body` and `tail`, streamed so
// a bomb never sits in memory whole.
QByteArray pullGzip(const QByteArray& head, const QByteArray& body = {}, int repeat = 0,
                    const QByteArray& tail = {}) {
  z_stream z{};
  // 15 is the 32 KiB window, and the added 16 asks for a gzip wrapper instead of a zlib one. Z_RLE
  // looks just for runs of one byte, which is quick and enough for the long run of blanks in the
  // bomb test.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_RLE);
  QByteArray out;
  char buffer[64 * 1024];
  // Feeds one piece and drains what deflate has ready; zlib keeps the rest in its state until a
  // later piece or the finish.
  const auto pump = [&](const QByteArray& in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    // A full buffer may mean more output is waiting, so the call repeats until room is left over.
    // By then the piece is consumed and, with Z_FINISH, the trailer is written.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
  };
  pump(head, Z_NO_FLUSH);
  for (int i = 0; i < repeat; ++i) pump(body, Z_NO_FLUSH);
  // The tail goes in with Z_FINISH even when it is empty, since this call writes the last block
  // and the gzip checksum and length.
  pump(tail, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// `v` is the slice's format number: 1 is the format the tests expect to be read, and one test
// passes 2 for a newer one.
QByteArray pullSliceJson(const QList<QJsonObject>& entries, int v = 1, const QString& device = kPullOther) {
  QJsonArray list;
  for (const QJsonObject& e : entries) list.append(e);
  return QJsonDocument(QJsonObject{{"v", v}, {"device", device}, {"created_at", 1}, {"entries", list}})
      .toJson(QJsonDocument::Compact);
}

// The middle field stays 0, so two stamps from here differ by time and device alone, and entries
// given the same time carry equal stamps.
QString pullStamp(qint64 ms, const QString& device = kPullOther) {
  return formatHlc({ms, 0, device});
}

QJsonObject pullFavorite(int n, qint64 ms) {
  return putEntry(QJsonObject{{"at", ms}}, "favorite", pullStamp(ms), catalogNetContentId(n)).json;
}

// Another device's slice as the account holds it: the object in the store
// and the next delta in the head.
void pullAddDelta(CatalogNetAccount& account, const QString& id, const QByteArray& bytes) {
  FakeMedia::Library& library = account.library();
  // Raised before it is used, so the delta gets the number after the last one: from 2, the next
  // two slices become 3 and 4.
  library.lastSeq += 1;
  library.deltas.append({library.lastSeq, id, 1, bytes.size()});
  // Null and empty differ here: a null array lists the delta in the head without an object in the
  // store, while an empty one would be stored.
  if (!bytes.isNull())
    account.store.objects.insert(account.media.deltaKey(CatalogNetAccount::kUser, id), bytes);
}

void pullAddSlice(CatalogNetAccount& account, const QString& id, const QList<QJsonObject>& entries) {
  pullAddDelta(account, id, pullGzip(pullSliceJson(entries)));
}

}  // namespace

// The base holds favourites 1 and 10 and covers the sequence up to 2; the two slices add
// favourites 2 and 3 as sequences 3 and 4. That gives the four favourites and the applied sequence
// 4 expected below.
TEST(CatalogPull, FirstPullTakesTheGenerationReadsTheBaseThenTheDeltasAfterIt) {
  CatalogNetAccount account;
  account.library().generation = 7;
  // A base up to seq 2 written by another device, and two deltas after it.
  const QString baseId = "base-7";
  const QList<QByteArray> shards = buildBaseShards(
      {pullFavorite(1, 1'600'000'000'000), pullFavorite(10, 1'600'000'000'000)}, kPullOther, 1);
  for (int n = 0; n < 16; ++n)
    account.store.objects.insert(account.media.shardKey("ada", baseId, n), shards[n]);
  FakeMedia::Library& library = account.library();
  library.baseVersion = 3;
  library.baseId = baseId;
  library.baseUptoSeq = 2;
  // Set before the slices are added, because pullAddDelta counts on from here.
  library.lastSeq = 2;
  pullAddSlice(account, "d3", {pullFavorite(2, 1'600'000'001'000)});
  pullAddSlice(account, "d4", {pullFavorite(3, 1'600'000'002'000)});

  CatalogNetDevice d(account, kPullDevice);
  const CatalogPullResult result = d.pull();
  // Taking over generation 7 on a first pull is not reported as a change of generation.
  EXPECT_FALSE(result.generationChanged);
  EXPECT_EQ(result.head.generation, 7);
  EXPECT_EQ(d.state().generation, 7);
  EXPECT_EQ(d.state().baseId, baseId);
  EXPECT_EQ(d.state().baseVersion, 3);
  EXPECT_EQ(d.state().appliedSeq, 4);
  EXPECT_EQ(d.catalog->catalog().list("favorite").size(), 4);
  EXPECT_TRUE(d.catalog->inStep());
  // The stored state says the same after a restart.
  EXPECT_EQ(await(loadCatalogState(*d.library.db.executor())).appliedSeq, 4);
}

// Each case starts from a device in step at sequence 1. `between` then alters the account, one
// more pull runs, and `check` sees its result.
TEST(CatalogPull, HeadEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(CatalogNetAccount&, CatalogNetDevice&)> between;
    std::function<void(CatalogNetAccount&, CatalogNetDevice&, const CatalogPullResult&)> check;
  };
  const Case cases[] = {
      {"a new generation empties the catalogue and hands its media keys on",
       [](CatalogNetAccount& account, CatalogNetDevice&) {
         FakeMedia::Library& library = account.library();
         library = FakeMedia::Library{};
         library.generation = 2;
       },
       [](CatalogNetAccount&, CatalogNetDevice& d, const CatalogPullResult& r) {
         EXPECT_TRUE(r.generationChanged);
         EXPECT_EQ(d.state().generation, 2);
         EXPECT_EQ(d.state().owner, "ada");
         EXPECT_EQ(d.state().appliedSeq, 0);
         EXPECT_EQ(d.catalog->catalog().size(), 0);
         EXPECT_EQ(d.library.select("SELECT COUNT(*) FROM catalog_entry_model").first().at(0).toInt(), 0);
         EXPECT_TRUE(d.catalog->takeChangedMediaKeys().contains(catalogNetContentId(5)));
         // Nothing of this device goes back after a new generation.
         EXPECT_TRUE(d.state().pendingChanges.isEmpty());
       }},
      {"a sequence going back clears the base and reads again from 0",
       [](CatalogNetAccount& account, CatalogNetDevice&) {
         FakeMedia::Library& library = account.library();
         library.deltas.clear();
         // The generation stays as it was, so a last sequence of 0 against the applied 1 reads as
         // a step back, not as a new library.
         library.lastSeq = 0;
         // The account lost this device's play entry: it goes back.
       },
       [](CatalogNetAccount&, CatalogNetDevice& d, const CatalogPullResult& r) {
         EXPECT_FALSE(r.generationChanged);
         EXPECT_EQ(d.state().appliedSeq, 0);
         EXPECT_EQ(d.state().baseId, "");
         // The play entry returns to pending; the media entry committed together with it does not.
         EXPECT_EQ(d.pendingKeys(), QStringList{"play " + catalogNetContentId(5) + ":" + kPullDevice});
       }},
      {"a head with more reads on from the last applied sequence",
       [](CatalogNetAccount& account, CatalogNetDevice&) {
         // Five deltas in pages of two make three heads: 2, 2 and 1. The result keeps a page with
         // more to come, not the last one.
         account.media.headPage = 2;
         for (int i = 0; i < 5; ++i)
           pullAddSlice(account, QStringLiteral("more%1").arg(i),
                        {pullFavorite(20 + i, 1'600'000'000'000 + i)});
       },
       [](CatalogNetAccount& account, CatalogNetDevice& d, const CatalogPullResult& r) {
         EXPECT_TRUE(r.head.hasMore);
         EXPECT_EQ(r.head.deltas.size(), 2);
         EXPECT_EQ(d.state().appliedSeq, account.library().lastSeq);
         EXPECT_EQ(account.requestsTo("GET", "/head"), 2 + 3);  // two before, three now
         EXPECT_EQ(d.catalog->catalog().list("favorite").size(), 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kPullDevice);
    d.pull();
    const QString media = catalogNetContentId(5);
    d.commit({putEntry(catalogNetMedia(5), "media", d.stamp(), media),
              putEntry(QJsonObject{{"epoch", 0}, {"count", 2}, {"lastAt", 5}}, "play", d.stamp(),
                       media + ":" + kPullDevice)});
    d.push();
    d.pull();
    ASSERT_TRUE(d.state().pendingChanges.isEmpty());
    ASSERT_EQ(d.state().appliedSeq, 1);
    c.between(account, d);
    const CatalogPullResult result = d.pull();
    c.check(account, d, result);
  }
}

// The sequences are ok1 1, bad2 2, junk 3, newer 4 and after 5. The pull steps over the bad
// entries and the junk and halts before 4, so 3 stays applied and favourite 4 is not reached.
TEST(CatalogPull, SlicesOfANewerFormatStopThePullAndDamagedOnesAreSkipped) {
  CatalogNetAccount account;
  CatalogNetDevice d(account, kPullDevice);
  const QJsonObject good = pullFavorite(1, 1'600'000'000'000);
  QJsonObject badStamp = pullFavorite(2, 1'600'000'000'000);
  badStamp["hlc"] = QString("1600000000000-00AA-" + kPullOther);
  pullAddSlice(account, "ok1", {good, badStamp});
  pullAddSlice(account, "bad2", {badStamp});
  pullAddDelta(account, "junk", "not gzip");
  pullAddDelta(account, "newer", pullGzip(pullSliceJson({pullFavorite(3, 1'600'000'000'000)}, 2)));
  pullAddSlice(account, "after", {pullFavorite(4, 1'600'000'000'000)});

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    d.pull();
    EXPECT_TRUE(d.catalog->newerFormat());
    EXPECT_EQ(d.state().appliedSeq, 3);
    // A bad stamp marks its entity as opaque, though the good favourite beside it was still taken;
    // `?fatia` marks a slice that could not be read.
    EXPECT_EQ(d.state().opaque, (QSet<QString>{"favorite", "?fatia"}));
    EXPECT_TRUE(d.catalog->catalog().lookup("favorite", catalogNetContentId(1)));
    EXPECT_FALSE(d.catalog->catalog().lookup("favorite", catalogNetContentId(4)));
  }
}

// Listed objects the store does not answer: the pull fails there and the
// next one reads them, so nothing is skipped and nothing applied twice.
TEST(CatalogPull, StoreFaultsFailThePullAtTheObjectAndTheNextPullGoesOn) {
  struct Case {
    const char* name;
    std::function<void(CatalogNetAccount&)> fault;
    std::function<void(CatalogNetAccount&)> mend;
    std::function<void(Task<CatalogPullResult>)> expectFailure;
  };
  const Case cases[] = {
      {"a listed delta answered 404",
       [](CatalogNetAccount& account) { account.store.objects.remove(account.media.deltaKey("ada", "d2")); },
       [](CatalogNetAccount& account) {
         account.store.objects.insert(account.media.deltaKey("ada", "d2"),
                                      pullGzip(pullSliceJson({pullFavorite(2, 1'600'000'000'000)})));
       },
       [](Task<CatalogPullResult> pull) {
         EXPECT_EQ(failureOf<TransferNetworkException>(pull).code, "get_404");
       }},
      {"a connection cut mid-slice",
       [](CatalogNetAccount& account) {
         // The fault is spent on one request, so the next pull gets through and there is nothing
         // to mend.
         account.store.server().fault("GET", FakeObjectStore::objectRoute(), FakeFault::cut());
       },
       [](CatalogNetAccount&) {},
       [](Task<CatalogPullResult> pull) {
         EXPECT_EQ(failureOf<TransferNetworkException>(pull).code, "socket");
       }},
      {"the store failing with 500",
       [](CatalogNetAccount& account) {
         account.store.server().fault("GET", FakeObjectStore::objectRoute(),
                                      FakeFault::reply(FakeReply::raw(500, "boom", "text/plain")));
       },
       [](CatalogNetAccount&) {},
       [](Task<CatalogPullResult> pull) {
         EXPECT_EQ(failureOf<TransferNetworkException>(pull).code, "get_500");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kPullDevice);
    pullAddSlice(account, "d1", {pullFavorite(1, 1'600'000'000'000)});
    d.pull();
    ASSERT_EQ(d.state().appliedSeq, 1);
    pullAddSlice(account, "d2", {pullFavorite(2, 1'600'000'000'000)});
    pullAddSlice(account, "d3", {pullFavorite(3, 1'600'000'000'000)});
    c.fault(account);
    // Started without the rig's pull, so the failing task itself can be handed to the case.
    c.expectFailure(pullCatalog(*d.catalog, d.remote()));
    EXPECT_EQ(d.state().appliedSeq, 1);
    EXPECT_FALSE(d.catalog->catalog().lookup("favorite", catalogNetContentId(2)));
    // d3 is whole in the store, but applying it past d2 would let the sequence move over a slice
    // that was not read.
    EXPECT_FALSE(d.catalog->catalog().lookup("favorite", catalogNetContentId(3)));
    c.mend(account);
    d.pull();
    EXPECT_EQ(d.state().appliedSeq, 3);
    EXPECT_TRUE(d.catalog->catalog().lookup("favorite", catalogNetContentId(2)));
    EXPECT_TRUE(d.catalog->catalog().lookup("favorite", catalogNetContentId(3)));
  }
}

TEST(CatalogPull, IdsThatAreNotPlainTokensNeverBecomeObjectKeys) {
  // A path step, a slash, an empty id, one character over the limit of 128, and a percent escape.
  const QString ids[] = {"../x", "a/b", "", QString(129, 'a'), "d%2F1"};
  for (const QString& id : ids) {
    SCOPED_TRACE(id.toStdString());
    CatalogNetAccount account;
    CatalogNetDevice d(account, kPullDevice);
    pullAddDelta(account, id, QByteArray());
    EXPECT_EQ(failureOf<SyncNetworkException>(pullCatalog(*d.catalog, d.remote())).kind, "bad_response");
    EXPECT_EQ(d.state().appliedSeq, 0);
    EXPECT_TRUE(account.store.server().requests().empty());
  }
  EXPECT_TRUE(isPlainCatalogObjectId(QString(128, 'Z')));
  EXPECT_TRUE(isPlainCatalogObjectId("a-b_9"));
}

TEST(CatalogPull, ABaseCountsAsReadOnlyWhenEveryShardWasRead) {
  CatalogNetAccount account;
  const QList<QByteArray> shards = buildBaseShards(
      {pullFavorite(1, 1'600'000'000'000), pullFavorite(7, 1'600'000'000'000)}, kPullOther, 1);
  // Shard 7 is held back and no deltas are listed, so sequence 9 can be reached through the base
  // alone.
  for (int n = 0; n < 16; ++n)
    if (n != 7) account.store.objects.insert(account.media.shardKey("ada", "b1", n), shards[n]);
  account.library().baseVersion = 1;
  account.library().baseId = "b1";
  account.library().baseUptoSeq = 9;
  account.library().lastSeq = 9;
  CatalogNetDevice d(account, kPullDevice);
  EXPECT_EQ(failureOf<TransferNetworkException>(pullCatalog(*d.catalog, d.remote())).code, "get_404");
  // The shards read before the failure do not move the base id or the sequence, so the next pull
  // takes the base again.
  EXPECT_EQ(d.state().baseId, "");
  EXPECT_EQ(d.state().appliedSeq, 0);
  account.store.objects.insert(account.media.shardKey("ada", "b1", 7), shards[7]);
  d.pull();
  EXPECT_EQ(d.state().baseId, "b1");
  EXPECT_EQ(d.state().appliedSeq, 9);
  EXPECT_TRUE(d.catalog->catalog().lookup("favorite", catalogNetContentId(7)));
}

// Bodies past the read limit and streams that inflate past the catalogue's
// limit are damaged slices: skipped, marked, and the sequence moves on. The
// limits are 64 MiB and 256 MiB; here 64 KiB and 1 MiB.
TEST(CatalogPull, OversizedBodiesAndGzipBombsAreSkippedAsDamaged) {
  struct Case {
    const char* name;
    std::function<QByteArray()> bytes;
  };
  // 65,537 bytes is one over the read limit of 65,536. The bomb inflates to 17 x 65,536 =
  // 1,114,112 blanks against a limit of 1,048,576, while its compressed body stays far below the
  // read limit.
  const Case cases[] = {
      {"a body over the read limit", [] { return QByteArray(64 * 1024 + 1, 'x'); }},
      {"a stream inflating past its limit",
       [] { return pullGzip("{\"v\":1,\"entries\":[],\"pad\":\"", QByteArray(64 * 1024, ' '), 17, "\"}"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kPullDevice);
    d.readLimit = 64 * 1024;
    d.inflateLimit = 1024 * 1024;
    pullAddDelta(account, "big", c.bytes());
    pullAddSlice(account, "next", {pullFavorite(1, 1'600'000'000'000)});
    d.pull();
    EXPECT_EQ(d.state().appliedSeq, 2);
    EXPECT_TRUE(d.state().opaque.contains("?fatia"));
    // Unlike a newer format, damage does not stop the pull, so the slice at sequence 2 is still
    // read.
    EXPECT_FALSE(d.catalog->newerFormat());
    EXPECT_TRUE(d.catalog->catalog().lookup("favorite", catalogNetContentId(1)));
  }
}

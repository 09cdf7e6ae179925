/*
 * Checks when a device compacts its catalogue, what it keeps after a failure, and three smaller
 * network steps: device capabilities, the generation check and the upload of a delta. Each test
 * builds a CatalogNetAccount and then a CatalogNetDevice over it, so the device's requests land on
 * fake servers whose faults and request log the test can reach. For compaction, compactReady first
 * gives the device a state that may compact; the test then spoils one condition or queues server
 * faults, and only after that calls compact. Outcomes are read from the return value, the device's
 * state and the requests counted by the account.
 */
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/support/fakecloud/failure_of.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogNetAccount;
using velodia::testing::catalogNetContentId;
using velodia::testing::CatalogNetDevice;
using velodia::testing::FakeFault;
using velodia::testing::FakeMedia;
using velodia::testing::FakeObjectStore;
using velodia::testing::FakeReply;

namespace {

const QString kCompactDevice = QString(32, QLatin1Char('a'));

// A device that read a head of `deltas` deltas after the account's base and
// applied them all, with a few entries in its catalogue.
void compactReady(CatalogNetAccount& account, CatalogNetDevice& d, int deltas) {
  // The head dereferenced below has to exist by then, so the pull comes first.
  d.pull();
  d.commit({putEntry(QJsonObject{{"at", 5}}, "favorite", d.stamp(), catalogNetContentId(1)),
            delEntry("favorite", formatHlc({1'000, 0, kCompactDevice}), catalogNetContentId(2))});
  CatalogHead head = *d.catalog->head();
  head.deltas.clear();
  // The deltas exist only in this local head, numbered from 1 and named d1, d2 and so on; the
  // account's library gets none of them.
  for (int i = 1; i <= deltas; ++i) head.deltas.append({i, QStringLiteral("d%1").arg(i)});
  head.lastSeq = deltas;
  // Matches the account's own base version, so the compaction is not refused for starting from
  // another base.
  head.base.version = account.library().baseVersion;
  d.catalog->setHead(head);
  CatalogState state = d.state();
  // Equal to lastSeq above, which marks each listed delta as applied. A smaller number alone is
  // enough to stop compaction.
  state.appliedSeq = deltas;
  await(d.catalog->saveState(state));
}

int compactCalls(CatalogNetAccount& account) {
  return account.requestsTo("POST", "/compact");
}

}  // namespace

// Starts from a device that may compact and breaks one condition per case, so a failing case names
// the condition that is no longer checked.
TEST(CatalogCompaction, RunsOnlyOnACatalogueThatHoldsEverythingAfterSixtyFourDeltas) {
  struct Case {
    const char* name;
    int deltas;
    std::function<void(CatalogNetDevice&)> change;
    bool runs;
  };
  // The limits are tested one step away: 63 deltas instead of 64, an applied sequence of 63 under
  // a head that ends at 64, and a hold-off that ends one millisecond from now.
  const Case cases[] = {
      {"64 deltas", 64, [](CatalogNetDevice&) {}, true},
      {"63 deltas", 63, [](CatalogNetDevice&) {}, false},
      {"a head with more", 64,
       [](CatalogNetDevice& d) {
         CatalogHead head = *d.catalog->head();
         head.hasMore = true;
         d.catalog->setHead(head);
       },
       false},
      {"applied seq below the head's", 64,
       [](CatalogNetDevice& d) {
         CatalogState s = d.state();
         s.appliedSeq = 63;
         await(d.catalog->saveState(s));
       },
       false},
      {"entries it could not read", 64,
       [](CatalogNetDevice& d) {
         CatalogState s = d.state();
         s.opaque.insert("?fatia");
         await(d.catalog->saveState(s));
       },
       false},
      {"a slice of a newer format", 64, [](CatalogNetDevice& d) { d.catalog->setNewerFormat(true); }, false},
      {"held off by the account", 64,
       [](CatalogNetDevice& d) { d.catalog->setHoldOffUntilMs(d.catalog->wallClock().nowMs() + 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kCompactDevice);
    compactReady(account, d, c.deltas);
    // Must follow compactReady, which would otherwise overwrite the changed head and applied
    // sequence.
    c.change(d);
    EXPECT_EQ(d.compact(), c.runs);
    // A full run posts twice to the route, once to begin and once to commit. Zero calls shows that
    // a refused run is decided on the device, before the network is used.
    EXPECT_EQ(compactCalls(account), c.runs ? 2 : 0);
  }
}

TEST(CatalogCompaction, FailuresEndWithFalseAndTheStateAsItWas) {
  struct Case {
    const char* name;
    std::function<void(CatalogNetAccount&)> fault;
    int compactCalls;
    bool heldOff;
  };
  // Faults on a route are used up in the order they were queued, and slow(0) lets a request
  // through unharmed. Nine of them put the 403 on the tenth shard; a single one puts the 409 on
  // the second compact call, the commit. The 429 has none before it, so it meets the first call.
  const Case cases[] = {
      {"the tenth shard answered 403",
       [](CatalogNetAccount& account) {
         account.store.server().fault("PUT", FakeObjectStore::objectRoute(), FakeFault::slow(0).times(9));
         account.store.server().fault(
             "PUT", FakeObjectStore::objectRoute(),
             FakeFault::reply(
                 FakeReply::raw(403, FakeObjectStore::errorDocument("AccessDenied"), "application/xml")));
       },
       1, false},
      {"another device committed first",
       [](CatalogNetAccount& account) {
         account.cloud.server().fault("POST", FakeMedia::route("/compact"), FakeFault::slow(0));
         account.cloud.server().fault("POST", FakeMedia::route("/compact"),
                                      FakeFault::error(409, "media", "base_changed"));
       },
       2, false},
      {"the budget exhausted",
       [](CatalogNetAccount& account) {
         account.cloud.server().fault("POST", FakeMedia::route("/compact"),
                                      FakeFault::error(429, "media", "media_budget_exhausted"));
       },
       1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kCompactDevice);
    compactReady(account, d, 64);
    c.fault(account);
    // A copy, since state() returns a reference that would show later changes and make the
    // comparisons below pass whatever happened.
    const CatalogState before = d.state();
    EXPECT_FALSE(d.compact());
    EXPECT_EQ(compactCalls(account), c.compactCalls);
    EXPECT_EQ(d.state().baseId, before.baseId);
    EXPECT_EQ(d.state().baseVersion, before.baseVersion);
    EXPECT_EQ(account.library().baseVersion, 0);
    // Of the three failures only the exhausted budget makes the device wait before it tries again.
    EXPECT_EQ(bool(d.catalog->holdOffUntilMs()), c.heldOff);
  }
}

TEST(CatalogDeviceCaps, OneEntryPerVersionAndUnknownMembersStay) {
  CatalogNetAccount account;
  CatalogNetDevice d(account, kCompactDevice);
  d.pull();
  // An empty platform publishes nothing.
  await(publishDeviceCaps(*d.catalog, "", "1.0"));
  EXPECT_TRUE(d.state().pendingChanges.isEmpty());
  await(publishDeviceCaps(*d.catalog, "linux", "1.0"));
  await(publishDeviceCaps(*d.catalog, "linux", "1.0"));
  // The second call with the same platform and version adds no further change.
  ASSERT_EQ(d.state().pendingChanges.size(), 1);
  // A newer program wrote a member this one does not know.
  const CatalogEntry* mine = d.catalog->catalog().lookup("device_caps", kCompactDevice);
  // Copied before the commit and then extended, so the new entry differs from the published one
  // only by the added member.
  QJsonObject data = mine->data;
  data.insert("codecs", QJsonArray{"flac"});
  d.commit({putEntry(data, "device_caps", d.stamp(), kCompactDevice)});
  await(publishDeviceCaps(*d.catalog, "linux", "1.1"));
  // Looked up again, because the entry was replaced after `mine` was read.
  const CatalogEntry* now = d.catalog->catalog().lookup("device_caps", kCompactDevice);
  EXPECT_EQ(now->data.value("app"), "1.1");
  EXPECT_EQ(now->data.value("platform"), "linux");
  EXPECT_EQ(now->data.value("codecs"), QJsonArray{"flac"});
  EXPECT_EQ(now->data.value("caps"), 1);
}

TEST(CatalogGeneration, MatchesOnlyAKnownGeneration) {
  CatalogNetAccount account;
  account.library().generation = 0;
  CatalogNetDevice d(account, kCompactDevice);
  // No pull has happened, so the device knows no generation. That must not count as equal to the
  // account's 0.
  EXPECT_FALSE(await(catalogueGenerationMatches(*d.catalog, d.remote())));
  account.library().generation = 4;
  d.pull();
  EXPECT_TRUE(await(catalogueGenerationMatches(*d.catalog, d.remote())));
  account.library().generation = 5;
  EXPECT_FALSE(await(catalogueGenerationMatches(*d.catalog, d.remote())));
  // The check only compares: the device stays at 4 although the account has moved to 5.
  EXPECT_EQ(d.state().generation, 4);
}

TEST(CatalogDeltaUpload, ARefusedAddressIsAskedForOnceMore) {
  // A new account for each count keeps the request log and the queued faults of one run out of the
  // other.
  for (const int refusals : {1, 2}) {
    SCOPED_TRACE(refusals);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kCompactDevice);
    const ChangesBatch batch = await(d.api->openChangesBatch());
    account.store.server().fault(
        "PUT", FakeObjectStore::objectRoute(),
        FakeFault::reply(
            FakeReply::raw(403, FakeObjectStore::errorDocument("AccessDenied"), "application/xml"))
            .times(refusals));
    const QList<CatalogEntry> entries{
        putEntry(QJsonObject{{"at", 5}}, "favorite", d.stamp(), catalogNetContentId(1))};
    // Held as a task so that one run can await its failure and the other its success.
    Task<void> putting = putCatalogObjects(*d.catalog, d.remote(), batch.batchId, batch.delta, entries);
    if (refusals == 2) {
      EXPECT_EQ(velodia::testing::failureOf<TransferNetworkException>(putting).code, "put_403");
      // A delta counts as applied only once its upload has succeeded; otherwise the device would
      // take a missing delta for one it already has.
      EXPECT_FALSE(d.catalog->appliedDeltaIds().contains(batch.batchId));
    } else {
      await(putting);
      EXPECT_TRUE(d.catalog->appliedDeltaIds().contains(batch.batchId));
    }
    // One request in both runs: the first refusal asks for a new address, and a second refusal
    // ends the upload instead of asking again.
    EXPECT_EQ(account.requestsTo("POST", "/batches/" + batch.batchId + "/urls"), 1);
  }
}

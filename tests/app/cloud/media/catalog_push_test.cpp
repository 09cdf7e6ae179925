/*
 * Checks how a device sends its own catalogue entries to the account. Committed entries wait in
 * the stored state; a push opens a batch, puts a slice into the object store and completes the
 * batch, and after that the entries leave the state. The tests set faults on the fake servers at
 * one of these steps, push, and count requests, pending entries and the favourites read back from
 * the account's deltas. A fake clock drives the publish timer and the hold-off, so the delays do
 * not pass in real time.
 */
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/support/fakecloud/failure_of.h"
#include "tests/support/fakecloud/log_scan.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CatalogNetAccount;
using velodia::testing::catalogNetContentId;
using velodia::testing::CatalogNetDevice;
using velodia::testing::catalogNetMedia;
using velodia::testing::FakeFault;
using velodia::testing::FakeMedia;
using velodia::testing::FakeObjectStore;
using velodia::testing::FakeReply;

namespace {

const QString kPushDevice = QString(32, QLatin1Char('a'));

// Numbers run from `from` to from + count - 1, and each entry takes a stamp from the device; (1,
// 199) and (200, 1) together give 200 different keys.
QList<CatalogEntry> pushFavorites(CatalogNetDevice& d, int from, int count) {
  QList<CatalogEntry> out;
  for (int n = from; n < from + count; ++n)
    out.append(putEntry(QJsonObject{{"at", qint64(1'600'000'000'000)}}, "favorite", d.stamp(),
                        catalogNetContentId(n)));
  return out;
}

// The favourites the account's deltas carry, read back from the store.
QStringList pushStoredFavorites(CatalogNetAccount& account) {
  QStringList out;
  // Goes by the deltas the library lists, so an object put into the store by a batch that never
  // completed does not count.
  for (const FakeMedia::CatalogDeltaRecord& r : account.library().deltas) {
    const CatalogSlice slice =
        decodeCatalogSlice(account.store.objects.value(account.media.deltaKey("ada", r.id)));
    // The content id ends in the number with three digits, so entry 1 reads as 001 and text order
    // is number order.
    for (const QJsonObject& e : slice.entries)
      if (e.value("entity") == "favorite") out.append(e.value("key").toString().right(3));
  }
  out.sort();
  // An entry sent again in a later batch counts once.
  out.removeDuplicates();
  return out;
}

// The log lines written since it was made.
struct PushLog {
  // Fixed when the object is made, so it has to be made before the step whose lines are wanted.
  qsizetype start = velodia::testing::CloudLogScan::collected().size();
  QStringList lines() const { return velodia::testing::CloudLogScan::collected().mid(start); }
};

}  // namespace

TEST(CatalogPush, TwoHundredPendingEntriesPushAtOnceFewerWaitFiveSeconds) {
  CatalogNetAccount account;
  CatalogNetDevice d(account, kPushDevice);
  d.pull();
  d.commit(pushFavorites(d, 1, 199));
  EXPECT_TRUE(d.catalog->publishTimerRunning());
  EXPECT_EQ(account.requestsTo("POST", "/changes"), 0);
  d.commit(pushFavorites(d, 200, 1));
  // No push is called here: the commit that reaches 200 starts the publishing, and idle() waits
  // for it to end.
  await(d.catalog->idle());
  EXPECT_FALSE(d.catalog->publishTimerRunning());
  EXPECT_EQ(account.requestsTo("POST", "/changes"), 1);
  EXPECT_TRUE(d.state().pendingChanges.isEmpty());
  EXPECT_EQ(pushStoredFavorites(account).size(), 200);

  // A few later ones go when the timer fires.
  d.commit(pushFavorites(d, 300, 2));
  // One millisecond short of the delay nothing goes; the next millisecond fires the timer.
  account.clock.advance(CatalogClient::kPublishDelayMs - 1);
  await(d.catalog->idle());
  EXPECT_EQ(account.requestsTo("POST", "/changes"), 1);
  account.clock.advance(1);
  await(d.catalog->idle());
  EXPECT_EQ(account.requestsTo("POST", "/changes"), 2);
  EXPECT_TRUE(d.catalog->appliedDeltaIds().contains(account.library().deltas.last().id));
}

TEST(CatalogPush, BudgetAndRateErrorsHoldThePushOffUntilTheirTime) {
  struct Case {
    const char* name;
    FakeFault fault;
    // Bounds for the wait in milliseconds. Retry-After 120 gives exactly 120,000, while the
    // budget's time may be put off by up to 1,800,000, half an hour, so that wait lies between
    // 600,000 and 2,400,000.
    qint64 earliestMs;
    qint64 latestMs;
  };
  // resume_at is an absolute time and the wait is measured on the fake clock, so this must agree
  // with the clock's time at the push.
  const qint64 now = 1'700'000'000'000;
  const Case cases[] = {
      {"too many requests", FakeFault::error(429, "rate", "too_many_requests").withRetryAfter("120"), 120'000,
       120'000},
      {"budget exhausted",
       FakeFault::reply(FakeReply::json(429, QJsonObject{{"error", "media"},
                                                         {"message", "media_budget_exhausted"},
                                                         {"resume_at", now + 600'000}})),
       600'000, 600'000 + 1'800'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kPushDevice);
    d.pull();
    account.cloud.server().fault("POST", FakeMedia::route("/changes"), c.fault);
    d.commit(pushFavorites(d, 1, 1));
    d.push();
    ASSERT_TRUE(d.catalog->holdOffUntilMs());
    const qint64 wait = *d.catalog->holdOffUntilMs() - account.clock.nowMs();
    EXPECT_GE(wait, c.earliestMs);
    EXPECT_LE(wait, c.latestMs);
    // Before its time nothing is sent; the timer stays cancelled.
    d.commit(pushFavorites(d, 2, 1));
    d.push();
    EXPECT_FALSE(d.catalog->publishTimerRunning());
    EXPECT_EQ(account.requestsTo("POST", "/changes"), 1);
    // The hold-off ends at exactly this time, and both entries then share one batch, which makes
    // the second request.
    account.clock.advance(wait);
    d.push();
    EXPECT_EQ(account.requestsTo("POST", "/changes"), 2);
    EXPECT_TRUE(d.state().pendingChanges.isEmpty());
    EXPECT_EQ(pushStoredFavorites(account).size(), 2);
  }
}

// A batch left in flight by an earlier run goes first, through a fresh
// address; a batch the account forgot or closed gives its entries back.
TEST(CatalogPush, InFlightBatchesResumeOrComeBack) {
  struct Case {
    const char* name;
    bool accountKnowsBatch;
    std::optional<FakeFault> urlsFault;
    // Batches opened by the push itself. When resumed, the old batch carries 001 and 002 and a new
    // one 003; otherwise one new batch carries all three.
    int newBatches;
  };
  const Case cases[] = {
      {"resumed through a fresh address", true, std::nullopt, 1},
      {"forgotten by the account", false, std::nullopt, 1},
      {"closed by the account", true, FakeFault::error(409, "media", "batch_closed"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kPushDevice);
    d.pull();
    // Well formed, but not an id the account gave out.
    QString batchId = QString(32, QLatin1Char('f'));
    if (c.accountKnowsBatch) batchId = await(d.api->openChangesBatch()).batchId;
    CatalogState left = d.state();
    left.pendingBatchId = batchId;
    left.pendingBatch = pushFavorites(d, 1, 2);
    left.pendingChanges = pushFavorites(d, 3, 1);
    // Stores the state as an earlier run would have left it: two entries in the batch, one still
    // waiting.
    await(d.catalog->saveState(left));
    if (c.urlsFault)
      account.cloud.server().fault("POST", FakeMedia::route("/batches/{id}/urls"), *c.urlsFault);
    // Counted after openChangesBatch, which posts to the same route.
    const int opened = account.requestsTo("POST", "/changes");
    d.push();
    EXPECT_EQ(account.requestsTo("POST", "/batches/" + batchId + "/urls"), 1);
    EXPECT_EQ(account.requestsTo("POST", "/changes") - opened, c.newBatches);
    EXPECT_FALSE(d.state().pendingBatchId);
    EXPECT_TRUE(d.state().pendingChanges.isEmpty());
    EXPECT_EQ(pushStoredFavorites(account), (QStringList{"001", "002", "003"}));
  }
}

TEST(CatalogPush, FailuresKeepEveryEntryAndTheNextPushSendsThem) {
  struct Case {
    const char* name;
    std::function<void(CatalogNetAccount&)> fault;
    // A batch refused as closed leaves the catalogue in step; a failure of the store or the
    // connection takes it out of step.
    bool inStepAfter;
    QString logLine;
  };
  const Case cases[] = {
      {"409 batch_closed at completion",
       [](CatalogNetAccount& account) {
         account.cloud.server().fault("POST", FakeMedia::route("/batches/{id}/complete"),
                                      FakeFault::error(409, "media", "batch_closed"));
       },
       true, "backup: a fatia de mudanças espera (MediaBatchConflict)"},
      {"403 twice on the delta PUT",
       [](CatalogNetAccount& account) {
         account.store.server().fault(
             "PUT", FakeObjectStore::objectRoute(),
             FakeFault::reply(
                 FakeReply::raw(403, FakeObjectStore::errorDocument("AccessDenied"), "application/xml"))
                 .times(2));
       },
       false, "backup: a fatia de mudanças espera a rede"},
      {"the connection cut at completion",
       [](CatalogNetAccount& account) {
         account.cloud.server().fault("POST", FakeMedia::route("/batches/{id}/complete"), FakeFault::cut());
       },
       false, "backup: a fatia de mudanças espera a rede"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogNetAccount account;
    CatalogNetDevice d(account, kPushDevice);
    d.pull();
    PushLog log;
    c.fault(account);
    d.commit(pushFavorites(d, 1, 3));
    d.push();
    EXPECT_EQ(log.lines().count(c.logLine), 1) << log.lines().join("\n").toStdString();
    EXPECT_EQ(d.catalog->inStep(), c.inStepAfter);
    // An entry may be back among the changes or still held with its batch, so the two are counted
    // together. The stored state must agree, or a restart would lose entries.
    EXPECT_EQ(d.state().pendingChanges.size() + d.state().pendingBatch.size(), 3);
    const CatalogState stored = await(loadCatalogState(*d.library.db.executor()));
    EXPECT_EQ(stored.pendingChanges.size() + stored.pendingBatch.size(), 3);
    d.push();
    EXPECT_TRUE(d.state().pendingChanges.isEmpty());
    EXPECT_FALSE(d.state().pendingBatchId);
    EXPECT_EQ(pushStoredFavorites(account), (QStringList{"001", "002", "003"}));
  }
}

TEST(CatalogPush, AnUnboundCatalogueSendsNothing) {
  CatalogNetAccount account;
  CatalogNetDevice d(account, kPushDevice);
  d.pull();
  d.commit(pushFavorites(d, 1, 1));
  CatalogClient* client = d.catalog.get();
  const CatalogRemote remote = d.remote();
  // The remote is still passed to the publishing below, so it is the unbinding that holds the
  // entry back.
  client->unbindCatalog();
  await(client->runCatalogWrite<void>([client, remote] { return publishCatalogChanges(*client, remote); }));
  EXPECT_EQ(account.requestsTo("POST", "/changes"), 0);
  EXPECT_EQ(d.state().pendingChanges.size(), 1);
}

// Cloud-Trash requests go before the changes; only current entries go, and a
// request stays pending until its batch completed.
TEST(CatalogPush, PendingTrashRequestsSendTheirCurrentEntries) {
  CatalogNetAccount account;
  CatalogNetDevice d(account, kPushDevice);
  d.pull();
  QList<PendingTrashRequest> requests;
  // Makes three requests of one id each, with the trashed entry committed so that it is current at
  // this point.
  for (int n = 1; n <= 3; ++n) {
    QJsonObject data = catalogNetMedia(n);
    data.insert("trashedAt", qint64(1'600'000'000'000));
    data.insert("trashedBy", "user");
    const CatalogEntry trashed = putEntry(data, "media", d.stamp(), catalogNetContentId(n));
    d.commit({trashed});
    requests.append(PendingTrashRequest{{catalogNetContentId(n)}, 1000, {trashed}});
  }
  // The second request's entry was replaced since: it goes no more.
  d.commit({putEntry(catalogNetMedia(2), "media", d.stamp(), catalogNetContentId(2))});
  CatalogState state = d.state();
  // The commits above queued their entries as changes; clearing them leaves the trash requests as
  // the work to be sent.
  state.pendingChanges.clear();
  state.pendingTrash = requests;
  await(d.catalog->saveState(state));

  // Out of step, only the request the caller names goes.
  d.catalog->setInStep(false);
  CatalogClient* client = d.catalog.get();
  const CatalogRemote remote = d.remote();
  const PendingTrashRequest named = requests[2];
  await(client->runCatalogWrite<void>(
      [client, remote, named] { return publishCatalogChanges(*client, remote, named); }));
  EXPECT_EQ(account.media.trash, QStringList{catalogNetContentId(3)});
  // The stale request is dropped on the way; the first waits for the catalogue.
  ASSERT_EQ(d.state().pendingTrash.size(), 1);

  account.cloud.server().fault("POST", FakeMedia::route("/batches/{id}/complete"),
                               FakeFault::error(409, "media", "batch_closed"));
  d.catalog->setInStep(true);
  // The completion is refused once, so the request outlives this push and the next one finishes
  // it.
  d.push();
  EXPECT_EQ(d.state().pendingTrash.size(), 1) << "a closed batch may not hold the slice";
  d.push();
  EXPECT_TRUE(d.state().pendingTrash.isEmpty());
  EXPECT_EQ(account.media.trash, (QStringList{catalogNetContentId(3), catalogNetContentId(1)}));
}

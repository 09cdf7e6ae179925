/*
 * Checks how the engine ties the local state to one account and what becomes of it on a switch or
 * sign-out. The owner is kept in the meta entry owner_user_id, and the number of unsent outbox
 * rows decides the path: with none, a new account clears the state at once, otherwise the engine
 * stops and waits for the user to adopt or cancel. A clear that fails leaves clear_pending set and
 * sync blocked until a later pass completes it. The last test covers SyncStarter, which starts the
 * engine even if the stored session cannot be read.
 */
#include "app/cloud/sync/sync_engine.h"
#include "app/cloud/sync/sync_starter.h"
#include "app/core/log.h"
#include "tests/app/cloud/sync/sync_engine_rig.h"
#include "tests/support/fakecloud/log_scan.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::FakeFault;
using velodia::testing::SyncCloudRig;
using velodia::testing::SyncDevice;

namespace {

// Ada's device with three settings the account never received.
std::unique_ptr<SyncDevice> bindingDeviceWithUnsent(SyncCloudRig& rig) {
  auto a = rig.started();
  // The refusal is set after the start but before the writes, so the device is already bound while
  // its pushes fail. It is lifted again before returning, so a caller that needs failing pushes
  // has to set it anew.
  rig.family().refusal = 503;
  a->write("theme_mode", "dark");
  a->write("songs_sort", "artist");
  a->write("albums_sort", "year");
  a->syncNow();
  EXPECT_EQ(a->outbox(), 3);
  rig.family().refusal.reset();
  return a;
}

}  // namespace

TEST(SyncBinding, AnotherAccountWithUnsentRowsWaitsForTheUser) {
  for (const bool adopt : {true, false}) {
    SCOPED_TRACE(adopt ? "adopt" : "cancel");
    SyncCloudRig rig;
    auto a = bindingDeviceWithUnsent(rig);
    a->signInAs("bob");
    EXPECT_EQ(a->state(), SyncState::accountSwitchPending);
    EXPECT_EQ(a->engine->currentStatus().pending, 3);
    // Blocking sync is what keeps the first account's three rows from being pushed under the
    // second one.
    EXPECT_FALSE(a->engine->isSyncAllowed());
    const std::optional<PendingAccountSwitch> pending = await(a->engine->checkAccountSwitch());
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->unsent, 3);
    // Nothing went to either account meanwhile.
    EXPECT_EQ(rig.remote("theme_mode"), std::nullopt);
    EXPECT_EQ(rig.remote("theme_mode", "user-bob"), std::nullopt);
    if (adopt) {
      await(a->engine->adoptAccountSwitch());
      a->settle();
      EXPECT_EQ(a->state(), SyncState::idle);
      EXPECT_EQ(a->engine->boundOwner(), "user-bob");
      EXPECT_EQ(a->meta("owner_user_id"), "user-bob");
      // Adopting gives the unsent rows up: the outbox is emptied and the local value removed, not
      // handed to the new owner.
      EXPECT_EQ(a->outbox(), 0);
      EXPECT_EQ(a->setting("theme_mode"), std::nullopt);
      EXPECT_EQ(await(a->engine->checkAccountSwitch()), std::nullopt);
    } else {
      await(a->engine->cancelAccountSwitch());
      a->settle();
      EXPECT_EQ(a->session->currentUser(), std::nullopt);
      EXPECT_EQ(a->state(), SyncState::signedOut);
      // Ada's rows wait for her next sign-in.
      EXPECT_EQ(a->outbox(), 3);
    }
  }
}

TEST(SyncBinding, AnotherAccountWithNothingUnsentClearsWithoutAsking) {
  SyncCloudRig rig;
  auto a = rig.started();
  a->write("theme_mode", "dark");
  a->syncNow();
  ASSERT_EQ(a->outbox(), 0);
  a->signInAs("bob");
  EXPECT_EQ(a->state(), SyncState::idle);
  EXPECT_EQ(a->meta("owner_user_id"), "user-bob");
  EXPECT_EQ(a->setting("theme_mode"), std::nullopt);
  // The old value was cleared, not uploaded to the account that signed in next.
  EXPECT_EQ(rig.remote("theme_mode", "user-bob"), std::nullopt);
}

TEST(SyncBinding, SigningInAgainWithTheSameOwnerKeepsTheState) {
  SyncCloudRig rig;
  auto a = rig.started();
  rig.addRemote("theme_mode", "dark", rig.clock.nowMs() - 1'000);
  a->syncNow();
  const qint64 cursor = a->engine->cursor();
  ASSERT_GT(cursor, 0);
  // The same user published twice binds once.
  const int passes = a->engine->passesStarted();
  await(a->engine->bindCatalogOwner(a->session->currentUser()));
  a->settle();
  EXPECT_EQ(a->engine->passesStarted(), passes);
  // Even with the second argument true, an unchanged owner keeps its cursor and values; only a
  // different owner leads to a clear.
  await(a->engine->bindCatalogOwner(a->session->currentUser(), true));
  a->settle();
  EXPECT_EQ(a->engine->cursor(), cursor);
  EXPECT_EQ(a->setting("theme_mode"), "dark");
}

TEST(SyncBinding, SignOutKeepsUnsentRowsUnlessDiscarded) {
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discard" : "keep");
    SyncCloudRig rig;
    auto a = bindingDeviceWithUnsent(rig);
    // The helper lifted the refusal, and without it the rows could still be sent during sign-out,
    // leaving nothing unsent to test.
    rig.family().refusal = 503;
    const SignOutResult result = await(a->engine->signOutEngine(discard));
    a->settle();
    // Both runs report 3. Without discard, the sign-out stops there and the user, rows and values
    // stay; with discard, the same number tells how many changes were given up.
    EXPECT_EQ(result.unsent, 3);
    if (!discard) {
      EXPECT_EQ(result.status, SignOutStatus::unsentChanges);
      EXPECT_FALSE(result.cleared);
      EXPECT_EQ(a->userId(), SyncCloudRig::kUser);
      EXPECT_EQ(a->outbox(), 3);
      EXPECT_EQ(a->setting("theme_mode"), "dark");
    } else {
      EXPECT_EQ(result.status, SignOutStatus::signedOut);
      EXPECT_TRUE(result.cleared);
      EXPECT_EQ(a->session->currentUser(), std::nullopt);
      EXPECT_EQ(a->state(), SyncState::signedOut);
      EXPECT_EQ(a->outbox(), 0);
      EXPECT_EQ(a->setting("theme_mode"), std::nullopt);
      EXPECT_EQ(a->meta("owner_user_id"), std::nullopt);
      EXPECT_EQ(a->meta("clear_pending"), std::nullopt);
    }
  }
  SyncCloudRig rig;
  auto nobody = rig.device();
  nobody->start();
  EXPECT_EQ(nobody->state(), SyncState::signedOut);
  EXPECT_EQ(await(nobody->engine->signOutEngine()).status, SignOutStatus::notSignedIn);
}

TEST(SyncBinding, AFailedClearIsRetriedBySyncNow) {
  SyncCloudRig rig;
  auto a = rig.started();
  a->write("theme_mode", "dark");
  a->syncNow();
  // Makes removing settings fail, so the clear that the account switch needs cannot finish.
  a->settings.backend->failRemoves = true;
  a->signInAs("bob");
  EXPECT_EQ(a->state(), SyncState::error);
  EXPECT_EQ(a->engine->currentStatus().error, (SyncError{"clear_failed", {}, {}}));
  // The stored mark records that the clear is still owed. As long as it is, sync stays off, or the
  // first account's values could mix with the second's.
  EXPECT_EQ(a->meta("clear_pending"), "1");
  EXPECT_FALSE(a->engine->isSyncAllowed());
  a->settings.backend->failRemoves = false;
  // No new sign-in is needed: the pass finishes the clear first and then binds the new owner.
  a->syncNow();
  EXPECT_EQ(a->state(), SyncState::idle);
  EXPECT_EQ(a->engine->boundOwner(), "user-bob");
  EXPECT_EQ(a->meta("clear_pending"), std::nullopt);
  EXPECT_EQ(a->setting("theme_mode"), std::nullopt);
}

TEST(SyncBinding, AStateHeldUnderTheOlderOwnerKeyIsMoved) {
  SyncCloudRig rig;
  auto a = rig.device();
  a->storeSession(SyncCloudRig::kUser);
  // These entries have to be in place before start(), which is when the owner is read and moved to
  // the new key.
  await(a->engine->store().syncMetaPut("user_id", SyncCloudRig::kUser));
  await(a->engine->store().syncMetaPut("cursor", "7"));
  // The server's sequence matches the stored cursor, so the server does not appear to have gone
  // back behind the device.
  rig.family().seq = 7;
  a->start();
  EXPECT_EQ(a->meta("owner_user_id"), SyncCloudRig::kUser);
  // The entry is moved, not copied, so the two keys cannot disagree later.
  EXPECT_EQ(a->meta("user_id"), std::nullopt);
  EXPECT_EQ(a->engine->cursor(), 7);
}

// A session that cannot be read names the failure's type only (its text may
// hold paths); the engine still starts, once.
TEST(SyncStarter, AnUnreadableSessionIsLoggedByTypeAndTheEngineStartsOnce) {
  SyncCloudRig rig;
  auto a = rig.device();
  a->secrets.unavailable = true;
  // The log collector already holds earlier lines, so its present length is noted and only what
  // comes after it is examined.
  const qsizetype before = velodia::testing::CloudLogScan::collected().size();
  SyncStarter starter(*a->engine, *a->session);
  Task<void> first = starter.startSync();
  await(first);
  Task<void> second = starter.startSync();
  // Both calls have to share one task state: the second startSync returns the first start instead
  // of running another.
  EXPECT_EQ(second.state(), first.state());
  QStringList lines;
  for (const QString& line : velodia::testing::CloudLogScan::collected().mid(before))
    if (line.startsWith("sync:") || line.startsWith("conta:")) lines.append(line);
  EXPECT_TRUE(a->engine->started());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], "conta: a sessão guardada não foi lida: SecureStoreException");
  // The exception's type may be logged, but not its text, of which "no_keyring" is a part.
  EXPECT_FALSE(lines[0].contains("no_keyring"));
}

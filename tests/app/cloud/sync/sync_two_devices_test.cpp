/*
 * Runs two engines, or one engine under two accounts, against the same fake cloud and checks which
 * settings each side ends up with. A change travels from a local write through the outbox to the
 * cloud, and from there to the other device by a pass that its socket or syncNow starts. Both
 * devices share the rig's clock, so advancing it decides which change has the later stamp.
 */
#include "app/cloud/sync/sync_engine.h"
#include "tests/app/cloud/sync/sync_engine_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::SyncCloudRig;
using velodia::testing::waitUntil;

TEST(SyncTwoDevices, AThemeChangeReachesTheOtherDeviceThroughOnePass) {
  SyncCloudRig rig;
  auto a = rig.started(SyncCloudRig::kDeviceA);
  auto b = rig.started(SyncCloudRig::kDeviceB);
  ASSERT_TRUE(
      waitUntil([&] { return a->engine->currentStatus().realtime && b->engine->currentStatus().realtime; }));
  a->settle();
  b->settle();
  // Taken after both devices have settled, so that exactly one more pass can be expected for A's
  // change.
  const int passesOfB = b->engine->passesStarted();
  a->write("theme_mode", "dark");
  // A write is not sent at once; the pass that carries it starts when the debounce time has
  // passed.
  rig.clock.advance(SyncEngine::kDebounceMs);
  a->settle();
  ASSERT_EQ(rig.remote("theme_mode"), "dark");
  // Nothing here asks B to sync: its pass is set off by the cloud's notice over the socket, which
  // is why realtime had to be up on both devices first.
  ASSERT_TRUE(waitUntil([&] { return b->engine->passesStarted() > passesOfB; }));
  b->settle();
  EXPECT_EQ(b->setting("theme_mode"), "dark");
  EXPECT_EQ(b->engine->passesStarted(), passesOfB + 1);
  EXPECT_EQ(b->engine->cursor(), rig.family().seq);
}

TEST(SyncTwoDevices, ConcurrentChangesEndWithTheLaterStamp) {
  SyncCloudRig rig;
  auto a = rig.started(SyncCloudRig::kDeviceA);
  auto b = rig.started(SyncCloudRig::kDeviceB);
  // Both change the key before either sends it; B's change is the later one.
  a->write("theme_mode", "dark");
  rig.clock.advance(1'000);
  b->write("theme_mode", "light");
  // B sends first, A second: the order of sending does not matter.
  b->syncNow();
  // A's older "dark" reaches the cloud after B's "light" and must not replace it. The last pass of
  // B shows that nothing older comes back to it either.
  a->syncNow();
  b->syncNow();
  a->settle();
  EXPECT_EQ(a->setting("theme_mode"), "light");
  EXPECT_EQ(b->setting("theme_mode"), "light");
}

TEST(SyncTwoDevices, AtTheFirstBindingLocalValuesYieldUnlessTheAccountHasNone) {
  for (const bool accountHasSettings : {true, false}) {
    SCOPED_TRACE(accountHasSettings ? "the account has settings" : "the account is empty");
    SyncCloudRig rig;
    if (accountHasSettings) {
      // A lives only inside this block and is gone before B exists, so B can learn of "dark" only
      // from the cloud.
      auto a = rig.started(SyncCloudRig::kDeviceA);
      a->write("theme_mode", "dark");
      a->syncNow();
    }
    auto b = rig.device(SyncCloudRig::kDeviceB);
    // Values set on this computer before it was ever signed in.
    await(b->settings.store.writeSettingRaw("theme_mode", "light"));
    // Written straight to the settings store before the engine starts, so the values are there
    // when the account is first bound.
    await(b->settings.store.writeSettingRaw("songs_sort", "artist"));
    b->storeSession(SyncCloudRig::kUser);
    b->start();
    // A pass after the adoption sends what it queued.
    rig.clock.advance(SyncEngine::kDebounceMs);
    b->settle();
    // The marker for a pending adoption has to be gone once the adoption is complete.
    EXPECT_EQ(b->meta("settings_adopt"), std::nullopt);
    // With settings in the account, its "dark" replaces the local "light". songs_sort, which the
    // account lacks, keeps its local value but is not sent, and gets the zero stamp so that it
    // does not pass for a fresh change. With an empty account both local values are sent.
    if (accountHasSettings) {
      EXPECT_EQ(b->setting("theme_mode"), "dark");
      EXPECT_EQ(b->setting("songs_sort"), "artist");
      EXPECT_EQ(rig.remote("theme_mode"), "dark");
      EXPECT_EQ(rig.remote("songs_sort"), std::nullopt);
      EXPECT_EQ(b->meta("settings_hlc:songs_sort"), zeroHlc());
    } else {
      EXPECT_EQ(b->setting("theme_mode"), "light");
      EXPECT_EQ(rig.remote("theme_mode"), "light");
      EXPECT_EQ(rig.remote("songs_sort"), "artist");
    }
    EXPECT_EQ(b->outbox(), 0);
  }
}

TEST(SyncTwoDevices, EachAccountKeepsItsOwnSettings) {
  SyncCloudRig rig;
  auto a = rig.device();
  a->start();
  EXPECT_EQ(a->state(), SyncState::signedOut);
  a->signInAs("ada");
  a->write("theme_mode", "dark");
  // Sends the change before signing out, because the sign-out clears the local value and the later
  // return to this account has to get it from the cloud.
  a->syncNow();
  EXPECT_EQ(await(a->engine->signOutEngine()).status, SignOutStatus::signedOut);
  a->settle();
  EXPECT_EQ(a->setting("theme_mode"), std::nullopt);

  a->signInAs("bob");
  EXPECT_EQ(a->setting("theme_mode"), std::nullopt);
  a->write("theme_mode", "light");
  a->syncNow();
  EXPECT_EQ(await(a->engine->signOutEngine()).status, SignOutStatus::signedOut);
  a->settle();

  a->signInAs("ada");
  EXPECT_EQ(a->setting("theme_mode"), "dark");
  // The second argument picks the account on the server, so this shows that neither user's value
  // overwrote the other's.
  EXPECT_EQ(rig.remote("theme_mode", "user-ada"), "dark");
  EXPECT_EQ(rig.remote("theme_mode", "user-bob"), "light");
}

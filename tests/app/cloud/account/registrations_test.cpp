#include "app/cloud/account/account_session.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/song_fetch_gate.h"
#include "app/cloud/media/backup_records.h"
#include "app/playback/playback_ports.h"
#include "app/startup/app_services.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;

// The program's own wiring: a build without cloud settings has sign-in not
// configured and asks no browser and no server.
TEST(CloudRegistrations, AnUnconfiguredBuildCannotSignIn) {
  QTemporaryDir data;
  velodia::testing::PoolDrainedAtEnd drained;
  ServiceLocator locator;
  StartValues values;
  values.dataFolder = data.path();
  values.computerName = QStringLiteral("Studio");
  configureDependencies(locator, values);

  auto session = locator.get<AccountSession>();
  EXPECT_FALSE(locator.get<SignInProvider>(QStringLiteral("google"))->isConfigured());
  EXPECT_FALSE(locator.get<SignInProvider>(QStringLiteral("apple"))->isConfigured());
  EXPECT_EQ(locator.get<DeviceIdentity>()->name, "Studio");
  EXPECT_EQ(await(session->signInWithGoogle()).status, SignInStatus::notConfigured);
  EXPECT_EQ(await(session->signInWith(locator.get<SignInProvider>(QStringLiteral("apple")).get())).status,
            SignInStatus::notConfigured);
}

namespace {

class RegistrationNetwork : public NetworkStateReader {
 public:
  Task<NetworkKind> readNetworkState() override {
    ++reads;
    return readyTask(kind);
  }
  NetworkKind kind = NetworkKind::none;
  int reads = 0;
};

}  // namespace

// Playback's online check goes through the program's fetch gate: while the
// backup's account is offline the network is read again every 5 s until it
// is back, and without an account nothing is read.
TEST(CloudRegistrations, PlaybacksOnlineCheckKeepsTheGatesFlag) {
  QTemporaryDir data;
  velodia::testing::PoolDrainedAtEnd drained;
  ManualClock clock;  // outlives the services' timers
  ServiceLocator locator;
  StartValues values;
  values.dataFolder = data.path();
  configureDependencies(locator, values);
  auto network = std::make_shared<RegistrationNetwork>();
  locator.setAllowReassignment(true);
  locator.registerSingleton<Clock>(std::shared_ptr<Clock>(&clock, [](Clock*) {}));
  locator.registerSingleton<NetworkStateReader>(network);
  locator.setAllowReassignment(false);

  auto fetcher = locator.get<SongFetcher>();
  EXPECT_TRUE(await(fetcher->playerOnlineCheck()));
  EXPECT_EQ(network->reads, 0) << "no account: nothing to read";

  locator.get<BackupOwnerHolder>()->setOwnerId(QStringLiteral("ada"));
  EXPECT_FALSE(await(fetcher->playerOnlineCheck()));
  auto gate = locator.get<SongFetchGate>();
  EXPECT_FALSE(gate->online());
  const int reads = network->reads;
  clock.advance(5'000);
  velodia::testing::drainEvents();
  EXPECT_EQ(network->reads, reads + 1);
  network->kind = NetworkKind::unmetered;
  clock.advance(5'000);
  velodia::testing::drainEvents();
  EXPECT_TRUE(gate->online());
  EXPECT_TRUE(await(fetcher->playerOnlineCheck()));

  // The account goes: online again without a read.
  network->kind = NetworkKind::none;
  locator.get<BackupOwnerHolder>()->setOwnerId(std::nullopt);
  EXPECT_TRUE(gate->online());
  EXPECT_TRUE(await(fetcher->playerOnlineCheck()));
}

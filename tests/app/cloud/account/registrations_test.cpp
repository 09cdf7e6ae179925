#include "app/cloud/account/account_session.h"
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/song_fetch_gate.h"
#include "app/cloud/media/backup_records.h"
#include "app/playback/playback_controller.h"
#include "app/playback/playback_ports.h"
#include "app/startup/app_services.h"
#include "tests/support/await.h"
#include "tests/support/built_services.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;

// The program's own wiring: a build without cloud settings has sign-in not
// configured and asks no browser and no server.
TEST(CloudRegistrations, AnUnconfiguredBuildCannotSignIn) {
  QTemporaryDir data;
  velodia::testing::PoolDrainedAtEnd drained;
  StartValues values;
  values.dataFolder = data.path();
  values.computerName = QStringLiteral("Studio");
  velodia::testing::BuiltServices services(values);
  AccountServices& account = services->account;

  auto session = account.session;
  EXPECT_FALSE(account.google->isConfigured());
  EXPECT_FALSE(account.apple->isConfigured());
  EXPECT_EQ(account.device->name, "Studio");
  EXPECT_EQ(await(session->signInWithGoogle()).status, SignInStatus::notConfigured);
  EXPECT_EQ(await(session->signInWith(account.apple.get())).status, SignInStatus::notConfigured);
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
  StartValues values;
  values.dataFolder = data.path();
  auto network = std::make_shared<RegistrationNetwork>();
  OutsideWorld outside;
  outside.clock = std::shared_ptr<Clock>(&clock, [](Clock*) {});
  outside.network = network;
  velodia::testing::BuiltServices services(values, outside);

  auto fetcher = services->downloads.fetcher;
  EXPECT_TRUE(await(fetcher->playerOnlineCheck()));
  EXPECT_EQ(network->reads, 0) << "no account: nothing to read";

  services->account.backupOwner->setOwnerId(QStringLiteral("ada"));
  EXPECT_FALSE(await(fetcher->playerOnlineCheck()));
  auto gate = services->downloads.fetchGate;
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
  services->account.backupOwner->setOwnerId(std::nullopt);
  EXPECT_TRUE(gate->online());
  EXPECT_TRUE(await(fetcher->playerOnlineCheck()));
}

// The services that need each other reach one another once all are built.
TEST(CloudRegistrations, ServicesBuiltAcrossACycleAreThereOnceAllAreBuilt) {
  QTemporaryDir data;
  velodia::testing::PoolDrainedAtEnd drained;
  StartValues values;
  values.dataFolder = data.path();
  velodia::testing::BuiltServices services(values);
  EXPECT_EQ(services->later.playback.get(), services->playback.controller.get());
  EXPECT_EQ(services->later.import.get(), services->library.import.get());
  EXPECT_EQ(services->later.songRemoval.get(), services->library.songRemoval.get());
  Later<PlaybackController> unfilled;
  EXPECT_THROW(unfilled.get(), std::logic_error);
}

/*
 * Checks how reported connections become a NetworkKind, how SongFetchGate turns that into an
 * online flag, and how DeviceStatus obtains free disk space. The gate depends on two inputs, the
 * owner and the network reader: with an owner it reads the network and polls while offline, and
 * without one it counts as online. Time comes from a ManualClock, so a poll happens when a test
 * advances the clock and then drains the event loop.
 */
#include "app/cloud/account/network_state.h"
#include "app/cloud/account/device_status.h"
#include "app/cloud/account/song_fetch_gate.h"
#include "app/platform/native_bridges_disk.h"
#include "tests/support/await.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;

namespace {

// Answers at once with whatever state the test has set and counts the reads, so that polling can
// be seen from outside.
class ScriptedNetwork : public NetworkStateReader {
 public:
  Task<NetworkKind> readNetworkState() override {
    ++reads;
    return readyTask(state);
  }
  NetworkKind state = NetworkKind::unmetered;
  int reads = 0;
};

}  // namespace

TEST(NetworkState, ReadsTheConnectionsReported) {
  using C = ConnectionType;
  // Offline needs a list that holds nothing but none. One real connection outweighs a none beside
  // it, cellular is not treated as metered, and an empty list counts as connected.
  EXPECT_EQ(networkKindOf({C::none}), NetworkKind::none);
  EXPECT_EQ(networkKindOf({C::none, C::none}), NetworkKind::none);
  EXPECT_EQ(networkKindOf({C::wifi, C::none}), NetworkKind::unmetered);
  EXPECT_EQ(networkKindOf({C::cellular}), NetworkKind::unmetered);
  EXPECT_EQ(networkKindOf({}), NetworkKind::unmetered);
}

TEST(NetworkState, TheQtReaderNeverFails) {
  QtNetworkStateReader reader;
  const NetworkKind state = await(reader.readNetworkState());
  // The machine running the test may or may not have a network, so both kinds are accepted.
  EXPECT_TRUE(state == NetworkKind::none || state == NetworkKind::unmetered);
}

TEST(SongFetchGate, OfflineWithAnOwnerReadsAgainEveryFiveSeconds) {
  ManualClock clock;
  CloudOwner owner;
  ScriptedNetwork network;
  SongFetchGate gate(owner, network, clock);
  owner.setUserId("ada");
  network.state = NetworkKind::none;
  EXPECT_FALSE(await(gate.isOnline()));
  // Setting the owner and asking isOnline may both have read already, so the polls are counted
  // from here.
  const int reads = network.reads;
  clock.advance(5'000);
  velodia::testing::drainEvents();
  EXPECT_EQ(network.reads, reads + 1);
  clock.advance(5'000);
  velodia::testing::drainEvents();
  EXPECT_EQ(network.reads, reads + 2);

  network.state = NetworkKind::unmetered;
  clock.advance(5'000);
  velodia::testing::drainEvents();
  EXPECT_TRUE(gate.online());
  // 20 s would hold four more polls if the timer were still running.
  clock.advance(20'000);
  EXPECT_EQ(network.reads, reads + 3);  // online: no more polling
}

TEST(SongFetchGate, WithoutAnOwnerItIsOnlineAtOnce) {
  ManualClock clock;
  CloudOwner owner;
  ScriptedNetwork network;
  network.state = NetworkKind::none;
  SongFetchGate gate(owner, network, clock);
  owner.setUserId("ada");
  velodia::testing::drainEvents();
  EXPECT_FALSE(gate.online());
  // The flag is checked without draining events, so it has to change within this call, although
  // the network still reports none.
  owner.setUserId(std::nullopt);  // signed out
  EXPECT_TRUE(gate.online());
  const int reads = network.reads;
  EXPECT_TRUE(await(gate.isOnline()));
  EXPECT_EQ(network.reads, reads);
  clock.advance(10'000);
  EXPECT_EQ(network.reads, reads);
}

TEST(SongFetchGate, PlayableFormats) {
  EXPECT_TRUE(SongFetchGate::isPlayableFormat("FLAC"));
  EXPECT_TRUE(SongFetchGate::isPlayableFormat("amr"));
  EXPECT_FALSE(SongFetchGate::isPlayableFormat("mp4"));
  EXPECT_FALSE(SongFetchGate::isPlayableFormat(""));
}

// Free space is asked of the host for the volume that receives downloads: the
// app folder's, or the data folder's while there is none; an unavailable app
// folder has no figure and nothing is asked.
TEST(DeviceStatus, FreeSpaceComesFromTheHostForTheDownloadsVolume) {
  LibraryRoot available;
  available.path = "/media/ana/Velodia";
  available.available = true;
  // Keeps the path, so the available flag alone decides that the host is not asked.
  LibraryRoot unavailable = available;
  unavailable.available = false;
  const struct {
    const char* name;
    std::optional<LibraryRoot> root;
    seam::Value answer;
    QStringList asked;
    std::optional<qint64> bytes;
  } cases[] = {
      {"no app folder",
       std::nullopt,
       qint64(7'000'000'000),
       {"/home/ana/.local/share/velodia"},
       7'000'000'000},
      {"app folder", available, qint64(3'000'000'000), {"/media/ana/Velodia"}, 3'000'000'000},
      {"app folder unavailable", unavailable, qint64(3'000'000'000), {}, std::nullopt},
      {"no figure", available, seam::Value(), {"/media/ana/Velodia"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velodia::testing::FakeHost host;
    QStringList asked;
    // Records the path of each question; "?" would mark a call that came without one.
    host.answer("velodia/disk", "freeBytes", [&](const seam::Value& argument) {
      asked.append(seam::ArgMap(argument).text("path").value_or("?"));
      return seam::MethodReply::success(c.answer);
    });
    DiskSpaceBridge disk(host.appMessenger());
    const std::optional<LibraryRoot> root = c.root;
    DeviceStatus device([root] { return readyTask(root); }, &disk, "/home/ana/.local/share/velodia");
    EXPECT_EQ(await(device.readFreeDiskBytes()), c.bytes);
    EXPECT_EQ(asked, c.asked);
  }
}

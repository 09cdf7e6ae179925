/*
 * Checks when a cloud song may be fetched into the app folder, and what fetching and prefetching
 * then ask of the account. Account and Roots stand in for the two hosts: they answer with finished
 * tasks from public fields, and Account also records the calls that change something. A test sets
 * fields, calls the gate and reads the records. The fetcher and the gate keep pointers to the
 * fixture's objects, so a changed field counts from the next call on.
 */
#include "app/library/app_folder_fetch_gate.h"
#include "app/library/app_folder.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

namespace vt = velodia::testing;
using velodia::NetworkState;
using velodia::SongDownload;
using velodia::SongFetch;
using velodia::SongModelData;
using velodia::Task;

namespace {

// The defaults describe a signed-in user on an unmetered network whose downloads succeed, so a
// case changes only what it is about.
class Account : public velodia::SongFetcherHost {
 public:
  std::optional<QString> user = QString("u");
  NetworkState network = NetworkState::unmetered;
  bool mobileData = false;
  SongDownload download = SongDownload::done;
  bool foreground = true;
  int downloads = 0;
  int refreshes = 0;
  QList<QList<qint64>> queues;

  std::optional<QString> signedInUserId() const override { return user; }
  Task<NetworkState> readNetworkState() override { return velodia::readyTask(network); }
  Task<bool> playOnMobileData(QString) override { return velodia::readyTask(mobileData); }
  Task<SongDownload> downloadSong(qint64) override {
    ++downloads;
    return velodia::readyTask(download);
  }
  void refreshNetworkState() override { ++refreshes; }
  void replaceDownloadQueue(QList<qint64> ids) override { queues.append(ids); }
  bool inForeground() const override { return foreground; }
};

class Roots : public velodia::AppFolderRoots {
 public:
  // Empty means that there is no app folder root at all, which differs from a root that is there
  // but not available.
  std::optional<velodia::LibraryRootRow> root;
  Task<std::optional<velodia::LibraryRootRow>> appFolderRoot() override { return velodia::readyTask(root); }
  Task<velodia::RootAddAnswer> addRoot(QString, velodia::LibraryRootKind) override {
    return velodia::readyTask(velodia::RootAddAnswer{});
  }
  Task<void> rereadRoot(QString) override { return velodia::readyTask(); }
  QSet<QString> availableFileKeys() const override { return {}; }
};

// Has a content id and no local file, the state in which a fetch can be ready. The cases take away
// one or the other.
SongModelData cloudSong(qint64 id, const QString& format = "mp3") {
  SongModelData s;
  s.id = id;
  s.format = format;
  s.contentId = "c";
  s.hasFile = false;
  return s;
}

// Members are built in this order and destroyed in reverse: the fetcher needs the account's
// address, the gate those of the fetcher and the roots.
struct FetchGateTest : ::testing::Test {
  Account account;
  Roots roots;
  velodia::AccountSongFetcher fetcher{&account};
  velodia::AppFolderFetchGate gate{&fetcher, &roots};
  void SetUp() override {
    velodia::LibraryRootRow root;
    root.id = "app";
    root.available = true;
    roots.root = root;
  }
};

TEST_F(FetchGateTest, CheckAnswersFollowAccountNetworkAndFormat) {
  struct Case {
    const char* name;
    std::function<void(Account&, SongModelData&)> set;
    SongFetch expected;
  } cases[] = {
      {"ready", [](Account&, SongModelData&) {}, SongFetch::ready},
      {"signed out", [](Account& a, SongModelData&) { a.user.reset(); }, SongFetch::failed},
      {"no content id", [](Account&, SongModelData& s) { s.contentId.reset(); }, SongFetch::failed},
      {"format", [](Account&, SongModelData& s) { s.format = "xyz"; }, SongFetch::unsupportedFormat},
      {"upper-case format", [](Account&, SongModelData& s) { s.format = "FLAC"; }, SongFetch::ready},
      {"offline", [](Account& a, SongModelData&) { a.network = NetworkState::none; }, SongFetch::offline},
      {"metered", [](Account& a, SongModelData&) { a.network = NetworkState::metered; },
       SongFetch::needsMobileData},
      {"metered allowed",
       [](Account& a, SongModelData&) {
         a.network = NetworkState::metered;
         a.mobileData = true;
       },
       SongFetch::ready},
      {"has a file", [](Account&, SongModelData& s) { s.hasFile = true; }, SongFetch::failed},
  };
  for (const Case& c : cases) {
    Account fresh;
    // Assigned in place rather than replaced by another object, because the fetcher holds this
    // one's address. It also undoes what the previous case set.
    account = fresh;
    SongModelData song = cloudSong(1);
    c.set(account, song);
    EXPECT_EQ(vt::await(gate.checkFetch(song)), c.expected) << c.name;
  }
  // The last case changed only its song, so the account still has its defaults and the root alone
  // causes the failures below.
  roots.root->available = false;
  EXPECT_EQ(vt::await(gate.checkFetch(cloudSong(1))), SongFetch::failed);
  roots.root.reset();
  EXPECT_EQ(vt::await(gate.fetch(cloudSong(1))), SongFetch::failed);
  // Neither the checks nor the fetch without a root got as far as a download.
  EXPECT_EQ(account.downloads, 0);
}

TEST_F(FetchGateTest, FetchAndPrefetch) {
  EXPECT_EQ(vt::await(gate.fetch(cloudSong(1))), SongFetch::ready);
  account.download = SongDownload::offline;
  EXPECT_EQ(vt::await(gate.fetch(cloudSong(1))), SongFetch::offline);
  // A download that ends offline makes the network state be read again.
  EXPECT_EQ(account.refreshes, 1);
  account.download = SongDownload::other;
  EXPECT_EQ(vt::await(gate.fetch(cloudSong(1))), SongFetch::failed);

  SongModelData here = cloudSong(3);
  here.hasFile = true;
  // Song 2 has an unsupported format and song 3 already has its file, so a single queue of 1 and 4
  // is handed over, in the given order.
  vt::await(gate.prefetch({cloudSong(1), cloudSong(2, "xyz"), here, cloudSong(4)}));
  vt::drainEvents();
  EXPECT_EQ(account.queues, (QList<QList<qint64>>{{1, 4}}));
  // In the background the queue is left as it is, so the number of recorded queues stays at one.
  account.foreground = false;
  vt::await(gate.prefetch({cloudSong(1)}));
  vt::drainEvents();
  EXPECT_EQ(account.queues.size(), 1);
}

}  // namespace

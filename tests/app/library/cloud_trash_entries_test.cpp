/*
 * Checks putting songs into the cloud Trash, taking them out again, and the question and message
 * around deleting everywhere. FakeCloud plays the host: it answers from public fields and records
 * what it is told to save, send or restore. Window agrees to every question and records questions
 * and toasts. A test adds songs, calls the entries object of the fixture and reads those records;
 * the online flag and the onSend hook steer how sending ends.
 */
#include "app/library/cloud_trash_entries.h"
#include "app/library/action_window.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "tests/support/await.h"
#include "tests/support/rows_song_lookup.h"

#include <gtest/gtest.h>

namespace vt = velodia::testing;
using velodia::CloudCatalogEntry;
using velodia::CloudMediaEntry;
using velodia::CloudTrashResult;
using velodia::LibraryToastKind;
using velodia::SongModelData;
using velodia::Task;

namespace {

// The user and the catalogue's owner match by default, which sending depends on. The sent,
// dequeued and restores lists gain one element per call, so their sizes count calls, while
// requests and trashedAt gather the rows of all calls together.
class FakeCloud : public velodia::CloudTrashHost {
 public:
  std::optional<QString> user = QString("u1");
  std::optional<QString> owner = QString("u1");
  QHash<QString, CloudMediaEntry> media;
  QList<SongModelData> songs;
  QList<velodia::RemoteDeleteModelData> requests;
  QMap<qint64, QDateTime> trashedAt;
  QList<QSet<qint64>> dequeued;
  QList<QList<CloudCatalogEntry>> sent;
  QList<qint64> sentBytes;
  QList<QList<CloudCatalogEntry>> restores;
  bool online = true;
  int passes = 0;
  int hlc = 0;
  // Runs while a request is under way, after its entries are recorded and before the answer, so a
  // test can change the account between two chunks.
  std::function<void()> onSend;

  std::optional<QString> signedInUserId() const override { return user; }
  std::optional<QString> catalogueOwner() const override { return owner; }
  qint64 catalogueGeneration() const override { return 7; }
  std::optional<CloudMediaEntry> mediaEntry(const QString& id) const override {
    return media.contains(id) ? std::optional(media.value(id)) : std::nullopt;
  }
  velodia::RowsSongLookup lookup{[this] { return songs; }};
  const velodia::SongLookup& songLookup() override { return lookup; }
  Task<QString> deviceId() override { return velodia::readyTask(QString("dev")); }
  qint64 serverNowMs() const override { return 5000; }
  // Counts up on each call, so no two entries share a stamp.
  QString nextHlcText() override { return QString("hlc%1").arg(++hlc); }
  Task<void> saveDeleteApprovals(QList<velodia::RemoteDeleteModelData> r) override {
    requests += r;
    return velodia::readyTask();
  }
  Task<void> updateSongsInChunks(QMap<qint64, QDateTime> t) override {
    trashedAt.insert(t);
    return velodia::readyTask();
  }
  Task<void> removeSongsFromQueueCommand(QSet<qint64> ids) override {
    dequeued.append(ids);
    return velodia::readyTask();
  }
  Task<bool> trashInCloud(QStringList, QList<CloudCatalogEntry> entries, qint64 bytes) override {
    sent.append(entries);
    sentBytes.append(bytes);
    if (onSend) onSend();
    return velodia::readyTask(online);
  }
  // Hands back the ids it was given, so the caller's answer shows which ones were really sent.
  Task<QStringList> restoreFromCloud(QStringList ids, QList<CloudCatalogEntry> entries) override {
    restores.append(entries);
    return velodia::readyTask(ids);
  }
  Task<void> runBackupPass() override {
    ++passes;
    return velodia::readyTask();
  }

  // Song 1 gets the content id c1 and 10 bytes. A time in inTrashSince marks it as already in the
  // cloud Trash; with known false it has no catalogue entry at all. The title in the entry lets
  // tests see that existing data is carried along.
  void addSong(qint64 id, std::optional<qint64> inTrashSince = std::nullopt, bool known = true) {
    SongModelData s;
    s.id = id;
    s.contentId = QString("c%1").arg(id);
    s.sizeBytes = 10;
    s.hasFile = true;
    songs.append(s);
    if (known) media.insert(*s.contentId, {"put", QVariantMap{{"title", "t"}}, inTrashSince});
  }
};

// Uses the English texts, since the tests compare whole sentences.
class Window : public velodia::ActionWindow {
 public:
  QList<QPair<QString, LibraryToastKind>> toasts;
  QStringList asked;
  std::unique_ptr<velodia::AppLocalizations> app = velodia::lookupAppLocalizations({"en"});
  std::unique_ptr<velodia::VelodiaCoreLocalizations> core = velodia::lookupVelodiaCoreLocalizations({"en"});
  bool isShown() const override { return true; }
  const velodia::AppLocalizations& texts() const override { return *app; }
  const velodia::VelodiaCoreLocalizations& coreTexts() const override { return *core; }
  void showToast(const QString& text, LibraryToastKind kind, const QString&, std::function<void()>) override {
    toasts.append({text, kind});
  }
  Task<bool> confirmDialog(QString, QString, QString) override { return velodia::readyTask(true); }
  Task<bool> confirmDestructiveDialog(QString label, QString body, QString title) override {
    // Stored as title, body, label, although the label comes first among the parameters: index 0
    // is the title and 2 the button.
    asked << title << body << label;
    return velodia::readyTask(true);
  }
};

struct CloudTrashTest : ::testing::Test {
  FakeCloud cloud;
  velodia::CloudTrashEntries entries{&cloud, nullptr};
};

TEST_F(CloudTrashTest, SongsGoOutInRequestsOfFiveHundred) {
  QList<qint64> ids;
  for (qint64 id = 1; id <= 1200; ++id) {
    cloud.addSong(id);
    ids.append(id);
  }
  // These two are passed along with the others but must be left out of the count, the requests and
  // the records.
  cloud.addSong(2000, 1);                    // already in the cloud Trash
  cloud.addSong(2001, std::nullopt, false);  // unknown to the catalogue
  ids << 2000 << 2001;
  EXPECT_EQ(vt::await(entries.putIntoCloudTrash(ids)), (CloudTrashResult{1200, true}));
  ASSERT_EQ(cloud.sent.size(), 3);
  // 1200 songs split into 500, 500 and 200. At 10 bytes each that makes 5000, 5000 and 2000 bytes.
  EXPECT_EQ(cloud.sent[0].size(), 500);
  EXPECT_EQ(cloud.sent[2].size(), 200);
  EXPECT_EQ(cloud.sentBytes, (QList<qint64>{5000, 5000, 2000}));
  const CloudCatalogEntry& first = cloud.sent[0][0];
  EXPECT_EQ(first.op, "put");
  EXPECT_EQ(first.entity, "media");
  EXPECT_EQ(first.key, "c1");
  // This is the host's server time, not the byte sum of the same value.
  EXPECT_EQ(first.data.value("trashedAt").toLongLong(), 5000);
  EXPECT_EQ(first.data.value("trashedBy").toString(), "user");
  EXPECT_EQ(first.data.value("trashedFrom").toString(), "dev");
  // The trash keys are added to the catalogue's data and do not replace it.
  EXPECT_EQ(first.data.value("title").toString(), "t");
  EXPECT_NE(cloud.sent[0][0].hlc, cloud.sent[0][1].hlc);
  ASSERT_EQ(cloud.requests.size(), 1200);
  EXPECT_EQ(cloud.requests[0].origin, "own");
  EXPECT_EQ(cloud.requests[0].state, "pending");
  // The generation is the one the host reports for its catalogue.
  EXPECT_EQ(cloud.requests[0].generation, 7);
  EXPECT_EQ(cloud.requests[0].fromDevice, std::optional<QString>("dev"));
  EXPECT_EQ(cloud.trashedAt.size(), 1200);
  // The queue is cleaned and the backup pass run once for the whole call, not once per chunk.
  EXPECT_EQ(cloud.dequeued.size(), 1);
  EXPECT_EQ(cloud.passes, 1);
}

TEST_F(CloudTrashTest, ASwitchOfAccountStopsTheChunksAndNothingIsConfirmed) {
  QList<qint64> ids;
  for (qint64 id = 1; id <= 600; ++id) {
    cloud.addSong(id);
    ids.append(id);
  }
  // The user changes during the first request. 600 songs would need a second one of 100, which
  // must not go out under the other account. The result still counts all 600, but as not
  // confirmed.
  cloud.onSend = [&] { cloud.user = QString("u2"); };
  EXPECT_EQ(vt::await(entries.putIntoCloudTrash(ids)), (CloudTrashResult{600, false}));
  EXPECT_EQ(cloud.sent.size(), 1);

  // Now the catalogue belongs to neither user, so the call ends before anything is sent and gives
  // the default result.
  cloud.owner = QString("someone else");
  cloud.sent.clear();
  EXPECT_EQ(vt::await(entries.putIntoCloudTrash(ids)), CloudTrashResult{});
  EXPECT_TRUE(cloud.sent.isEmpty());
}

TEST_F(CloudTrashTest, RestoringClearsTheTrashKeysWithNulls) {
  cloud.addSong(1, 99);
  cloud.addSong(2);  // not in the cloud Trash
  // The repeated id counts once and c2 is not in the Trash, so one entry is sent.
  EXPECT_EQ(vt::await(entries.restoreCloudTrashEntries({"c1", "c2", "c1"})), QStringList{"c1"});
  ASSERT_EQ(cloud.restores.size(), 1);
  ASSERT_EQ(cloud.restores[0].size(), 1);
  const QVariantMap data = cloud.restores[0][0].data;
  for (const char* key : {"trashedAt", "trashedBy", "trashedFrom"}) {
    // Both checks are needed: reading an absent key also gives a null value, but only a key that
    // is present with null clears the field.
    EXPECT_TRUE(data.contains(key)) << key;
    EXPECT_TRUE(data.value(key).isNull()) << key;
  }
  EXPECT_EQ(data.value("title").toString(), "t");
}

TEST_F(CloudTrashTest, DeleteEverywhereTellsWhatHappened) {
  auto window = std::make_shared<Window>();
  // Already in the cloud Trash, so the question is still asked but nothing is left to send.
  cloud.addSong(1, 42);
  vt::await(entries.deleteEverywhere(window, {{1}, {}, {}}));
  EXPECT_EQ(window->asked.value(0), "Delete 1 song everywhere?");
  EXPECT_EQ(window->asked.value(2), "Delete everywhere");
  EXPECT_EQ(window->toasts.value(0).first,
            "Nothing was deleted: these songs were already in the cloud trash.");

  cloud.addSong(2);
  cloud.addSong(3);
  cloud.online = false;
  window->toasts.clear();
  // Songs from the first and the second list are counted together, hence 2 in the message. Being
  // offline is told as a delay, not as a failure.
  vt::await(entries.deleteEverywhere(window, {{2}, {3}, {}}));
  EXPECT_EQ(window->toasts.value(0).first,
            "No connection: 2 songs left your lists and go to the cloud Trash when the connection is back");

  cloud.addSong(4);
  cloud.online = true;
  window->toasts.clear();
  vt::await(entries.deleteEverywhere(window, {{4}, {}, {}}));
  // The kind is compared as well, so the right words in a toast of another kind would fail.
  EXPECT_EQ(window->toasts.value(0),
            (QPair<QString, LibraryToastKind>{"1 song deleted everywhere: it's in the cloud Trash",
                                              LibraryToastKind::success}));
}

}  // namespace

/*
 * Tests how removals ordered by other devices become notices, and what restoring or dismissing one
 * does. NoticeRig backs each service with its own lists, so a test edits a list, calls refresh()
 * and looks at the published notices. What was seen is kept in one preference as a JSON list of
 * ids, each a content id, an @ and the trash time. An absent list differs from an empty one:
 * without a list the first refresh marks everything as seen, so tests that expect notices store
 * "[]" first.
 */
#include "app/cloud/media/remote_removal_notices.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/rows_song_lookup.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace velodia;
using namespace velodia::testing;

namespace {

const QString kNoticeDeviceB = QString(32, QLatin1Char('b'));
const QString kNoticeDeviceC = QString(32, QLatin1Char('c'));
// Left out of the names the account returns below, so its notice has no device name.
const QString kNoticeDeviceGone = QString(32, QLatin1Char('9'));

// Pads the number in hex to the 64 characters of a SHA-256, so 3 gives 63 zeros and a 3.
QString noticeContent(int n) {
  return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0'));
}

// The defaults make a row that raises a notice: a remote order that is done. The trash time
// follows the number, so row 4 has the notice id noticeContent(4) + "@1004".
RemoteDeleteModelData noticeRow(int n, std::optional<QString> device, const QString& state = "done",
                                const QString& origin = "remote") {
  RemoteDeleteModelData r;
  r.contentId = noticeContent(n);
  r.trashedAt = 1000 + n;
  r.origin = origin;
  r.state = state;
  r.fromDevice = device;
  return r;
}

// Songs 1..9 with files "song<n>.mp3".
struct NoticeRig {
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  PreferencesStore store{prefs};
  std::optional<QString> user = QStringLiteral("ada");
  QList<RemoteDeleteModelData> rows;
  QList<SongModelData> songs;
  // Reads the list at each lookup through the captured rig, as the services below do, so the rig
  // must stay at the address where it was built.
  RowsSongLookup lookup{[this] { return songs; }};
  QList<LibraryTrashReceiptRow> receipts;
  // One inner list for each restore call, so both the number of calls and their ids can be
  // checked.
  QList<QList<qint64>> restored;
  QStringList steps;
  bool applyFails = false;
  // Declared last and so destroyed first, while the lists and the lookup it points to still exist.
  std::unique_ptr<RemoteRemovalNotices> notices;

  NoticeRig() {
    // Song n gets id 100 + n, which keeps song ids apart from receipt ids in the expectations.
    for (int n = 1; n <= 9; ++n) {
      SongModelData s;
      s.id = 100 + n;
      s.fileName = QStringLiteral("song%1.mp3").arg(n);
      s.contentId = noticeContent(n);
      songs.append(s);
    }
    RemoteRemovalNotices::Services s;
    s.settings = SettingsStore(store);
    s.signedInUserId = [this] { return user; };
    s.deleteRequests = [this] { return readyTask(rows); };
    s.songs = &lookup;
    s.remoteOrderReceipts = [this] { return readyTask(receipts); };
    s.accountDeviceNames = [] {
      return readyTask(QHash<QString, QString>{{kNoticeDeviceB, "Laptop B"}, {kNoticeDeviceC, "Phone C"}});
    };
    // Answers with the number of ids, which is what restoreNotice hands back to its caller.
    s.restoreNoticeReceipts = [this](QList<qint64> ids) {
      restored.append(ids);
      steps.append("restore");
      return readyTask(int(ids.size()));
    };
    // Notes the seen list as it stands at the moment of the call, which proves the order of the
    // two steps. A failure comes back inside the task, as from a real asynchronous call.
    s.applyRemoteCatalog = [this]() -> Task<void> {
      steps.append("apply after seen " + seenText().value_or(QString()));
      if (applyFails) return Task<void>::fromException(std::runtime_error("catalogue"));
      return readyTask();
    };
    notices = std::make_unique<RemoteRemovalNotices>(s);
  }
  // A receipt is tied to its song by file name alone. The defaults, settled and with a Trash path,
  // make one whose file can be brought back.
  void receipt(qint64 id, int song, qint64 atSecs, const QString& state = "settled",
               QString trashPath = "/t") {
    LibraryTrashReceiptRow r;
    r.id = id;
    r.fileKey = QStringLiteral("song%1.mp3").arg(song);
    r.trashPath = trashPath;
    r.reason = "remote_order";
    r.state = state;
    r.at = QDateTime::fromSecsSinceEpoch(atSecs);
    receipts.append(r);
  }
  void seen(const QString& text) { await(store.write("desktop_remote_notice_seen", text)); }
  std::optional<QString> seenText() { return await(store.read("desktop_remote_notice_seen")); }
  // Returns what is published after the refresh, which may be notices left from an earlier one.
  QList<RemoteRemovalNotice> refresh() {
    await(notices->refreshRemoteRemovalNotices());
    return notices->current();
  }
};

TEST(RemoteRemovalNotices, TheFirstRefreshTakesEverythingAsSeen) {
  NoticeRig rig;
  for (int n = 1; n <= 3; ++n) {
    rig.rows.append(noticeRow(n, kNoticeDeviceB));
    rig.receipt(n, n, 10);
  }
  EXPECT_TRUE(rig.refresh().isEmpty());
  // Builds the exact stored text: the three ids in ascending order, as compact JSON without
  // spaces.
  const QString ids =
      QStringList{noticeContent(1) + "@1001", noticeContent(2) + "@1002", noticeContent(3) + "@1003"}.join(
          "\",\"");
  EXPECT_EQ(rig.seenText(), "[\"" + ids + "\"]");

  // A removal after it does raise one.
  rig.rows.append(noticeRow(4, kNoticeDeviceB));
  rig.receipt(4, 4, 20);
  const QList<RemoteRemovalNotice> notices = rig.refresh();
  ASSERT_EQ(notices.size(), 1);
  // Rows 1 to 3 are still in the list, but their ids were stored by the first refresh, so row 4
  // stands alone.
  EXPECT_EQ(notices[0].noticeIds, QStringList{noticeContent(4) + "@1004"});
}

TEST(RemoteRemovalNotices, OneNoticePerOrderingDevice) {
  NoticeRig rig;
  rig.seen("[]");
  rig.rows = {noticeRow(1, kNoticeDeviceB), noticeRow(2, kNoticeDeviceC), noticeRow(3, kNoticeDeviceB),
              noticeRow(4, kNoticeDeviceGone), noticeRow(5, std::nullopt),
              // Not a remote removal that happened here.
              noticeRow(6, kNoticeDeviceB, "done", "own"), noticeRow(7, kNoticeDeviceB, "pending")};
  // Rows 6 and 7 get receipts too, so their origin and state are what keeps them out.
  for (int n = 1; n <= 7; ++n) rig.receipt(n, n, 10);
  const QList<RemoteRemovalNotice> notices = rig.refresh();
  // Rows 1 and 3 share a device, so five rows make four notices, in the order in which each device
  // first appears.
  ASSERT_EQ(notices.size(), 4);
  EXPECT_EQ(notices[0], (RemoteRemovalNotice{QStringLiteral("Laptop B"),
                                             {1, 3},
                                             {101, 103},
                                             {noticeContent(1) + "@1001", noticeContent(3) + "@1003"}}));
  EXPECT_EQ(notices[1].deviceName, std::optional<QString>("Phone C"));
  EXPECT_EQ(notices[2].deviceName, std::nullopt) << "a device the account no longer lists";
  EXPECT_EQ(notices[2].songIds, QList<qint64>{104});
  // A row with no device at all also lacks a name, yet it is not merged with the notice of the
  // unlisted device.
  EXPECT_EQ(notices[3].deviceName, std::nullopt);
}

TEST(RemoteRemovalNotices, ReceiptsDecideWhatIsOffered) {
  NoticeRig rig;
  rig.seen("[]");
  rig.rows = {noticeRow(1, kNoticeDeviceB), noticeRow(2, kNoticeDeviceB), noticeRow(3, kNoticeDeviceB),
              noticeRow(4, kNoticeDeviceB)};
  // Song 1: put back already. Song 2: removed twice, two files the second
  // time. Song 3: its receipt lost its Trash path. Song 4: no receipt.
  rig.receipt(1, 1, 10, "restored");
  rig.receipt(2, 2, 10);
  rig.receipt(3, 2, 20);
  rig.receipt(4, 2, 20);
  rig.receipt(5, 3, 10, "settled", "");
  const QList<RemoteRemovalNotice> notices = rig.refresh();
  ASSERT_EQ(notices.size(), 1);
  // Song 2 has receipt 2 at second 10 and receipts 3 and 4 at second 20. The latest removal counts
  // with all its files, and the earlier one is dropped.
  EXPECT_EQ(notices[0].receiptIds, (QList<qint64>{3, 4}));
  EXPECT_EQ(notices[0].songIds, QList<qint64>{102});
}

TEST(RemoteRemovalNotices, SignedOutPublishesNothingAndKeepsTheSeenList) {
  NoticeRig rig;
  rig.seen("[]");
  rig.rows = {noticeRow(1, kNoticeDeviceB)};
  rig.receipt(1, 1, 10);
  ASSERT_EQ(rig.refresh().size(), 1);
  rig.user.reset();
  // The one notice is left from the refresh before: without a user the refresh returns early and
  // does not clear what is published.
  EXPECT_EQ(rig.refresh().size(), 1);
  EXPECT_EQ(rig.seenText(), std::optional<QString>("[]"));
}

TEST(RemoteRemovalNotices, KeepHereBringsTheFilesBackAndDismissForgets) {
  NoticeRig rig;
  rig.seen("[]");
  rig.rows = {noticeRow(1, kNoticeDeviceB), noticeRow(2, kNoticeDeviceC)};
  rig.receipt(7, 1, 10);
  rig.receipt(8, 2, 10);
  const QList<RemoteRemovalNotice> notices = rig.refresh();
  ASSERT_EQ(notices.size(), 2);

  // The notice holds receipt 7 alone, so one file comes back.
  EXPECT_EQ(await(rig.notices->restoreNotice(notices[0])), 1);
  EXPECT_EQ(rig.restored, QList<QList<qint64>>{{7}});
  // The account's catalogue is applied once the notice counts as seen.
  EXPECT_EQ(rig.steps, (QStringList{"restore", "apply after seen " + rig.seenText().value_or("?")}));
  EXPECT_TRUE(rig.seenText().value_or(QString()).contains(notices[0].noticeIds.first()));
  // Restoring takes its own notice off the published list at once, without another refresh, and
  // leaves the other device's.
  ASSERT_EQ(rig.notices->current().size(), 1);
  EXPECT_EQ(rig.notices->current()[0].deviceName, std::optional<QString>("Phone C"));

  // The notice comes from the copy taken before the restore, so its index has not shifted.
  await(rig.notices->dismissNotice(notices[1]));
  EXPECT_TRUE(rig.notices->current().isEmpty());
  EXPECT_EQ(rig.restored.size(), 1);
  EXPECT_EQ(rig.steps.size(), 2) << "a dismissal applies nothing";
}

TEST(RemoteRemovalNotices, AKeepHereWhoseCatalogueCannotApplyFails) {
  NoticeRig rig;
  rig.seen("[]");
  rig.rows = {noticeRow(1, kNoticeDeviceB)};
  rig.receipt(7, 1, 10);
  const QList<RemoteRemovalNotice> notices = rig.refresh();
  ASSERT_EQ(notices.size(), 1);
  rig.applyFails = true;
  EXPECT_THROW(await(rig.notices->restoreNotice(notices[0])), std::runtime_error);
  // The restore ran before the catalogue failed, so the files are back even though the caller gets
  // the exception.
  EXPECT_EQ(rig.restored.size(), 1);
}

TEST(RemoteRemovalNotices, MarkingSeenOverAnUnreadableList) {
  struct Case {
    const char* name;
    std::optional<QString> stored;
    QString written;
  };
  // The new ids are merged with a readable list, sorted and freed of duplicates. A list that
  // cannot be read in full is replaced as a whole: in ["c@3", 4] the number also costs the valid
  // c@3 its place.
  const Case cases[] = {
      {"absent", std::nullopt, "[\"a@1\",\"b@2\"]"},
      {"a list", QString("[\"c@3\"]"), "[\"a@1\",\"b@2\",\"c@3\"]"},
      {"not JSON", QString("[\"c@3\""), "[\"a@1\",\"b@2\"]"},
      {"not a list", QString("{\"c@3\": 1}"), "[\"a@1\",\"b@2\"]"},
      {"an item not text", QString("[\"c@3\", 4]"), "[\"a@1\",\"b@2\"]"},
      {"already there", QString("[\"b@2\"]"), "[\"a@1\",\"b@2\"]"},
  };
  for (const Case& test : cases) {
    NoticeRig rig;
    // Without a stored value the preference stays unwritten, which is the absent case and not an
    // empty list.
    if (test.stored) rig.seen(*test.stored);
    // The ids are passed in descending order, so the expected text also shows that they are sorted
    // on writing.
    await(rig.notices->markRemoteNoticeSeen({"b@2", "a@1"}));
    EXPECT_EQ(rig.seenText(), test.written) << test.name;
  }
}

}  // namespace

// Deletions ordered on one device of the account reaching the files of
// another, over the fake cloud and store, real databases and the real
// freedesktop Trash in a temporary XDG_DATA_HOME.

#include "app/cloud/media/backup_engine.h"
#include "app/cloud/media/cloud_trash_host.h"
#include "app/cloud/media/remote_removal_notices.h"
#include "app/library/cloud_trash_entries.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/library_root_store.h"
#include "app/library/local_trash_client.h"
#include "app/library/trash_receipt_store.h"
#include "app/messages/localization_scope.h"
#include "app/library/song_file_locator.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/ui/notices/notice_sources.h"
#include "app/ui/notices/notices_panel.h"
#include "host/channels/trash_channel.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "seam/messenger.h"
#include "tests/app/cloud/flows/flow_trash_services.h"
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/test_child.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>

using namespace velodia;
using namespace velodia::testing;

namespace {

// The account tells the two computers apart by these ids. A's accountDeviceNames maps B's id alone
// to a name, and that name is the one the notices show.
const QString kFlowDeviceA = QString(32, QLatin1Char('a'));
const QString kFlowDeviceB = QString(32, QLatin1Char('b'));

// Nothing to resolve: the ordering device holds no files.
class FlowNoSongFiles : public SongFiles {
 public:
  bool isOnDisk(const QString&) const override { return false; }
  Task<QStringList> resolvePaths(QStringList names) override {
    // One null string per name, so the answer is as long as the question: three names give three
    // null strings.
    return readyTask(QStringList(names.size(), QString()));
  }
};

// The same name serves as the file on disk, the index's relative_path and file_key, and the
// library's file_name. The rows of the two databases and the file belong together through it, so a
// change here must reach all of them.
QString flowSongFile(int n) {
  return QStringLiteral("song%1.mp3").arg(n);
}

// This computer (A): its catalogue device, library index, marked folder,
// file locator with the real Trash, and the backup engine over them.
struct FlowComputer {
  CatalogNetDevice device;
  QString folder;
  seam::MessageHub hub;
  std::unique_ptr<LibraryIndexDatabase> index;
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  PreferencesStore store{prefs};
  std::unique_ptr<FolderBookmarkClient> bookmarks;
  std::unique_ptr<LibraryRootStore> roots;
  std::unique_ptr<LocalTrashClient> trashClient;
  std::unique_ptr<LibraryRepository> songs;
  std::unique_ptr<SongFileLocator> locator;
  std::unique_ptr<TrashReceiptStore> receipts;
  std::unique_ptr<BackupEngine> engine;
  std::unique_ptr<RemoteRemovalNotices> notices;
  // Read through a callback at the moment the engine asks, so a test can switch it between two
  // passes of the same computer.
  bool foreground = true;
  // Runs after each file move with the running count, while the engine is still waiting for the
  // answer to that move. A test can stop the process there with the file already in the Trash.
  std::function<void(int moved)> afterMove;
  int moved = 0;

  // Each part is built over raw pointers to the parts before it, so the order of these statements
  // matters. The callbacks below capture this, so a FlowComputer has to stay at one address. It
  // inserts no rows itself, and a second one over the same folders continues with what the first
  // left in the databases.
  FlowComputer(const CatalogNetLink& link, QString musicFolder, QString indexFolder)
      : device(link, kFlowDeviceA), folder(std::move(musicFolder)) {
    // The real Trash channel is installed at the host end of the hub before the clients at the app
    // end are built, so their messages have something to answer them.
    host::installChannel(hub.host(), QStringLiteral("velodia/trash"), std::make_shared<host::TrashChannel>());
    index = std::make_unique<LibraryIndexDatabase>(indexFolder);
    bookmarks = std::make_unique<FolderBookmarkClient>(hub.app());
    roots =
        std::make_unique<LibraryRootStore>(index.get(), SettingsStore(store), bookmarks.get(), link.clock);
    trashClient = std::make_unique<LocalTrashClient>(hub.app());
    locator = std::make_unique<SongFileLocator>(index.get(), roots.get());
    receipts = std::make_unique<TrashReceiptStore>(index.get());
    AppDatabase* db = &device.library.db;
    songs = std::make_unique<LibraryRepository>(*db);
    SongFileTrashServices trash = databaseTrashServices(db, songs.get(), trashClient.get(), link.clock);
    // The answer is fixed because the hashes addSong records are padded numbers, not digests of
    // the bytes it writes. Comparing a file's content with its recorded hash would fail for these
    // songs and keep them out of the Trash.
    trash.fileMatches = [](LibraryFileRow, QString, QString) { return readyTask(true); };
    locator->setTrashServices(std::move(trash));

    BackupEngine::Services s;
    s.database = db;
    s.catalog = device.catalog.get();
    s.clock = link.clock;
    s.settings = SettingsStore(store);
    s.songFiles = locator.get();
    s.signedInUserId = [] { return std::optional<QString>(CatalogNetAccount::kUser); };
    s.isAppInForeground = [this] { return foreground; };
    ObjectStoreReader* reader = device.reader.get();
    // The size of the account's stored copy, read over the device's own store connection. The
    // first test changes that size to see an order held back and then let through.
    s.headCloudObjectSize = [reader](QString id) { return reader->headCloudObjectSize(id); };
    s.accountDeviceNames = [] { return readyTask(QHash<QString, QString>{{kFlowDeviceB, "Computer B"}}); };
    s.removeSongsFromQueue = [](QSet<qint64>) { return readyTask(); };
    // Moves take the detour through moveFiles, so that they are counted and the afterMove hook
    // runs before the engine hears of them.
    s.trashSongFiles = [this](QString name) { return moveFiles(name); };
    // Tells the engine which files an order from elsewhere has already put in the Trash. A pass
    // that was cut short may have moved a file without recording it, and the receipts are what is
    // left to show it.
    s.remoteOrderTrashedKeys = [this] { return remoteOrderKeys(); };
    engine = std::make_unique<BackupEngine>(s);

    RemoteRemovalNotices::Services n;
    n.settings = SettingsStore(store);
    n.signedInUserId = s.signedInUserId;
    // Goes through the engine, so the notices must be gone before the engine is. The destructor
    // keeps that order.
    n.deleteRequests = [this] { return engine->loadDeleteApprovals(); };
    n.songs = songs.get();
    // Receipts carry the reason for the move. Asking for this one reason keeps files trashed for
    // another reason out of the notices about other devices.
    n.remoteOrderReceipts = [this] { return receipts->trashReceipts(QStringLiteral("remote_order")); };
    n.accountDeviceNames = s.accountDeviceNames;
    n.restoreNoticeReceipts = [this](QList<qint64> ids) { return restoreReceipts(ids); };
    notices = std::make_unique<RemoteRemovalNotices>(n);
  }
  // Users go before what they use: the notices call the engine, the engine calls the locator, and
  // the locator holds the roots. The events are drained last, while the hub, the index and the
  // device are still alive as members, so anything the destroyed parts had posted still finds
  // them.
  ~FlowComputer() {
    notices.reset();
    engine.reset();
    locator.reset();
    roots.reset();
    drainEvents();
  }
  Task<void> moveFiles(QString name) {
    Task<void> moving = locator->moveSongFilesToTrash(name);
    co_await moving;
    // Counted after the move has finished and before control returns to the engine. With afterMove
    // killing the process at 10, ten files are in the Trash but the engine has heard of nine.
    ++moved;
    if (afterMove) afterMove(moved);
  }
  Task<QSet<QString>> remoteOrderKeys() {
    // The task is named before the loop so that it outlives the loop, and with it whatever the
    // awaited result refers to.
    Task<QList<LibraryTrashReceiptRow>> rows = receipts->trashReceipts(QStringLiteral("remote_order"));
    // A restored receipt is left out, since its file is back in the music folder and must not
    // count as already removed. Receipts in other states do count, whether or not the move has
    // settled.
    QSet<QString> keys;
    for (const LibraryTrashReceiptRow& r : co_await rows)
      if (r.state != QLatin1String("restored")) keys.insert(r.fileKey);
    co_return keys;
  }
  // Puts the files back where they were; the next read of the folder adopts them.
  Task<int> restoreReceipts(QList<qint64> ids) {
    Task<QList<LibraryTrashReceiptRow>> rows = receipts->trashReceiptsByIds(ids);
    int restored = 0;
    QList<qint64> done;
    for (const LibraryTrashReceiptRow& r : co_await rows) {
      // A rename that fails, for instance because a file already stands at the original path,
      // skips that receipt: it is not counted and keeps its state. With two receipts of which one
      // fails, the result is 1 and one id is marked.
      if (QFile::rename(r.trashPath, r.originalPath)) {
        ++restored;
        done.append(r.id);
      }
    }
    // Marked after the files have moved, so a receipt does not say restored while its file is
    // still in the Trash. The list may be empty when no rename succeeded.
    Task<void> marking = receipts->updateTrashReceipts(done, QStringLiteral("restored"));
    co_await marking;
    co_return restored;
  }

  // The rows addSong inserts name this root r1, so this runs once per database and before the
  // first song. A later FlowComputer over the same database finds the row there and must not
  // insert it again.
  void setUpLibrary() {
    await(index->run([this](SqliteConnection& c) {
      c.execute(
          "INSERT INTO library_root_model (id, kind, path, display_name, available, added_at) VALUES "
          "('r1', 'folder', ?, 'music', 1, 1)",
          {folder});
    }));
  }
  // An account song with its file here, stored in the account.
  void addSong(int n) {
    const QString path = folder + "/" + flowSongFile(n);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The length depends on n, so the songs differ in size. Song 1 has 1001 bytes, the same number
    // that goes into size_bytes and into the stored original.
    f.write(QByteArray(1000 + n, 'm'));
    f.close();
    // Read after the file is closed, so the size and the modification time in the index row are
    // those of the finished file. If they differed, the row would describe another file than the
    // one on disk.
    const QFileInfo info(path);
    await(index->run([=](SqliteConnection& c) {
      c.execute(
          "INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, "
          "origin, "
          "seen_at) VALUES ('r1', ?, ?, ?, ?, ?, 'folder', 5)",
          {flowSongFile(n), info.size(), info.lastModified().toMSecsSinceEpoch(),
           QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0')), flowSongFile(n)});
    }));
    // The library's half of the song. Its file_hash is the same padded number as the index row's
    // sha1: for song 10 that is 38 zeros followed by 0a. has_file and from_account are both 1, the
    // state of an account song whose file is here.
    device.library.exec(
        "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, title, "
        "added_at, content_id, has_file, from_account) VALUES (?, ?, ?, 'mp3', ?, 180000, ?, 1600000000, ?, "
        "1, 1)",
        {flowSongFile(n), QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0')), flowSongFile(n),
         qint64(1000 + n), QStringLiteral("Song %1").arg(n), catalogNetContentId(n)});
  }
  // Row ids belong to one database, so A and B may number the same song differently. The content
  // id is what they share, and the tests name songs by n for that reason.
  qint64 songId(int n) {
    return device.library.scalar("SELECT id FROM song_model WHERE content_id = ?", {catalogNetContentId(n)});
  }
  bool hasFile(int n) {
    return device.library.scalar("SELECT has_file FROM song_model WHERE content_id = ?",
                                 {catalogNetContentId(n)});
  }
  // Gives the state, followed by a slash and the reason when there is one: a held order reads
  // "pending/app_closed", a finished one "done". A song without a request gives "none", which
  // tells it apart from a request in some other state.
  QString requestState(int n) {
    for (const RemoteDeleteModelData& r : await(engine->loadDeleteApprovals()))
      if (r.contentId == catalogNetContentId(n)) return r.state + (r.reason ? "/" + *r.reason : QString());
    return "none";
  }
  // One backup cycle's catalogue steps, then the delete pass.
  DeletePassResult cycleAndPass() {
    // The cycle has to come first: it exchanges catalogue changes with the account, and that is
    // how an order from B reaches this computer. A pass without it would work on the orders
    // already known here.
    device.cycle();
    return await(engine->runBackupPass(), 60'000);
  }
};

// The ordering device (B): its catalogue device and the cloud Trash writers
// over the real host of them.
struct FlowOrderingDevice {
  CatalogNetDevice device;
  // The engine keeps a plain pointer to this. It is declared before the engine, so it is destroyed
  // after it.
  FlowNoSongFiles files;
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  PreferencesStore store{prefs};
  std::unique_ptr<BackupEngine> engine;
  std::unique_ptr<BackupCloudTrashHost> host;
  std::unique_ptr<CloudTrashEntries> entries;

  // The engine here gets fewer services than A's: no store size check, no way to move files and no
  // receipts, because this device gives orders and has no files of its own to remove.
  explicit FlowOrderingDevice(CatalogNetAccount& account) : device(account, kFlowDeviceB) {
    BackupEngine::Services s;
    s.database = &device.library.db;
    s.catalog = device.catalog.get();
    s.clock = &account.clock;
    s.settings = SettingsStore(store);
    s.songFiles = &files;
    AccountSession* session = device.session.get();
    // Asks the session on each call, so the answer follows the session's state and is empty when
    // nobody is signed in. A's engine gets a fixed user instead.
    s.signedInUserId = [session] {
      const std::optional<AccountUser> u = session->currentUser();
      return u ? std::optional<QString>(u->id) : std::nullopt;
    };
    s.isAppInForeground = [] { return true; };
    s.removeSongsFromQueue = [](QSet<qint64>) { return readyTask(); };
    engine = std::make_unique<BackupEngine>(s);
    BackupCloudTrashHost::Services h;
    h.database = &device.library.db;
    h.catalog = device.catalog.get();
    h.remote = device.remote();
    h.session = session;
    h.engine = engine.get();
    h.removeSongsFromQueue = [](QSet<qint64>) { return readyTask(); };
    host = std::make_unique<BackupCloudTrashHost>(h);
    // The second argument is where the window's flow test passes its local Trash. This device
    // holds no files, so there is none to give.
    entries = std::make_unique<CloudTrashEntries>(host.get(), nullptr);
  }
  ~FlowOrderingDevice() {
    entries.reset();
    engine.reset();
    drainEvents();
  }
  // Deletes the songs everywhere, as the person does on this device.
  CloudTrashResult deleteEverywhere(QList<int> songs) {
    // Looks the songs up in B's own library, so B must have pulled the catalogue and applied its
    // media first. Without that there are no rows for these content ids.
    QList<qint64> ids;
    for (int n : songs)
      ids.append(
          device.library.scalar("SELECT id FROM song_model WHERE content_id = ?", {catalogNetContentId(n)}));
    return await(entries->putIntoCloudTrash(ids), 60'000);
  }
};

class RemoteDeletionFlow : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Saved while the fixture is constructed, before SetUp changes the environment. An unset
  // variable gives a null array, which TearDown tells from an empty one.
  QByteArray savedHome = qgetenv("HOME");
  QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  CatalogNetAccount account;

  void SetUp() override {
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    // In test mode QStandardPaths uses its own test folders and ignores XDG_DATA_HOME, and
    // trashedFiles would then look in a folder the Trash does not use.
    QStandardPaths::setTestModeEnabled(false);
    QDir().mkpath(dir.filePath("data"));
    QDir().mkpath(dir.filePath("music"));
    QDir().mkpath(dir.filePath("a"));
  }
  void TearDown() override {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", savedHome);
    // If the variable was not set before, it is removed again. Putting back an empty value would
    // leave it set, which is a different environment for the tests that follow.
    if (savedDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome);
  }
  // Each call issues a new session for the device but names the same database folder, so a
  // computer started later in a test signs in anew and opens the databases the earlier one left.
  CatalogNetLink linkFor(const QString& device) {
    return CatalogNetLink{&account.clock, account.cloud.origin(),
                          account.cloud.issueSession(CatalogNetAccount::kUser, device), dir.filePath("a")};
  }
  // Songs 1..n on A, backed up: in the catalogue and in the store.
  void backUp(FlowComputer& a, int songs) {
    a.setUpLibrary();
    QList<CatalogEntry> entries;
    for (int n = 1; n <= songs; ++n) {
      a.addSong(n);
      entries.append(putEntry(catalogNetMedia(n), "media", a.device.stamp(), catalogNetContentId(n)));
      storeOriginal(n, 1000 + n);
    }
    a.device.commit(entries);
    a.device.push();
    a.device.pull();
  }
  // A second call for the same song replaces the object. That is how a test damages the stored
  // copy with 7 bytes and later repairs it with 1001.
  void storeOriginal(int n, qint64 size) {
    account.store.objects.insert(
        account.media.prefixOf(CatalogNetAccount::kUser) + "o/" + catalogNetContentId(n),
        QByteArray(size, 'x'));
  }
  // Lists the folder anew on each call, sorted by name. The path is the one the freedesktop Trash
  // has under XDG_DATA_HOME.
  QStringList trashedFiles() const { return QDir(dir.filePath("data/Trash/files")).entryList(QDir::Files); }
};

// One order is tried three times under changing conditions: a wrong stored copy, then a closed
// app, then neither. The request stays pending through the refusals, so no second order is needed.
// The steps depend on each other and cannot be reordered.
TEST_F(RemoteDeletionFlow, ADeletionOnAnotherDeviceMovesTheFileHereOnlyOnceProven) {
  FlowComputer a(linkFor(kFlowDeviceA), dir.filePath("music"), dir.filePath("a"));
  backUp(a, 10);
  FlowOrderingDevice b(account);
  b.device.pull();
  b.device.applyMedia(std::nullopt);

  storeOriginal(1, 7);  // the store's copy is not the catalogue's
  const CloudTrashResult ordered = b.deleteEverywhere({1});
  EXPECT_EQ(ordered, (CloudTrashResult{1, true}));
  EXPECT_EQ(a.cycleAndPass().removed, 0);
  EXPECT_EQ(a.requestState(1), "pending/cloud_missing");
  EXPECT_TRUE(QFile::exists(a.folder + "/song1.mp3"));

  // The catalogue's size again, 1000 + 1. With the copy repaired, the closed app is the one
  // condition left that holds the file back, and the reason changes accordingly.
  storeOriginal(1, 1001);
  a.foreground = false;
  EXPECT_EQ(a.cycleAndPass().removed, 0);
  EXPECT_EQ(a.requestState(1), "pending/app_closed");
  EXPECT_TRUE(QFile::exists(a.folder + "/song1.mp3"));

  a.foreground = true;
  EXPECT_EQ(a.cycleAndPass().removed, 1);
  EXPECT_EQ(a.requestState(1), "done");
  EXPECT_FALSE(QFile::exists(a.folder + "/song1.mp3"));
  EXPECT_EQ(trashedFiles(), QStringList{"song1.mp3"});
  // Three passes have looked at this order, yet there is one receipt, from the pass that moved the
  // file.
  const QList<LibraryTrashReceiptRow> receipts = await(a.receipts->trashReceipts());
  ASSERT_EQ(receipts.size(), 1);
  EXPECT_EQ(receipts[0].reason, "remote_order");
  EXPECT_FALSE(a.hasFile(1));

  // A burst: three more of the nine left wait for the person here.
  EXPECT_EQ(b.deleteEverywhere({2, 3, 4}).count, 3);
  // One song of ten went through above, but three of the remaining nine, a third, are held. The
  // killed-pass test orders 20 of 120, a sixth, and is not held.
  EXPECT_EQ(a.cycleAndPass().removed, 0);
  for (int n : {2, 3, 4}) EXPECT_EQ(a.requestState(n), "brake/brake") << n;
  const RemoteDeleteNotices braked = a.engine->notices().current();
  ASSERT_EQ(braked.brakeGroups.size(), 1);
  EXPECT_EQ(braked.brakeGroups[0].deviceName, std::optional<QString>("Computer B"));
  // The group names the songs by A's row ids, not by the ids B used when it gave the order.
  EXPECT_EQ(braked.brakeGroups[0].songIds, (QList<qint64>{a.songId(2), a.songId(3), a.songId(4)}));

  const DeletePassResult approved = await(
      a.engine->approveRemoteDelete({catalogNetContentId(2), catalogNetContentId(3), catalogNetContentId(4)}),
      60'000);
  // The approval moves the files itself, without another cycle. Together with song 1 the Trash
  // then holds 1 + 3 = 4 files.
  EXPECT_EQ(approved.removed, 3);
  EXPECT_EQ(trashedFiles().size(), 4);
  EXPECT_TRUE(a.engine->notices().current().brakeGroups.isEmpty());
}

// Two single deletions are used so that each stays clear of the brake and the look between them
// separates old from new. The notice must cover the second and leave the first alone.
TEST_F(RemoteDeletionFlow, NoticesOfferTheRemovedFilesBack) {
  FlowComputer a(linkFor(kFlowDeviceA), dir.filePath("music"), dir.filePath("a"));
  backUp(a, 10);
  FlowOrderingDevice b(account);
  b.device.pull();
  b.device.applyMedia(std::nullopt);

  b.deleteEverywhere({1});
  EXPECT_EQ(a.cycleAndPass().removed, 1);
  // The first look marks what already happened as seen.
  await(a.notices->refreshRemoteRemovalNotices());
  EXPECT_TRUE(a.notices->current().isEmpty());

  b.deleteEverywhere({2});
  EXPECT_EQ(a.cycleAndPass().removed, 1);
  await(a.notices->refreshRemoteRemovalNotices());
  ASSERT_EQ(a.notices->current().size(), 1);
  const RemoteRemovalNotice notice = a.notices->current()[0];
  EXPECT_EQ(notice.deviceName, std::optional<QString>("Computer B"));
  EXPECT_EQ(notice.songIds, QList<qint64>{a.songId(2)});

  EXPECT_EQ(await(a.notices->restoreNotice(notice)), 1);
  EXPECT_TRUE(QFile::exists(a.folder + "/song2.mp3"));
  // Song 1 was already seen at the first look, so its receipt is not part of this notice, and
  // restoring the notice leaves that file in the Trash.
  EXPECT_FALSE(QFile::exists(a.folder + "/song1.mp3"));
  EXPECT_TRUE(a.notices->current().isEmpty());
}

namespace {

// The notices strip's sources over this computer's engine and removal
// notices; the other cards' actions are not part of this flow.
class FlowNoticeSources : public NoticeSources {
 public:
  // The strip listens to one signal, so the changes of both the removal notices and the engine's
  // delete requests are passed on through it.
  explicit FlowNoticeSources(FlowComputer& a) : a_(&a) {
    connect(a_->notices.get(), &RemoteRemovalNotices::changed, this, &NoticeSources::changed);
    connect(&a_->engine->notices(), &RemoteDeleteNoticesValue::changed, this, &NoticeSources::changed);
  }
  // Built from the current values on each call and not cached, so the strip sees the new state as
  // soon as it asks after a change.
  NoticeInputs inputs() const override {
    NoticeInputs in;
    in.signedIn = true;
    in.deletes = a_->engine->notices().current();
    in.removals = a_->notices->current();
    return in;
  }
  Task<bool> accountBackupEnabled() override { return readyTask(true); }
  Task<int> keepHere(RemoteRemovalNotice removal) override { return a_->notices->restoreNotice(removal); }
  Task<void> markRemovalSeen(RemoteRemovalNotice removal) override {
    return a_->notices->dismissNotice(removal);
  }
  Task<QStringList> requestTitles(QStringList) override { return readyTask(QStringList()); }
  Task<QStringList> contentIdsOfSongs(QList<qint64>) override { return readyTask(QStringList()); }
  Task<int> restoreInCloud(QStringList) override { return readyTask(0); }
  Task<int> approveRemoval(QStringList) override { return readyTask(0); }
  Task<int> keepInAccount(QList<qint64>) override { return readyTask(0); }
  Task<int> removeHere(QList<qint64>) override { return readyTask(0); }
  Task<int> deleteOld(ReplacedFiles) override { return readyTask(0); }
  Task<void> keepBoth(ReplacedFiles) override { return readyTask(); }
  Task<void> clearBackupDeletedElsewhere() override { return readyTask(); }

 private:
  FlowComputer* a_;
};

}  // namespace

// The same as the person meets it: the notice in the window's strip, whose
// Keep here puts the file back.
TEST_F(RemoteDeletionFlow, TheStripsKeepHereBringsTheFileBack) {
  // The first deletion and the look after it happen before the strip exists. They set what counts
  // as seen, so the strip starts without a card and the card that appears later speaks of one
  // song, not two.
  FlowComputer a(linkFor(kFlowDeviceA), dir.filePath("music"), dir.filePath("a"));
  backUp(a, 10);
  FlowOrderingDevice b(account);
  b.device.pull();
  b.device.applyMedia(std::nullopt);
  b.deleteEverywhere({1});
  EXPECT_EQ(a.cycleAndPass().removed, 1);
  await(a.notices->refreshRemoteRemovalNotices());

  QWidget window;
  window.resize(900, 300);
  // Installed before the strip is created, so that the strip finds its language in the window when
  // it builds its texts.
  LocalizationScope::install(&window, Locale{"en", {}, {}});
  harbeck::HbToaster toaster;
  FlowNoticeSources sources(a);
  NoticesPanelServices services;
  services.sources = &sources;
  services.toaster = &toaster;
  services.clock = &account.clock;
  auto* strip = new NoticesPanel(services, &window);
  window.show();
  drainEvents();
  EXPECT_EQ(strip->card(), nullptr);

  b.deleteEverywhere({2});
  EXPECT_EQ(a.cycleAndPass().removed, 1);
  EXPECT_FALSE(QFile::exists(a.folder + "/song2.mp3"));
  await(a.notices->refreshRemoteRemovalNotices());
  // The strip reacts to the changed signal through the event loop, so the card is looked for after
  // the events have run.
  drainEvents();
  ASSERT_TRUE(strip->card());
  EXPECT_EQ(findByKey<harbeck::HbTextBlock>(strip, "backup-card-body")->text(),
            "1 song deleted everywhere on Computer B was moved to this computer's Trash.");
  click(findByKey<harbeck::HbButton>(strip, "backup-card-keepHere"));
  ASSERT_TRUE(waitUntil([&] { return strip->card() == nullptr; }, 60'000));
  EXPECT_TRUE(QFile::exists(a.folder + "/song2.mp3"));
  EXPECT_FALSE(QFile::exists(a.folder + "/song1.mp3"));
  ASSERT_EQ(toaster.toasts().size(), 1u);
  EXPECT_EQ(toaster.toasts()[0].message,
            "1 song came back from the Trash and stays on this computer, outside your account");
}

// The child: a pass over the databases the test made, killed by itself
// (SIGKILL) right after its tenth file moved and before that move was
// recorded.
int remoteDeletionChild(const QJsonObject& args) {
  QStandardPaths::setTestModeEnabled(false);  // the Trash of the test's XDG_DATA_HOME
  // Starts at the parent's time, so that the child's clock agrees with the times already written
  // to the databases and with the parent's account.
  ManualClock clock(args.value("clock").toInteger());
  const CatalogNetLink link{&clock,
                            args.value("origin").toString(),
                            {args.value("access").toString(), args.value("refresh").toString(), 86'400},
                            args.value("database").toString()};
  FlowComputer a(link, args.value("music").toString(), args.value("database").toString());
  // SIGKILL cannot be caught, so no destructor or cleanup runs and the databases stay as they were
  // at that instant.
  a.afterMove = [](int moved) {
    if (moved == 10) std::raise(SIGKILL);
  };
  // B's orders are still in the account, since A did not pull after they were given. They have to
  // be fetched before the pass has anything to do.
  a.device.pull();
  a.device.applyMedia(std::nullopt);
  await(a.engine->runBackupPass(), 120'000);
  // Reached when fewer than ten files moved. The process then ends normally, and the parent's
  // check for a crash exit fails.
  return 0;
}

// Initialising this constant registers the child's function before any test runs, under the name
// the test passes to startTestChild.
const bool kRemoteDeletionChildRegistered = registerTestChild("remote-deletion", remoteDeletionChild);

TEST_F(RemoteDeletionFlow, AKilledPassLeavesEveryMovedFileDoneAndOffered) {
  ASSERT_TRUE(kRemoteDeletionChildRegistered);
  QStringList ids;
  {
    // The inner scope ends both devices before the child starts, so their databases are closed
    // when the child opens those of A.
    FlowComputer a(linkFor(kFlowDeviceA), dir.filePath("music"), dir.filePath("a"));
    backUp(a, 120);
    FlowOrderingDevice b(account);
    b.device.pull();
    b.device.applyMedia(std::nullopt);
    QList<int> songs;
    for (int n = 1; n <= 20; ++n) songs.append(n);
    ASSERT_EQ(b.deleteEverywhere(songs).count, 20);
  }
  // Twenty of 120 songs: under the day's brake.
  const FakeCloud::Issued issued = account.cloud.issueSession(CatalogNetAccount::kUser, kFlowDeviceA);
  QJsonObject args{{"clock", account.clock.nowMs()}, {"origin", account.cloud.origin()},
                   {"access", issued.accessToken},   {"refresh", issued.refreshToken},
                   {"database", dir.filePath("a")},  {"music", dir.filePath("music")}};
  std::unique_ptr<QProcess> child = startTestChild("remote-deletion", args);
  // The account answers from this process, so its events run while the child works.
  EXPECT_EQ(waitForTestChild(*child, 120'000), std::nullopt);
  EXPECT_EQ(child->state(), QProcess::NotRunning);
  EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
  ASSERT_EQ(trashedFiles().size(), 10);

  FlowComputer a(linkFor(kFlowDeviceA), dir.filePath("music"), dir.filePath("a"));
  // With the app closed no new file moves, so whatever becomes done in this pass comes from files
  // the child had already moved.
  a.foreground = false;  // the restart moves nothing more
  a.cycleAndPass();
  int done = 0;
  for (int n = 1; n <= 20; ++n) {
    // Which ten songs moved is not assumed. The Trash is the measure, and each song's request and
    // has_file must agree with it, including the file whose move the child did not live to record.
    const bool movedFile = trashedFiles().contains(flowSongFile(n));
    EXPECT_EQ(a.requestState(n).startsWith("done"), movedFile) << n << " " << a.requestState(n).toStdString();
    EXPECT_EQ(a.hasFile(n), !movedFile) << n;
    done += movedFile;
  }
  EXPECT_EQ(done, 10);
  // The preferences live in memory here: as on a computer that looked at its
  // notices before the pass, nothing is seen yet.
  await(a.store.write("desktop_remote_notice_seen", "[]"));
  await(a.notices->refreshRemoteRemovalNotices());
  ASSERT_EQ(a.notices->current().size(), 1);
  EXPECT_EQ(a.notices->current()[0].songIds.size(), 10);
  EXPECT_EQ(a.notices->current()[0].receiptIds.size(), 10);
}

}  // namespace

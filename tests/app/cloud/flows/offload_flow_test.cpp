// Offloading backed-up songs over the fake cloud and store, real databases,
// the real freedesktop Trash in a temporary XDG_DATA_HOME, and the downloader
// that brings the songs back.

#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/offload_service.h"
#include "app/cloud/media/song_downloader.h"
#include "app/cloud/sync/catalog_library_rows.h"
#include "app/library/action_window.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/library_root_store.h"
#include "app/library/local_trash_client.h"
#include "app/library/media_hasher.h"
#include "app/library/trash_receipt_store.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/model/cloud_library_visibility.h"
#include "app/model/library_repository.h"
#include "app/model/library_song_table.h"
#include "app/library/song_file_locator.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "host/channels/trash_channel.h"
#include "seam/messenger.h"
#include "tests/app/cloud/flows/flow_trash_services.h"
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/app/cloud/media/download_rig.h"
#include "tests/support/fakecloud/node_object_store.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

using namespace velodia;
using namespace velodia::testing;

namespace {

// The session issued in SetUp and the device built there both take this id, so the two have to
// stay the same value.
const QString kOffloadDevice = QString(32, QLatin1Char('c'));

// The window the action reports to: confirmations answered from a list,
// toasts kept as "kind: text".
class OffloadScreen : public ActionWindow {
 public:
  bool shown = true;
  QStringList toasts;
  QStringList asked;  // "title | body | confirm"
  // Answers are taken from the front, one per question. An empty list means yes, so tests that
  // don't care about the dialog leave it alone.
  QList<bool> answers;
  // Runs after the question is recorded and before its answer is given, which lets a test change
  // something in the middle of the action, such as starting another move or hiding the window.
  std::function<void()> whileAsking;
  // The English texts are the real ones, because the tests compare whole sentences, plural forms
  // included.
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(Locale{"en", {}, {}});
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});

  bool isShown() const override { return shown; }
  const AppLocalizations& texts() const override { return *app; }
  const VelodiaCoreLocalizations& coreTexts() const override { return *core; }
  void showToast(const QString& text, LibraryToastKind kind, const QString&, std::function<void()>) override {
    // Indexed by the enum's integer value, so the order here has to follow LibraryToastKind. A new
    // kind placed before the end would mislabel toasts or read past the array.
    static const char* const names[] = {"info", "success", "error"};
    toasts << QString::fromLatin1(names[int(kind)]) + ": " + text;
  }
  Task<bool> confirmDialog(QString confirmLabel, QString message, QString title) override {
    asked << title + " | " + message + " | " + confirmLabel;
    if (whileAsking) whileAsking();
    // The task is already finished when it is returned, so the dialog never waits. The hook has
    // run by then, so answers it changes still count for this question.
    return readyTask(answers.isEmpty() ? true : answers.takeFirst());
  }
  // Both kinds of dialog end in the same list, so the recorded questions don't tell which kind the
  // action used.
  Task<bool> confirmDestructiveDialog(QString confirmLabel, QString body, QString title) override {
    return confirmDialog(confirmLabel, body, title);
  }
};

// One song's file: its bytes name its content id, as a backup gives it.
struct OffloadFile {
  QString name;
  QByteArray bytes;
  QString contentId;
  QString sha1;
};

// The result depends on n alone, so tests call this again for a name or the expected bytes instead
// of keeping them. For n = 1 the name is song1.mp3 and the bytes come from downloadRigBytes(1001,
// 'b').
OffloadFile offloadFile(int n) {
  OffloadFile f;
  f.name = QStringLiteral("song%1.mp3").arg(n);
  f.bytes = downloadRigBytes(1000 + n, char('a' + n));
  f.contentId = downloadRigSha256(f.bytes);
  f.sha1 = QString::fromLatin1(QCryptographicHash::hash(f.bytes, QCryptographicHash::Sha1).toHex());
  return f;
}

// How a song differs from a plain backed-up one.
struct OffloadSongSetup {
  // Sets only the flag in the song's row. addSong writes the file to disk in either case.
  bool hasFile = true;
  bool fromAccount = true;
  // Changes the size in the catalogue's media entry alone; the song row and the folder index keep
  // the file's real size.
  std::optional<qint64> catalogueSize;  // the file's size unless given
  // The stored object becomes this many 'x' bytes, so its content no longer fits the content id
  // either. It has no effect when stored is false.
  std::optional<qint64> storedSize;     // the file's size unless given
  bool stored = true;
  bool inCloudTrash = false;
};

// Wires the offload service to real databases and a real Trash, with callbacks that record what
// the service reports. A test adds songs with addSong, runs the service against the screen, then
// compares four traces: the toasts, the files in the Trash, the receipts and the song rows. The
// device, root store, trash services and offload service share the account's clock.
class OffloadFlow : public ::testing::Test {
 protected:
  // Declared first so that it is destroyed last, after the databases and stores that keep files in
  // it.
  QTemporaryDir dir;
  QByteArray savedHome = qgetenv("HOME");
  // Read when the fixture is constructed, before SetUp replaces the variable. A null array means
  // it was not set at all, which TearDown needs to know.
  QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  CatalogNetAccount account;
  std::unique_ptr<CatalogNetDevice> device;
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
  MediaHasher hasher{nullptr};
  BackupOwnerHolder owner;
  std::unique_ptr<CloudLibraryVisibility> visibility;
  std::unique_ptr<OffloadService> service;
  FolderDownloadLibrary downloads;
  std::unique_ptr<SongDownloader> downloader;
  std::shared_ptr<OffloadScreen> screen = std::make_shared<OffloadScreen>();
  QStringList rereads;  // roots the offload queued for a read
  // Ids the service passed to markSongsOffDisk, added up over all the calls of a test.
  QSet<qint64> released;
  // While true, the move callback answers with a failed task and never reaches the locator, so no
  // file is touched.
  bool trashFails = false;
  QString music;

  void SetUp() override {
    // Both variables must point into the temporary directory before anything looks up the Trash.
    // XDG_DATA_HOME decides where it lies, and HOME is the fallback of the desktop rules, so
    // changing both keeps the user's own folders out of the tests.
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    // In test mode QStandardPaths uses its own test folders and ignores XDG_DATA_HOME, so the
    // files would not land where trashedFiles looks.
    QStandardPaths::setTestModeEnabled(false);
    for (const char* folder : {"data", "music", "db", "app"}) QDir().mkpath(dir.filePath(folder));
    music = dir.filePath("music");
    device = std::make_unique<CatalogNetDevice>(
        CatalogNetLink{&account.clock, account.cloud.origin(),
                       account.cloud.issueSession(CatalogNetAccount::kUser, kOffloadDevice),
                       dir.filePath("db")},
        kOffloadDevice);
    // The host end of the channel that the trash client reaches through hub.app(). With the real
    // TrashChannel behind it, a move changes files on disk.
    host::installChannel(hub.host(), QStringLiteral("velodia/trash"), std::make_shared<host::TrashChannel>());
    index = std::make_unique<LibraryIndexDatabase>(dir.filePath("db"));
    // addSong files its index rows under root 'r1', and the root's path has to be the music folder
    // where it writes the songs, or the relative paths would lead nowhere.
    await(index->run([this](SqliteConnection& c) {
      c.execute(
          "INSERT INTO library_root_model (id, kind, path, display_name, available, added_at) VALUES "
          "('r1', 'folder', ?, 'music', 1, 1)",
          {music});
    }));
    bookmarks = std::make_unique<FolderBookmarkClient>(hub.app());
    roots = std::make_unique<LibraryRootStore>(index.get(), SettingsStore(store), bookmarks.get(),
                                               &account.clock);
    trashClient = std::make_unique<LocalTrashClient>(hub.app());
    locator = std::make_unique<SongFileLocator>(index.get(), roots.get());
    receipts = std::make_unique<TrashReceiptStore>(index.get());
    AppDatabase* db = &device->library.db;
    songs = std::make_unique<LibraryRepository>(*db);
    SongFileTrashServices trash = databaseTrashServices(db, songs.get(), trashClient.get(), &account.clock);
    // Replaces one of the database-backed services so that the check of a file against its row
    // uses the fixture's hasher. It has to be set before the services are moved into the locator.
    trash.fileMatches = [this](LibraryFileRow row, QString path, QString sha1) {
      return localFileMatches(&hasher, row, path, sha1);
    };
    locator->setTrashServices(std::move(trash));

    owner.setOwnerId(CatalogNetAccount::kUser);
    visibility = std::make_unique<CloudLibraryVisibility>(SettingsStore(store));
    OffloadService::Services s;
    s.database = db;
    s.catalog = device->catalog.get();
    s.remote = device->remote();
    s.clock = &account.clock;
    s.owner = &owner;
    // A plain pointer into the device, copied into the callback below and lent to the downloader.
    // Both users must be gone before the device is.
    ObjectStoreReader* reader = device->reader.get();
    s.headCloudObjectSize = [reader](QString id) { return reader->headCloudObjectSize(id); };
    // Records the ids and changes no row, so a has_file flag that turns false in a test was
    // changed elsewhere.
    s.markSongsOffDisk = [this](QSet<qint64> ids) {
      released += ids;
      return readyTask();
    };
    s.trashSongFiles = [this](QString key, QString reason) {
      // The error travels inside the task, as a failed move would report it when awaited, and is
      // not thrown from the call itself.
      if (trashFails) return Task<void>::fromException(std::runtime_error("trash"));
      return locator->moveSongFilesToTrash(key, reason);
    };
    s.libraryRoots = [this] { return roots->libraryRoots(); };
    s.libraryFilesByKeys = [this](QStringList keys) { return index->selectLibraryFilesByKeys(keys); };
    s.hasher = &hasher;
    // Only notes the root; no folder is read again in these tests, so the index keeps the rows
    // addSong wrote.
    s.queueRootRead = [this](QString rootId) { rereads << rootId; };
    service = std::make_unique<OffloadService>(s);

    // Downloads land in a folder apart from music, so a song that comes back can't be mistaken for
    // an original that never left.
    downloads.folder = dir.filePath("app");
    downloader = makeFolderDownloader(*db, *reader, hasher, downloads, dir.filePath("data"));
  }
  void TearDown() override {
    // Users go before what they use: the downloader and the service hold pointers into the device,
    // the service's callbacks reach the locator and the roots, and the locator holds the roots.
    // Events still queued are run once these are gone.
    downloader.reset();
    service.reset();
    locator.reset();
    roots.reset();
    device.reset();
    drainEvents();
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", savedHome);
    // Writing back an empty value would leave the variable set but empty, so one that was unset is
    // removed again.
    if (savedDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome);
  }

  // A song of the account with its file in the marked folder, backed up
  // unless the setup says otherwise. Answers its id.
  qint64 addSong(int n, const OffloadSongSetup& setup = {}) {
    const OffloadFile f = offloadFile(n);
    const QString path = music + "/" + f.name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(f.bytes);
    file.close();
    // Taken after the file is closed, so size and time are final. The index row stores them as
    // what the last folder read saw, and a later edit shows up as a difference from it.
    const QFileInfo info(path);
    await(index->run([=](SqliteConnection& c) {
      c.execute(
          "INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, "
          "origin, "
          "seen_at) VALUES ('r1', ?, ?, ?, ?, ?, 'folder', 5)",
          {f.name, info.size(), info.lastModified().toMSecsSinceEpoch(), f.sha1, f.name});
    }));
    // The row's file_name equals the index row's file_key. That shared name is the key by which a
    // song's files are found and moved.
    device->library.exec(
        "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, title, "
        "added_at, content_id, has_file, from_account) VALUES (?, ?, ?, 'mp3', ?, 180000, ?, 1600000000, ?, "
        "?, "
        "?)",
        {f.name, f.sha1, f.name, qint64(f.bytes.size()), f.name, f.contentId, setup.hasFile,
         setup.fromAccount});
    MediaEntry m;
    m.contentId = f.contentId;
    m.format = "mp3";
    m.mime = "audio/mpeg";
    m.name = f.name;
    m.size = setup.catalogueSize.value_or(f.bytes.size());
    m.sha1 = f.sha1;
    m.durationMs = 180'000;
    m.tags.title = f.name;
    // The same moment as the row's 1600000000, in milliseconds here and in seconds there.
    m.addedAt = 1'600'000'000'000;
    if (setup.inCloudTrash) {
      m.trashedAt = account.clock.nowMs();
      m.trashedBy = "user";
    }
    // Commit records the entry on the device, push sends it to the account and pull reads the
    // account's state back, so the two agree before a test starts.
    device->commit({putEntry(encodeMediaEntry(m), "media", device->stamp(), f.contentId)});
    device->push();
    device->pull();
    // The object's key is the account's prefix, then "o/", then the content id. The prefix depends
    // on the library's generation, so an object put here is not found under a later one.
    if (setup.stored)
      account.store.objects.insert(account.media.prefixOf(CatalogNetAccount::kUser) + "o/" + f.contentId,
                                   setup.storedSize ? QByteArray(*setup.storedSize, 'x') : f.bytes);
    return device->library.scalar("SELECT id FROM song_model WHERE content_id = ?", {f.contentId});
  }
  // A copy of the row as it is now; later changes to the database don't reach it. An unknown id
  // gives a song made from an empty row.
  Song songOf(qint64 id) {
    const QList<SongModelData> rows = await(device->library.db.run([id](SqliteConnection& c) {
      return selectRows<SongModelData>(c, "SELECT * FROM song_model WHERE id = ?", {id});
    }));
    return songFromRow(rows.value(0));
  }
  QList<Song> songsOf(const QList<qint64>& ids) {
    QList<Song> out;
    for (qint64 id : ids) out.append(songOf(id));
    return out;
  }
  // Reads the flag in the database, not the disk. Tests that care about the file itself check its
  // path as well.
  bool hasFile(qint64 id) {
    return device->library.scalar("SELECT has_file FROM song_model WHERE id = ?", {id});
  }
  bool offloadedAtSet(qint64 id) {
    return device->library.scalar("SELECT offloaded_at IS NOT NULL FROM song_model WHERE id = ?", {id});
  }
  QStringList trashedFiles() const {
    // The desktop Trash keeps the files themselves under "files". The names are sorted because the
    // order of the moves is not part of what is tested.
    QStringList names = QDir(dir.filePath("data/Trash/files")).entryList(QDir::Files);
    names.sort();
    return names;
  }
  // "file key reason" of every receipt, sorted.
  QStringList receiptText() {
    QStringList out;
    for (const LibraryTrashReceiptRow& r : await(receipts->trashReceipts()))
      out << r.fileKey + " " + r.reason;
    out.sort();
    return out;
  }
};

TEST_F(OffloadFlow, OffloadedFilesLieInTheTrashAndPlayAgainByDownloading) {
  const qint64 one = addSong(1);
  const qint64 two = addSong(2);
  const qint64 beside = addSong(3);

  // A removal of its own runs beside the offload and keeps its reason.
  Task<void> besideMove;
  // The other move starts while the question is open and is awaited only after the offload, so the
  // two overlap. It passes no reason, and its receipt below reads remote_order where the offloaded
  // ones read offloaded.
  screen->whileAsking = [&] { besideMove = locator->moveSongFilesToTrash(offloadFile(3).name); };
  await(service->offloadSongs(screen, songsOf({one, two})), 60'000);
  await(besideMove);

  EXPECT_EQ(screen->asked, QStringList{"Remove 2 songs from this computer? | The files go to this computer's "
                                       "Trash. The songs stay in your library, in the cloud, and play by "
                                       "downloading. | Remove"});
  EXPECT_EQ(screen->toasts,
            QStringList{"success: 2 songs removed from this computer: the files are in the Trash"});
  EXPECT_EQ(trashedFiles(), (QStringList{"song1.mp3", "song2.mp3", "song3.mp3"}));
  EXPECT_EQ(receiptText(),
            (QStringList{"song1.mp3 offloaded", "song2.mp3 offloaded", "song3.mp3 remote_order"}));
  EXPECT_EQ(released, (QSet<qint64>{one, two}));
  for (qint64 id : {one, two}) {
    EXPECT_FALSE(hasFile(id)) << id;
    EXPECT_TRUE(offloadedAtSet(id)) << id;
  }
  // The third file is in the Trash too, yet its flag stays true: the locator's move alone doesn't
  // change the song row.
  EXPECT_TRUE(hasFile(beside));

  EXPECT_EQ(await(downloader->downloadSong(one), 60'000), DownloadOutcome::done);
  // Downloading undoes both marks of an offload, the cleared has_file and the set offloaded_at.
  EXPECT_TRUE(hasFile(one));
  EXPECT_FALSE(offloadedAtSet(one));
  QFile back(downloads.placed.value(offloadFile(1).name));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), offloadFile(1).bytes);
}

TEST_F(OffloadFlow, OnlyProvenCopiesLeave) {
  struct Case {
    const char* name;
    OffloadSongSetup setup;
    bool declined = false;
    bool signedOut = false;
    QStringList asked;  // titles
    QStringList toasts;
  };
  const QString title = "Remove 1 song from this computer?";
  const QString stayed = "info: 1 song isn't in the cloud yet and stayed on this computer";
  // The cases follow the order in which the action gives up. The first two end before any
  // question, the declined one ends at it, the next four are approved but fail the check of the
  // cloud copy and get the toast, and the last is approved and ends silently.
  const QList<Case> cases = {
      {"only in the account", {.hasFile = false}, false, false, {}, {}},
      {"not of the account", {.fromAccount = false}, false, false, {}, {}},
      {"declined", {}, true, false, {title}, {}},
      {"catalogue size differs", {.catalogueSize = 999}, false, false, {title}, {stayed}},
      {"stored copy differs in size", {.storedSize = 999}, false, false, {title}, {stayed}},
      {"nothing stored", {.stored = false}, false, false, {title}, {stayed}},
      {"in the cloud Trash", {.inCloudTrash = true}, false, false, {title}, {stayed}},
      {"no account holds the library", {}, false, true, {title}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 id = addSong(++n, c.setup);
    screen->asked.clear();
    screen->toasts.clear();
    // Replaced rather than appended to: the first two cases ask nothing, and their unused answer
    // would otherwise be taken by a later case.
    screen->answers = {!c.declined};
    // Set on each round, so a signed-out case can't affect one that follows it.
    owner.setOwnerId(c.signedOut ? std::nullopt : std::optional<QString>(CatalogNetAccount::kUser));
    await(service->offloadSongs(screen, songsOf({id})), 60'000);
    QStringList titles;
    for (const QString& a : screen->asked) titles << a.section(" | ", 0, 0);
    EXPECT_EQ(titles, c.asked);
    EXPECT_EQ(screen->toasts, c.toasts);
    EXPECT_TRUE(QFile::exists(music + "/" + offloadFile(n).name));
    EXPECT_EQ(hasFile(id), c.setup.hasFile);
  }
  EXPECT_TRUE(trashedFiles().isEmpty());
  EXPECT_TRUE(released.isEmpty());
}

TEST_F(OffloadFlow, ANewGenerationOffloadsNothingAndFailsEveryApprovedSong) {
  const QList<qint64> ids = {addSong(1), addSong(2), addSong(3)};
  // The account's library was reset since the last pull; the store still
  // answers for the songs under the new generation.
  const QString before = account.media.prefixOf(CatalogNetAccount::kUser);
  account.library().generation = 2;
  const QString after = account.media.prefixOf(CatalogNetAccount::kUser);
  // The objects are copied under the new prefix so that the store has an answer for each song.
  // What stops the offload is then the changed generation and not a missing object.
  for (int n = 1; n <= 3; ++n)
    account.store.objects.insert(after + "o/" + offloadFile(n).contentId,
                                 account.store.objects.value(before + "o/" + offloadFile(n).contentId));

  // The first number counts the songs offloaded and the last those that failed, here all three.
  // This call goes straight to the service, with no window and no question.
  EXPECT_EQ(await(service->offload(ids), 60'000), (OffloadResult{0, 0, 3}));
  // With the last argument true the action goes ahead without asking, which the empty list of
  // questions confirms.
  await(service->offloadSongs(screen, songsOf(ids), true), 60'000);
  EXPECT_TRUE(screen->asked.isEmpty());
  EXPECT_EQ(
      screen->toasts,
      QStringList{"error: No connection: the cloud copy couldn't be checked. Nothing left this computer."});
  EXPECT_TRUE(trashedFiles().isEmpty());
  EXPECT_TRUE(released.isEmpty());
  for (qint64 id : ids) EXPECT_TRUE(hasFile(id)) << id;
}

TEST_F(OffloadFlow, AHeadFailingForOneOfThreeOffloadsTheOtherTwo) {
  const QList<qint64> ids = {addSong(1), addSong(2), addSong(3)};
  // The store fails the first HEAD that reaches it, whichever song it asks for.
  account.store.server().fault("HEAD", FakeObjectStore::objectRoute(),
                               FakeFault::reply(FakeReply{503, {}, {}, true}));

  await(service->offloadSongs(screen, songsOf(ids)), 60'000);
  EXPECT_EQ(
      screen->toasts,
      (QStringList{"success: 2 songs removed from this computer: the files are in the Trash",
                   "error: No connection: the cloud copy couldn't be checked. Nothing left this computer."}));
  // Which song met the failure is not fixed, so the test counts files and compares each song's
  // flag with its own file instead of naming the one that stayed.
  EXPECT_EQ(trashedFiles().size(), 2);
  int kept = 0;
  for (int n = 1; n <= 3; ++n) {
    const bool here = QFile::exists(music + "/" + offloadFile(n).name);
    EXPECT_EQ(hasFile(ids[n - 1]), here) << n;
    kept += here;
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(OffloadFlow, AFileEditedAfterItsFolderReadStaysAndTheFolderIsReadAgain) {
  const qint64 edited = addSong(1);
  const qint64 plain = addSong(2);
  const QString path = music + "/" + offloadFile(1).name;
  {
    // The same size, other bytes, a later time: only the hash tells.
    QFile file(path);
    // ReadWrite keeps the existing content, so the six bytes written replace the first six and the
    // size stays the same. WriteOnly would cut the file down to those six.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("EDITED");
    file.flush();
    // Set after the flush, since a write reaching the disk later would replace the time again.
    file.setFileTime(QFileInfo(path).lastModified().addSecs(10), QFileDevice::FileModificationTime);
  }

  await(service->offloadSongs(screen, songsOf({edited, plain})), 60'000);
  EXPECT_EQ(screen->toasts,
            (QStringList{"success: 1 song removed from this computer: the file is in the Trash",
                         "info: 1 song isn't in the cloud yet and stayed on this computer"}));
  EXPECT_EQ(trashedFiles(), QStringList{"song2.mp3"});
  EXPECT_TRUE(hasFile(edited));
  EXPECT_FALSE(hasFile(plain));
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_TRUE(kept.readAll().startsWith("EDITED"));
  // The mismatch queues the edited file's root for a new read, so the index can catch up with the
  // edit. The root is queued once.
  EXPECT_EQ(rereads, QStringList{"r1"});
}

TEST_F(OffloadFlow, AFailedMoveStopsTheActionWithTheGeneralFailure) {
  const qint64 id = addSong(1);
  trashFails = true;
  await(service->offloadSongs(screen, songsOf({id})), 60'000);
  EXPECT_EQ(screen->toasts, QStringList{"error: That didn't work. Try again in a moment."});
  // The flag must outlast a failed move: clearing it first would leave a song marked as gone while
  // its file is still in the folder.
  EXPECT_TRUE(hasFile(id));

  // Nothing is shown on a window that went meanwhile.
  screen->toasts.clear();
  screen->whileAsking = [this] { screen->shown = false; };
  // Moves work again, so the file that stays and the missing toast are owed to the hidden window
  // alone. The question itself is answered yes, as the list of answers is empty.
  trashFails = false;
  await(service->offloadSongs(screen, songsOf({id})), 60'000);
  EXPECT_TRUE(screen->toasts.isEmpty());
  EXPECT_TRUE(hasFile(id));
}

TEST_F(OffloadFlow, VisibleSongsKeepOffloadedOnesOnlyWhileTheCloudLibraryShows) {
  const qint64 offloaded = addSong(1);
  const qint64 here = addSong(2);
  ASSERT_EQ(await(service->offload({offloaded}), 60'000), (OffloadResult{1, 0, 0}));
  // This song has its file and also lies in the cloud's Trash, so it behaves opposite to the
  // offloaded one: listed while the cloud library is hidden, left out once it shows.
  device->library.exec("UPDATE song_model SET cloud_trashed_at = 1650000000 WHERE id = ?", {here});

  // What the library shows, by the snapshot's own rule.
  auto ids = [this] {
    LibrarySongTable table;
    table.rows = await(device->library.db.run([](SqliteConnection& c) {
      SongTextPool pool;
      return readAllStoredSongs(c, pool);
    }));
    const bool cloudShown = await(visibility->isBackupLibraryVisible());
    QList<qint64> out;
    for (const auto& song : deriveSnapshotParts(table, cloudShown, nullptr, {}).songs) out << song->id;
    return out;
  };
  EXPECT_EQ(ids(), QList<qint64>{here});
  await(visibility->setBackupLibraryVisible(true));
  EXPECT_EQ(ids(), QList<qint64>{offloaded});
}

TEST_F(OffloadFlow, OnlySongsOfTheAccountAreMarkedOffloaded) {
  const qint64 ofAccount = addSong(1);
  const qint64 local = addSong(2, {.fromAccount = false});
  const qint64 noContent = addSong(3);
  device->library.exec("UPDATE song_model SET content_id = NULL WHERE id = ?", {noContent});
  // Calls the database step directly, so no file is moved. A song needs both from_account and a
  // content id to be marked: the second song lacks the one, the third the other.
  await(markSongsOffloaded(device->library.db, {ofAccount, local, noContent}, account.clock.now()));
  EXPECT_FALSE(hasFile(ofAccount));
  EXPECT_TRUE(offloadedAtSet(ofAccount));
  for (qint64 id : {local, noContent}) {
    EXPECT_TRUE(hasFile(id)) << id;
    EXPECT_FALSE(offloadedAtSet(id)) << id;
  }
}

// The same, with the store as the real thing: s3rver behind AWS's own
// signature checks.
class OffloadNodeStoreFlow : public OffloadFlow {
 protected:
  // One store serves the whole suite, made before its first test and deleted after its last.
  // Objects and faults left in it by one test would still be there for the next.
  static void SetUpTestSuite() { offloadNodeStore = new NodeObjectStore; }
  static void TearDownTestSuite() {
    delete offloadNodeStore;
    offloadNodeStore = nullptr;
  }
  // Reads go to the node store from now on; it holds the originals of songs 1..n.
  void readFromTheNodeStore(int songs) {
    NodeObjectStore& node = *offloadNodeStore;
    // Signatures carry the time they were made, so the store has to run on the account's clock or
    // it would refuse them as out of date.
    node.setClock(account.clock.nowMs());
    readFromNodeStore(account.media, node, QStringLiteral("OFFLOADKEY"), account.clock.nowMs());
    // The reader may still hold a credential for the fake store; dropping it makes the next read
    // ask for one that fits the node store.
    device->reader->dropCredential();
    for (int n = 1; n <= songs; ++n) {
      const OffloadFile f = offloadFile(n);
      const QString key = account.media.prefixOf(CatalogNetAccount::kUser) + "o/" + f.contentId;
      const PutResult put = await(device->transfer->putBytes(MediaPut{node.presignPut(key), {}}, f.bytes));
      // A failed ASSERT returns from this helper only. The test that called it goes on.
      ASSERT_EQ(putOutcome(put), MediaStorageOutcome::stored) << n;
    }
  }
  static NodeObjectStore* offloadNodeStore;
};

NodeObjectStore* OffloadNodeStoreFlow::offloadNodeStore = nullptr;

TEST_F(OffloadNodeStoreFlow, AFailingHeadKeepsOneSongAndTheOthersComeBackFromTheStore) {
  // Stops here with the store's own error text if it didn't start, instead of failing later on
  // uploads that can't succeed.
  ASSERT_TRUE(offloadNodeStore->started()) << offloadNodeStore->error().toStdString();
  const QList<qint64> ids = {addSong(1), addSong(2), addSong(3)};
  readFromTheNodeStore(3);
  offloadNodeStore->fault({{"method", "HEAD"}, {"status", 503}, {"code", "SlowDown"}});

  await(service->offloadSongs(screen, songsOf(ids)), 60'000);
  EXPECT_EQ(
      screen->toasts,
      (QStringList{"success: 2 songs removed from this computer: the files are in the Trash",
                   "error: No connection: the cloud copy couldn't be checked. Nothing left this computer."}));
  EXPECT_EQ(receiptText().size(), 2);
  for (const QString& receipt : receiptText())
    EXPECT_TRUE(receipt.endsWith(" offloaded")) << receipt.toStdString();
  int offloaded = 0;
  for (int n = 1; n <= 3; ++n) {
    // The song whose check failed still has its file and is skipped. The others are fetched from
    // the node store and compared byte for byte, which shows that what was removed could be had
    // back.
    if (hasFile(ids[n - 1])) continue;
    ++offloaded;
    EXPECT_EQ(await(downloader->downloadSong(ids[n - 1]), 60'000), DownloadOutcome::done) << n;
    QFile back(downloads.placed.value(offloadFile(n).name));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << n;
    EXPECT_EQ(back.readAll(), offloadFile(n).bytes) << n;
  }
  EXPECT_EQ(offloaded, 2);
}

}  // namespace

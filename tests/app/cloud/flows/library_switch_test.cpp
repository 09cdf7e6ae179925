// Handing the library to another account over real databases and the real
// freedesktop Trash in a temporary XDG_DATA_HOME.

#include "app/cloud/account/account_library_cleaner.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/core/log.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/library_root_store.h"
#include "app/library/local_trash_client.h"
#include "app/library/song_file_locator.h"
#include "app/library/trash_receipt_store.h"
#include "app/platform/settings_store.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"
#include "app/ui/account/account_actions.h"
#include "host/channels/trash_channel.h"
#include "seam/messenger.h"
#include "tests/app/cloud/flows/account_flow_fakes.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/rows_song_lookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace velodia;
using namespace velodia::testing;

namespace {

// A type of its own because the log names the exception's type: the failure test expects
// "SwitchPartialsFailed" in the line, not the text "partials".
class SwitchPartialsFailed : public std::runtime_error {
 public:
  SwitchPartialsFailed() : std::runtime_error("partials") {}
};

// Joins real databases, a real root store, locator and cleaner with a scripted sync port and a
// fake backup port. The objects refer to each other by raw pointer, so SetUp builds them from the
// databases upwards and TearDown takes the upper ones down first.
class LibrarySwitchTest : public FlowWindowRig {
 protected:
  QTemporaryDir dir;
  // Both variables are read while the fixture is constructed, before SetUp points them at the
  // temporary directory.
  QByteArray savedHome = qgetenv("HOME");
  QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  QString music, appFolder;
  seam::MessageHub hub;
  std::unique_ptr<AppDatabase> songs;
  std::unique_ptr<LibraryIndexDatabase> index;
  std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
  std::unique_ptr<PreferencesStore> preferenceStore;
  std::unique_ptr<FolderBookmarkClient> bookmarks;
  std::unique_ptr<LibraryRootStore> roots;
  std::unique_ptr<LocalTrashClient> trashClient;
  RowsSongLookup noSongs{[] { return QList<SongModelData>(); }};
  std::unique_ptr<SongFileLocator> locator;
  std::unique_ptr<BackupSettingsStore> backupSettings;
  std::unique_ptr<DownloadedFilesIndex> downloadedFiles;
  std::unique_ptr<AccountLibraryCleaner> cleaner;
  ScriptedSyncPort sync;
  FakeBackupPort backup;
  std::unique_ptr<AccountActions> actions;
  // One set for each call, so a test can tell a single removal of two songs from two removals.
  QList<QSet<qint64>> dequeued;
  bool partialsFail = false;
  int partialsDeleted = 0;
  QStringList logLines;
  int hlcCounter = 0;

  void SetUp() override {
    FlowWindowRig::SetUp();
    // The freedesktop Trash lives under the data home, so both variables are redirected before any
    // file is moved; otherwise the tests would fill the real Trash of whoever runs them.
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    // In test mode QStandardPaths ignores XDG_DATA_HOME and uses a directory of its own, so it is
    // switched off here and on again in TearDown.
    QStandardPaths::setTestModeEnabled(false);
    QDir().mkpath(dir.filePath("data"));
    music = dir.filePath("music");
    appFolder = dir.filePath("Velodia");
    QDir().mkpath(music);
    QDir().mkpath(appFolder);
    // The Trash client created below on the app side of the hub gets its answers from this channel
    // on the host side.
    host::installChannel(hub.host(), QStringLiteral("velodia/trash"), std::make_shared<host::TrashChannel>());
    songs = std::make_unique<AppDatabase>(dir.filePath("support"));
    index = std::make_unique<LibraryIndexDatabase>(dir.filePath("support"));
    // r1 stands for a folder of the user's and app for the folder that downloads go to. addFile
    // picks the directory by these ids.
    sql(*index,
        "INSERT INTO library_root_model (id, kind, path, display_name, available, added_at) VALUES "
        "('r1', 'folder', ?, 'music', 1, 1), ('app', 'velodia', ?, 'Velodia', 1, 2)",
        {music, appFolder});
    preferenceStore = std::make_unique<PreferencesStore>(preferences);
    bookmarks = std::make_unique<FolderBookmarkClient>(hub.app());
    roots = std::make_unique<LibraryRootStore>(index.get(), SettingsStore(*preferenceStore), bookmarks.get(),
                                               &clock);
    trashClient = std::make_unique<LocalTrashClient>(hub.app());
    locator = std::make_unique<SongFileLocator>(index.get(), roots.get());
    SongFileTrashServices trash;
    trash.trash = trashClient.get();
    trash.clock = &clock;
    // No song is found by hash and no file is confirmed as a match, yet downloaded copies still
    // reach the Trash in the tests below. The switch therefore does not hang on a positive answer
    // from either.
    trash.songsWithFileHashes = [](QStringList) { return readyTask(QList<SongModelData>()); };
    trash.songs = &noSongs;
    trash.fileMatches = [](LibraryFileRow, QString, QString) { return readyTask(false); };
    locator->setTrashServices(std::move(trash));
    backupSettings = std::make_unique<BackupSettingsStore>(SettingsStore(*preferenceStore));
    downloadedFiles = std::make_unique<DownloadedFilesIndex>(index.get());
    AccountLibraryCleaner::Services services;
    services.songs = songs.get();
    services.downloadedFiles = downloadedFiles.get();
    services.files = locator.get();
    services.backupSettings = backupSettings.get();
    services.removeSongsFromQueue = [this](QSet<qint64> ids) {
      dequeued.append(ids);
      return readyTask();
    };
    services.deleteDownloadTempFiles = [this] {
      // Counted before the failure, so the number is of attempts. The failure comes as a failed
      // task, the way an asynchronous deletion would report it.
      ++partialsDeleted;
      if (partialsFail) return Task<void>::fromException(SwitchPartialsFailed());
      return readyTask();
    };
    cleaner = std::make_unique<AccountLibraryCleaner>(services);
    // The switch is only offered while the library belongs to another account. The fake port turns
    // this to bound when it is rebound, as happens at the end of a successful switch.
    backup.bindingValue = BackupBinding::otherOwner;
    AccountActions::Services flows;
    flows.sync = &sync;
    flows.backup = &backup;
    flows.cleaner = cleaner.get();
    flows.toaster = &toaster;
    flows.signedIn = [] { return true; };
    actions = std::make_unique<AccountActions>(flows);
    setLogSink([this](const QString& line) { logLines.append(line); });
  }
  void TearDown() override {
    // The sink writes to a member of this fixture, so it is removed before anything is taken down.
    setLogSink({});
    // The actions point to the cleaner, and the locator points to the roots, so each goes before
    // what it uses.
    actions.reset();
    locator.reset();
    roots.reset();
    FlowWindowRig::TearDown();
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", savedHome);
    // A null array means the variable was not set at all, which differs from an empty value:
    // writing it back would leave it defined.
    if (savedDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome);
  }

  template <typename Db>
  void sql(Db& db, const QString& statement, SqlArgs args = {}) {
    await(db.run([statement, args](SqliteConnection& c) { c.execute(statement, args); }));
  }
  template <typename Db>
  qint64 count(Db& db, const QString& table) {
    return await(db.run([table](SqliteConnection& c) {
      // A table name cannot be bound as a parameter, so it is joined into the text; the callers
      // pass fixed names.
      return c.select("SELECT COUNT(*) FROM " + table).at(0).at(0).toInt();
    }));
  }
  static QString contentIdOf(char c) { return QString(64, QChar(c)); }
  // The counter is written as four hexadecimal digits, 0001 up to 000a for the tenth, so a later
  // stamp also sorts later as text.
  QString stamp() {
    return QString("1750000000000-%1-%2").arg(++hlcCounter, 4, 16, QChar('0')).arg(QString(32, 'd'));
  }
  void putCatalogEntry(const QString& entity, const QString& key, QJsonObject data) {
    const CatalogEntry entry = putEntry(data, entity, stamp(), key);
    await(songs->run([entry](SqliteConnection& c) { storeCatalogEntriesIn(c, {entry}); }));
  }
  // The letter repeated 64 times is the entry's key, and addSong gives a song the same content id
  // when it gets the same letter. That is how a song and its account entry find each other.
  void putMedia(char id, qint64 size, std::optional<qint64> trashedAt = std::nullopt) {
    QJsonObject data{{"kind", "audio"}, {"size", size}, {"name", "song.mp3"}, {"format", "mp3"}};
    if (trashedAt) data.insert("trashedAt", *trashedAt);
    putCatalogEntry("media", contentIdOf(id), data);
  }
  // The key serves as the file name and, with an "h" in front, as the hash. The id returned
  // follows the order of insertion, which the playlist rows in a later test count on.
  qint64 addSong(const QString& key, qint64 size, bool hasFile, bool fromAccount,
                 std::optional<char> content = std::nullopt) {
    return await(songs->run([=](SqliteConnection& c) {
      NewSongOptions options;
      options.hasFile = hasFile;
      options.fromAccount = fromAccount;
      if (content) options.contentId = std::optional<QString>(contentIdOf(*content));
      return insertCompanion(c, newSongCompanion(key, "h" + key, key, "mp3", size, 1000, key,
                                                 QDateTime::fromSecsSinceEpoch(1'600'000'000), options));
    }));
  }
  // Writes a small file and its index row. The key ties the file to a song, and origin says
  // whether it was downloaded or found in a folder, which is what decides whether the switch may
  // move it. Size and sha1 in the row are fixed values, not measured from the file.
  QString addFile(const QString& rootId, const QString& rel, const QString& key, const QString& origin) {
    const QString path = (rootId == "app" ? appFolder : music) + "/" + rel;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT needs a function that returns void, so a failed open is only recorded here.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("tune " + rel.toUtf8());
    f.close();
    sql(*index,
        "INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, file_key, origin, "
        "seen_at) VALUES (?, ?, 10, 1, ?, ?, ?, 5)",
        {rootId, rel, QString(40, 'a'), key, origin});
    return path;
  }
  // A star marks a song still flagged as from the account, so one list shows both which songs
  // remain and whether the flag was cleared.
  QStringList songKeys() {
    return await(songs->run([](SqliteConnection& c) {
      QStringList out;
      for (const SqlRow& r : c.select("SELECT file_name, from_account FROM song_model ORDER BY id"))
        out.append(r.at(0).toText() + (r.at(1).toInt() ? "*" : ""));
      return out;
    }));
  }
  QList<LibraryTrashReceiptRow> receipts() { return await(TrashReceiptStore(index.get()).trashReceipts()); }

  // The previous account's library as it lies on this computer.
  struct Seeded {
    QString downloadedCopy, ownFile, ownCopyOfAccountSong, downloadedTwin, resizedCopy, folderOnlyCandidate;
  };
  // Seven songs with ids 1 to 7 in the order a, own, c, d, e, f, g. Each is a case the split has
  // to tell apart, and only a is plainly a downloaded song of the account. The paths are returned
  // so that a test can check each file afterwards.
  Seeded seedLibrary() {
    Seeded s;
    putMedia('a', 100);
    addSong("a.mp3", 100, true, true, 'a');
    s.downloadedCopy = addFile("app", "A/a.mp3", "a.mp3", "downloaded");
    addSong("own.mp3", 50, true, false);
    s.ownFile = addFile("r1", "own.mp3", "own.mp3", "folder");
    // Its entry in the account says another size: the user's song now.
    putMedia('c', 999);
    // The row says 100 bytes and the entry 999, so its file is kept even though its origin is
    // "downloaded".
    addSong("c.mp3", 100, true, true, 'c');
    s.resizedCopy = addFile("app", "C/c.mp3", "c.mp3", "downloaded");
    // Marked from the account, but its only file is in the user's folder.
    putMedia('d', 100);
    addSong("d.mp3", 100, true, true, 'd');
    s.folderOnlyCandidate = addFile("r1", "d.mp3", "d.mp3", "folder");
    // The same content in the user's folder and downloaded: one key.
    putMedia('e', 100);
    // Two files share the key e.mp3. The song stays because of the copy in the user's folder,
    // while the downloaded twin may go.
    addSong("e.mp3", 100, true, true, 'e');
    s.ownCopyOfAccountSong = addFile("r1", "e.mp3", "e.mp3", "folder");
    s.downloadedTwin = addFile("app", "E/e.mp3", "e.mp3", "downloaded");
    // Only in the account.
    putMedia('f', 100);
    addSong("f.mp3", 100, false, true, 'f');
    // In the account's Trash.
    putMedia('g', 100, 1'700'000'000'000);
    // Its entry carries a trashedAt, so the song counts as the user's despite a downloaded file
    // and a matching size.
    addSong("g.mp3", 100, true, true, 'g');
    addFile("app", "G/g.mp3", "g.mp3", "downloaded");
    return s;
  }
};

TEST_F(LibrarySwitchTest, TheSplitKeepsEveryCopyOfTheUsersOwn) {
  seedLibrary();
  const SwitchClassification split = await(cleaner->classifySongsForSwitch());
  auto keysOf = [](const QList<SongModelData>& rows) {
    QStringList out;
    for (const SongModelData& r : rows) out.append(r.fileName);
    return out;
  };
  EXPECT_EQ(keysOf(split.accountOnly), QStringList{"f.mp3"});
  EXPECT_EQ(keysOf(split.downloaded), QStringList{"a.mp3"});
  EXPECT_EQ(keysOf(split.folderSongs), (QStringList{"own.mp3", "c.mp3", "g.mp3", "d.mp3", "e.mp3"}))
      << "candidates without a downloaded-only file go to the end, in order";
  // These are keys of files to move, not songs to remove: e.mp3 is listed for its downloaded twin
  // though the song itself stays. c.mp3 and g.mp3 have downloaded files too but are absent, so
  // those files are left alone.
  EXPECT_EQ(split.downloadedKeys, (QSet<QString>{"a.mp3", "e.mp3"}));
}

// Fills each place where the previous account leaves traces, runs the switch to its end and checks
// what is gone and what is kept, in the files, both databases and the preferences.
TEST_F(LibrarySwitchTest, ContinueHandsTheLibraryOverAndOnlyDownloadedCopiesGoToTheTrash) {
  const Seeded s = seedLibrary();
  // What the previous account left besides the songs.
  putCatalogEntry("playlist", QString(32, 'b'), QJsonObject{{"name", "Theirs"}});
  // The first playlist has the uid of the catalog entry above and belongs to the account; the
  // second has none and is the user's own. Inserted into an empty table, they get the ids 1 and 2
  // used below.
  sql(*songs,
      "INSERT INTO playlist_model (name, name_key, created_at, updated_at, uid) VALUES "
      "('Theirs', 'theirs', 1, 1, ?), ('Mine', 'mine', 1, 1, NULL)",
      {QString(32, 'b')});
  // Both playlists hold song 2, own.mp3. The song survives the switch, so the row of the account's
  // playlist has to go with the playlist and not with the song.
  sql(*songs,
      "INSERT INTO playlist_song_model (playlist_id, song_id, position, added_at) VALUES (1, 2, 0, 1), "
      "(2, 2, 0, 1)");
  sql(*songs, "INSERT INTO library_outbox_model (entity, entry_key, seq) VALUES ('favorite', 'x', 1)");
  sql(*songs, "INSERT INTO play_own_model (content_id, epoch, count, dirty) VALUES (?, 3, 2, 1)",
      {contentIdOf('a')});
  sql(*songs,
      "INSERT INTO transfer_queue_model (content_id, direction, state, priority, bytes, bytes_done, "
      "parts_json, uploaded, attempts, updated_at) VALUES (?, 'down', 'waiting', 1, 1, 0, '[]', '', 0, 1)",
      {contentIdOf('f')});
  sql(*songs,
      "INSERT INTO remote_delete_model (content_id, trashed_at, origin, state, generation, seen_at) "
      "VALUES (?, 1, 'cloud', 'pending', 1, 1)",
      {contentIdOf('g')});
  sql(*songs,
      "INSERT INTO catalog_state_model (id, owner_user_id, generation, base_version, base_id, "
      "applied_seq, pending_changes_json, pending_batch_json, pending_trash_json, opaque_json, play_epoch, "
      "plays_sent_at) VALUES (1, 'old', 4, 2, 'base', 9, '[]', '[]', '[]', '[]', 3, 5)");
  // Each account key gets some value, so that finding it absent later means it was removed. The
  // owner hint is written after the loop so that its text is the one the dialog shows.
  for (const QString& key : backupAccountKeys()) await(preferenceStore->write(key, "1"));
  await(preferenceStore->write(backupkeys::kOwnerHint, "ad…@example.com"));
  await(preferenceStore->write(backupkeys::kExcludedRoots, "[\"r1\"]"));

  Task<void> flow = actions->switchLibraryAction(window());
  EXPECT_EQ(dialogTitle(), "Another account's library");
  // The one downloaded song is a.mp3. The five that stay are own, c, d, e and g; f.mp3 has no file
  // here and is not mentioned.
  EXPECT_EQ(
      dialogBody(),
      "This computer has 1 song downloaded from ad…@example.com's account: it goes to this computer's Trash "
      "(it stays in that account).\n\nThe 5 songs from your folders stay, and only go to the new account "
      "if you turn on backup.");
  EXPECT_EQ(dialogButtons(), (QStringList{"Cancel and sign out", "Continue"}));
  EXPECT_TRUE(actions->switching());
  // A click beside the dialog must not count as an answer, since the flow has to end in one of its
  // two buttons.
  clickOutside();
  EXPECT_EQ(dialogTitle(), "Another account's library") << "not dismissible";
  press("Continue");
  await(flow);

  EXPECT_FALSE(actions->switching());
  EXPECT_EQ(backup.rebinds, 1);
  // Two files are moved, but the toast counts songs: the twin of e.mp3 is not a song lost to the
  // library.
  EXPECT_EQ(toastTexts(), QStringList{"1 song was moved to this computer's Trash"});
  ASSERT_EQ(dequeued.size(), 1);
  // The sizes match a.mp3 and f.mp3, the two songs that leave the library.
  EXPECT_EQ(dequeued[0].size(), 2) << "the downloaded and the account-only song";
  // No name carries a star, so the songs that stay have lost their account flag as well.
  EXPECT_EQ(songKeys(), (QStringList{"own.mp3", "c.mp3", "d.mp3", "e.mp3", "g.mp3"}))
      << "none from the account";

  EXPECT_FALSE(QFileInfo::exists(s.downloadedCopy));
  EXPECT_FALSE(QFileInfo::exists(s.downloadedTwin));
  EXPECT_TRUE(QFileInfo::exists(s.ownFile));
  EXPECT_TRUE(QFileInfo::exists(s.ownCopyOfAccountSong)) << "the user's copy of an account song stays";
  EXPECT_TRUE(QFileInfo::exists(s.folderOnlyCandidate));
  EXPECT_TRUE(QFileInfo::exists(s.resizedCopy)) << "no downloaded copy of this account's song";
  QStringList moved;
  // Each moved file leaves a receipt with its old path, and its place in the Trash must really
  // exist. The paths compared after the loop show that nothing beyond the two downloaded copies
  // was moved.
  for (const LibraryTrashReceiptRow& r : receipts()) {
    moved.append(r.originalPath);
    EXPECT_EQ(r.reason, "account_switch");
    EXPECT_EQ(r.state, "settled");
    EXPECT_TRUE(QFileInfo::exists(r.trashPath));
  }
  EXPECT_EQ(moved, (QStringList{s.downloadedCopy, s.downloadedTwin}));

  EXPECT_EQ(count(*songs, "playlist_model"), 1) << "the user's own playlist stays";
  EXPECT_EQ(count(*songs, "playlist_song_model"), 1);
  for (const char* table : {"library_outbox_model", "play_own_model", "transfer_queue_model",
                            "remote_delete_model", "catalog_entry_model"})
    EXPECT_EQ(count(*songs, table), 0) << table;
  // The state row is emptied rather than deleted: at(0) needs it to be there. The owner becomes an
  // empty text, the counters in columns 1, 2, 4 and 5 go to zero and plays_sent_at to NULL.
  const SqlRow state = await(songs->run([](SqliteConnection& c) {
    return c
        .select(
            "SELECT owner_user_id, generation, base_version, base_id, applied_seq, play_epoch, "
            "plays_sent_at FROM catalog_state_model")
        .at(0);
  }));
  EXPECT_EQ(state.at(0).toText(), "");
  for (int column : {1, 2, 4, 5}) EXPECT_EQ(state.at(column).toInt(), 0) << column;
  EXPECT_TRUE(state.at(6).isNull());
  for (const QString& key : backupAccountKeys())
    EXPECT_EQ(await(preferenceStore->read(key)), std::nullopt) << key.toStdString();
  // Which folders to leave out is a choice about this computer, so it outlives the change of
  // account.
  EXPECT_EQ(await(preferenceStore->read(backupkeys::kExcludedRoots)), std::optional<QString>("[\"r1\"]"));
}

// Even with nothing to move, the library changes hands, so the question is still asked and the
// backup rebound. No owner hint is stored here, so the text speaks of "the previous account", and
// one song gives the singular wording.
TEST_F(LibrarySwitchTest, NothingDownloadedStillAsksAndEndsWithoutAToast) {
  addSong("own.mp3", 50, true, false);
  addFile("r1", "own.mp3", "own.mp3", "folder");
  Task<void> flow = actions->switchLibraryAction(window());
  EXPECT_EQ(
      dialogBody(),
      "This computer has no songs downloaded from the previous account.\n\nThe song from your folders stays, "
      "and only goes to the new account if you turn on backup.");
  press("Continue");
  await(flow);
  EXPECT_TRUE(toastTexts().isEmpty());
  EXPECT_EQ(backup.rebinds, 1);
}

TEST_F(LibrarySwitchTest, CancelSignsOutDiscardingWithoutAskingAndChangesNothing) {
  const Seeded s = seedLibrary();
  // The first attempt reports unsent changes and the second succeeds. The flow repeats the
  // sign-out with the discard flag set, without a further dialog, because the button already said
  // what would happen.
  sync.signOutAnswers = {{SignOutStatus::unsentChanges, 4, false, false},
                         {SignOutStatus::signedOut, 4, false, true}};
  Task<void> flow = actions->switchLibraryAction(window());
  press("Cancel and sign out");
  await(flow);
  EXPECT_FALSE(dialogOpen());
  EXPECT_EQ(sync.signOutDiscards, (QList<bool>{false, true}));
  EXPECT_TRUE(QFileInfo::exists(s.downloadedCopy));
  // All seven seeded songs are still there, including the ones that Continue would have removed.
  EXPECT_EQ(songKeys().size(), 7);
  EXPECT_FALSE(actions->switching());
}

// The temporary downloads are deleted after the files are moved, so a failure there leaves the
// copy of a.mp3 in the Trash. The backup is not rebound, so the library still counts as another
// account's and the next call asks again.
TEST_F(LibrarySwitchTest, AFailureMidwayIsToldAndTheDialogComesBack) {
  const Seeded s = seedLibrary();
  partialsFail = true;
  Task<void> flow = actions->switchLibraryAction(window());
  press("Continue");
  await(flow);
  EXPECT_EQ(toastTexts(), QStringList{"Couldn't switch accounts. Try again."});
  EXPECT_EQ(logLines, QStringList{"conta: a troca da biblioteca falhou: SwitchPartialsFailed"});
  EXPECT_FALSE(actions->switching());
  EXPECT_EQ(backup.rebinds, 0);
  EXPECT_FALSE(QFileInfo::exists(s.downloadedCopy)) << "what was done stays done";

  // The second run starts from the half-finished state and has to cope with files that are already
  // gone. It then reaches the rebinding and the emptied catalog.
  partialsFail = false;
  Task<void> again = actions->switchLibraryAction(window());
  EXPECT_EQ(dialogTitle(), "Another account's library");
  press("Continue");
  await(again);
  EXPECT_EQ(backup.rebinds, 1);
  EXPECT_EQ(count(*songs, "catalog_entry_model"), 0);
}

TEST_F(LibrarySwitchTest, NothingIsAskedUnlessAnotherAccountOwnsTheLibraryOrWhileASwitchRuns) {
  seedLibrary();
  backup.bindingValue = BackupBinding::bound;
  await(actions->switchLibraryAction(window()));
  EXPECT_FALSE(dialogOpen());

  backup.bindingValue = BackupBinding::otherOwner;
  // The first flow is left waiting at its dialog, so the second call meets a switch in progress.
  // It can be awaited straight away because it returns without asking.
  Task<void> first = actions->switchLibraryAction(window());
  EXPECT_TRUE(awaitDialog());
  await(actions->switchLibraryAction(window()));
  EXPECT_EQ(window()->findChildren<harbeck::HbModalLayer*>().size(), 1) << "one dialog";
  // The first flow is brought to its end so that it is not still waiting when TearDown destroys
  // the actions.
  press("Cancel and sign out");
  await(first);
}

}  // namespace

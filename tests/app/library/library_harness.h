/*
 * Wires one library import service to two databases in a temporary directory, with in-process host
 * channels answering its bookmark, hash and activity calls, so tests can drive it step by step. A
 * test normally writes files with put(), adds the music folder as a root, lets the read finish and
 * then looks at the song rows and file rows. By default time is a manual clock and the folder
 * watcher only records, so nothing happens until the test advances the clock or calls the service;
 * in real-time mode the system clock and a real watcher take their place. The doubles keep public
 * state that tests set beforehand or read afterwards.
 */
#pragma once

// The folder library over real temporary databases, the real hash channel and
// a bookmark channel of our own that follows moved folders when told to.

#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/database_adoption_store.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/folder_watcher.h"
#include "app/library/library_file_store.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root_store.h"
#include "app/library/media_hasher.h"
#include "app/library/missing_song_remover.h"
#include "app/platform/native_bridges_keep_awake.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "host/channel_handler.h"
#include "host/channels/hash_channel.h"
#include "seam/messenger.h"
#include "tests/app/library/id3_builder.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velodia::testing {

// "velodia/bookmarks": a bookmark is the path; resolving answers the path (or
// where the test says the folder went), an error map when nothing is there.
class ScriptedBookmarks : public host::ChannelHandler {
 public:
  // Looked up once per resolve and not as a chain: with a to b and b to c, a bookmark for a
  // resolves to b.
  QHash<QString, QString> movedTo;
  // Compared with the path after movedTo has been applied, so a moved folder is marked stale under
  // its new path.
  QSet<QString> stale;
  // Refused attempts count too, because the increment comes before the refusal.
  int creates = 0;
  bool refuseCreate = false;

  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override {
    const seam::ArgMap args(call.argument);
    if (call.method == QLatin1String("create")) {
      ++creates;
      if (refuseCreate) {
        result.error(QStringLiteral("create"), QStringLiteral("posix 13"));
        return;
      }
      result.success(args.text(QStringLiteral("path")).value_or(QString()).toUtf8());
    } else if (call.method == QLatin1String("resolve")) {
      // The inverse of create, which answers the path as UTF-8 bytes. A missing argument becomes
      // an empty path, which does not exist and so takes the error branch.
      QString path = QString::fromUtf8(args.bytes(QStringLiteral("bytes")).value_or(QByteArray()));
      path = movedTo.value(path, path);
      if (!QFileInfo::exists(path)) {
        // A folder that is gone is reported as a successful reply holding an error map, unlike a
        // refused create, which uses result.error. A client has to handle both shapes.
        result.success(
            seam::ValueMap{{QStringLiteral("error"), QStringLiteral("posix")}, {QStringLiteral("code"), 2}});
        return;
      }
      result.success(
          seam::ValueMap{{QStringLiteral("path"), path}, {QStringLiteral("stale"), stale.contains(path)}});
    } else if (call.method == QLatin1String("startAccess")) {
      result.success(true);
    } else if (call.method == QLatin1String("stopAccess")) {
      result.success();
    } else {
      result.notImplemented();
    }
  }
};

// "velodia/activity": hands out token 7 and records the calls.
class RecordingActivity : public host::ChannelHandler {
 public:
  // One line per call, in order: "begin " with the reason, then "end 7" when the token is handed
  // back. An end without a token reads "end -1".
  QStringList calls;
  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override {
    const seam::ArgMap args(call.argument);
    if (call.method == QLatin1String("begin")) {
      calls.append("begin " + args.text(QStringLiteral("reason")).value_or(QString()));
      result.success(qint64(7));
    } else {
      calls.append("end " + QString::number(args.integer(QStringLiteral("token")).value_or(-1)));
      result.success();
    }
  }
};

// Records the watchers the service starts and stops.
class RecordingWatcher : public FolderWatcher {
 public:
  RecordingWatcher() : FolderWatcher(nullptr) {}
  QStringList started;
  QStringList stopped;
  // The folders watched right now, whereas started and stopped are histories that only grow.
  // Calling a stored callback simulates a change in that folder.
  QHash<QString, std::function<void()>> callbacks;

  std::function<void()> startRootWatcher(QString folderPath, std::function<void()> onChange) override {
    started.append(folderPath);
    callbacks.insert(folderPath, onChange);
    // The stop function captures this, so the watcher must outlive it. Entries are keyed by path:
    // starting the same folder again replaces the callback, and either stop function then removes
    // it.
    return [this, folderPath] {
      stopped.append(folderPath);
      callbacks.remove(folderPath);
    };
  }
  bool watching(const QString& path) const { return callbacks.contains(path); }
};

class RecordingPlayback : public PlaybackReleasePort {
 public:
  // One set per command, so the list size is the number of calls, and an empty set would still
  // show up.
  QList<QSet<qint64>> offDisk, removed;
  // Makes both commands return a failed task, but only after the ids are recorded, so a test can
  // still see what was asked of the player.
  bool fail = false;
  Task<void> markSongsOffDiskCommand(QSet<qint64> ids) override {
    offDisk.append(ids);
    return fail ? Task<void>::fromException(std::runtime_error("player busy")) : readyTask();
  }
  Task<void> removeSongsFromQueueCommand(QSet<qint64> ids) override {
    removed.append(ids);
    return fail ? Task<void>::fromException(std::runtime_error("player busy")) : readyTask();
  }
};

// Sets a file's modification time (ms since the epoch).
inline void setModified(const QString& path, qint64 ms) {
  struct timespec times[2];
  // 1'700'000'000'123 ms becomes 1'700'000'000 s and 123'000'000 ns. The time must not be before
  // the epoch: a negative remainder would put tv_nsec out of range.
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Declaration order matters here. Initialisers use earlier members (dir for the paths, support for
// the artwork, hub for the channel clients), and destruction runs the other way round.
struct LibraryHarness {
  QTemporaryDir dir;
  QString support = dir.filePath("support");
  QString music = dir.filePath("music");
  // Files are written a minute "before" the clock, so they have settled.
  std::unique_ptr<Clock> ownedClock;
  // Not owned: points at ownedClock or, in real-time mode, at the system clock, and then
  // ownedClock stays null.
  Clock* clock;
  seam::MessageHub hub;
  std::shared_ptr<ScriptedBookmarks> bookmarksChannel = std::make_shared<ScriptedBookmarks>();
  std::shared_ptr<RecordingActivity> activityChannel = std::make_shared<RecordingActivity>();
  std::unique_ptr<AppDatabase> songs;
  std::unique_ptr<LibraryIndexDatabase> index;
  MediaHasher hasher{hub.app()};
  ArtworkStore artwork{support + "/artwork"};
  std::unique_ptr<AdoptionStore> adoptionStore;
  std::unique_ptr<FileAdopter> adopter;
  RecordingPlayback playback;
  std::unique_ptr<MissingSongRemover> remover;
  FolderBookmarkClient bookmarks{hub.app()};
  std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
  std::unique_ptr<PreferencesStore> preferenceStore;
  std::unique_ptr<LibraryRootStore> rootStore;
  RecordingWatcher recordingWatcher;
  std::unique_ptr<FolderWatcher> realWatcher;
  KeepAwakeBridge activity{hub.app()};
  SongKeyFilter keyFilter;
  std::unique_ptr<LibraryImportService> service;

  explicit LibraryHarness(bool realTime = false, std::unique_ptr<AdoptionStore> store = nullptr) {
    if (realTime) {
      clock = &Clock::system();
    } else {
      // With real time at 1'000'000 ms the clock reads 1'060'000, and put() dates a file 60'000
      // earlier, at 1'000'000.
      ownedClock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() + 60'000);
      clock = ownedClock.get();
    }
    QDir().mkpath(support);
    QDir().mkpath(music);
    host::installChannel(hub.host(), "velodia/hash", std::make_shared<host::HashChannel>());
    host::installChannel(hub.host(), "velodia/bookmarks", bookmarksChannel);
    host::installChannel(hub.host(), "velodia/activity", activityChannel);
    songs = std::make_unique<AppDatabase>(support);
    index = std::make_unique<LibraryIndexDatabase>(support);
    // A test can pass its own store here; the adopter and the service then both use that one.
    adoptionStore =
        store ? std::move(store) : std::make_unique<DatabaseAdoptionStore>(songs.get(), index.get());
    adopter = std::make_unique<FileAdopter>(&hasher, &artwork, adoptionStore.get());
    remover = std::make_unique<MissingSongRemover>(index.get(), songs.get(), &artwork, &playback);
    preferenceStore = std::make_unique<PreferencesStore>(preferences);
    rootStore =
        std::make_unique<LibraryRootStore>(index.get(), SettingsStore(*preferenceStore), &bookmarks, clock);
    FolderWatcher* watcher = &recordingWatcher;
    if (realTime) {
      realWatcher = std::make_unique<FolderWatcher>(clock);
      watcher = realWatcher.get();
    }
    // The service gets plain pointers and owns none of these, so everything it names must already
    // exist and must outlive it.
    service = std::make_unique<LibraryImportService>(LibraryImportService::Services{
        index.get(), songs.get(), rootStore.get(), &bookmarks, watcher, &hasher, adopter.get(),
        adoptionStore.get(), remover.get(), &activity, clock, &keyFilter, nullptr});
  }
  // The service goes first, while all it points at is still alive. The explicit reset keeps this
  // true even if a member is later declared after it.
  ~LibraryHarness() { service.reset(); }

  // Only for the default mode; with realTime there is no owned clock to return.
  ManualClock& manual() { return *static_cast<ManualClock*>(ownedClock.get()); }

  QString put(const QString& rel, const QByteArray& bytes, std::optional<qint64> modifiedMs = std::nullopt) {
    const QString path = music + "/" + rel;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
    // Set after the close, since writing would move the time again. Rewriting a path without
    // advancing the clock therefore gives the same modification time, unless modifiedMs is passed.
    setModified(path, modifiedMs.value_or(clock->nowMs() - 60'000));
    return path;
  }
  QString putFixture(const QString& name, const QString& rel) {
    return put(rel, readAll(audioFixture(name)));
  }

  // An mp3 with a title of its own: new content each time.
  QByteArray mp3Titled(const QByteArray& title) {
    return id3({textFrame("TIT2", title), textFrame("TPE1", "Tester")}) + bareMp3Audio();
  }

  struct SongLine {
    qint64 id;
    QString title;
    QString fileName;
    bool hasFile;
  };
  QList<SongLine> songList() {
    return await(songs->run([](SqliteConnection& c) {
      QList<SongLine> out;
      for (const SqlRow& r :
           c.select(QStringLiteral("SELECT id, title, file_name, has_file FROM song_model ORDER BY id")))
        out.append({r.at(0).toInt(), r.at(1).toText(), r.at(2).toText(), r.at(3).toInt() != 0});
      return out;
    }));
  }
  QList<LibraryFileRow> fileRows() { return await(allLibraryFiles(index.get())); }
  // Rows marked missing are left out unless asked for. Sorting keeps comparisons independent of
  // row order.
  QStringList pathsIndexed(bool includeMissing = false) {
    QStringList out;
    for (const LibraryFileRow& r : fileRows())
      if (includeMissing || !r.missingSinceScan) out.append(r.relativePath);
    out.sort();
    return out;
  }

  void start() { await(service->startLibraryImport()); }
  // Files put before this call have been read when it returns. The returned root was taken before
  // that read; use root() for its current state.
  LibraryRoot addMusicRoot() {
    const AddRootResult added = await(service->addRoot(music));
    EXPECT_EQ(added.outcome, AddRootResult::Outcome::added);
    readNow(added.root->id);
    return *added.root;
  }
  RootReadOutcome readNow(const QString& rootId) {
    const RootReadOutcome outcome = await(service->queueRootRead(rootId), 60000);
    drainEvents();
    return outcome;
  }
  // Moves time on and lets what the timers started run out.
  void advance(qint64 ms) {
    manual().advance(ms);
    drainEvents();
  }
  // Lets the 30 s re-check run and waits for it.
  void recheckAfter(qint64 ms) {
    // The clock moves first so the tick sees the new time. Calling recheckTick directly gives a
    // task to await, which a timer firing would not.
    manual().advance(ms);
    await(service->recheckTick());
    drainEvents();
  }
  void refreshState() { await(service->refreshImportState()); }
  std::optional<LibraryRoot> root(const QString& id) { return await(rootStore->rootById(id)); }
};

}  // namespace velodia::testing

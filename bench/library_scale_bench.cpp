// The library at scale, with the program's services running together: the
// import service reading a generated corpus of tagged WAV files with covers,
// with the library view model, playback (controller and its song table) and
// the song file locator attached, against the same import with nothing
// attached. Then a restart with the imported library against one with no
// folder, and 100,000 stored songs: first snapshot, memory, favourite toggle.
// Each case runs in a child process of its own; rounds alternate.
//   library_scale_bench [rounds, default 3] [sizes, default 10000,20000] [KiB per file, default 16]
//     [large library, default 100000]
// And a crash check: an import killed (SIGKILL) half way, then both databases
// checked and the next start left to finish the read.
//   library_scale_bench crash [files, default 3000]

#include "bench/bench_memory.h"
#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/database_adoption_store.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root_store.h"
#include "app/library/media_hasher.h"
#include "app/library/missing_song_remover.h"
#include "app/model/cloud_library_visibility.h"
#include "app/model/library_repository.h"
#include "app/model/library_view_model.h"
#include "app/platform/settings_store.h"
#include "app/playback/library_playback_songs.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_engine.h"
#include "app/playback/queue_store.h"
#include "app/library/song_file_locator.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_writer.h"
#include "host/channel_handler.h"
#include "host/channels/bookmarks_channel.h"
#include "host/channels/hash_channel.h"
#include "seam/messenger.h"

#include "bench/bench_wav.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velodia;

namespace {

// CPU time of the calling thread alone: time asleep and the work of other threads do not count. It
// gives the UI thread's share when called there, as scaleImportChild does.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of all threads together, the UI thread included, so it can exceed the wall time when
// workers run side by side.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}


// Sleeps in the event loop between events: processEvents with a time limit
// drops WaitForMoreEvents and would spin, charging the UI thread for waiting.
// The tick only makes sure the limit is looked at.
template <typename P>
bool scaleBenchPump(P done, int limitMs = 1'800'000) {
  // The condition is asked before the first wait, so one that already holds returns true without
  // handling an event. False means that the limit, half an hour by default, ran out.
  QElapsedTimer t;
  t.start();
  QTimer tick;
  tick.start(50);
  while (!done()) {
    // Looked at after each wake-up, and the 50 ms tick ensures there is one even when nothing else
    // happens.
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Waits for a task with the event loop running, so timers, the heartbeat and the view model go on
// working meanwhile, and publications that arrive during the wait are counted.
template <typename T>
decltype(auto) scaleBenchWait(const Task<T>& task) {
  scaleBenchPump([&] { return task.isDone(); });
  // Handles what was queued together with the completion before the result is taken.
  QCoreApplication::processEvents();
  return task.result();
}

// Empty at each start and deaf to writes, so child processes over the same data folder share no
// settings through it.
class ScaleMemoryPreferences : public PreferencesBackend {
 public:
  QVariantMap loadAll() override { return {}; }
  void write(const QString&, const QString&) override {}
  void remove(const QString&) override {}
};
// Takes the note of a changed setting and answers with a finished task, so a settings write has
// nothing to wait for.
class ScaleNoMarks : public SettingsChangeRecorder {
 public:
  Task<void> markSettingChanged(const QString&) override { return readyTask(); }
};
// Tells the view model where covers are. ScaleServices gives it the same "/artwork" folder as the
// ArtworkStore; the two must agree, or covers would be looked for where none are written.
class ScaleArtworkFolder : public ArtworkFolderSource {
 public:
  explicit ScaleArtworkFolder(QString folder) : folder_(std::move(folder)) {}
  Task<QString> artworkFolder() override { return readyTask(folder_); }

 private:
  QString folder_;
};
// One object fills two ports of the controller, which is why its address is passed twice in the
// dependencies. Both answer with finished tasks and store nothing.
class ScaleNoPlays : public PlayRecorder, public FixDuration {
 public:
  Task<void> record(qint64) override { return readyTask(); }
  Task<void> run(qint64, Micros) override { return readyTask(); }
};
// Every fetch answers failed and the online check answers false, so no download takes part in the
// figures.
class ScaleNoFetcher : public SongFetcher {
 public:
  Task<SongFetch> status(PlayableSong) override { return readyTask(SongFetch::failed); }
  Task<SongFetch> download(PlayableSong) override { return readyTask(SongFetch::failed); }
  void prefetch(QList<PlayableSong>) override {}
  Task<bool> playerOnlineCheck() override { return readyTask(false); }
  void setPlaying(bool) override {}
};
// The play queue in memory: replacing takes over the whole list, reading hands out a copy. It is
// empty at the start of each process, so there is no earlier queue to restore.
class ScaleMemoryQueue : public QueueRepository {
 public:
  std::vector<QueueEntryRow> rows;
  Task<void> replaceQueueEntries(std::vector<QueueEntryRow> r) override {
    rows = std::move(r);
    return readyTask();
  }
  Task<std::vector<QueueEntryRow>> readQueueEntries() override { return readyTask(rows); }
};
// Playback's view of the library, as the program composes it. Both forms of
// the port are given, so the bench also builds against the earlier one.
class ScaleSnapshotSongs : public LibrarySongSource {
 public:
  // The listener is obtained in the initializer list, so it exists when its signal is passed on to
  // songsChanged. This object owns it, and the forwarding ends when the listener is destroyed.
  explicit ScaleSnapshotSongs(LibraryViewModel& model) : listener_(model.librarySnapshots()) {
    connect(listener_.get(), &LibrarySnapshotListener::changed, this, &LibrarySongSource::songsChanged);
  }
  LibrarySnapshotPtr currentSnapshot() const { return listener_->current(); }
  // No value means that no snapshot has come yet, which is not the same as a library with no
  // songs: that gives an empty list.
  std::optional<SongList> currentSongs() const {
    if (!listener_->current()) return std::nullopt;
    return listener_->current()->songs;
  }

 private:
  std::unique_ptr<LibrarySnapshotListener> listener_;
};

// The longest gap between ticks of a 10 ms timer on the UI thread.
class ScaleHeartbeat {
 public:
  ScaleHeartbeat() {
    // A precise timer keeps to the millisecond, so a long gap comes from a busy event loop and not
    // from the timer's own tolerance.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    // A busy UI thread runs the tick late, and the time since the previous tick grows by the
    // delay. The largest gap is kept, in nanoseconds.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longestNs_ = std::max(longestNs_, now - last_);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  // The regular 10 ms are taken off: a gap of 35 ms is a stall of 25 ms. Before the first tick the
  // answer is 0. A gap counts once the tick that ends it has run.
  double longestStallMs() const { return std::max<qint64>(0, longestNs_ - 10'000'000) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longestNs_ = 0;
};

// The program's services over one data folder.
struct ScaleServices {
  // Members are built in the order they are declared and destroyed in reverse. The initializers
  // below use earlier members, as the hasher uses the hub and the store both databases, so moving
  // a declaration can hand out something not yet built.
  seam::MessageHub hub;
  Clock& clock = Clock::system();
  AppDatabase songs;
  LibraryIndexDatabase index;
  MediaHasher hasher{hub.app()};
  ArtworkStore artwork;
  DatabaseAdoptionStore store{&songs, &index};
  FileAdopter adopter{&hasher, &artwork, &store};
  MissingSongRemover remover{&index, &songs, &artwork, nullptr};
  FolderBookmarkClient bookmarks{hub.app()};
  PreferencesStore preferences{std::make_shared<ScaleMemoryPreferences>()};
  LibraryRootStore roots{&index, SettingsStore(preferences), &bookmarks, &clock};
  SongKeyFilter filter;
  std::unique_ptr<LibraryImportService> service;

  // Attached.
  std::unique_ptr<LibraryRepository> repository;
  std::unique_ptr<ScaleArtworkFolder> artworkFolder;
  std::unique_ptr<CloudLibraryVisibility> visibility;
  std::unique_ptr<LibraryViewModel> model;
  std::unique_ptr<LibrarySnapshotListener> listener;
  std::unique_ptr<ScaleSnapshotSongs> songSource;
  std::unique_ptr<LibraryPlaybackSongs> playbackSongs;
  std::unique_ptr<SongFileLocator> locator;
  std::unique_ptr<PlayerEngine> engine;
  ScaleNoPlays plays;
  ScaleNoFetcher fetcher;
  ScaleMemoryQueue queueTable;
  ScaleNoMarks marks;
  std::unique_ptr<QueueStore> queueStore;
  std::unique_ptr<PlaybackController> controller;
  int publications = 0;
  // -1 until a snapshot has come; 0 is a published library without songs. The waits for a first
  // publication test for >= 0 for that reason.
  qint64 publishedSongs = -1;
  QElapsedTimer sinceStart;
  // Counted from sinceStart, so from the construction of this object. scaleRestartChild uses it to
  // find the last rebuild.
  double lastPublicationMs = 0;

  ScaleServices(const QString& support, bool attached)
      : songs(support), index(support), artwork(support + QStringLiteral("/artwork")) {
    sinceStart.start();
    host::installChannel(hub.host(), QStringLiteral("velodia/hash"), std::make_shared<host::HashChannel>());
    host::installChannel(hub.host(), QStringLiteral("velodia/bookmarks"),
                         std::make_shared<host::BookmarksChannel>());
    service = std::make_unique<LibraryImportService>(
        LibraryImportService::Services{&index, &songs, &roots, &bookmarks, nullptr, &hasher, &adopter, &store,
                                       &remover, nullptr, &clock, &filter, nullptr});
    // The bare case ends here: the pointers below stay null and publishedSongs stays -1, so
    // callers must not wait for a publication without attached services.
    if (!attached) return;
    repository = std::make_unique<LibraryRepository>(songs);
    artworkFolder = std::make_unique<ScaleArtworkFolder>(support + QStringLiteral("/artwork"));
    visibility = std::make_unique<CloudLibraryVisibility>(SettingsStore(preferences));
    model = std::make_unique<LibraryViewModel>(*repository, *artworkFolder, *visibility);
    listener = model->librarySnapshots();
    // Connected before this constructor first runs the event loop, in the wait at its end, so
    // publications delivered from then on are counted.
    QObject::connect(listener.get(), &LibrarySnapshotListener::changed, [this] {
      ++publications;
      publishedSongs = listener->current() ? listener->current()->songs.size() : -1;
      lastPublicationMs = sinceStart.nsecsElapsed() / 1e6;
    });
    // Playback gets a listener of its own from the model, apart from the one that counts here.
    songSource = std::make_unique<ScaleSnapshotSongs>(*model);
    playbackSongs = std::make_unique<LibraryPlaybackSongs>(*songSource);
    locator = std::make_unique<SongFileLocator>(&index, &roots);
    engine = std::make_unique<PlayerEngine>(PlayerEngine::PlayerFactory(), clock);
    SettingsStore settings(preferences);
    queueStore = std::make_unique<QueueStore>(queueTable, settings, SyncedSettingsWriter(settings, marks));
    controller = std::make_unique<PlaybackController>(
        PlaybackController::Dependencies{engine.get(), queueStore.get(), playbackSongs.get(), locator.get(),
                                         &plays, &plays, &fetcher, &clock},
        QueueRandom(1));
    // The wait runs the event loop, so snapshots can already arrive while the object is being
    // built. The restart and large cases start their clocks before construction and so include it;
    // the import case starts its clock afterwards.
    Task<void> init = controller->ensureInitialized();
    scaleBenchWait(init);
  }
};

// Counts in the database and not in a snapshot, which makes it a separate figure to hold the
// published library against.
qint64 scaleCountSongs(AppDatabase& db) {
  return scaleBenchWait(db.run([](SqliteConnection& c) {
    return c.selectOne(QStringLiteral("SELECT COUNT(*) FROM song_model"))->at(0).toInt();
  }));
}

// A step of 37 degrees shares no factor with 360, so 360 albums in a row get different hues and
// their covers differ. Album 10 gets 370 % 360 = 10.
QByteArray scaleCoverPng(int album) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((album * 37) % 360, 200, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Albums of 10 songs, artists of 5 albums, a cover per album.
qint64 scaleMakeCorpus(const QString& root, int files, qint64 dataBytes) {
  // As the files are dated one hour back, none looks just written when the import reads it.
  const qint64 settledSec = QDateTime::currentSecsSinceEpoch() - 3600;
  qint64 bytes = 0;
  QByteArray cover;
  for (int i = 0; i < files; ++i) {
    // Song 123 lies in "Artist 2/Album 12" as "04 Track.wav", with track 4, genre 2 and year 1972
    // in its tags.
    const int album = i / 10;
    const int artist = album / 5;
    const QString dir = root + QStringLiteral("/Artist %1/Album %2").arg(artist).arg(album);
    // Folder and cover are made at the first song of an album. The other nine reuse the same cover
    // bytes, which is why the variable lives outside the loop.
    if (i % 10 == 0) {
      QDir().mkpath(dir);
      cover = scaleCoverPng(album);
    }
    bench::BenchTags tags;
    tags.title = QStringLiteral("Song %1").arg(i);
    tags.artist = QStringLiteral("Artist %1").arg(artist);
    tags.album = QStringLiteral("Album %1").arg(album);
    tags.genre = QStringLiteral("Genre %1").arg(artist % 20);
    tags.track = i % 10 + 1;
    tags.year = 1970 + artist % 50;
    tags.coverPng = cover;
    const QString path = dir + QStringLiteral("/%1 Track.wav").arg(i % 10 + 1, 2, 10, QChar(u'0'));
    QFile f(path);
    const QByteArray content = bench::taggedWav(dataBytes, quint32(i) + 7, tags);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
      std::fprintf(stderr, "cannot write the corpus\n");
      std::exit(1);
    }
    // Closed first, since data flushed after the call below would give the file the current time
    // again.
    f.close();
    struct timespec times[2] = {{settledSec, 0}, {settledSec, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    bytes += content.size();
  }
  return bytes;
}

// One first import: prints wall s, UI CPU s, process CPU s, longest stall ms, publications.
int scaleImportChild(const QString& music, const QString& support, bool attached) {
  ScaleServices s(support, attached);
  // Starting the service comes before the heartbeat and the first CPU readings, so the figures are
  // of the import alone.
  scaleBenchWait(s.service->startLibraryImport());
  ScaleHeartbeat heartbeat;
  const double ui0 = threadCpuSeconds(), cpu0 = processCpuSeconds();
  QElapsedTimer timer;
  timer.start();
  const AddRootResult added = scaleBenchWait(s.service->addRoot(music));
  scaleBenchWait(s.service->queueRootRead(added.root->id));
  // Serves as the target for the wait below and as the last figure printed. The query lies inside
  // the timed span in both cases, so it weighs on them alike.
  const qint64 stored = scaleCountSongs(s.songs);
  // Attached, the import is over once the library shows every song.
  if (attached) scaleBenchPump([&] { return s.publishedSongs == stored; });
  const double wall = timer.nsecsElapsed() / 1e9;
  // The parent splits this line at single spaces and goes by position, so the order and number of
  // figures must match what main() reads: six here.
  std::printf("%.3f %.3f %.3f %.1f %d %lld\n", wall, threadCpuSeconds() - ui0, processCpuSeconds() - cpu0,
              heartbeat.longestStallMs(), s.publications, (long long)stored);
  std::fflush(stdout);
  // Leaves without running destructors, so taking the services down costs no time. It need not
  // flush stdio either, hence the fflush before it.
  std::_Exit(0);
}

// A start over an existing data folder: ms until the import service has read
// every root and (attached) the library is published and settled.
int scaleRestartChild(const QString& support) {
  // Started before the services are built, so opening the databases and setting up playback count
  // as part of the start.
  QElapsedTimer timer;
  timer.start();
  ScaleServices s(support, true);
  Task<void> start = s.service->startLibraryImport();
  // Both must hold, as they can finish in either order. A start without a folder is through once
  // an empty library has been published.
  scaleBenchPump([&] { return start.isDone() && s.publishedSongs >= 0; });
  const double started = timer.nsecsElapsed() / 1e6;
  // Anything still on its way (a rebuild after the read) counts too.
  QElapsedTimer quiet;
  // Listens for another 1.5 seconds. This time is not in the figure itself; it just gives a late
  // rebuild the chance to be seen.
  quiet.start();
  scaleBenchPump([&] { return quiet.elapsed() > 1500; });
  // With the start done at 300 ms and a last publication at 420 ms the answer is 420; without a
  // later publication it stays 300.
  const double settled = std::max(started, s.lastPublicationMs);
  std::printf("%.1f %lld\n", settled, (long long)s.publishedSongs);
  std::fflush(stdout);
  std::_Exit(0);
}

// Writes the songs straight into the database, without files or an import. Song 123 is track 4 of
// album 12 by artist 2, with a path and a padded hash text of its own. The database object goes
// away at the end, before a child opens the folder.
void scaleFillSongs(const QString& folder, int count) {
  AppDatabase db(folder);
  Task<void> work = db.run([count](SqliteConnection& connection) {
    const QDateTime added = QDateTime::fromSecsSinceEpoch(1700000000);
    // Transactions of 500, the last one cut to what is left: 1,200 songs make 500, 500 and 200.
    for (int start = 0; start < count; start += 500) {
      connection.transaction([&] {
        for (int i = start; i < std::min(count, start + 500); ++i) {
          const QString n = QString::number(i);
          NewSongOptions options;
          options.artist = std::optional<QString>(QStringLiteral("Artist ") + QString::number(i / 50));
          options.album = std::optional<QString>(QStringLiteral("Album ") + QString::number(i / 10));
          options.genre = std::optional<QString>(QStringLiteral("Genre ") + QString::number(i % 20));
          options.trackNumber = std::optional<qint64>(i % 10 + 1);
          options.year = std::optional<qint64>(1970 + i % 50);
          options.artworkKey = std::optional<QString>(QStringLiteral("art-") + QString::number(i / 10));
          options.tagsEdited = false;
          options.playCount = 0;
          insertCompanion(
              connection,
              newSongCompanion(QStringLiteral("Artist %1/Album %2/%3.mp3").arg(i / 50).arg(i / 10).arg(n),
                               QStringLiteral("sha256-%1").arg(i, 64, 10, QChar(u'0')),
                               QStringLiteral("Song ") + n + QStringLiteral(".mp3"), QStringLiteral("mp3"),
                               4000000 + i, 180000, QStringLiteral("Song ") + n, added, options));
        }
      });
    }
  });
  scaleBenchWait(work);
}

// A stored library: ms to the first published snapshot, memory, favourite toggles.
int scaleLargeChild(const QString& support, int count) {
  QElapsedTimer timer;
  timer.start();
  ScaleServices s(support, true);
  // Waits for the first snapshot alone; what the rest of the start still does falls into the quiet
  // second below.
  scaleBenchPump([&] { return s.publishedSongs >= 0; });
  const double first = timer.nsecsElapsed() / 1e6;
  // Settle the rest of the start (playback's table, the file locator).
  QElapsedTimer quiet;
  quiet.start();
  scaleBenchPump([&] { return quiet.elapsed() > 1000; });
  // Read after the quiet second and before any toggle, so the memory is that of a settled start.
  const auto [rss, hwm] = velodia::bench::residentMemoryMb();
  std::vector<double> toggles;
  for (int round = 0; round < 9; ++round) {
    // Steps of 7919 spread the toggles over the library instead of taking neighbours: with 100,000
    // songs the ids are 1, 7920, 15839 and so on. The remainder keeps them between 1 and count,
    // the ids of a freshly filled table.
    const qint64 id = 1 + (round * 7919) % count;
    // Always the other state: a later run over the same library finds the
    // songs an earlier one marked, and marking a favourite again changes no
    // row, so no snapshot would follow.
    const SongPtr was = s.listener->current() ? s.listener->current()->songById.value(id) : SongPtr();
    const bool favorite = !(was && was->isFavorite());
    // Read before the write is issued, so a snapshot that follows it cannot be mistaken for an
    // older one.
    const int before = s.publications;
    timer.restart();
    Task<void> write = s.repository->setFavoriteRows({id}, favorite, QDateTime::currentDateTimeUtc());
    // A new publication may have another cause, so the song itself must also show the new state.
    // The time therefore runs from issuing the write to the snapshot that carries it.
    scaleBenchPump([&] {
      if (s.publications == before || !s.listener->current()) return false;
      const SongPtr song = s.listener->current()->songById.value(id);
      return song && song->isFavorite() == favorite;
    });
    toggles.push_back(timer.nsecsElapsed() / 1e6);
    // Waited for after the time was noted, so a write that finishes later than its snapshot does
    // not lengthen the figure.
    scaleBenchWait(write);
    // Well apart, so each toggle starts after a quiet spell.
    quiet.restart();
    scaleBenchPump([&] { return quiet.elapsed() > 400; });
  }
  // Nine toggles in order: the first is the fastest and number 4, counting from 0, the median.
  std::sort(toggles.begin(), toggles.end());
  std::printf("%.1f %.1f %.1f %.2f %.2f %lld\n", first, rss, hwm, toggles.front(),
              toggles[toggles.size() / 2], (long long)s.publishedSongs);
  std::fflush(stdout);
  std::_Exit(0);
}

// Declared ahead because the crash check calls it before its definition.
QList<double> scaleRunChild(const QStringList& args);

// Opens the file as the next start would and answers integrity_check's verdict
// and the number of songs (-1 without a song table).
std::pair<QString, qint64> scaleInspect(const QString& path, bool songs) {
  // Opening a database whose writer was killed makes SQLite recover the committed part of its log.
  // The connection closes on return, so no reader stays behind between looks.
  std::unique_ptr<SqliteConnection> c = SqliteConnection::open(path);
  // SQLite answers a single row "ok" for a sound database and otherwise lists problems; the first
  // row is enough to tell the two apart.
  const QString verdict = c->selectOne(QStringLiteral("PRAGMA integrity_check"))->at(0).toText();
  const qint64 count =
      songs ? c->selectOne(QStringLiteral("SELECT COUNT(*) FROM song_model"))->at(0).toInt() : -1;
  return {verdict, count};
}

// Runs an attached import in a child, kills it, checks both databases, then lets a restart child
// finish the read in the same data folder. Returns 0 for a pass and 1 for a failure, which becomes
// the exit code.
int scaleCrashCheck(int files, qint64 kib) {
  QTemporaryDir dir;
  const QString music = dir.filePath(QStringLiteral("music"));
  const QString support = dir.filePath(QStringLiteral("support"));
  scaleMakeCorpus(music, files, kib * 1024 - 44);
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The program starts itself; main() sees the leading "--import" and runs that case in the child.
  // The final "1" asks for the attached services.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--import"), music, support, QStringLiteral("1")});
  child.waitForStarted();
  const QString songsFile = support + u'/' + AppDatabase::fileName();
  // The last count of committed songs this process has seen. With 3,000 files the loop ends at
  // 1,000 or more, after ten minutes, or when the child stops by itself.
  qint64 seen = 0;
  QElapsedTimer limit;
  limit.start();
  // Killed once a third of the songs are committed, while it writes on.
  while (seen < files / 3 && limit.elapsed() < 600'000 && child.state() == QProcess::Running) {
    QThread::msleep(20);
    if (!QFile::exists(songsFile)) continue;
    // Looking can fail while the child is still setting up its tables or holds the database. The
    // count then stays as it was and the next round, 20 ms later, tries again.
    try {
      seen = scaleInspect(songsFile, true).second;
    } catch (...) {
    }
  }
  ::kill(pid_t(child.processId()), SIGKILL);
  // The child must be gone before the files are examined, or it could still be holding them.
  child.waitForFinished();
  // Asked before the inspection opens the database, because closing the last connection normally
  // folds the log into the database and deletes it.
  const bool wal = QFile::exists(songsFile + QStringLiteral("-wal"));
  const auto [songsVerdict, kept] = scaleInspect(songsFile, true);
  const auto [indexVerdict, unused] = scaleInspect(support + u'/' + LibraryIndexDatabase::fileName(), false);
  Q_UNUSED(unused);
  const QList<double> restart = scaleRunChild({QStringLiteral("--restart"), support});
  // The second figure of a restart is the number of songs published. -1 stands for a child that
  // gave no such figure, and fails the check below.
  const qint64 after = restart.size() >= 2 ? qint64(restart[1]) : -1;
  // Each commit seen before the kill must still be there. More may be kept than seen, since the
  // child wrote on between the last look and the kill. After the restart every file must be a
  // song.
  const bool ok = songsVerdict == QLatin1String("ok") && indexVerdict == QLatin1String("ok") &&
                  kept >= seen && after == files;
  std::printf(
      "crash check: %d files; killed with %lld songs committed (log file left: %s); after the kill "
      "songs integrity_check %s, index integrity_check %s, %lld songs kept; the next start read "
      "to %lld songs in %.0f ms: %s\n",
      files, (long long)seen, wal ? "yes" : "no", qPrintable(songsVerdict), qPrintable(indexVerdict),
      (long long)kept, (long long)after, restart.value(0), ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

// Runs this program in one of its "--" modes and returns the figures from its standard output,
// while its error output goes to the console. Waits up to an hour. The length of the list depends
// on what the child printed, so callers check it before using positions.
QList<double> scaleRunChild(const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), args);
  p.waitForFinished(3'600'000);
  QList<double> out;
  for (const QByteArray& figure : p.readAllStandardOutput().trimmed().split(' '))
    out.append(figure.toDouble());
  return out;
}

// Figures of one kind over the rounds. The median sorts a copy and takes the upper of two middle
// values: 1, 2, 3, 4 give 3. Without values both answers are 0, as when every round failed.
struct ScaleStat {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double median() const {
    if (values.empty()) return 0;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Child modes come before the normal arguments, so a first argument starting with "--" is never
  // read as a number of rounds.
  if (argc >= 2 && QByteArray(argv[1]).startsWith("--")) {
    QCoreApplication app(argc, argv);
    const QByteArray mode(argv[1]);
    if (mode == "--import" && argc == 5)
      return scaleImportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QByteArray(argv[4]) == "1");
    if (mode == "--restart" && argc == 3) return scaleRestartChild(QString::fromLocal8Bit(argv[2]));
    if (mode == "--large" && argc == 4)
      return scaleLargeChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    // An unknown mode or a wrong number of arguments ends with code 2 and prints no figures.
    return 2;
  }
  QCoreApplication app(argc, argv);
  if (argc >= 2 && QByteArray(argv[1]) == "crash")
    return scaleCrashCheck(argc > 2 ? std::atoi(argv[2]) : 3000, 16);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  QList<int> sizes{10000, 20000};
  if (argc > 2) {
    sizes.clear();
    for (const QByteArray& n : QByteArray(argv[2]).split(',')) sizes.append(n.toInt());
  }
  const qint64 kib = argc > 3 ? std::atoll(argv[3]) : 16;
  const int large = argc > 4 ? std::atoi(argv[4]) : 100000;

  // Holds corpora and data folders alike and is removed when main() returns.
  QTemporaryDir dir;
  QString restartSupport;
  int restartSongs = 0;
  QHash<int, double> medianWall;
  for (int files : sizes) {
    const QString music = dir.filePath(QStringLiteral("music-%1").arg(files));
    const qint64 bytes = scaleMakeCorpus(music, files, kib * 1024 - 44);
    std::printf("corpus: %d tagged WAV files with covers, %.1f MB\n", files, bytes / 1e6);
    // Index 1 is the attached case and index 0 the bare one, the same number that goes to the
    // child as its last argument.
    ScaleStat wall[2], ui[2], cpu[2], stall[2], pubs[2];
    for (int round = 0; round < rounds; ++round) {
      // Both cases run in every round, so a machine that slows down over time affects them alike.
      for (int attached : {1, 0}) {
        // A new data folder for each run makes each import a first one, while all runs of a size
        // read the same corpus.
        const QString support =
            dir.filePath(QStringLiteral("support-%1-%2-%3").arg(files).arg(attached).arg(round));
        const QList<double> f =
            scaleRunChild({QStringLiteral("--import"), music, support, QString::number(attached)});
        // A child that failed prints fewer than six figures; its round is reported and adds
        // nothing to the statistics.
        if (f.size() < 6) {
          std::printf("  round %d %s: failed\n", round, attached ? "attached" : "bare");
          continue;
        }
        wall[attached].add(f[0]);
        // The UI thread's CPU time as a share of the wall time: 1.5 s in a run of 6 s is 25 %.
        ui[attached].add(f[1] / f[0] * 100);
        cpu[attached].add(f[2]);
        stall[attached].add(f[3]);
        pubs[attached].add(f[4]);
        std::printf(
            "  round %d %-8s wall %7.2f s  UI CPU %6.2f s (%4.1f %%)  CPU %7.2f s  longest stall %6.1f ms"
            "  publications %4.0f  songs %.0f\n",
            round, attached ? "attached" : "bare", f[0], f[1], f[1] / f[0] * 100, f[2], f[3], f[4], f[5]);
        std::fflush(stdout);
        // The first attached run of the first size that succeeded leaves its data folder for the
        // restart case. The others are deleted at once, so data folders do not pile up over the
        // rounds.
        if (attached && files == sizes.first() && restartSupport.isEmpty()) {
          restartSupport = support;
          restartSongs = int(f[5]);
        } else if (!(attached && files == sizes.first() && support == restartSupport)) {
          QDir(support).removeRecursively();
        }
      }
    }
    for (int attached : {1, 0})
      std::printf(
          "import %6d %-8s wall min %7.2f median %7.2f s | UI CPU share min %4.1f median %4.1f %% | "
          "CPU median %7.2f s | stall min %6.1f median %6.1f ms | publications median %.0f\n",
          files, attached ? "attached" : "bare", wall[attached].min(), wall[attached].median(),
          ui[attached].min(), ui[attached].median(), cpu[attached].median(), stall[attached].min(),
          stall[attached].median(), pubs[attached].median());
    // The lower bound avoids a division by zero when no bare run gave a figure.
    std::printf("import %6d attached / bare (medians): %.2f x\n", files,
                wall[1].median() / std::max(1e-9, wall[0].median()));
    medianWall.insert(files, wall[1].median());
    std::fflush(stdout);
  }
  // Compares the first two sizes, whatever else was asked for. With 10,000 and 20,000 files a
  // ratio of 2 means that the time grows in step with the library.
  if (sizes.size() >= 2 && medianWall.value(sizes.first()) > 0)
    std::printf("attached import %d / %d files (medians): %.2f x\n", sizes[1], sizes[0],
                medianWall.value(sizes[1]) / medianWall.value(sizes[0]));

  // Left out when no attached import of the first size succeeded. Its corpus is still in the
  // temporary folder, so the restarted service finds the root it knows.
  if (!restartSupport.isEmpty()) {
    ScaleStat with, without;
    const QString empty = dir.filePath(QStringLiteral("support-empty"));
    for (int round = 0; round < rounds; ++round) {
      // Removed before each round so that the comparison starts from nothing every time, whereas
      // the imported folder is used again as it is.
      QDir(empty).removeRecursively();
      const QList<double> a = scaleRunChild({QStringLiteral("--restart"), restartSupport});
      const QList<double> b = scaleRunChild({QStringLiteral("--restart"), empty});
      if (a.size() >= 1) with.add(a[0]);
      if (b.size() >= 1) without.add(b[0]);
    }
    std::printf(
        "restart to idle: %d songs min %.0f median %.0f ms | no folder min %.0f median %.0f ms | "
        "difference (medians) %.0f ms\n",
        restartSongs, with.min(), with.median(), without.min(), without.median(),
        with.median() - without.median());
  }

  // A large library of 0 skips this part.
  if (large > 0) {
    const QString support = dir.filePath(QStringLiteral("support-large"));
    // Filled once and shared by all rounds, so favourites set in one round are still there in the
    // next.
    scaleFillSongs(support, large);
    ScaleStat first, rss, hwm, toggleMin, toggleMedian;
    for (int round = 0; round < rounds; ++round) {
      const QList<double> f = scaleRunChild({QStringLiteral("--large"), support, QString::number(large)});
      if (f.size() < 6) continue;
      first.add(f[0]);
      rss.add(f[1]);
      hwm.add(f[2]);
      toggleMin.add(f[3]);
      toggleMedian.add(f[4]);
    }
    // The smallest toggle is taken over all rounds; the typical one is the median of the rounds'
    // own medians.
    std::printf(
        "%d stored songs: first snapshot min %.0f median %.0f ms | VmRSS median %.0f MB | VmHWM median "
        "%.0f MB | favourite republish min %.2f median %.2f ms\n",
        large, first.min(), first.median(), rss.median(), hwm.median(), toggleMin.min(),
        toggleMedian.median());
  }
  return 0;
}

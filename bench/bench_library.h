/*
 * Builds the services in one process, makes test libraries for them and times a first import or a
 * restart. The timed runs are meant for child processes: scaleRunChild starts the running
 * executable again with other arguments, and scaleImportChild or scaleRestartChild prints one line
 * of figures and ends the process. The parent gets those figures back as a list of numbers in the
 * printed order, so printing and reading must change together. Asynchronous work is waited for by
 * turning the event loop in scaleBenchPump, since tasks and library snapshots need it to make
 * progress.
 */
#pragma once

// The program's library services over one data folder, as the program
// composes them (import service, library view model, playback and the song
// file locator), with the fixtures and child runs the library benches share.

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
#include "bench/bench_wav.h"
#include "host/channel_handler.h"
#include "host/channels/bookmarks_channel.h"
#include "host/channels/hash_channel.h"
#include "seam/messenger.h"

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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velodia::bench {

// Counts only the calling thread, so work done on worker threads does not show up here but does in
// processCpuSeconds. The absolute value means little; callers take the difference of two readings.
inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Sleeps in the event loop between events: processEvents with a time limit
// drops WaitForMoreEvents and would spin, charging the UI thread for waiting.
// The tick only makes sure the limit is looked at.
template <typename P>
inline bool scaleBenchPump(P done, int limitMs = 1'800'000) {
  QElapsedTimer t;
  t.start();
  QTimer tick;
  // The tick also serves conditions that depend on time alone, such as a quiet period running out:
  // no event announces them, so without it the loop could sleep past them.
  tick.start(50);
  while (!done()) {
    // done() is asked before the clock, so a condition met just at the limit still counts as
    // success. False means that the time ran out; the default limit is 30 minutes.
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

template <typename T>
decltype(auto) scaleBenchWait(const Task<T>& task) {
  // Turns the event loop of the calling thread, so other handlers run while the caller waits. The
  // extra round of events afterwards delivers what was queued along with the task's completion.
  // decltype(auto) passes on exactly what result() returns; should that be a reference, it is good
  // only while the task lives, which is why callers with a temporary task use the value within the
  // same expression.
  scaleBenchPump([&] { return task.isDone(); });
  QCoreApplication::processEvents();
  return task.result();
}

// Loads nothing and drops what is written, so each process starts without saved settings and
// leaves none behind for the next run.
class ScaleMemoryPreferences : public PreferencesBackend {
 public:
  QVariantMap loadAll() override { return {}; }
  void write(const QString&, const QString&) override {}
  void remove(const QString&) override {}
};
class ScaleNoMarks : public SettingsChangeRecorder {
 public:
  Task<void> markSettingChanged(const QString&) override { return readyTask(); }
};
class ScaleArtworkFolder : public ArtworkFolderSource {
 public:
  explicit ScaleArtworkFolder(QString folder) : folder_(std::move(folder)) {}
  Task<QString> artworkFolder() override { return readyTask(folder_); }

 private:
  QString folder_;
};
// Stands in for two interfaces at once, which is why the controller's dependencies are given
// &plays twice.
class ScaleNoPlays : public PlayRecorder, public FixDuration {
 public:
  Task<void> record(qint64) override { return readyTask(); }
  Task<void> run(qint64, Micros) override { return readyTask(); }
};
// Reports being offline and fails every status query and download, so playback has only local
// files to work with and no network time enters the figures.
class ScaleNoFetcher : public SongFetcher {
 public:
  Task<SongFetch> status(PlayableSong) override { return readyTask(SongFetch::failed); }
  Task<SongFetch> download(PlayableSong) override { return readyTask(SongFetch::failed); }
  void prefetch(QList<PlayableSong>) override {}
  Task<bool> playerOnlineCheck() override { return readyTask(false); }
  void setPlaying(bool) override {}
};
// Holds the queue in memory for the life of the services; a new ScaleServices over the same folder
// starts with an empty queue.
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
  explicit ScaleSnapshotSongs(LibraryViewModel& model) : listener_(model.librarySnapshots()) {
    connect(listener_.get(), &LibrarySnapshotListener::changed, this, &LibrarySongSource::songsChanged);
  }
  LibrarySnapshotPtr currentSnapshot() const { return listener_->current(); }
  // No value means that no snapshot has been published yet, which is different from a published
  // library with an empty song list.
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
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      // last_ starts at 0 together with the clock, so the wait for the first tick counts as a gap
      // as well. A gap is recorded only when the tick that ends it arrives, so the event loop has
      // to turn again after a stall for it to be seen.
      longestNs_ = std::max(longestNs_, now - last_);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  // Takes off the 10 ms that lie between ticks anyway: a longest gap of 35 ms is reported as a
  // stall of 25.0 ms. Gaps shorter than the interval, or no tick at all, give 0.
  double longestStallMs() const { return std::max<qint64>(0, longestNs_ - 10'000'000) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longestNs_ = 0;
};

// The program's services over one data folder.
struct ScaleServices {
  // The order of these members matters. They are built from the top down and destroyed from the
  // bottom up, and later ones hold pointers to earlier ones: the hasher needs the hub, the store
  // both databases, the adopter the hasher, artwork and store. Moving a member above something it
  // uses would hand it an object not yet built.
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
  // -1 stands for no snapshot so far, while 0 is a published but empty library. scaleRestartChild
  // relies on the difference when it waits for a value of at least 0.
  qint64 publishedSongs = -1;
  QElapsedTimer sinceStart;
  double lastPublicationMs = 0;

  ScaleServices(const QString& support, bool attached)
      : songs(support), index(support), artwork(support + QStringLiteral("/artwork")) {
    sinceStart.start();
    // The hasher and the bookmark client send their calls through the hub, so the handlers that
    // answer on its host side are installed before any service is started.
    host::installChannel(hub.host(), QStringLiteral("velodia/hash"), std::make_shared<host::HashChannel>());
    host::installChannel(hub.host(), QStringLiteral("velodia/bookmarks"),
                         std::make_shared<host::BookmarksChannel>());
    // The struct is filled by position, with null for the services left out here, so the entries
    // must stay in the order in which Services declares them.
    service = std::make_unique<LibraryImportService>(
        LibraryImportService::Services{&index, &songs, &roots, &bookmarks, nullptr, &hasher, &adopter, &store,
                                       &remover, nullptr, &clock, &filter, nullptr});
    // Without attached, the pointers from repository to controller stay null, no snapshot is
    // counted and publishedSongs stays at -1. That leaves the import alone to be measured.
    if (!attached) return;
    repository = std::make_unique<LibraryRepository>(songs);
    // Must be the same folder that the artwork store was given above, or the library would look
    // for covers where the import does not put them.
    artworkFolder = std::make_unique<ScaleArtworkFolder>(support + QStringLiteral("/artwork"));
    visibility = std::make_unique<CloudLibraryVisibility>(SettingsStore(preferences));
    model = std::make_unique<LibraryViewModel>(*repository, *artworkFolder, *visibility);
    listener = model->librarySnapshots();
    // Connected before the wait at the end of this constructor, so that snapshots published while
    // that wait turns the event loop are counted too.
    QObject::connect(listener.get(), &LibrarySnapshotListener::changed, [this] {
      ++publications;
      publishedSongs = listener->current() ? listener->current()->songs.size() : -1;
      lastPublicationMs = sinceStart.nsecsElapsed() / 1e6;
    });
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
    Task<void> init = controller->ensureInitialized();
    // The constructor returns only once playback is initialised. scaleImportChild starts its clock
    // after that and leaves the cost out; scaleRestartChild starts its clock before the
    // constructor and includes it.
    scaleBenchWait(init);
  }
};

// Asks the database itself rather than the published library, which gives scaleImportChild an
// independent number to wait for.
inline qint64 scaleCountSongs(AppDatabase& db) {
  return scaleBenchWait(db.run([](SqliteConnection& c) {
    return c.selectOne(QStringLiteral("SELECT COUNT(*) FROM song_model"))->at(0).toInt();
  }));
}

inline QByteArray scaleCoverPng(int album) {
  // One flat colour per album. The hue moves 37 degrees each time, so album 10 gets 370 % 360 =
  // 10, and since 37 and 360 share no factor a hue comes back only after 360 albums.
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((album * 37) % 360, 200, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Albums of 10 songs, artists of 5 albums, a cover per album.
inline qint64 scaleMakeCorpus(const QString& root, int files, qint64 dataBytes) {
  // The files are dated one hour back, so none of them looks freshly written to code that goes by
  // modification times.
  const qint64 settledSec = QDateTime::currentSecsSinceEpoch() - 3600;
  qint64 bytes = 0;
  QByteArray cover;
  for (int i = 0; i < files; ++i) {
    // For i = 57 this gives album 5 and artist 1, so the file is "Artist 1/Album 5/08 Track.wav"
    // with the title "Song 57", track 8, genre 1 and year 1971.
    const int album = i / 10;
    const int artist = album / 5;
    const QString dir = root + QStringLiteral("/Artist %1/Album %2").arg(artist).arg(album);
    // Files come in album order, so the first song of each album makes the folder and the cover,
    // and the next nine reuse both.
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
    // A short write counts as a failure too. The process stops here because a partial corpus would
    // make the timings meaningless.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
      std::fprintf(stderr, "cannot write the corpus\n");
      std::exit(1);
    }
    f.close();
    // Set after close(), because data still buffered would be written on closing and move the
    // modification time back to now.
    struct timespec times[2] = {{settledSec, 0}, {settledSec, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    // Counts whole files, tags and cover included, so the sum is not simply files times dataBytes.
    bytes += content.size();
  }
  return bytes;
}

// One first import: prints wall s, UI CPU s, process CPU s, longest stall ms, publications,
// songs stored, and s until the root's read had stored them.
inline int scaleImportChild(const QString& music, const QString& support, bool attached) {
  ScaleServices s(support, attached);
  // The service's own start is waited for before the heartbeat and the clocks begin, so the
  // figures cover adding and reading the root but not starting up.
  scaleBenchWait(s.service->startLibraryImport());
  ScaleHeartbeat heartbeat;
  const double ui0 = threadCpuSeconds(), cpu0 = processCpuSeconds();
  QElapsedTimer timer;
  timer.start();
  const AddRootResult added = scaleBenchWait(s.service->addRoot(music));
  scaleBenchWait(s.service->queueRootRead(added.root->id));
  const qint64 stored = scaleCountSongs(s.songs);
  // Taken after the count, so this figure includes that one query. Unattached, wall is practically
  // the same; attached, wall also holds the time until the published library has caught up with
  // the database.
  const double read = timer.nsecsElapsed() / 1e9;
  // Attached, the import is over once the library shows every song.
  if (attached) scaleBenchPump([&] { return s.publishedSongs == stored; });
  const double wall = timer.nsecsElapsed() / 1e9;
  std::printf("%.3f %.3f %.3f %.1f %d %lld %.3f\n", wall, threadCpuSeconds() - ui0,
              processCpuSeconds() - cpu0, heartbeat.longestStallMs(), s.publications, (long long)stored,
              read);
  // _Exit flushes no stdio buffers, so without this the figures would be lost when stdout is a
  // pipe to the parent. It also skips the destructors, so the services are not taken down in
  // order.
  std::fflush(stdout);
  std::_Exit(0);
}

// A start over an existing data folder: ms until the import service has read
// every root and (attached) the library is published and settled.
inline int scaleRestartChild(const QString& support) {
  QElapsedTimer timer;
  // Started before the services are built, so opening the data folder and setting up playback
  // count as part of the start.
  timer.start();
  ScaleServices s(support, true);
  Task<void> start = s.service->startLibraryImport();
  // Both conditions are needed, as the read of the roots and the first snapshot can finish in
  // either order.
  scaleBenchPump([&] { return start.isDone() && s.publishedSongs >= 0; });
  const double started = timer.nsecsElapsed() / 1e6;
  // Anything still on its way (a rebuild after the read) counts too.
  QElapsedTimer quiet;
  quiet.start();
  // A fixed wait of 1.5 s, not restarted by new publications; one that arrives later than this is
  // missed.
  scaleBenchPump([&] { return quiet.elapsed() > 1500; });
  // The wait itself is not charged. With started at 820 ms and a last publication at 1100 ms the
  // result is 1100; with the last publication at 600 ms it is 820.
  const double settled = std::max(started, s.lastPublicationMs);
  std::printf("%.1f %lld\n", settled, (long long)s.publishedSongs);
  std::fflush(stdout);
  std::_Exit(0);
}

// Writes song rows straight into the database, with no files behind them, for when only the size
// of the library matters. Paths and hashes depend on the index alone, so every run produces the
// same rows.
inline void scaleFillSongs(const QString& folder, int count) {
  AppDatabase db(folder);
  Task<void> work = db.run([count](SqliteConnection& connection) {
    const QDateTime added = QDateTime::fromSecsSinceEpoch(1700000000);
    // Commits in batches of 500, so that not every row pays for its own transaction: a count of
    // 1200 makes batches of 500, 500 and 200, the last one cut short by the min below.
    for (int start = 0; start < count; start += 500) {
      connection.transaction([&] {
        for (int i = start; i < std::min(count, start + 500); ++i) {
          const QString n = QString::number(i);
          NewSongOptions options;
          // Song 1234 becomes "Artist 24/Album 123/1234.mp3" with genre 14, track 5, year 2004 and
          // artwork key "art-123". Its hash is the index padded with zeros to 64 digits, which
          // keeps the hashes distinct.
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
  // The database is local to this function, so the work has to be finished before it goes out of
  // scope.
  scaleBenchWait(work);
}

inline QList<double> scaleRunChild(const QStringList& args) {
  QProcess p;
  // The child's error output goes straight to the parent's, which leaves only the figures on the
  // standard output parsed below.
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), args);
  // Blocks for up to an hour and does not look at how the child ended.
  p.waitForFinished(3'600'000);
  QList<double> out;
  // The figures must be separated by single spaces: "820.0 1000" gives 820 and 1000. Text that is
  // not a number becomes 0, and a child that printed nothing yields a list holding one 0.
  for (const QByteArray& figure : p.readAllStandardOutput().trimmed().split(' '))
    out.append(figure.toDouble());
  return out;
}

// Collects one figure over repeated runs. With no values yet, min, median and max all give 0.
struct ScaleStat {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double median() const {
    if (values.empty()) return 0;
    // Sorts a copy, so values keeps the order of the runs. For an even count the upper of the two
    // middle values is taken: 1, 2, 3, 4 gives 3.
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

}  // namespace velodia::bench

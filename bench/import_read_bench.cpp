// Reading a root on a generated corpus through the whole import service: real
// temporary databases, the host's hash and bookmark channels, tag reading and
// adoption. First the full read of new files (beside sha256sum over the same
// files, the hashing limit), then a re-read with nothing changed.
//   import_read_bench [files, default 10000] [KiB per file, default 16]

#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/database_adoption_store.h"
#include "app/library/file_adopter.h"
#include "app/library/folder_bookmark_client.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root_store.h"
#include "app/library/media_hasher.h"
#include "app/library/missing_song_remover.h"
#include "app/platform/settings_store.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "host/channel_handler.h"
#include "host/channels/bookmarks_channel.h"
#include "host/channels/hash_channel.h"
#include "seam/messenger.h"

#include "bench/bench_wav.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Blocks the caller until the task is done, while the event loop keeps handling what the workers
// send to this thread. Each wait sleeps until an event arrives, so the end of a task has to come
// with an event here. decltype(auto) hands on result() with its exact type, reference or value.
template <typename T>
decltype(auto) wait(const velodia::Task<T>& task) {
  // Without a time limit: with one, processEvents drops WaitForMoreEvents and
  // the UI thread spins beside the workers.
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // One more pass, without waiting, handles events queued alongside the completion before the
  // result is read.
  QCoreApplication::processEvents();
  return task.result();
}

// Settings that start empty and drop every write, so a run depends on no stored preference and
// leaves none behind.
class MemoryPreferences : public velodia::PreferencesBackend {
 public:
  QVariantMap loadAll() override { return {}; }
  void write(const QString&, const QString&) override {}
  void remove(const QString&) override {}
};

using velodia::bench::noiseWav;

// Returns the bytes written, headers included, which the MB/s figures divide. File 1234 becomes
// "Artist 1/Album 12/01234 Track.wav": a hundred files to an album folder, ten albums to an
// artist.
qint64 makeCorpus(const QString& root, int files, qint64 dataBytes) {
  // Every file is dated one hour back, so none carries a modification time close to the read.
  const qint64 settledSec = QDateTime::currentSecsSinceEpoch() - 3600;
  qint64 bytes = 0;
  for (int i = 0; i < files; ++i) {
    const QString dir = root + QStringLiteral("/Artist %1/Album %2").arg(i / 1000).arg(i / 100);
    // The album number changes just at multiples of 100, so the folder is made once, before its
    // first file; mkpath makes the artist folder too.
    if (i % 100 == 0) QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/%1 Track.wav").arg(i, 5, 10, QChar(u'0'));
    QFile f(path);
    const QByteArray content = noiseWav(dataBytes, quint32(i) + 7);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
      std::fprintf(stderr, "cannot write the corpus\n");
      std::exit(1);
    }
    // Closed before the times are set: a buffered write flushed later would move the modification
    // time back to now.
    f.close();
    // Access time first, then modification time, both in whole seconds.
    struct timespec times[2] = {{settledSec, 0}, {settledSec, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    bytes += content.size();
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const qint64 kib = argc > 2 ? std::atoll(argv[2]) : 16;

  QTemporaryDir dir;
  const QString music = dir.filePath(QStringLiteral("music"));
  const QString support = dir.filePath(QStringLiteral("support"));
  QDir().mkpath(support);
  // The WAV header takes 44 bytes, so a file comes to exactly the asked size: 16 KiB is 16340
  // bytes of data and 16384 on disk.
  const qint64 bytes = makeCorpus(music, files, kib * 1024 - 44);

  velodia::seam::MessageHub hub;
  // Both host channels are in place before the hasher and the bookmark client are built on the app
  // side of the same hub.
  velodia::host::installChannel(hub.host(), QStringLiteral("velodia/hash"),
                                std::make_shared<velodia::host::HashChannel>());
  velodia::host::installChannel(hub.host(), QStringLiteral("velodia/bookmarks"),
                                std::make_shared<velodia::host::BookmarksChannel>());
  velodia::Clock& clock = velodia::Clock::system();
  // From here on objects keep pointers to ones declared above them. Locals are destroyed in
  // reverse, so the service goes first and the databases after everything that uses them; keep
  // that order when adding one.
  velodia::AppDatabase songs(support);
  velodia::LibraryIndexDatabase index(support);
  velodia::MediaHasher hasher(hub.app());
  velodia::ArtworkStore artwork(support + QStringLiteral("/artwork"));
  velodia::DatabaseAdoptionStore store(&songs, &index);
  velodia::FileAdopter adopter(&hasher, &artwork, &store);
  velodia::MissingSongRemover remover(&index, &songs, &artwork, nullptr);
  velodia::FolderBookmarkClient bookmarks(hub.app());
  velodia::PreferencesStore preferences(std::make_shared<MemoryPreferences>());
  velodia::LibraryRootStore roots(&index, velodia::SettingsStore(preferences), &bookmarks, &clock);
  velodia::SongKeyFilter filter;
  velodia::LibraryImportService service({&index, &songs, &roots, &bookmarks, nullptr, &hasher, &adopter,
                                         &store, &remover, nullptr, &clock, &filter, nullptr});
  // Start-up is finished before any timer runs, so the read figures leave it out.
  wait(service.startLibraryImport());

  // The hashing limit: sha256sum over the same files, once warm.
  QElapsedTimer timer;
  const QString script =
      QStringLiteral("find '%1' -type f -print0 | xargs -0 sha256sum > /dev/null").arg(music);
  // This untimed run brings the files into the page cache; the same command is then timed, so the
  // limit is hashing speed and not the disk.
  QProcess::execute(QStringLiteral("bash"), {QStringLiteral("-c"), script});
  timer.start();
  QProcess::execute(QStringLiteral("bash"), {QStringLiteral("-c"), script});
  const double shaSeconds = timer.nsecsElapsed() / 1e9;

  timer.restart();
  // The time covers registering the folder as well as reading it, since the read needs the id that
  // addRoot gives.
  const velodia::AddRootResult added = wait(service.addRoot(music));
  wait(service.queueRootRead(added.root->id));
  const double firstSeconds = timer.nsecsElapsed() / 1e9;
  // Counted in the database after the time was taken, so the query is not part of the figure.
  const qint64 adopted = wait(songs.run([](velodia::SqliteConnection& c) {
    return c.selectOne(QStringLiteral("SELECT COUNT(*) FROM song_model"))->at(0).toInt();
  }));

  timer.restart();
  // The same root with its files untouched: what is timed is finding out that there is nothing to
  // import.
  wait(service.queueRootRead(added.root->id));
  const double againSeconds = timer.nsecsElapsed() / 1e9;

  std::printf("corpus: %d WAV files, %.1f MB\n", files, bytes / 1e6);
  std::printf("first full read     %7.3f s  %8.0f files/s  %7.1f MB/s  songs %lld\n", firstSeconds,
              files / firstSeconds, bytes / 1e6 / firstSeconds, (long long)adopted);
  std::printf("sha256sum (limit)   %7.3f s  %8.0f files/s  %7.1f MB/s\n", shaSeconds, files / shaSeconds,
              bytes / 1e6 / shaSeconds);
  std::printf("re-read, unchanged  %7.3f s  (target under 1 s)\n", againSeconds);
  return 0;
}

// Inserts 100,000 song rows through the companions into a fresh main database,
// in the chunk sizes the library writes with (500 rows per transaction for bulk
// writes, 10 per transaction for adoption batches), and prints rows per second.

#include "app/storage/app_database.h"
#include "app/storage/row_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace velodia;

namespace {

constexpr int kRows = 100000;

// Each call works in a new temporary folder, so the second chunk size does not insert into a table
// the first has filled. The database is declared after the folder and so is destroyed before the
// folder is removed.
double insertAll(int chunk) {
  QTemporaryDir dir;
  AppDatabase db(dir.path());
  // Opening is awaited before the timer starts, which keeps the setup of a new database out of the
  // rate.
  Task<void> opened = db.opened();
  while (!opened.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  opened.result();

  QElapsedTimer timer;
  timer.start();
  // A single job runs all the transactions: 200 of them for a chunk of 500, 10,000 for a chunk of
  // 10.
  Task<void> work = db.run([chunk](SqliteConnection& connection) {
    const QDateTime added = QDateTime::fromSecsSinceEpoch(1700000000);
    for (int start = 0; start < kRows; start += chunk) {
      connection.transaction([&] {
        for (int i = start; i < std::min(kRows, start + chunk); ++i) {
          // The file name, hash and title differ for each row, while artists repeat every 500 rows
          // and albums every 2000, so an album keeps the same artist throughout.
          const QString n = QString::number(i);
          NewSongOptions options;
          options.artist = std::optional<QString>(QStringLiteral("Artist ") + QString::number(i % 500));
          options.album = std::optional<QString>(QStringLiteral("Album ") + QString::number(i % 2000));
          options.trackNumber = std::optional<qint64>(i % 12 + 1);
          options.tagsEdited = false;
          options.playCount = 0;
          insertCompanion(
              connection,
              newSongCompanion(n + QStringLiteral(".mp3"), QStringLiteral("sha1-") + n,
                               QStringLiteral("Song ") + n + QStringLiteral(".mp3"), QStringLiteral("mp3"),
                               4000000 + i, 180000, QStringLiteral("Song ") + n, added, options));
        }
      });
    }
  });
  while (!work.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  work.result();
  // Building the companions counts too. 2,000 ms would give 50,000 rows/s; the max avoids dividing
  // by zero.
  return kRows * 1000.0 / std::max<qint64>(1, timer.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int chunk : {500, 10}) {
    const double rate = insertAll(chunk);
    std::printf("database_insert: %d song rows, %d per transaction: %.0f rows/s\n", kRows, chunk, rate);
  }
  return 0;
}

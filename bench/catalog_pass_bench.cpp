// Binds a stored catalogue of 100,000 songs of the account (media, added time
// and another device's play count for each: 300,000 entries, plus a tenth of
// the songs favourited) and runs the first, full application pass over a
// library that does not show those values yet. Prints the time of each step
// and the longest stall of the UI thread meanwhile (target below 100 ms).
#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/hybrid_clock.h"
#include "app/storage/app_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace velodia;

namespace {

constexpr int kPassBenchSongs = 100'000;
const QString kPassBenchOther = QString(32, QLatin1Char('b'));

// Runs the event loop until the task ends, with a 1 ms timer whose longest
// gap is the longest time the UI thread was kept from its events.
template <typename T>
T passBenchAwait(const Task<T>& task, qint64* longestStallMs) {
  QElapsedTimer since;
  since.start();
  qint64 longest = 0;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
  ticker.start();
  since.restart();
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
  ticker.stop();
  *longestStallMs = std::max(longest, since.elapsed());
  return task.result();
}

// Waits without a ticker: the task's follow-up is the event that ends it.
void passBenchWait(const Task<void>& task) {
  QObject context;
  bool done = false;
  task.then(
      &context, [&done] { done = true; }, [&done](std::exception_ptr) { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  task.result();
}

QString passBenchContentId(int i) {
  return QString::number(i, 16).rightJustified(64, QLatin1Char('0'));
}

void passBenchFill(AppDatabase& db) {
  Task<void> filling = db.run([](SqliteConnection& c) {
    c.transaction([&] {
      c.execute(QStringLiteral("INSERT INTO catalog_state_model (id, owner_user_id) VALUES (1, 'ada')"));
      for (int i = 0; i < kPassBenchSongs; ++i) {
        const QString cid = passBenchContentId(i);
        c.execute(
            QStringLiteral("INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, "
                           "duration_ms, title, added_at, content_id, from_account, has_file) VALUES (?, ?, "
                           "?, 'mp3', 1000, 1000, ?, 1700000000, ?, 1, 1)"),
            {QString(cid + QStringLiteral(".mp3")), cid.right(40), QStringLiteral("s.mp3"),
             QString(QStringLiteral("Song ") + QString::number(i)), cid});
      }
    });
  });
  QElapsedTimer t;
  t.start();
  passBenchWait(filling);

  QList<CatalogEntry> entries;
  entries.reserve(kPassBenchSongs * 3 + kPassBenchSongs / 10);
  const qint64 ms = 1'700'000'000'000;
  for (int i = 0; i < kPassBenchSongs; ++i) {
    const QString cid = passBenchContentId(i);
    MediaEntry m;
    m.contentId = cid;
    m.format = "mp3";
    m.mime = "audio/mpeg";
    m.name = "s.mp3";
    m.size = 1000;
    m.tags.title = QStringLiteral("Song ") + QString::number(i);
    m.addedAt = ms;
    const QString stamp = formatHlc({ms + i, 0, kPassBenchOther});
    entries.append(putEntry(encodeMediaEntry(m), "media", stamp, cid));
    entries.append(putEntry(QJsonObject{{"at", ms - 1000}}, "added", stamp, cid));
    entries.append(putEntry(QJsonObject{{"epoch", 0}, {"count", i % 7}, {"lastAt", ms}}, "play", stamp,
                            cid + QLatin1Char(':') + kPassBenchOther));
    if (i % 10 == 0) entries.append(putEntry(QJsonObject{{"at", ms}}, "favorite", stamp, cid));
  }
  Task<void> storing =
      db.run([entries](SqliteConnection& c) { c.transaction([&] { storeCatalogEntriesIn(c, entries); }); });
  passBenchWait(storing);
  std::printf("stored %d songs and %lld catalogue entries in %.1f s\n", kPassBenchSongs,
              static_cast<long long>(entries.size()), t.elapsed() / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                        ? QStringLiteral("/dev/shm/velodia-bench-XXXXXX")
                        : QDir::tempPath() + "/velodia-bench-XXXXXX");
  AppDatabase db(dir.path());
  passBenchFill(db);

  HybridClock hlc(Clock::system());
  hlc.setDeviceId(QString(32, QLatin1Char('a')));
  CatalogClient client(db, hlc, Clock::system(), {});
  CatalogApplier applier(client);

  QElapsedTimer t;
  qint64 stall = 0;
  t.start();
  passBenchAwait(client.bindCatalog(QStringLiteral("ada")), &stall);
  std::printf("bind: %lld entries in %.2f s, longest UI stall %lld ms\n",
              static_cast<long long>(client.catalog().size()), t.elapsed() / 1000.0,
              static_cast<long long>(stall));

  t.restart();
  passBenchAwait(applier.applyCatalogToLibrary(std::nullopt), &stall);
  std::printf("first full pass (100,000 songs written): %.2f s, longest UI stall %lld ms\n",
              t.elapsed() / 1000.0, static_cast<long long>(stall));

  t.restart();
  passBenchAwait(applier.applyCatalogToLibrary(std::nullopt), &stall);
  std::printf("full pass again (nothing to write): %.2f s, longest UI stall %lld ms\n", t.elapsed() / 1000.0,
              static_cast<long long>(stall));
  return 0;
}

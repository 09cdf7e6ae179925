// Builds the library index of a generated library and searches it, printing
// times and the memory the songs and index take.
#include "app/model/library_index.h"
#include "app/model/library_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

using namespace velodia;

namespace {

// The second field of statm is the resident size in pages, taken here as 4096 bytes each. Gives 0
// when the file cannot be read or has too few fields.
qint64 residentBytes() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

// Twelve songs to an album and three albums to an artist: song 40 is track 5 of album 3 by artist
// 1. Some words have letters outside ASCII, for the queries in run() that are spelled without
// them.
SongList makeSongs(int count) {
  static const char* words[] = {"Tide", "Harbour", "Lights", "Night", "Söderlund", "Straße", "Amor", "Café",
                                "Blue", "River",   "Echo",   "Stone", "Ærø",       "Glass",  "Fire"};
  // A fixed seed gives the same library on every run, so figures can be compared.
  QRandomGenerator rng(42);
  SongList songs;
  songs.reserve(count);
  for (int i = 0; i < count; ++i) {
    Song s;
    s.id = i + 1;
    const int album = i / 12;
    const int artist = album / 3;
    s.title = QString::fromUtf8(words[rng.bounded(15)]) + ' ' + QString::fromUtf8(words[rng.bounded(15)]) +
              ' ' + QString::number(i);
    s.artist = QStringLiteral("Artist %1 ").arg(artist) + QString::fromUtf8(words[artist % 15]);
    s.album = QStringLiteral("Album %1 ").arg(album) + QString::fromUtf8(words[album % 15]);
    s.trackNumber = i % 12 + 1;
    s.year = 1960 + album % 60;
    s.durationMs = 180000 + rng.bounded(120000);
    s.fileName = QStringLiteral("/music/%1.flac").arg(i);
    // Up to 16 hex digits written twice, a text of up to 32 characters. It is random and not made
    // from any file.
    s.fileHash = QString::number(rng.generate64(), 16).repeated(2);
    s.format = "flac";
    // One second apart, so no two songs share the time they were added.
    s.addedAt = QDateTime::fromSecsSinceEpoch(1'600'000'000 + i, Qt::UTC);
    // The list holds shared pointers to constant songs, so passing it on copies pointers and not
    // the songs.
    songs.append(std::make_shared<const Song>(std::move(s)));
  }
  return songs;
}

// Memory is read before the songs, after them and after the index, and each figure is the
// difference of two neighbours. Songs and index stay alive throughout, so neither is freed between
// readings.
void run(int count) {
  const qint64 before = residentBytes();
  SongList songs = makeSongs(count);
  const qint64 afterSongs = residentBytes();
  QElapsedTimer t;
  t.start();
  LibraryIndexPtr index = buildLibraryIndex(songs);
  const double buildMs = t.nsecsElapsed() / 1e6;
  // Read before the search index is built, which keeps that one out of the index figure.
  const qint64 afterIndex = residentBytes();
  std::printf("%7d songs: index build %.1f ms (%lld albums, %lld artists); songs %.1f MB, index %.1f MB\n",
              count, buildMs, (long long)index->albums.size(), (long long)index->artists.size(),
              (afterSongs - before) / 1e6, (afterIndex - afterSongs) / 1e6);
  t.restart();
  const LibrarySearchIndex searchIndex(index->albums, index->artists, songs);
  std::printf("         search index build %.1f ms\n", t.nsecsElapsed() / 1e6);
  t.restart();
  // No generated title, artist or album contains "zzzz", so this times a query without a match, on
  // the songs alone.
  for (int i = 0; i < 5; ++i) searchIndex.songs.find("zzzz", 50);
  std::printf("         songs only zzzz %.2f ms/query\n", t.nsecsElapsed() / 1e6 / 5);
  // From one letter that fits many names to a word that fits none. "soderlund" and "strasse" are
  // plain spellings of Söderlund and Straße, and the counts printed show whether they are found.
  const char* queries[] = {"a", "ti", "tide", "soderlund", "strasse", "zzzz"};
  for (const char* q : queries) {
    t.restart();
    const int rounds = 5;
    // Kept outside the loop so the last round's counts can be printed after the clock has been
    // read.
    SearchResults r;
    for (int i = 0; i < rounds; ++i) r = searchLibrary(searchIndex, {}, q);
    std::printf("         search %-10s %.2f ms/query (%lld songs, %lld albums)\n", q,
                t.nsecsElapsed() / 1e6 / rounds, (long long)r.songs.size(), (long long)r.albums.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Ten times the songs in the second run, to show how times and memory grow.
  run(10'000);
  run(100'000);
  return 0;
}

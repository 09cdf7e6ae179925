/*
 * Builds numbered songs and answers library and file questions from memory. Setting songs
 * publishes a new map and announces it, while path lookups answer at once or are parked with their
 * results until released.
 */
#include "tests/support/playback/fake_library.h"

namespace velodia::testing {

PlayableSong songNumbered(qint64 id, bool hasFile, qint64 durationMs) {
  PlayableSong song;
  song.id = id;
  song.fileName = QStringLiteral("s%1.flac").arg(id);
  song.durationMs = durationMs;
  song.title = QStringLiteral("Song %1").arg(id);
  song.hasFile = hasFile;
  song.fromAccount = !hasFile;
  if (!hasFile) song.contentId = QStringLiteral("c%1").arg(id);
  return song;
}

void FakeLibrary::setSongs(QList<PlayableSong> list) {
  // A fresh map each time, so holders of the earlier pointer keep an unchanged snapshot.
  auto map = std::make_shared<PlayableSongs>();
  for (const PlayableSong& s : list) map->insert(s.id, s);
  songs = map;
  Q_EMIT songsChanged(songs);
}

Task<QStringList> FakeFiles::resolvePaths(QStringList fileNames) {
  QStringList paths;
  // An empty name keeps its place as an empty path, so answers line up with requests by index.
  for (const QString& name : fileNames) paths << (name.isEmpty() ? QString() : root + name);
  if (!holdResolves) return readyTask(paths);
  held.emplace_back(TaskSource<QStringList>(), paths);
  return held.back().first.task();
}

void FakeFiles::releaseResolves() {
  holdResolves = false;
  // Moved out first, so that a waiter asking again as it is settled cannot grow the list being
  // walked.
  auto waiting = std::move(held);
  held.clear();
  for (auto& [source, paths] : waiting) source.setValue(paths);
}

}  // namespace velodia::testing

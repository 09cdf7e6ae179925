#pragma once

#include "app/playback/playback_ports.h"

#include <QSet>

#include <map>
#include <utility>
#include <vector>

namespace velodia::testing {

// Songs "s<id>.flac" titled "Song <id>".
PlayableSong songNumbered(qint64 id, bool hasFile = true, qint64 durationMs = 180'000);

class FakeLibrary : public PlaybackLibrary {
  Q_OBJECT

 public:
  // Null until `setSongs` first runs; after that it is replaced whole, as the map it points to is
  // const.
  std::shared_ptr<const PlayableSongs> songs;
  std::shared_ptr<const PlayableSongs> currentSongs() const override { return songs; }
  void setSongs(QList<PlayableSong> list);
};

// Files present by name; paths under /music.
class FakeFiles : public SongFiles {
 public:
  // A file counts as present unless it is listed here. `resolvePaths` does not consult this set
  // and gives missing files a path too.
  QSet<QString> missing;
  QString root = QStringLiteral("/music/");
  bool isOnDisk(const QString& fileName) const override { return !missing.contains(fileName); }
  Task<QStringList> resolvePaths(QStringList fileNames) override;
  // While set, every answer waits until `releaseResolves`.
  bool holdResolves = false;
  // Each waiting answer beside the paths worked out when it was asked for, so a later change of
  // `root` does not affect it.
  std::vector<std::pair<TaskSource<QStringList>, QStringList>> held;
  void releaseResolves();
};

class FakePlayRecorder : public PlayRecorder {
 public:
  QList<qint64> recorded;
  Task<void> record(qint64 songId) override {
    recorded << songId;
    return readyTask();
  }
};

class FakeFixDuration : public FixDuration {
 public:
  QList<std::pair<qint64, Micros>> fixed;
  Task<void> run(qint64 songId, Micros duration) override {
    fixed.append({songId, duration});
    return readyTask();
  }
};

// Statuses by song id (ready when not set); downloads finish when told.
class FakeFetcher : public SongFetcher {
  Q_OBJECT

 public:
  QHash<qint64, SongFetch> statuses;
  // Both `download` and `finish` create the source on first use, so a test may finish a download
  // before it is asked for. Repeated downloads of one id share a source.
  std::map<qint64, TaskSource<SongFetch>> downloads;
  QList<qint64> prefetched;
  bool online = true;
  // One entry for each call, repeats included, so a test can check the order of changes.
  QList<bool> playingFlags;

  Task<SongFetch> status(PlayableSong song) override {
    return readyTask(statuses.value(song.id, SongFetch::ready));
  }
  Task<SongFetch> download(PlayableSong song) override { return downloads[song.id].task(); }
  void prefetch(QList<PlayableSong> songs) override {
    for (const PlayableSong& s : songs) prefetched << s.id;
  }
  Task<bool> playerOnlineCheck() override { return readyTask(online); }
  void setPlaying(bool playing) override { playingFlags << playing; }
  void finish(qint64 id, SongFetch status) { downloads[id].setValue(status); }
};

}  // namespace velodia::testing

#pragma once

#include <QList>
#include <QObject>

namespace velodia {

class SongDownloader;

// The next songs of the play queue, fetched ahead of time two at a time.
class PrefetchQueue : public QObject {
 public:
  static constexpr int kRunningLimit = 2;
  static constexpr qint64 kWaitLimitMs = 30'000;

  explicit PrefetchQueue(SongDownloader& downloader, QObject* parent = nullptr)
      : QObject(parent), downloader_(&downloader) {}

  void replace(QList<qint64> songIds);
  // Downloads already started go on.
  void clear() { waiting_.clear(); }

  const QList<qint64>& waiting() const { return waiting_; }
  int running() const { return running_; }

 private:
  void pumpDownloadQueue();

  SongDownloader* downloader_;
  QList<qint64> waiting_;
  int running_ = 0;
};

}  // namespace velodia

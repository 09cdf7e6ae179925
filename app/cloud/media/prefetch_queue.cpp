/*
 * Feeds waiting song ids to the downloader in list order; new lists and finished downloads both
 * lead back to the pump, which fills the free slots.
 */
#include "app/cloud/media/prefetch_queue.h"

#include "app/cloud/media/song_downloader.h"

namespace velodia {

void PrefetchQueue::replace(QList<qint64> songIds) {
  waiting_ = std::move(songIds);
  pumpDownloadQueue();
}

void PrefetchQueue::pumpDownloadQueue() {
  while (running_ < kRunningLimit && !waiting_.isEmpty()) {
    const qint64 id = waiting_.takeFirst();
    ++running_;
    DownloadOptions options;
    options.ranged = false;
    options.waitLimitMs = kWaitLimitMs;
    const Task<DownloadOutcome> download = downloader_->downloadSong(id, options);
    // Success and error both free the slot and pump again, so a failed download does not stall the
    // ids behind it.
    auto finished = [this] {
      --running_;
      pumpDownloadQueue();
    };
    download.then(
        this, [finished](const DownloadOutcome&) { finished(); },
        [finished](std::exception_ptr) { finished(); });
  }
}

}  // namespace velodia

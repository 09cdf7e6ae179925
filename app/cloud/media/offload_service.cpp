#include "app/cloud/media/offload_service.h"

namespace velodia {

OffloadService::OffloadService(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

OffloadService::~OffloadService() = default;

Task<OffloadResult> OffloadService::offload(QList<qint64> songIds, QString reason) {
  Q_UNUSED(songIds);
  Q_UNUSED(reason);
  return readyTask(OffloadResult{});
}

Task<void> OffloadService::offloadSongs(std::shared_ptr<LibraryWindow> screen, QList<Song> songs,
                                        bool skipConfirmation) {
  Q_UNUSED(screen);
  Q_UNUSED(songs);
  Q_UNUSED(skipConfirmation);
  return readyTask();
}

Task<QSet<qint64>> OffloadService::checkLocalFilesBeforeOffload(QList<qint64> songIds) {
  Q_UNUSED(songIds);
  return readyTask(QSet<qint64>());
}

Task<QList<Song>> OffloadService::listVisibleSongs() {
  return readyTask(QList<Song>());
}

}  // namespace velodia

#pragma once

#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/transfer_queue.h"
#include "app/cloud/sync/catalog.h"
#include "app/core/task.h"
#include "app/library/tag_reader.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class CatalogClient;
class TransferHttpClient;
class UploadEngine;

// What one upload pass came to: nothing (nothing to do, stopped, or no batch
// opened), again (the account lost the batch; its songs wait again), completed.
enum class UploadBatchOutcome { nothing, again, completed };

// One song ready for its batch, in memory.
struct PreparedUpload {
  TransferRow row;  // replaced as the row changes
  QString path;
  qint64 size = 0;
  UploadItem item;
  std::optional<QByteArray> thumbnail;
  MediaEntry entry;
};

inline constexpr int kUploadBatchSongs = 50;
inline constexpr qint64 kUploadBatchBytes = 1'073'741'824;
inline constexpr qint64 kSinglePutLimit = 33'554'432;
inline constexpr qint64 kThumbnailUploadLimit = 8'388'608;
inline constexpr int kUploadWorkers = 3;
inline constexpr int kUploadUrlsPerRequest = 100;
inline constexpr qint64 kMaxMultipartParts = 10'000;

QString mimeForExtension(const QString& format);

// Waiting rows and failed rows that are due, by priority (then content id),
// while under `limit` songs and 1 GiB; the first row always goes.
QList<TransferRow> selectUploadBatch(const QList<TransferRow>& rows, qint64 nowMs,
                                     int limit = kUploadBatchSongs);

// Up to three tasks at a time over `count` items taken in order by a shared
// index; ends when every worker has. `task` must not fail.
Task<void> runWithWorkers(int count, std::function<Task<void>(int)> task, int most = kUploadWorkers);

// A range's MD5 as Base64, read on a worker; MediaHashException "io" on failure.
Task<QString> hashFileRange(QString path, qint64 offset, qint64 length);

using UploadPartsMap = QMap<QString, QMap<MediaObjectKind, QList<UploadedPart>>>;

struct UploadPassServices {
  CloudMediaApi* api = nullptr;
  TransferHttpClient* transfer = nullptr;
  CatalogClient* catalog = nullptr;
  // The 256-pixel thumbnail's path for an artwork key; empty when there is none.
  std::function<Task<QString>(QString)> thumbnailPath;
  std::function<Task<QList<std::optional<TagRecord>>>(QStringList)> readTags = readTagsOnWorkers;
};

// One batch of the upload engine at a time: selection, preparation, object
// uploads and completion. Lives on the UI thread beside its engine.
class UploadPass {
 public:
  UploadPass(UploadEngine* engine, UploadPassServices services);

  Task<UploadBatchOutcome> runUploadPass();
  Task<UploadBatchOutcome> runUploadBatch(QList<TransferRow> rows, std::optional<QString> resumeId);
  Task<std::optional<PreparedUpload>> prepareUpload(TransferRow row);
  Task<UploadBatchOutcome> uploadAndComplete(QList<PreparedUpload> items, std::optional<UploadBatch> reply,
                                             QString batchId);
  Task<void> abortUploadBatch(QString batchId);

  UploadEngine* engine() const { return engine_; }
  const UploadPassServices& services() const { return services_; }

 private:
  UploadEngine* engine_;
  UploadPassServices services_;
};

// The object uploads of one batch (file, then thumbnail, per song).
struct UploadBatchState;
Task<bool> uploadItem(std::shared_ptr<UploadBatchState> batch, int index);
Task<void> uploadBatchObjects(UploadPass* pass, std::shared_ptr<UploadBatchState> batch);

struct UploadBatchState {
  UploadPass* pass = nullptr;
  QString batchId;
  std::optional<UploadBatch> reply;
  QList<PreparedUpload> items;
  QMap<QString, QMap<MediaObjectKind, MediaPut>> addresses;
  UploadPartsMap parts;
  QStringList failed;
  std::exception_ptr error;
};

}  // namespace velodia

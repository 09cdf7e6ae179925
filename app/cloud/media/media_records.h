#pragma once

#include "app/cloud/media/catalog_entry.h"
#include "app/cloud/media/transfer_http_client.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <random>
#include <string>
#include <variant>

namespace velodia {

enum class MediaObjectKind { original, pair, thumbnail, screen };

QString mediaObjectKindName(MediaObjectKind kind);
// The first kind whose wire name is `name`, or none.
std::optional<MediaObjectKind> mediaObjectKindFromName(const QString& name);

// An argument that the media API refuses before anything is sent.
class MediaInvalidArgument : public std::exception {
 public:
  MediaInvalidArgument(QString name, QString message, QString value);
  QString name;
  QString message;  // may be empty
  QString value;    // "…" in place of an id
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A number outside its bounds, a programming error of the caller.
class MediaRangeError : public std::logic_error {
 public:
  MediaRangeError(QString name, qint64 low, qint64 high);
  QString name;
  qint64 low, high;
};

// Text that should spell bytes in hexadecimal does not.
class MediaFormatError : public std::exception {
 public:
  const char* what() const noexcept override { return "MediaFormatError(hexadecimal fora da forma)"; }
};

// The signed-in user changed while a media call ran; its result is dropped.
class MediaCanceledException : public std::exception {
 public:
  const char* what() const noexcept override { return "MediaCanceledException"; }
};

struct UploadObject {
  qint64 size = 0;
  QString mime;
  std::optional<QString> sha256;
};

struct UploadItem {
  QString contentId;
  UploadObject original;
  std::optional<UploadObject> thumbnail;
};

struct MediaMultipart {
  QString uploadId;
  qint64 partSize = 0;
  qint64 partCount = 0;
  qint64 totalSize = 0;
  // The upload id stays out: it names the account's upload.
  QString toString() const;
  bool operator==(const MediaMultipart&) const = default;
};

using ObjectPlan = std::variant<MediaPut, MediaMultipart>;

struct ItemTargets {
  ObjectPlan original;
  std::optional<MediaPut> thumbnail;
};

struct UploadBatch {
  QString batchId;
  QMap<QString, ItemTargets> targets;
  MediaPut delta;
};

struct PartDigest {
  qint64 n = 0;
  QString md5;  // Base64, the Content-MD5 form
};

struct UrlRequest {
  std::optional<QString> contentId;  // none asks for the delta slice's address
  MediaObjectKind kind = MediaObjectKind::original;
  std::optional<UploadObject> object;
  QList<PartDigest> parts;
  std::optional<MediaMultipart> plan;
};

struct UploadUrls {
  QMap<QString, QMap<MediaObjectKind, MediaPut>> single;
  QMap<QString, QMap<MediaObjectKind, QMap<qint64, MediaPut>>> parts;
  std::optional<MediaPut> delta;
};

struct UploadedPart {
  qint64 n = 0;
  QString etag;
  bool operator==(const UploadedPart&) const = default;
};

struct DeltaInfo {
  qint64 entries = 0;
  qint64 bytes = 0;
};

struct FailedUpload {
  QString contentId;
  QString reason;
};

struct BatchCompletion {
  QStringList stored;
  QList<FailedUpload> failed;
  bool replayed = false;
};

struct ChangesBatch {
  QString batchId;
  MediaPut delta;
};

struct TrashResult {
  ChangesBatch batch;
};

struct RestoreResult {
  QStringList restored;
  QStringList notInTrash;
  ChangesBatch batch;
};

struct PurgeResult {
  QStringList purged;
  QStringList notInTrash;
  qint64 freedBytes = 0;
  ChangesBatch batch;
};

struct CatalogBase {
  qint64 version = 0;
  QString id;
  qint64 uptoSeq = 0;
};

struct CatalogDelta {
  qint64 seq = 0;
  QString id;
};

struct AccountQuota {
  qint64 quotaBytes = 0;
  qint64 usedBytes = 0;
  bool operator==(const AccountQuota&) const = default;
};

struct MediaUsage {
  qint64 usedBytes = 0;
  qint64 reservedBytes = 0;
  qint64 quotaBytes = 0;
  std::optional<AccountQuota> account;
  bool operator==(const MediaUsage&) const = default;
};

struct CatalogHead {
  qint64 generation = 0;
  CatalogBase base;
  qint64 lastSeq = 0;
  QList<CatalogDelta> deltas;
  bool hasMore = false;
  MediaUsage usage;
  QDateTime serverTime;
};

struct CompactionPlan {
  QString baseId;
  QList<MediaPut> shardTargets;  // 16, shard 0 first
};

struct CompactionCommit {
  qint64 baseVersion = 0;
  QString baseId;
};

struct PendingTrashRequest {
  QStringList contentIds;
  qint64 bytes = 0;
  QList<CatalogEntry> entries;

  QByteArray toJson() const;
  // None when the stored value is not a usable request; entries that do not
  // read are skipped.
  static std::optional<PendingTrashRequest> fromJson(const QJsonValue& value,
                                                     const CatalogEntryReader& reader);
};

// The headers of a single PUT: type, length and, when known, the checksum.
TransferHeaders singlePutHeaders(const UploadObject& object);
// The one header of a catalogue slice PUT.
TransferHeaders slicePutHeaders();

// Standard Base64 of the bytes a hexadecimal text spells; MediaFormatError
// for an odd length or a character outside 0-9, a-f, A-F.
QByteArray hexToBytes(const QString& hex);
QString hexToBase64(const QString& hex);

void checkBatchId(const QString& batchId);
void checkContentIds(const QStringList& ids, int max);
// The length of part n (from 1) of a plan; MediaRangeError outside 1..partCount.
qint64 multipartPartLength(const MediaMultipart& plan, qint64 n);
// A plan whose geometry fits a file of `fileSize` bytes: parts above 0 bytes,
// 1 to 10,000 of them, as many as the size needs, and that total.
bool isUsableMultipartPlan(const MediaMultipart& plan, qint64 fileSize);

// The next UTC midnight after `nowMs`.
qint64 startOfTomorrowMs(qint64 nowMs);
// The budget's resume time moved up to 30 minutes later, so devices that were
// refused together do not come back together.
qint64 jitteredExpiryMs(qint64 resumeAtMs, std::mt19937_64& random);

}  // namespace velodia

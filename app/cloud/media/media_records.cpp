/*
 * Holds the rules for media transfer values: object kind names, upload headers, id checks,
 * multipart arithmetic and expiry times. Checks throw typed errors before a bad value is used,
 * while isUsableMultipartPlan answers with false. A pending trash request is written as JSON and
 * read back leniently, with unreadable parts left out.
 */
#include "app/cloud/media/media_records.h"

#include "app/cloud/ordered_json.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace velodia {

QString mediaObjectKindName(MediaObjectKind kind) {
  switch (kind) {
    case MediaObjectKind::original: return QStringLiteral("o");
    case MediaObjectKind::pair: return QStringLiteral("p");
    case MediaObjectKind::thumbnail: return QStringLiteral("t");
    case MediaObjectKind::screen: return QStringLiteral("s");
  }
  return {};
}

std::optional<MediaObjectKind> mediaObjectKindFromName(const QString& name) {
  // Searches through mediaObjectKindName, so the letters are written in one place. A new kind has
  // to be added to this list as well, or its name won't be found.
  for (MediaObjectKind kind : {MediaObjectKind::original, MediaObjectKind::pair, MediaObjectKind::thumbnail,
                               MediaObjectKind::screen})
    if (mediaObjectKindName(kind) == name) return kind;
  return std::nullopt;
}

MediaInvalidArgument::MediaInvalidArgument(QString name, QString message, QString value)
    : name(std::move(name)), message(std::move(message)), value(std::move(value)) {
  // Reads the members through this->, since the parameters of the same names have already been
  // moved from.
  text_ = QStringLiteral("MediaInvalidArgument(%1: %2)").arg(this->name, this->message).toStdString();
}

// The base class is initialised before the members, so the text is built while name still holds
// its value.
MediaRangeError::MediaRangeError(QString name, qint64 low, qint64 high)
    : std::logic_error(
          QStringLiteral("MediaRangeError(%1 not in %2..%3)").arg(name).arg(low).arg(high).toStdString()),
      name(std::move(name)),
      low(low),
      high(high) {}

QString MediaMultipart::toString() const {
  return QStringLiteral("MediaMultipart(partSize: %1, partCount: %2, totalSize: %3)")
      .arg(partSize)
      .arg(partCount)
      .arg(totalSize);
}

TransferHeaders singlePutHeaders(const UploadObject& object) {
  TransferHeaders headers{{"Content-Type", object.mime.toUtf8()},
                          {"Content-Length", QByteArray::number(object.size)}};
  // The header carries the base64 of the raw digest bytes, not of the hex text. A digest that
  // isn't hex throws MediaFormatError here.
  if (object.sha256) headers.append({"x-amz-checksum-sha256", hexToBase64(*object.sha256).toLatin1()});
  return headers;
}

TransferHeaders slicePutHeaders() {
  return {{"Content-Type", "application/gzip"}};
}

QByteArray hexToBytes(const QString& hex) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]*$"));
  // QByteArray::fromHex skips characters that aren't hex, so without this check a bad digit would
  // quietly give other bytes.
  if (hex.size() % 2 != 0 || !pattern.match(hex).hasMatch()) throw MediaFormatError();
  return QByteArray::fromHex(hex.toLatin1());
}

QString hexToBase64(const QString& hex) {
  return QString::fromLatin1(hexToBytes(hex).toBase64());
}

void checkBatchId(const QString& batchId) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
  if (!pattern.match(batchId).hasMatch())
    throw MediaInvalidArgument(QStringLiteral("batchId"), QStringLiteral("32 hexadecimais"),
                               QStringLiteral("…"));
}

void checkContentIds(const QStringList& ids, int max) {
  // For a wrong count the exception carries the number of ids, not the ids themselves.
  if (ids.isEmpty() || ids.size() > max)
    throw MediaInvalidArgument(QStringLiteral("contentIds"), QStringLiteral("de 1 a %1").arg(max),
                               QString::number(ids.size()));
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
  for (const QString& id : ids)
    if (!pattern.match(id).hasMatch())
      throw MediaInvalidArgument(QStringLiteral("contentIds"),
                                 QStringLiteral("o SHA-256 em 64 hexadecimais minúsculos"),
                                 QStringLiteral("…"));
}

// Parts count from 1 and the last takes what remains: a total of 25 with parts of 10 and a count
// of 3 gives 10, 10 and 5. The result is only meaningful for a plan that isUsableMultipartPlan
// accepts.
qint64 multipartPartLength(const MediaMultipart& plan, qint64 n) {
  if (n < 1 || n > plan.partCount) throw MediaRangeError(QStringLiteral("n"), 1, plan.partCount);
  if (n < plan.partCount) return plan.partSize;
  return plan.totalSize - (plan.partCount - 1) * plan.partSize;
}

bool isUsableMultipartPlan(const MediaMultipart& plan, qint64 fileSize) {
  // A part size of zero has to be ruled out first, as it is the divisor below.
  if (plan.partSize <= 0 || plan.partCount < 1 || plan.partCount > 10'000) return false;
  if (plan.totalSize != fileSize || fileSize <= 0) return false;
  // The count must equal the size divided by the part size, rounded up: (25 + 10 - 1) / 10 = 3.
  return plan.partCount == (fileSize + plan.partSize - 1) / plan.partSize;
}

// The day is the UTC day, whatever the local time zone. A time exactly at midnight gives the next
// midnight: 86,400,000 becomes 172,800,000.
qint64 startOfTomorrowMs(qint64 nowMs) {
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).date();
  return QDateTime(today.addDays(1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

qint64 jitteredExpiryMs(qint64 resumeAtMs, std::mt19937_64& random) {
  // Adds from 0 to 1,800,000 ms, both included, so the result is never before resumeAtMs and
  // expiries that share a time spread over half an hour.
  std::uniform_int_distribution<qint64> spread(0, 30 * 60 * 1000);
  return resumeAtMs + spread(random);
}

QByteArray PendingTrashRequest::toJson() const {
  QJsonArray ids;
  for (const QString& id : contentIds) ids.append(id);
  QJsonArray objects;
  for (const CatalogEntry& entry : entries) objects.append(entry.json);
  return JsonObjectWriter()
      .add(QStringLiteral("content_ids"), ids)
      .add(QStringLiteral("bytes"), bytes)
      .add(QStringLiteral("entries"), objects)
      .toJson();
}

std::optional<PendingTrashRequest> PendingTrashRequest::fromJson(const QJsonValue& value,
                                                                 const CatalogEntryReader& reader) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue ids = object.value(QStringLiteral("content_ids"));
  const QJsonValue entries = object.value(QStringLiteral("entries"));
  if (!ids.isArray() || !entries.isArray()) return std::nullopt;
  PendingTrashRequest request;
  for (const QJsonValue& id : ids.toArray())
    if (id.isString()) request.contentIds.append(id.toString());
  // Without a single readable id there is nothing to request, so the whole record is given up.
  if (request.contentIds.isEmpty()) return std::nullopt;
  const QJsonValue bytes = object.value(QStringLiteral("bytes"));
  // A fractional number fails the comparison, and bytes then keeps its default.
  if (bytes.isDouble() && bytes.toDouble() == double(bytes.toInteger())) request.bytes = bytes.toInteger();
  for (const QJsonValue& entry : entries.toArray()) {
    if (!entry.isObject()) continue;
    // An entry the reader can't read is skipped, so entries may end up shorter than contentIds.
    if (std::optional<CatalogEntry> read = reader.read(entry.toObject())) request.entries.append(*read);
  }
  return request;
}

}  // namespace velodia

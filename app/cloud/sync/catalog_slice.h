#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velodia {

// A slice that cannot be read; the message says why (only the newer-version
// message holds the word "versão").
class CatalogFormatException : public std::runtime_error {
 public:
  explicit CatalogFormatException(const QString& message)
      : std::runtime_error(message.toStdString()), message(message) {}
  QString message;
};

// One slice file of the catalogue: {"v": 1, "device", "created_at", "entries"}.
struct CatalogSlice {
  std::optional<QString> device;
  std::optional<qint64> createdAt;
  QList<QJsonObject> entries;
};

struct SliceSummary {
  qint64 entries = 0;
  qint64 bytes = 0;

  bool operator==(const SliceSummary&) const = default;
};

// Inflating stops here: one slice must not exhaust memory.
inline constexpr qint64 kCatalogSliceInflateLimit = qint64(256) * 1024 * 1024;

QByteArray catalogSliceToJson(const CatalogSlice& slice);
// The JSON as UTF-8, one gzip stream at level 6.
QByteArray encodeCatalogSlice(const CatalogSlice& slice);
// Throws CatalogFormatException.
CatalogSlice decodeCatalogSlice(const QByteArray& bytes, qint64 inflateLimit = kCatalogSliceInflateLimit);
SliceSummary sliceSizeOf(const CatalogSlice& slice, const QByteArray& bytes);

// The shard of a key: its first character as a hex digit, else 0.
int catalogShardOf(const QString& key);
// The object key of base shard n under the credential's prefix (which ends
// with "/"); n outside 0 to 15 throws std::out_of_range naming "shard".
QString shardPath(const QString& prefix, const QString& baseId, int n);
QString deltaSlicePath(const QString& prefix, const QString& deltaId);
// Sixteen slices, shard 0 first, empty ones too.
QList<QByteArray> buildBaseShards(const QList<QJsonObject>& entries, const std::optional<QString>& device,
                                  std::optional<qint64> createdAt);

}  // namespace velodia

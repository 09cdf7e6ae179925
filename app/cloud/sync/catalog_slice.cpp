/*
 * Turns a catalogue slice into gzip-compressed JSON and back, names the store objects that hold
 * slices, and splits a full entry list into the sixteen shards of a base. Writing goes from slice
 * to JSON text to a single gzip stream. Reading runs the other way under a size limit, and damage
 * to the container or the JSON surfaces as CatalogFormatException. No state is kept between calls,
 * so each slice can be coded on its own.
 */
#include "app/cloud/sync/catalog_slice.h"

#include "app/cloud/ordered_json.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/sync_records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <zlib.h>

namespace velodia {

namespace {

// Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
// wrapper. The output buffer is sized from deflateBound, so one Z_FINISH call must reach the end
// of the stream; any other result throws.
QByteArray sliceGzip(const QByteArray& raw) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  QByteArray out;
  out.resize(qsizetype(deflateBound(&z, uLong(raw.size()))) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const qsizetype written = qsizetype(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(written);
  return out;
}

// Inflates through a fixed 64 KiB buffer, so memory grows with what was really produced and not
// with a size the input claims.
QByteArray sliceGunzip(const QByteArray& bytes, qint64 limit) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw CatalogFormatException(QStringLiteral("a fatia não é gzip"));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  z.avail_in = uInt(bytes.size());
  QByteArray out;
  char chunk[64 * 1024];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    // The output buffer is fresh on each pass, so Z_BUF_ERROR can only mean that the input ran out
    // before the stream ended. Empty input fails this way on the first pass.
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      if (rc == Z_DATA_ERROR) throw CatalogFormatException(QStringLiteral("dados comprimidos danificados"));
      if (rc == Z_BUF_ERROR) throw CatalogFormatException(QStringLiteral("dados comprimidos cortados"));
      throw CatalogFormatException(QStringLiteral("a fatia não é gzip"));
    }
    const qsizetype produced = qsizetype(sizeof chunk - z.avail_out);
    // Checked before the append, so the result never grows past the limit. With a limit of 100000,
    // a first full chunk of 65536 is kept and a second would make 131072, which throws; exactly
    // 100000 passes.
    if (out.size() + produced > limit) {
      inflateEnd(&z);
      throw CatalogFormatException(QStringLiteral("a fatia descomprimida passa do limite"));
    }
    out.append(chunk, produced);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

QByteArray catalogSliceToJson(const CatalogSlice& slice) {
  QByteArray out = "{\"v\":1";
  if (slice.device) out += ",\"device\":" + jsonText(*slice.device);
  if (slice.createdAt) out += ",\"created_at\":" + QByteArray::number(*slice.createdAt);
  out += ",\"entries\":[";
  for (qsizetype i = 0; i < slice.entries.size(); ++i) {
    if (i > 0) out += ',';
    out += catalogEntryObjectText(slice.entries[i]);
  }
  out += "]}";
  return out;
}

QByteArray encodeCatalogSlice(const CatalogSlice& slice) {
  return sliceGzip(catalogSliceToJson(slice));
}

CatalogSlice decodeCatalogSlice(const QByteArray& bytes, qint64 inflateLimit) {
  const QByteArray text = sliceGunzip(bytes, inflateLimit);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) throw CatalogFormatException(error.errorString());
  if (!doc.isObject()) throw CatalogFormatException(QStringLiteral("a fatia não é um objeto JSON"));
  const QJsonObject o = doc.object();
  const std::optional<qint64> v = syncIntegerOf(o.value("v"));
  if (!v || *v < 1) throw CatalogFormatException(QStringLiteral("a fatia sem a versão"));
  // A newer version is refused before the entries are looked at, since their shape may have
  // changed.
  if (*v > 1)
    throw CatalogFormatException(QStringLiteral("a fatia é da versão ") + QString::number(*v) +
                                 QStringLiteral("; este pacote lê até a ") + QStringLiteral("1"));
  const QJsonValue entries = o.value("entries");
  if (!entries.isArray()) throw CatalogFormatException(QStringLiteral("a fatia sem entries"));
  CatalogSlice slice;
  for (const QJsonValue& item : entries.toArray()) {
    // One element that is not an object fails the whole slice, so a caller never gets a partial
    // list. A device or created_at of the wrong type merely reads as absent.
    if (!item.isObject())
      throw CatalogFormatException(QStringLiteral("uma entrada da fatia não é um objeto"));
    slice.entries.append(item.toObject());
  }
  const QJsonValue device = o.value("device");
  if (device.isString()) slice.device = device.toString();
  slice.createdAt = syncIntegerOf(o.value("created_at"));
  return slice;
}

SliceSummary sliceSizeOf(const CatalogSlice& slice, const QByteArray& bytes) {
  return {slice.entries.size(), bytes.size()};
}

// "a3f" gives 10 and "07" gives 0; an empty key or one starting with "z" also falls to 0.
int catalogShardOf(const QString& key) {
  if (key.isEmpty()) return 0;
  bool ok = false;
  const int digit = QString(key.front()).toInt(&ok, 16);
  return ok ? digit : 0;
}

// The number is written as one hex digit, so shard 10 of base B ends in "c/b/B/a.json.gz".
QString shardPath(const QString& prefix, const QString& baseId, int n) {
  if (n < 0 || n > 15) throw std::out_of_range("shard");
  return prefix + QStringLiteral("c/b/") + baseId + QLatin1Char('/') + QString::number(n, 16) +
         QStringLiteral(".json.gz");
}

QString deltaSlicePath(const QString& prefix, const QString& deltaId) {
  return prefix + QStringLiteral("c/d/") + deltaId + QStringLiteral(".json.gz");
}

QList<QByteArray> buildBaseShards(const QList<QJsonObject>& entries, const std::optional<QString>& device,
                                  std::optional<qint64> createdAt) {
  QList<CatalogSlice> shards(16, CatalogSlice{device, createdAt, {}});
  // Entries keep their input order within a shard. One without a text key goes to shard 0 instead
  // of being dropped.
  for (const QJsonObject& entry : entries) {
    const QJsonValue key = entry.value("key");
    shards[key.isString() ? catalogShardOf(key.toString()) : 0].entries.append(entry);
  }
  QList<QByteArray> out;
  for (const CatalogSlice& shard : shards) out.append(encodeCatalogSlice(shard));
  return out;
}

}  // namespace velodia

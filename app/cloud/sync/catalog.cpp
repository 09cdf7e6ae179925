/*
 * Turns stored entry texts into CatalogEntry values, folds them into an immutable map of entity
 * and key, and reads typed data back out of it. The decoders drop what does not parse;
 * foldCatalogEntries then decides by stamp which entry a key holds and returns a Catalog. Readers
 * such as mediaEntryOf and catalogPlays go through entryPutData, so a del reads as no data, and
 * they check the fields themselves, because decodeOutboxEntry looks at the envelope and not inside
 * data. In the other direction, catalogEntryObjectText writes an entry with its keys in a fixed
 * order.
 */
#include "app/cloud/sync/catalog.h"

#include "app/cloud/ordered_json.h"
#include "app/cloud/sync/hybrid_clock.h"
#include "app/cloud/sync/sync_records.h"
#include "app/storage/fractional_index.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace velodia {

namespace {

bool isHex32(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
  return pattern.match(text).hasMatch();
}
bool isHex40(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{40}$"));
  return pattern.match(text).hasMatch();
}
bool isHex64(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
  return pattern.match(text).hasMatch();
}
bool isMediaFormat(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{1,8}$"));
  return pattern.match(text).hasMatch();
}

// None for a value below `least` as well as for one syncIntegerOf does not take, so callers can
// add a default with value_or. With least 1, a stored 0 reads as absent.
std::optional<qint64> catalogIntAtLeast(const QJsonValue& value, qint64 least) {
  const std::optional<qint64> v = syncIntegerOf(value);
  if (!v || *v < least) return std::nullopt;
  return v;
}

std::optional<QString> catalogTrimmedText(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

QString catalogEntityOf(const QJsonObject& object) {
  const QJsonValue v = object.value(QStringLiteral("entity"));
  return v.isString() ? v.toString() : QString();
}

// The data keys of each entity in the order this program writes them.
const QStringList& catalogDataOrder(const QString& entity) {
  static const QHash<QString, QStringList> orders{
      {"media",
       {"kind", "format", "mime", "name", "size", "sha1", "durationMs", "tags", "art", "thumb", "addedAt",
        "trashedAt", "trashedBy", "trashedFrom", "enc"}},
      {"favorite", {"at"}},
      {"added", {"at"}},
      {"song_edit", {"title", "artist", "album", "albumArtist", "track", "disc", "year", "genre"}},
      {"playlist", {"name", "createdAt"}},
      {"playlist_item", {"sort", "addedAt"}},
      {"play", {"epoch", "count", "lastAt"}},
      {"play_reset", {"epoch"}},
      {"device_caps", {"caps", "platform", "app"}},
  };
  static const QStringList none;
  auto it = orders.constFind(entity);
  return it == orders.constEnd() ? none : *it;
}

const QStringList& catalogTagOrder() {
  static const QStringList order{"title", "artist", "album", "albumArtist", "track", "disc", "year", "genre"};
  return order;
}

// Known keys first in their order, then the others in sorted order.
QByteArray catalogOrderedText(const QJsonObject& object, const QStringList& order,
                              const std::function<QByteArray(const QString&, const QJsonValue&)>& valueText) {
  // For the order op, key and an object holding key, zeta, alpha and op, the result runs op, key,
  // alpha, zeta. Keys of the order that the object lacks are left out, not written as null.
  // QJsonObject::keys() is sorted, so equal objects give equal text.
  QByteArray out = "{";
  bool first = true;
  const auto add = [&](const QString& key) {
    if (!first) out += ',';
    first = false;
    out += jsonText(key);
    out += ':';
    out += valueText(key, object.value(key));
  };
  for (const QString& key : order)
    if (object.contains(key)) add(key);
  for (const QString& key : object.keys())
    if (!order.contains(key)) add(key);
  out += '}';
  return out;
}

QByteArray catalogPlainText(const QString&, const QJsonValue& value) {
  return jsonText(value);
}

QByteArray catalogDataText(const QString& entity, const QJsonObject& data) {
  return catalogOrderedText(
      data, catalogDataOrder(entity), [&entity](const QString& key, const QJsonValue& value) {
        if ((entity == QLatin1String("media") && key == QLatin1String("tags") && value.isObject()))
          return catalogOrderedText(value.toObject(), catalogTagOrder(), catalogPlainText);
        return jsonText(value);
      });
}

// For a play entry the device is what follows the last colon: "cid:dev7" gives dev7. A play key
// with no colon gives an empty owner, which differs from a non-empty device, so the fold skips it
// when one is given. None means the entity belongs to no single device and the filter does not
// apply.
std::optional<QString> catalogOwningDevice(const CatalogEntry& entry) {
  if (entry.entity == QLatin1String("device_caps")) return entry.key;
  if (entry.entity == QLatin1String("play")) {
    const qsizetype colon = entry.key.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : entry.key.mid(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

QString catalogOpDebugText(CatalogOp op) {
  return QStringLiteral("CatalogOp.") + catalogOpName(op);
}

QString catalogEntryDebugText(const CatalogEntry& entry) {
  return QStringLiteral("CatalogEntry(") + catalogOpName(entry.op) + QLatin1Char(' ') + entry.entity +
         QStringLiteral(", hlc: ") + entry.hlc + QLatin1Char(')');
}

// The entry is held twice, as fields and as the json object; both must describe the same put,
// because entryPutData tests json but returns the data field.
CatalogEntry putEntry(QJsonObject data, QString entity, QString stamp, QString key) {
  CatalogEntry entry{CatalogOp::put, entity, key, stamp, data, {}};
  entry.json = QJsonObject{{"op", "put"}, {"entity", entity}, {"key", key}, {"hlc", stamp}, {"data", data}};
  return entry;
}

// A del has no data key, so entryPutData gives none for it. It stays in the catalogue as a marker
// that an older put cannot replace.
CatalogEntry delEntry(QString entity, QString stamp, QString key) {
  CatalogEntry entry{CatalogOp::del, entity, key, stamp, {}, {}};
  entry.json = QJsonObject{{"op", "del"}, {"entity", entity}, {"key", key}, {"hlc", stamp}};
  return entry;
}

std::optional<CatalogEntry> decodeOutboxEntry(const QJsonObject& object) {
  const QJsonValue op = object.value(QStringLiteral("op"));
  if (!op.isString()) return std::nullopt;
  const std::optional<CatalogOp> parsed = catalogOpFromName(op.toString());
  if (!parsed) return std::nullopt;
  const std::optional<QString> entity =
      object.value("entity").isString() ? std::optional(object.value("entity").toString()) : std::nullopt;
  const std::optional<QString> key =
      object.value("key").isString() ? std::optional(object.value("key").toString()) : std::nullopt;
  if (!entity || entity->isEmpty() || !key || key->isEmpty()) return std::nullopt;
  const QJsonValue hlc = object.value(QStringLiteral("hlc"));
  // The fold compares stamps as text and hlcMillis cuts its digits from a fixed place, so a
  // malformed stamp must not get past here.
  if (!hlc.isString() || !isWellFormedHlc(hlc.toString())) return std::nullopt;
  // The whole source object is kept in json, so keys this decoder does not look at stay with the
  // entry. A del keeps empty data even when its object has a data key.
  CatalogEntry entry{*parsed, *entity, *key, hlc.toString(), {}, object};
  if (*parsed == CatalogOp::put) {
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (!data.isObject()) return std::nullopt;
    entry.data = data.toObject();
  }
  return entry;
}

QList<CatalogEntry> decodeCatalogEntryList(const QStringList& texts) {
  QList<CatalogEntry> out;
  out.reserve(texts.size());
  for (const QString& text : texts) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) continue;
    if (std::optional<CatalogEntry> entry = decodeOutboxEntry(doc.object())) out.append(std::move(*entry));
  }
  return out;
}

QList<CatalogEntry> decodeCatalogEntriesJson(const QByteArray& text) {
  QList<CatalogEntry> out;
  const QJsonDocument doc = QJsonDocument::fromJson(text);
  if (!doc.isArray()) return out;
  for (const QJsonValue& item : doc.array()) {
    if (!item.isObject()) continue;
    if (std::optional<CatalogEntry> entry = decodeOutboxEntry(item.toObject())) out.append(std::move(*entry));
  }
  return out;
}

QByteArray catalogEntryObjectText(const QJsonObject& object) {
  static const QStringList order{"op", "entity", "key", "hlc", "data"};
  const QString entity = catalogEntityOf(object);
  return catalogOrderedText(object, order, [&entity](const QString& key, const QJsonValue& value) {
    if (key == QLatin1String("data") && value.isObject()) return catalogDataText(entity, value.toObject());
    return jsonText(value);
  });
}

// The pointer leads into the map this catalogue shares. It stays valid while some Catalog holds
// that same map, so copy the entry to keep it longer.
const CatalogEntry* Catalog::lookup(const QString& entity, const QString& key) const {
  auto outer = entities_->constFind(entity);
  if (outer == entities_->constEnd()) return nullptr;
  auto inner = outer->constFind(key);
  return inner == outer->constEnd() ? nullptr : &*inner;
}

// In key order, since the inner map is a QMap. Del entries are included; a reader that wants live
// data filters them out, as catalogPlays does.
QList<CatalogEntry> Catalog::list(const QString& entity) const {
  auto outer = entities_->constFind(entity);
  if (outer == entities_->constEnd()) return {};
  return outer->values();
}

qsizetype Catalog::size() const {
  qsizetype n = 0;
  for (const EntityMap& map : *entities_) n += map.size();
  return n;
}

CatalogFold foldCatalogEntries(const Catalog& catalog, const QList<CatalogEntry>& entries,
                               const std::optional<QString>& device) {
  // Qt's maps are shared until written: copying the outer map is cheap, and
  // writing an entity's map detaches that map alone, once.
  std::optional<QHash<QString, Catalog::EntityMap>> next;
  // Index into `accepted` by joined entity and key. When a batch raises a key twice, as with A at
  // stamp 1, B at stamp 1, then A at stamp 2, the list ends as A2, B1: the newer entry takes the
  // place its key got first.
  QHash<QString, qsizetype> acceptedAt;
  QList<CatalogEntry> accepted;
  for (const CatalogEntry& entry : entries) {
    if (device) {
      const std::optional<QString> owner = catalogOwningDevice(entry);
      if (owner && *owner != *device) continue;
    }
    // Compares against the copy once there is one, so a later entry of the batch has to beat an
    // earlier one for its key and not just the stored one.
    const QHash<QString, Catalog::EntityMap>& current = next ? *next : *catalog.entities_;
    auto outer = current.constFind(entry.entity);
    if (outer != current.constEnd()) {
      auto inner = outer->constFind(entry.key);
      // Stamps are compared as text. An equal stamp does not pass, so folding the same entries a
      // second time accepts nothing.
      if (inner != outer->constEnd() && !(inner->hlc < entry.hlc)) continue;
    }
    // The copy waits for the first accepted entry; a fold that accepts none returns the catalogue
    // it was given, which isSameValue can tell.
    if (!next) next = *catalog.entities_;
    (*next)[entry.entity].insert(entry.key, entry);
    // The zero character keeps the two parts apart: without it, entity "ab" with key "c" and
    // entity "a" with key "bc" would share one index.
    const QString join = entry.entity + QChar(0) + entry.key;
    auto seen = acceptedAt.constFind(join);
    if (seen == acceptedAt.constEnd()) {
      acceptedAt.insert(join, accepted.size());
      accepted.append(entry);
    } else {
      accepted[*seen] = entry;
    }
  }
  if (!next) return {catalog, {}};
  return {Catalog(std::make_shared<const QHash<QString, Catalog::EntityMap>>(std::move(*next))), accepted};
}

Catalog catalogFromEntries(const QList<CatalogEntry>& entries) {
  return foldCatalogEntries(Catalog(), entries).catalog;
}

std::optional<QJsonObject> entryPutData(const CatalogEntry* entry) {
  // A null pointer is allowed, so the result of lookup can be passed straight in. It, a del and a
  // put whose json has no data object read as no data.
  if (!entry || entry->op != CatalogOp::put || !entry->json.value(QStringLiteral("data")).isObject())
    return std::nullopt;
  return entry->data;
}

qint64 hlcMillis(const QString& stamp) {
  // The first 13 characters are read as decimal milliseconds: a stamp starting with 1700000000123
  // gives that number. toLongLong gives 0 when they are not a number.
  return stamp.left(13).toLongLong();
}

bool isContentId(const QJsonValue& value) {
  return value.isString() && isHex64(value.toString());
}

SongTags readSongTags(const QJsonObject& tags) {
  SongTags out;
  out.title = catalogTrimmedText(tags.value("title")).value_or(QString());
  out.artist = catalogTrimmedText(tags.value("artist"));
  out.album = catalogTrimmedText(tags.value("album"));
  out.albumArtist = catalogTrimmedText(tags.value("albumArtist"));
  out.trackNumber = catalogIntAtLeast(tags.value("track"), 1);
  out.discNumber = catalogIntAtLeast(tags.value("disc"), 1);
  out.year = catalogIntAtLeast(tags.value("year"), 1);
  out.genre = catalogTrimmedText(tags.value("genre"));
  return out;
}

std::optional<MediaEntry> decodeMediaEntry(const QString& contentId, const QJsonObject& data) {
  // Content id, kind, size, name and format are required, and a bad value in one rejects the
  // entry. The fields further down are optional: a bad value there falls back to none, 0 or a
  // default, so a broken tag does not hide the song.
  if (!isHex64(contentId)) return std::nullopt;
  if (data.value("kind") != QJsonValue("audio")) return std::nullopt;
  const std::optional<qint64> size = catalogIntAtLeast(data.value("size"), 1);
  if (!size) return std::nullopt;
  const QJsonValue name = data.value("name");
  if (!name.isString() || name.toString().isEmpty()) return std::nullopt;
  const QJsonValue format = data.value("format");
  if (!format.isString() || !isMediaFormat(format.toString().toLower())) return std::nullopt;
  MediaEntry m;
  m.contentId = contentId;
  m.format = format.toString().toLower();
  m.size = *size;
  m.name = name.toString().left(255);
  const QJsonValue mime = data.value("mime");
  m.mime = mime.isString() && !mime.toString().isEmpty() ? mime.toString()
                                                         : QStringLiteral("application/octet-stream");
  const QJsonValue tags = data.value("tags");
  m.tags = readSongTags(tags.isObject() ? tags.toObject() : QJsonObject());
  const QJsonValue sha1 = data.value("sha1");
  if (sha1.isString() && isHex40(sha1.toString())) m.sha1 = sha1.toString();
  const QJsonValue art = data.value("art");
  if (art.isString() && isHex40(art.toString())) m.art = art.toString();
  m.durationMs = catalogIntAtLeast(data.value("durationMs"), 1).value_or(0);
  m.thumb = catalogIntAtLeast(data.value("thumb"), 1);
  m.addedAt = catalogIntAtLeast(data.value("addedAt"), 1).value_or(0);
  m.trashedAt = catalogIntAtLeast(data.value("trashedAt"), 1);
  m.trashedBy = catalogTrimmedText(data.value("trashedBy"));
  const QJsonValue from = data.value("trashedFrom");
  if (from.isString() && isHex32(from.toString())) m.trashedFrom = from.toString();
  return m;
}

QJsonObject encodeMediaEntry(const MediaEntry& m) {
  // Absent values are written as explicit nulls, which decodeMediaEntry reads back as none.
  const auto textOrNull = [](const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); };
  const auto intOrNull = [](const std::optional<qint64>& v) { return v ? QJsonValue(*v) : QJsonValue(); };
  QJsonObject tags{{"title", m.tags.title},
                   {"artist", textOrNull(m.tags.artist)},
                   {"album", textOrNull(m.tags.album)},
                   {"albumArtist", textOrNull(m.tags.albumArtist)},
                   {"track", intOrNull(m.tags.trackNumber)},
                   {"disc", intOrNull(m.tags.discNumber)},
                   {"year", intOrNull(m.tags.year)},
                   {"genre", textOrNull(m.tags.genre)}};
  QJsonObject data{{"kind", "audio"},
                   {"format", m.format},
                   {"mime", m.mime},
                   {"name", m.name},
                   {"size", m.size},
                   {"sha1", textOrNull(m.sha1)},
                   {"durationMs", m.durationMs},
                   {"tags", tags},
                   {"art", textOrNull(m.art)},
                   {"thumb", intOrNull(m.thumb)},
                   {"addedAt", m.addedAt},
                   {"trashedAt", intOrNull(m.trashedAt)},
                   {"trashedBy", textOrNull(m.trashedBy)},
                   {"enc", "none"}};
  // Unlike the other optional fields, this key is left out when there is no value.
  if (m.trashedFrom) data.insert("trashedFrom", *m.trashedFrom);
  return data;
}

std::optional<MediaEntry> mediaEntryOf(const Catalog& catalog, const QString& contentId) {
  const std::optional<QJsonObject> data = entryPutData(catalog.lookup(QStringLiteral("media"), contentId));
  if (!data) return std::nullopt;
  return decodeMediaEntry(contentId, *data);
}

std::optional<qint64> catalogAddedAt(const Catalog& catalog, const QString& contentId) {
  const std::optional<MediaEntry> media = mediaEntryOf(catalog, contentId);
  if (!media || media->addedAt <= 0) return std::nullopt;
  const std::optional<QJsonObject> added = entryPutData(catalog.lookup(QStringLiteral("added"), contentId));
  // The earlier time wins: with media at 5000 and an added entry at 3000 the answer is 3000, with
  // one at 8000 it stays 5000. A media entry without a usable time has already given none above,
  // whatever the added entry says.
  if (added) {
    const std::optional<qint64> at = catalogIntAtLeast(added->value("at"), 1);
    if (at && *at < media->addedAt) return at;
  }
  return media->addedAt;
}

qint64 favoriteAtOf(const CatalogEntry& entry) {
  // A favorite without a usable time takes the milliseconds of its stamp. A del has no data and
  // would give its stamp time as well, so check op first, as applyRemoteEntries does.
  return catalogIntAtLeast(entry.data.value("at"), 1).value_or(hlcMillis(entry.hlc));
}

std::optional<qint64> addedAtOf(const CatalogEntry& entry) {
  return catalogIntAtLeast(entry.data.value("at"), 1);
}

std::optional<SongTags> songEditTagsOf(const CatalogEntry& entry) {
  SongTags tags = readSongTags(entry.data);
  if (tags.title.isEmpty()) return std::nullopt;
  tags.title = tags.title.left(1000);
  return tags;
}

std::optional<CatalogPlaylistData> playlistDataOf(const CatalogEntry& entry) {
  std::optional<QString> name = catalogTrimmedText(entry.data.value("name"));
  if (!name) return std::nullopt;
  // The cut can leave a blank at the end, hence the second trim. The result cannot become empty,
  // because the first trim left a non-blank first character.
  if (name->size() > 60) *name = name->left(60).trimmed();
  return CatalogPlaylistData{
      *name, catalogIntAtLeast(entry.data.value("createdAt"), 1).value_or(hlcMillis(entry.hlc))};
}

std::optional<CatalogPlaylistItem> playlistItemOf(const CatalogEntry& entry) {
  // The key is the playlist uid, a colon, then the content id. The first colon is enough to split
  // it, as neither part may hold one: both are checked as hex below.
  const qsizetype colon = entry.key.indexOf(QLatin1Char(':'));
  if (colon < 0) return std::nullopt;
  const QString uid = entry.key.left(colon);
  const QString contentId = entry.key.mid(colon + 1);
  if (!isHex32(uid) || !isHex64(contentId)) return std::nullopt;
  const QJsonValue sort = entry.data.value("sort");
  if (!sort.isString() || sort.toString().size() > 200) return std::nullopt;
  try {
    validateSortKey(sort.toString());
  } catch (const SortKeyFormatException&) {
    return std::nullopt;
  }
  return CatalogPlaylistItem{uid, contentId, sort.toString(),
                             catalogIntAtLeast(entry.data.value("addedAt"), 1)};
}

qint64 playResetEpoch(const Catalog& catalog) {
  const std::optional<QJsonObject> data = entryPutData(catalog.lookup(QStringLiteral("play_reset"), "all"));
  if (!data) return 0;
  return catalogIntAtLeast(data->value("epoch"), 0).value_or(0);
}

CatalogPlays catalogPlays(const Catalog& catalog, qint64 localEpoch) {
  CatalogPlays plays;
  for (const CatalogEntry& entry : catalog.list(QStringLiteral("play"))) {
    if (!entryPutData(&entry)) continue;
    const qsizetype colon = entry.key.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const QString contentId = entry.key.left(colon);
    if (!isHex64(contentId)) continue;
    const std::optional<qint64> epoch = catalogIntAtLeast(entry.data.value("epoch"), 0);
    const std::optional<qint64> count = catalogIntAtLeast(entry.data.value("count"), 0);
    if (!epoch || !count) continue;
    plays.byContentId[contentId].append(
        {*count, entry.key.mid(colon + 1), *epoch, catalogIntAtLeast(entry.data.value("lastAt"), 1)});
  }
  // Records of older epochs stay in byContentId; othersPlays leaves them out by comparing with
  // this epoch, the larger of the local one and the catalogue's reset.
  plays.epoch = std::max(localEpoch, playResetEpoch(catalog));
  return plays;
}

std::pair<qint64, std::optional<qint64>> othersPlays(const CatalogPlays& plays, const QString& contentId,
                                                     const QString& thisDevice) {
  qint64 count = 0;
  std::optional<qint64> lastAt;
  for (const CatalogPlayRecord& r : plays.byContentId.value(contentId)) {
    // applyRemoteEntries adds this device's plays from its own rows, so taking its record here
    // would count them twice. With the tally at epoch 2, records of 3 plays at epoch 1 and 4 at
    // epoch 2 add up to 4.
    if (r.device == thisDevice || r.epoch < plays.epoch) continue;
    count += r.count;
    if (r.lastAt && (!lastAt || *r.lastAt > *lastAt)) lastAt = r.lastAt;
  }
  return {count, lastAt};
}

}  // namespace velodia

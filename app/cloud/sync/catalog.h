#pragma once

#include "app/cloud/media/catalog_entry.h"
#include "app/model/song_tags.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velodia {

// Entries and the in-memory catalogue of the account's library.

QString catalogEntryDebugText(const CatalogEntry& entry);
QString catalogOpDebugText(CatalogOp op);

CatalogEntry putEntry(QJsonObject data, QString entity, QString stamp, QString key);
CatalogEntry delEntry(QString entity, QString stamp, QString key);
// None unless "op" is exactly "put" or "del", "entity" and "key" are
// non-empty texts, "hlc" is a well-formed stamp and a put has object data.
std::optional<CatalogEntry> decodeOutboxEntry(const QJsonObject& object);
// Stored entry texts; texts that are not entries are skipped.
QList<CatalogEntry> decodeCatalogEntryList(const QStringList& texts);
// A stored list; anything but a list reads as empty.
QList<CatalogEntry> decodeCatalogEntriesJson(const QByteArray& text);

// The JSON text of an entry object, its keys in their fixed order (op,
// entity, key, hlc, data, then any others), and the data's own keys in the
// order of their entity; keys this program does not know follow, so they
// survive a round trip.
QByteArray catalogEntryObjectText(const QJsonObject& object);

// The program's reader of entry objects, for the media client.
class CatalogEntryDecoder : public CatalogEntryReader {
 public:
  std::optional<CatalogEntry> read(const QJsonObject& object) const override {
    return decodeOutboxEntry(object);
  }
};

// entity -> key -> the newest entry known. Immutable: a fold makes a new
// value and shares every entity map it did not touch.
class Catalog {
 public:
  using EntityMap = QMap<QString, CatalogEntry>;

  Catalog() : entities_(std::make_shared<const QHash<QString, EntityMap>>()) {}

  const CatalogEntry* lookup(const QString& entity, const QString& key) const;
  QList<CatalogEntry> list(const QString& entity) const;
  // The entity's map; an empty one when the entity has none. Maps a fold did
  // not touch are shared with the catalogue it started from.
  EntityMap entityMap(const QString& entity) const { return entities_->value(entity); }
  // Sorted, so walks over the whole catalogue are the same everywhere.
  QStringList entityNames() const {
    QStringList names = entities_->keys();
    names.sort();
    return names;
  }
  int entityCount() const { return int(entities_->size()); }
  qsizetype size() const;
  // The same value, not merely equal content.
  bool isSameValue(const Catalog& other) const { return entities_ == other.entities_; }

 private:
  friend struct CatalogFold foldCatalogEntries(const Catalog& catalog, const QList<CatalogEntry>& entries,
                                               const std::optional<QString>& device);
  explicit Catalog(std::shared_ptr<const QHash<QString, EntityMap>> entities)
      : entities_(std::move(entities)) {}
  std::shared_ptr<const QHash<QString, EntityMap>> entities_;
};

struct CatalogFold {
  Catalog catalog;
  QList<CatalogEntry> accepted;  // one per (entity, key), in order of first acceptance
};

// Last writer wins per (entity, key) by stamp text; an equal stamp keeps the
// stored entry. With a device, "play" and "device_caps" entries owned by
// another device are skipped.
CatalogFold foldCatalogEntries(const Catalog& catalog, const QList<CatalogEntry>& entries,
                               const std::optional<QString>& device = std::nullopt);
Catalog catalogFromEntries(const QList<CatalogEntry>& entries);

inline const CatalogEntry* catalogLookup(const Catalog& catalog, const QString& entity, const QString& key) {
  return catalog.lookup(entity, key);
}
inline QList<CatalogEntry> catalogList(const Catalog& catalog, const QString& entity) {
  return catalog.list(entity);
}

std::optional<QJsonObject> entryPutData(const CatalogEntry* entry);
qint64 hlcMillis(const QString& stamp);
bool isContentId(const QJsonValue& value);

// The data of a "media" entry: one song file stored in the account. Not a row:
// it is the catalogue's own stored form, in its units (times in ms).
struct MediaEntry {
  QString contentId;
  QString format;
  QString mime;
  QString name;
  qint64 size = 0;
  std::optional<QString> sha1;
  qint64 durationMs = 0;
  SongTags tags;
  std::optional<QString> art;
  std::optional<qint64> thumb;
  qint64 addedAt = 0;
  std::optional<qint64> trashedAt;
  std::optional<QString> trashedBy;
  std::optional<QString> trashedFrom;

  bool operator==(const MediaEntry&) const = default;
};

std::optional<MediaEntry> decodeMediaEntry(const QString& contentId, const QJsonObject& data);
QJsonObject encodeMediaEntry(const MediaEntry& entry);
SongTags readSongTags(const QJsonObject& tags);
std::optional<MediaEntry> mediaEntryOf(const Catalog& catalog, const QString& contentId);
std::optional<qint64> catalogAddedAt(const Catalog& catalog, const QString& contentId);

// What a reader takes from the other entities' data.
qint64 favoriteAtOf(const CatalogEntry& entry);
std::optional<qint64> addedAtOf(const CatalogEntry& entry);
// None when the title is empty after trimming; it is cut to 1,000 characters.
std::optional<SongTags> songEditTagsOf(const CatalogEntry& entry);
struct CatalogPlaylistData {
  QString name;
  qint64 createdAt = 0;
};
std::optional<CatalogPlaylistData> playlistDataOf(const CatalogEntry& entry);
struct CatalogPlaylistItem {
  QString playlistUid;
  QString contentId;
  QString sort;
  std::optional<qint64> addedAt;
};
std::optional<CatalogPlaylistItem> playlistItemOf(const CatalogEntry& entry);

qint64 playResetEpoch(const Catalog& catalog);
struct CatalogPlayRecord {
  qint64 count = 0;
  QString device;
  qint64 epoch = 0;
  std::optional<qint64> lastAt;
};
struct CatalogPlays {
  qint64 epoch = 0;
  QHash<QString, QList<CatalogPlayRecord>> byContentId;
};
CatalogPlays catalogPlays(const Catalog& catalog, qint64 localEpoch);
// The other devices' plays of one song in the tally's epoch: (count, lastAt).
std::pair<qint64, std::optional<qint64>> othersPlays(const CatalogPlays& plays, const QString& contentId,
                                                     const QString& thisDevice);

}  // namespace velodia

#pragma once

#include "app/storage/catalog_tables.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velodia {

// One entry of the account library's catalogue. The whole object is kept so
// keys this version does not know survive a round trip.
struct CatalogEntry {
  CatalogOp op = CatalogOp::put;
  QString entity;
  QString key;
  QString hlc;
  QJsonObject data;
  QJsonObject json;
};

// Reads catalogue entries from their JSON objects; the catalogue's own code
// fills it in.
class CatalogEntryReader {
 public:
  virtual ~CatalogEntryReader() = default;
  // None when the object is not a catalogue entry.
  virtual std::optional<CatalogEntry> read(const QJsonObject& object) const = 0;
};

}  // namespace velodia

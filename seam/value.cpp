/*
 * Holds the reading side of channel values: accessors that tolerate the wrong kind, comparison,
 * and lookups in an argument map. A mismatch gives a shared empty object from Value but nullopt
 * from ArgMap, so only ArgMap tells a missing entry from an empty one.
 */
#include "seam/value.h"

namespace velodia::seam {

namespace {
// Static, because the accessors return references that must outlive the call.
const QString kEmptyText;
const QByteArray kEmptyBytes;
const ValueList kEmptyList;
const ValueMap kEmptyMap;
}  // namespace

const QString& Value::toText() const {
  return kind_ == Kind::Text ? text_ : kEmptyText;
}
const QByteArray& Value::toBytes() const {
  return kind_ == Kind::Bytes ? bytes_ : kEmptyBytes;
}
const ValueList& Value::toList() const {
  return kind_ == Kind::List ? list_ : kEmptyList;
}
const ValueMap& Value::toMap() const {
  return kind_ == Kind::Map ? map_ : kEmptyMap;
}

bool Value::operator==(const Value& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool:
    // Both kinds keep their number in int_. The kinds are already known to match, so true never
    // equals 1.
    case Kind::Int: return int_ == other.int_;
    case Kind::Text: return text_ == other.text_;
    case Kind::Bytes: return bytes_ == other.bytes_;
    case Kind::List: return list_ == other.list_;
    case Kind::Map: return map_ == other.map_;
  }
  return false;
}

ArgMap::ArgMap(const Value& argument) : map_(argument.toMap()) {}

const Value* ArgMap::find(const QString& key, Value::Kind kind) const {
  auto it = map_.constFind(key);
  if (it == map_.constEnd() || it->kind() != kind) return nullptr;
  // Points into map_, so it is valid only while this ArgMap lives; the public readers return
  // copies.
  return &*it;
}

std::optional<QString> ArgMap::text(const QString& key) const {
  if (auto* v = find(key, Value::Kind::Text)) return v->toText();
  return std::nullopt;
}
std::optional<qint64> ArgMap::integer(const QString& key) const {
  if (auto* v = find(key, Value::Kind::Int)) return v->toInt();
  return std::nullopt;
}
std::optional<bool> ArgMap::boolean(const QString& key) const {
  if (auto* v = find(key, Value::Kind::Bool)) return v->toBool();
  return std::nullopt;
}
std::optional<QByteArray> ArgMap::bytes(const QString& key) const {
  if (auto* v = find(key, Value::Kind::Bytes)) return v->toBytes();
  return std::nullopt;
}
std::optional<ValueList> ArgMap::list(const QString& key) const {
  if (auto* v = find(key, Value::Kind::List)) return v->toList();
  return std::nullopt;
}

}  // namespace velodia::seam

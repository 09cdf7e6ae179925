#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace velodia::seam {

class Value;
using ValueList = QList<Value>;
using ValueMap = QMap<QString, Value>;

// One value that crosses a native channel. Integers are one kind; the codec
// picks 32 or 64 bits by range.
class Value {
 public:
  enum class Kind { Null, Bool, Int, Text, Bytes, List, Map };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Bool), int_(b ? 1 : 0) {}
  Value(int i) : kind_(Kind::Int), int_(i) {}
  Value(qint64 i) : kind_(Kind::Int), int_(i) {}
  Value(const char* text) : kind_(Kind::Text), text_(QString::fromUtf8(text)) {}
  Value(QString text) : kind_(Kind::Text), text_(std::move(text)) {}
  Value(QByteArray bytes) : kind_(Kind::Bytes), bytes_(std::move(bytes)) {}
  Value(ValueList list) : kind_(Kind::List), list_(std::move(list)) {}
  Value(ValueMap map) : kind_(Kind::Map), map_(std::move(map)) {}

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isInt() const { return kind_ == Kind::Int; }
  bool isText() const { return kind_ == Kind::Text; }
  bool isBytes() const { return kind_ == Kind::Bytes; }
  bool isList() const { return kind_ == Kind::List; }
  bool isMap() const { return kind_ == Kind::Map; }

  // Each accessor answers the empty value of its kind when the value is of
  // another kind, so readers never have to guard before reading.
  bool toBool() const { return kind_ == Kind::Bool && int_ != 0; }
  qint64 toInt() const { return kind_ == Kind::Int ? int_ : 0; }
  const QString& toText() const;
  const QByteArray& toBytes() const;
  const ValueList& toList() const;
  const ValueMap& toMap() const;

  // True only for a boolean true: "exactly true" as the channels' readers say.
  bool isTrue() const { return toBool(); }

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  Kind kind_ = Kind::Null;
  qint64 int_ = 0;
  QString text_;
  QByteArray bytes_;
  ValueList list_;
  ValueMap map_;
};

// Reads a method's argument as a map with text keys; anything else is an empty
// map, and a key whose value has the wrong kind counts as missing.
class ArgMap {
 public:
  explicit ArgMap(const Value& argument);

  std::optional<QString> text(const QString& key) const;
  std::optional<qint64> integer(const QString& key) const;
  std::optional<bool> boolean(const QString& key) const;
  std::optional<QByteArray> bytes(const QString& key) const;
  std::optional<ValueList> list(const QString& key) const;

 private:
  const Value* find(const QString& key, Value::Kind kind) const;
  ValueMap map_;
};

}  // namespace velodia::seam

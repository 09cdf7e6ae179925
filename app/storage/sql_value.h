#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace velodia {

// One value as SQLite stores it: NULL, a 64-bit integer, a real, text or bytes.
class SqlValue {
 public:
  enum class Type { null, integer, real, text, blob };

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  SqlValue(std::nullopt_t) {}
  SqlValue(int v) : value_(qint64(v)) {}
  SqlValue(qint64 v) : value_(v) {}
  SqlValue(bool v) : value_(qint64(v ? 1 : 0)) {}
  SqlValue(double v) : value_(v) {}
  SqlValue(const QString& v) : value_(v) {}
  SqlValue(const char* v) : value_(QString::fromUtf8(v)) {}
  SqlValue(const QByteArray& v) : value_(v) {}
  template <typename T>
  SqlValue(const std::optional<T>& v) {
    if (v) *this = SqlValue(*v);
  }

  Type type() const { return Type(value_.index()); }
  bool isNull() const { return type() == Type::null; }

  // Conversions follow SQLite's own: a text read as an integer is parsed, NULL
  // reads as 0 or empty.
  qint64 toInt() const;
  double toReal() const;
  QString toText() const;
  QByteArray toBlob() const;

  // SQL literal form, for DEFAULT clauses and diagnostics.
  QString toSqlLiteral() const;

  friend bool operator==(const SqlValue& a, const SqlValue& b) { return a.value_ == b.value_; }

 private:
  std::variant<std::monostate, qint64, double, QString, QByteArray> value_;
};

using SqlArgs = QList<SqlValue>;

}  // namespace velodia

/*
 * Converts a stored SQLite value to the C++ type a caller asks for, or to SQL text. Each
 * conversion switches on type(), which is the index of the variant, so the Type enum and the
 * variant's alternatives must stay in the same order or std::get would throw.
 */
#include "app/storage/sql_value.h"

namespace velodia {

qint64 SqlValue::toInt() const {
  switch (type()) {
    case Type::null: return 0;
    case Type::integer: return std::get<qint64>(value_);
    // The cast cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
    case Type::real: return qint64(std::get<double>(value_));
    case Type::text: return std::get<QString>(value_).toLongLong();
    case Type::blob: return std::get<QByteArray>(value_).toLongLong();
  }
  return 0;
}

double SqlValue::toReal() const {
  switch (type()) {
    case Type::null: return 0;
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case Type::integer: return double(std::get<qint64>(value_));
    case Type::real: return std::get<double>(value_);
    case Type::text: return std::get<QString>(value_).toDouble();
    case Type::blob: return std::get<QByteArray>(value_).toDouble();
  }
  return 0;
}

QString SqlValue::toText() const {
  switch (type()) {
    case Type::null: return QString();
    case Type::integer: return QString::number(std::get<qint64>(value_));
    // Seventeen significant digits bring back the same double when parsed, at the price of texts
    // such as 0.10000000000000001 for 0.1.
    case Type::real: return QString::number(std::get<double>(value_), 'g', 17);
    case Type::text: return std::get<QString>(value_);
    case Type::blob: return QString::fromUtf8(std::get<QByteArray>(value_));
  }
  return QString();
}

QByteArray SqlValue::toBlob() const {
  switch (type()) {
    case Type::null: return QByteArray();
    case Type::blob: return std::get<QByteArray>(value_);
    // Numbers become the bytes of their decimal text, so 42 gives the two bytes "42", not a binary
    // integer.
    default: return toText().toUtf8();
  }
}

QString SqlValue::toSqlLiteral() const {
  switch (type()) {
    case Type::null: return QStringLiteral("NULL");
    case Type::integer:
    case Type::real: return toText();
    case Type::text: {
      QString text = std::get<QString>(value_);
      // Doubling the quote keeps it inside the literal: O'Brien becomes 'O''Brien'.
      text.replace(QLatin1Char('\''), QLatin1String("''"));
      return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    case Type::blob:
      return QLatin1String("X'") + QString::fromLatin1(std::get<QByteArray>(value_).toHex()) +
             QLatin1Char('\'');
  }
  return QString();
}

}  // namespace velodia

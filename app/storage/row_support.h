/*
 * Turns a table's field list into working row and companion members. VELODIA_DEFINE_ROW builds a
 * visitor that hands over the fields with a running index, and the helpers here use that index to
 * find the matching column in the TableDef. Small overload sets convert one value to and from SQL,
 * JSON, text and a hash; the whole-row helpers apply them field by field. Reading goes the other
 * way, through column places cached per thread. Nothing checks names against fields, so field list
 * and columns must agree in order.
 */
#pragma once

// Definitions behind row_macros.h. Include only from .cpp files.

#include "app/storage/database_errors.h"
#include "app/storage/row_macros.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

namespace velodia::rowsupport {

// The place of `name` among an enum's stored names, or -1.
template <size_t N>
int indexOfName(const char* const (&names)[N], const QString& name) {
  // The comparison is case-sensitive and the first match wins. The result doubles as the
  // enumerator's value, so the array must follow the enum's order.
  for (size_t i = 0; i < N; ++i)
    if (name == QLatin1String(names[i])) return int(i);
  return -1;
}

// ---- one value of each kind

inline SqlValue toSqlValue(const QString& v) {
  return SqlValue(v);
}
// Overloads are picked by the declared field type. A new field type in a row needs one in each
// family: toSqlValue, fromSqlValue, toJsonValue, toTextForm and hashOf.
inline SqlValue toSqlValue(qint64 v) {
  return SqlValue(v);
}
inline SqlValue toSqlValue(bool v) {
  return SqlValue(v);
}
inline SqlValue toSqlValue(double v) {
  return SqlValue(v);
}
inline SqlValue toSqlValue(const QByteArray& v) {
  return SqlValue(v);
}
// Whole seconds, the fraction dropped (toward zero).
inline SqlValue toSqlValue(const QDateTime& v) {
  // Integer division: 1999 ms is stored as 1 and -1500 ms as -1. A date-time with milliseconds
  // therefore no longer equals itself after a round trip through the database.
  return SqlValue(qint64(v.toMSecsSinceEpoch() / 1000));
}

// The result goes through a reference because overloads cannot differ by return type alone; the
// field's type selects the conversion.
inline void fromSqlValue(const SqlValue& v, QString& out) {
  out = v.toText();
}
inline void fromSqlValue(const SqlValue& v, qint64& out) {
  out = v.toInt();
}
inline void fromSqlValue(const SqlValue& v, bool& out) {
  // Any nonzero integer reads as true, not just 1.
  out = v.toInt() != 0;
}
inline void fromSqlValue(const SqlValue& v, double& out) {
  out = v.toReal();
}
inline void fromSqlValue(const SqlValue& v, QByteArray& out) {
  out = v.toBlob();
}
// Read as UTC: a local-time value would look the zone up for every row, and
// screens convert only what they show.
inline void fromSqlValue(const SqlValue& v, QDateTime& out) {
  out = QDateTime::fromSecsSinceEpoch(v.toInt(), Qt::UTC);
}

inline QJsonValue toJsonValue(const QString& v) {
  return v;
}
inline QJsonValue toJsonValue(qint64 v) {
  return v;
}
inline QJsonValue toJsonValue(bool v) {
  return v;
}
inline QJsonValue toJsonValue(double v) {
  return v;
}
inline QJsonValue toJsonValue(const QByteArray& v) {
  QJsonArray list;
  // The cast through quint8 keeps bytes in 0 to 255; where char is signed, the byte 0xFF would
  // otherwise come out as -1.
  for (char c : v) list.append(int(quint8(c)));
  return list;
}
inline QJsonValue toJsonValue(const QDateTime& v) {
  // JSON carries milliseconds while the column holds seconds: a stored 5 becomes 5000 here.
  return qint64(v.toMSecsSinceEpoch());
}

inline QString toTextForm(const QString& v) {
  return v;
}
inline QString toTextForm(qint64 v) {
  return QString::number(v);
}
inline QString toTextForm(bool v) {
  return v ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString toTextForm(double v) {
  // Default precision is six significant digits, so 0.1234567 prints as 0.123457. This text is for
  // display, not for restoring the value.
  return QString::number(v);
}
inline QString toTextForm(const QByteArray& v) {
  QStringList bytes;
  for (char c : v) bytes.append(QString::number(int(quint8(c))));
  return QLatin1Char('[') + bytes.join(QLatin1String(", ")) + QLatin1Char(']');
}
inline QString toTextForm(const QDateTime& v) {
  // No zone is printed; for a row that came from readRow the time shown is UTC.
  return v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

inline size_t hashOf(const QString& v, size_t seed) {
  return ::qHash(v, seed);
}
inline size_t hashOf(qint64 v, size_t seed) {
  return ::qHash(v, seed);
}
inline size_t hashOf(bool v, size_t seed) {
  return ::qHash(v, seed);
}
inline size_t hashOf(double v, size_t seed) {
  return ::qHash(v, seed);
}
inline size_t hashOf(const QByteArray& v, size_t seed) {
  return ::qHash(v, seed);
}
inline size_t hashOf(const QDateTime& v, size_t seed) {
  // QDateTime equality compares instants, so the hash uses the instant too. Equal times held in
  // different zones must land on the same hash.
  return ::qHash(v.toMSecsSinceEpoch(), seed);
}

// The optional forms must stay below the plain overloads: their inner calls find those by ordinary
// lookup at this point, since argument-dependent lookup does not search rowsupport for types such
// as qint64 or QString. An empty optional becomes SQL NULL.
template <typename T>
SqlValue toSqlValue(const std::optional<T>& v) {
  return v ? toSqlValue(*v) : SqlValue();
}
template <typename T>
QJsonValue toJsonValue(const std::optional<T>& v) {
  return v ? toJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
template <typename T>
QString toTextForm(const std::optional<T>& v) {
  // An empty optional and a string holding "null" print alike, as strings are not quoted.
  return v ? toTextForm(*v) : QStringLiteral("null");
}
template <typename T>
size_t hashOf(const std::optional<T>& v, size_t seed) {
  // An empty optional may share its hash with a stored 0; operator== still tells them apart.
  return v ? hashOf(*v, seed) : ::qHash(0, seed);
}

// Lets readField decide at compile time whether a field may be NULL.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Reads one column into one field. A negative index means the result has no such column and is
// treated as NULL: an optional field becomes empty, while a plain field throws. A select that
// omits a nullable column therefore reads as if it were NULL, without an error.
template <typename T>
void readField(const SqlRow& row, const ColumnDef& column, int index, T& out) {
  const SqlValue v = index < 0 ? SqlValue() : row.at(index);
  // Must be if constexpr: reset() and value_type do not exist for plain field types, so the
  // untaken branch may not be compiled.
  if constexpr (IsOptional<T>::value) {
    if (v.isNull()) {
      out.reset();
    } else {
      typename T::value_type inner{};
      fromSqlValue(v, inner);
      out = std::move(inner);
    }
  } else {
    if (v.isNull())
      throw RowReadException(QStringLiteral("column %1 is null or missing").arg(QLatin1String(column.name)));
    fromSqlValue(v, out);
  }
}

// ---- whole rows, over a visitor that calls f(index, field) in column order

template <typename Visit>
ColumnValues rowColumnValues(const TableDef& def, Visit visit) {
  ColumnValues out;
  // NULL fields are left out, so a write built from these values cannot clear a column; a
  // companion with a present NULL can.
  visit([&](int i, const auto& field) {
    SqlValue v = toSqlValue(field);
    if (!v.isNull()) out.append(QLatin1String(def.columns[i].name), std::move(v));
  });
  return out;
}

template <typename Visit>
QJsonObject rowJson(const TableDef& def, Visit visit) {
  QJsonObject out;
  // Keys come from the column's field name, not its SQL name. Empty optionals stay in the object
  // as JSON null, unlike in rowColumnValues.
  visit(
      [&](int i, const auto& field) { out.insert(QLatin1String(def.columns[i].field), toJsonValue(field)); });
  return out;
}

template <typename Visit>
QString rowText(const char* typeName, const TableDef& def, Visit visit) {
  QStringList parts;
  // Gives text such as QueueEntryModelData(position: 1, songId: 7, originalPosition: 2).
  visit([&](int i, const auto& field) {
    parts.append(QLatin1String(def.columns[i].field) + QLatin1String(": ") + toTextForm(field));
  });
  return QLatin1String(typeName) + QLatin1Char('(') + parts.join(QLatin1String(", ")) + QLatin1Char(')');
}

template <typename Visit>
size_t rowHash(Visit visit, size_t seed) {
  // Each field is hashed with the result so far as its seed, so field order counts and two swapped
  // values normally hash differently. The fields visited are the ones operator== compares, which
  // keeps equal rows at equal hashes.
  visit([&](int, const auto& field) { seed = hashOf(field, seed) ^ (seed << 1); });
  return seed;
}

// Where each column of `def` stands in rows of `row`'s layout. Rows of one
// statement share a layout, so the names are looked up once per statement
// and thread, not once per row.
inline const std::vector<int>& columnPlaces(const TableDef& def, const SqlRow& row, const QString& prefix) {
  struct Cache {
    // Compared by address, which works because the table functions return a function-local static
    // that lives at one place for the whole run.
    const TableDef* def = nullptr;
    // Held, so no other layout can take its address while it is cached.
    std::shared_ptr<const QHash<QString, int>> layout;
    // Part of the key because one joined result can be read under several prefixes with the same
    // layout.
    QString prefix;
    // places[i] is the result index for def.columns[i].
    std::vector<int> places;
  };
  // One entry per thread, so no lock is needed. The returned reference is overwritten by the next
  // call that misses on this thread; use it before reading another row type.
  thread_local Cache cache;
  // A row without a layout always rebuilds: two null layouts compare equal and would otherwise
  // reuse places that belong to another result.
  if (cache.def != &def || cache.layout != row.layout() || cache.prefix != prefix || !row.layout()) {
    cache.def = &def;
    cache.layout = row.layout();
    cache.prefix = prefix;
    cache.places.clear();
    for (const ColumnDef& column : def.columns) {
      const QString name = QLatin1String(column.name);
      // With prefix "p" the column song_id is looked up as "p.song_id", so the select must alias
      // it that way.
      cache.places.push_back(row.indexOf(prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name));
    }
  }
  return cache.places;
}

template <typename Visit>
void readRowInto(const TableDef& def, const SqlRow& row, const QString& prefix, Visit visit) {
  const std::vector<int>& places = columnPlaces(def, row, prefix);
  // The visitor passes the fields by mutable reference here, so readField fills the row in place.
  // If a column throws, readRow's partly filled local is discarded.
  visit([&](int i, auto& field) { readField(row, def.columns[i], places[size_t(i)], field); });
}

template <typename Visit>
ColumnValues companionColumnValues(const TableDef& def, Visit visit) {
  ColumnValues out;
  // Absent fields are skipped and a present NULL is kept, which lets an update tell "leave alone"
  // from "set to NULL". The rowid is visited after the listed fields, so its index equals the
  // column count: for library_outbox_model, 3 falls past columns 0 to 2 and is named "rowid".
  visit([&](int i, const auto& field) {
    if (field.present())
      out.append(i < def.columns.size() ? QString::fromLatin1(def.columns[i].name) : QStringLiteral("rowid"),
                 toSqlValue(field.value()));
  });
  return out;
}

template <typename Visit>
QString companionText(const QString& typeName, const TableDef& def, Visit visit) {
  QStringList parts;
  // Unlike columnValues(), this shows absent fields too, as "absent", and wraps present ones as
  // "Value(7)"; the rowid gets its name by the same index test.
  visit([&](int i, const auto& field) {
    const QString name =
        i < def.columns.size() ? QString::fromLatin1(def.columns[i].field) : QStringLiteral("rowid");
    parts.append(name + QLatin1String(": ") +
                 (field.present() ? QLatin1String("Value(") + toTextForm(field.value()) + QLatin1Char(')')
                                  : QStringLiteral("absent")));
  });
  return typeName + QLatin1Char('(') + parts.join(QLatin1String(", ")) + QLatin1Char(')');
}

}  // namespace velodia::rowsupport

// Relies on f, i and r from the visitor lambda. The post-increment ties a field's place in the
// list to its column index.
#define VELODIA_VISIT_FIELD(Type, name) f(i++, r.name);

// Defines the members of VELODIA_ROW_MEMBERS and VELODIA_COMPANION_MEMBERS for
// one table. `Def` is a function answering the TableDef; `ExtraCompanion` is
// VELODIA_NO_EXTRA or VELODIA_VISIT_ROWID,
// `ExtraEq` VELODIA_NO_EXTRA or VELODIA_EQ_ROWID.
#define VELODIA_VISIT_ROWID f(i++, r.rowid);
// Appends one comparison to the leading "true" in operator==, so a list of fields becomes a single
// && chain.
#define VELODIA_EQ_FIELD(Type, name) &&name == other.name
// Needed wherever the rowid is visited; without it two companions differing only in rowid would
// compare equal.
#define VELODIA_EQ_ROWID &&rowid == other.rowid
#define VELODIA_NO_EXTRA
// Expand it inside namespace velodia, where the unqualified names resolve, and in one .cpp per
// table, since it defines ordinary member functions. The visitors are templates on R so that const
// members and the mutable object in readRow share one definition. They hold a reference to the
// object and must not outlive it; the members here use them at once. The rowid extras require a
// rowid field in the companion. A row has none, so its JSON, text, equality and hash leave it out.
#define VELODIA_DEFINE_ROW(Row, Companion, FIELDS, Def, ExtraCompanion, ExtraEq)    \
  namespace {                                                                       \
  template <typename R>                                                             \
  auto visitor##Row(R& r) {                                                         \
    return [&r](auto&& f) {                                                         \
      int i = 0;                                                                    \
      FIELDS(VELODIA_VISIT_FIELD)                                                   \
    };                                                                              \
  }                                                                                 \
  template <typename R>                                                             \
  auto visitor##Companion(R& r) {                                                   \
    return [&r](auto&& f) {                                                         \
      int i = 0;                                                                    \
      FIELDS(VELODIA_VISIT_FIELD)                                                   \
      ExtraCompanion                                                                \
    };                                                                              \
  }                                                                                 \
  }                                                                                 \
  const TableDef& Row::table() {                                                    \
    return Def();                                                                   \
  }                                                                                 \
  ColumnValues Row::columnValues() const {                                          \
    return rowsupport::rowColumnValues(Def(), visitor##Row(*this));                 \
  }                                                                                 \
  QJsonObject Row::toJsonMap() const {                                              \
    return rowsupport::rowJson(Def(), visitor##Row(*this));                         \
  }                                                                                 \
  QString Row::toString() const {                                                   \
    return rowsupport::rowText(#Row, Def(), visitor##Row(*this));                   \
  }                                                                                 \
  Row Row::readRow(const SqlRow& row, const QString& prefix) {                      \
    Row out;                                                                        \
    rowsupport::readRowInto(Def(), row, prefix, visitor##Row(out));                 \
    return out;                                                                     \
  }                                                                                 \
  bool Row::operator==(const Row& other) const {                                    \
    return true FIELDS(VELODIA_EQ_FIELD);                                           \
  }                                                                                 \
  size_t qHash(const Row& row, size_t seed) {                                       \
    return rowsupport::rowHash(visitor##Row(row), seed);                            \
  }                                                                                 \
  const TableDef& Companion::table() {                                              \
    return Def();                                                                   \
  }                                                                                 \
  QString Companion::typeName() {                                                   \
    return QStringLiteral(#Companion);                                              \
  }                                                                                 \
  ColumnValues Companion::columnValues() const {                                    \
    return rowsupport::companionColumnValues(Def(), visitor##Companion(*this));     \
  }                                                                                 \
  QString Companion::toString() const {                                             \
    return rowsupport::companionText(typeName(), Def(), visitor##Companion(*this)); \
  }                                                                                 \
  bool Companion::operator==(const Companion& other) const {                        \
    return true FIELDS(VELODIA_EQ_FIELD) ExtraEq;                                   \
  }

#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace velodia {

// A sort key (or fraction) that is not well formed; what() is the message.
class SortKeyFormatException : public std::runtime_error {
 public:
  explicit SortKeyFormatException(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromUtf8(what()); }
};

// A position outside the range of sortKeyFromPosition.
class SortKeyArgumentException : public std::invalid_argument {
 public:
  SortKeyArgumentException(QString name, qint64 value, const QString& message)
      : std::invalid_argument(message.toStdString()), name_(std::move(name)), value_(value) {}
  const QString& name() const { return name_; }
  qint64 value() const { return value_; }
  QString message() const { return QString::fromUtf8(what()); }

 private:
  QString name_;
  qint64 value_;
};

// Fractional sort keys over base-62 digits: text keys that compare by
// character code, where a key can always be made between two others. A key is
// an integer part (a head letter fixing how many digits follow) and a
// fraction that never ends with "0". Every function is pure and must give the
// same keys on every device.

// The 62 digits in value order.
extern const char* const kSortKeyDigits;

void validateSortKey(const QString& key);
QString sortKeyIntegerPart(const QString& key);
std::optional<QString> incrementIntegerKey(const QString& integerPart);
std::optional<QString> decrementIntegerKey(const QString& integerPart);
// A fraction between `lower` and `upper` (no upper bound when none).
QString midpointDigits(const QString& lower, const std::optional<QString>& upper);
// A key after `before` and before `after`; either may be none.
QString sortKeyBetween(const std::optional<QString>& before, const std::optional<QString>& after);
// `count` keys in rising order, the first after `start`.
QStringList sortKeysAfter(int count, const std::optional<QString>& start);
// The key of an integer position: "a0" for 0, "Zz" for -1.
QString sortKeyFromPosition(qint64 n);

}  // namespace velodia

/*
 * Builds and checks text keys whose plain string order is the order of the items, so a new key can
 * go between two others without changing them. sortKeyBetween() validates its bounds, splits each
 * into integer part and fraction, and first tries a neighbouring integer part; only when none fits
 * does it extend the fraction through midpointDigits(). sortKeyFromPosition() reaches integer keys
 * directly by arithmetic. The functions share constants only, so they need no order of calls.
 */
#include "app/storage/fractional_index.h"

namespace velodia {

// Must stay in rising character code: digitValue() and the string comparisons of whole keys both
// rely on it.
const char* const kSortKeyDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

namespace {

constexpr int kBase = 62;

int digitValue(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'Z') return u - 'A' + 10;
  if (u >= 'a' && u <= 'z') return u - 'a' + 36;
  return -1;
}

// `value` must lie in 0 to 61.
QChar digitChar(int value) {
  return QLatin1Char(kSortKeyDigits[value]);
}

// Digits of an integer part for its head, or -1 for an invalid head.
int integerLength(QChar head) {
  const ushort u = head.unicode();
  // The count includes the head itself: 'a' gives 2, as in "a0", and 'b' gives 3.
  if (u >= 'a' && u <= 'z') return u - 'a' + 2;
  // Capital heads run the other way, 'Z' giving 2 and 'A' 27, so longer parts below zero sort
  // earlier.
  if (u >= 'A' && u <= 'Z') return 'Z' - u + 2;
  return -1;
}

// 'A' asks for 26 digits, and all of them are zero; decrementIntegerKey() has no result for this
// part.
const QString& smallestIntegerPart() {
  static const QString value = QStringLiteral("A") + QString(26, QLatin1Char('0'));
  return value;
}

}  // namespace

QString sortKeyIntegerPart(const QString& key) {
  const int length = key.isEmpty() ? -1 : integerLength(key[0]);
  if (length < 0)
    throw SortKeyFormatException(QStringLiteral("cabeça inválida: ") +
                                 (key.isEmpty() ? QString() : key.left(1)));
  if (key.size() < length) throw SortKeyFormatException(QStringLiteral("parte inteira incompleta: ") + key);
  return key.left(length);
}

void validateSortKey(const QString& key) {
  if (key.isEmpty()) throw SortKeyFormatException(QStringLiteral("chave vazia"));
  // As a bare key it would leave no room for a key before it; with a fraction behind it, it is
  // accepted.
  if (key == smallestIntegerPart())
    throw SortKeyFormatException(QStringLiteral("a menor parte inteira não é chave"));
  for (QChar c : key)
    if (digitValue(c) < 0) throw SortKeyFormatException(QStringLiteral("caractere inválido: ") + key);
  const QString integer = sortKeyIntegerPart(key);
  // The integer part may end in zero ("a0"), the fraction may not: nothing sorts between "a1" and
  // "a10".
  if (key.size() > integer.size() && key.endsWith(QLatin1Char('0')))
    throw SortKeyFormatException(QStringLiteral("zero no fim: ") + key);
}

// Adds one with carry from the last digit: "a0" gives "a1". None means that the largest integer
// part was passed.
std::optional<QString> incrementIntegerKey(const QString& integerPart) {
  const QChar head = integerPart[0];
  QString digits = integerPart.mid(1);
  bool carry = true;
  for (int i = int(digits.size()) - 1; carry && i >= 0; --i) {
    const int d = digitValue(digits[i]) + 1;
    if (d == kBase) {
      digits[i] = QLatin1Char('0');
    } else {
      digits[i] = digitChar(d);
      carry = false;
    }
  }
  if (!carry) return QString(head) + digits;
  // The carry ran through every digit, so the head moves on. "Zz" steps to "a0", both one digit
  // long.
  if (head == QLatin1Char('Z')) return QStringLiteral("a0");
  if (head == QLatin1Char('z')) return std::nullopt;
  const QChar next(head.unicode() + 1);
  // Lower-case heads gain a digit ("az" to "b00"), capital heads lose one ("Yzz" to "Z0").
  if (next > QLatin1Char('a'))
    digits += QLatin1Char('0');
  else
    digits.chop(1);
  return QString(next) + digits;
}

// Mirror of incrementIntegerKey(): "b00" gives "az", "a0" gives "Zz" and "Z0" gives "Yzz".
std::optional<QString> decrementIntegerKey(const QString& integerPart) {
  const QChar head = integerPart[0];
  QString digits = integerPart.mid(1);
  bool borrow = true;
  for (int i = int(digits.size()) - 1; borrow && i >= 0; --i) {
    const int d = digitValue(digits[i]) - 1;
    if (d == -1) {
      digits[i] = QLatin1Char('z');
    } else {
      digits[i] = digitChar(d);
      borrow = false;
    }
  }
  if (!borrow) return QString(head) + digits;
  if (head == QLatin1Char('a')) return QStringLiteral("Zz");
  if (head == QLatin1Char('A')) return std::nullopt;
  const QChar previous(head.unicode() - 1);
  if (previous < QLatin1Char('Z'))
    digits += QLatin1Char('z');
  else
    digits.chop(1);
  return QString(previous) + digits;
}

QString midpointDigits(const QString& lower, const std::optional<QString>& upper) {
  if (upper && !(lower < *upper)) throw SortKeyFormatException(lower + QLatin1String(" >= ") + *upper);
  if (lower.endsWith(QLatin1Char('0')) || (upper && upper->endsWith(QLatin1Char('0'))))
    throw SortKeyFormatException(QStringLiteral("zero no fim"));
  // Strips the shared prefix, reading a missing digit of `lower` as zero, and solves the rest:
  // "12" and "15" keep "1" and look between "2" and "5".
  if (upper) {
    int n = 0;
    while (n < upper->size() && (n < lower.size() ? lower[n] : QLatin1Char('0')) == (*upper)[n]) ++n;
    if (n > 0) return upper->left(n) + midpointDigits(lower.mid(n), upper->mid(n));
  }
  const int dl = lower.isEmpty() ? 0 : digitValue(lower[0]);
  const int du = upper ? digitValue((*upper)[0]) : kBase;
  // With room between the first digits, one digit is enough; with no bounds at all, (0 + 62 + 1) /
  // 2 is 31, "V".
  if (du - dl > 1) return QString(digitChar((dl + du + 1) / 2));
  // The first digits are neighbours. The first digit of a longer `upper` already lies between: "1"
  // and "25" give "2".
  if (upper && upper->size() > 1) return upper->left(1);
  // Otherwise keep the lower digit and go above the rest of `lower`, with no upper bound: "1" and
  // "2" give "1V".
  return QString(digitChar(dl)) + midpointDigits(lower.isEmpty() ? QString() : lower.mid(1), std::nullopt);
}

QString sortKeyBetween(const std::optional<QString>& before, const std::optional<QString>& after) {
  if (before) validateSortKey(*before);
  if (after) validateSortKey(*after);
  if (!before && !after) return QStringLiteral("a0");
  if (!before) {
    const QString integer = sortKeyIntegerPart(*after);
    const QString fraction = after->mid(integer.size());
    if (integer == smallestIntegerPart()) return integer + midpointDigits(QString(), fraction);
    // A bare integer part sorts before the same part with a fraction, so "a1" fits before "a1V".
    if (after->size() > integer.size()) return integer;
    const auto previous = decrementIntegerKey(integer);
    if (!previous) throw SortKeyFormatException(QStringLiteral("sem chave antes da menor"));
    return *previous;
  }
  const QString integerA = sortKeyIntegerPart(*before);
  const QString fractionA = before->mid(integerA.size());
  if (!after) {
    const auto next = incrementIntegerKey(integerA);
    // Past the largest integer part, only the fraction can still grow.
    return next ? *next : integerA + midpointDigits(fractionA, std::nullopt);
  }
  const QString integerB = sortKeyIntegerPart(*after);
  const QString fractionB = after->mid(integerB.size());
  if (integerA == integerB) return integerA + midpointDigits(fractionA, fractionB);
  const auto next = incrementIntegerKey(integerA);
  if (!next) throw SortKeyFormatException(QStringLiteral("sem chave depois da maior"));
  // "a0" and "a2" give "a1"; for "a0" and "a1" the next part is the bound itself, so the result is
  // "a0V".
  if (*next < *after) return *next;
  return integerA + midpointDigits(fractionA, std::nullopt);
}

// Each key is the start for the next, so no start and a count of 3 give "a0", "a1", "a2"; a count
// of zero or less gives an empty list.
QStringList sortKeysAfter(int count, const std::optional<QString>& start) {
  QStringList keys;
  std::optional<QString> previous = start;
  for (int i = 0; i < count; ++i) {
    previous = sortKeyBetween(previous, std::nullopt);
    keys.append(*previous);
  }
  return keys;
}

QString sortKeyFromPosition(qint64 n) {
  // S(d) = 62 + 62^2 + … + 62^d; S(10) still fits in 64 bits.
  qint64 sums[11] = {0};
  qint64 power = 1;
  for (int d = 1; d <= 10; ++d) {
    power *= kBase;
    sums[d] = sums[d - 1] + power;
  }
  auto encode = [](QChar head, qint64 value, int digits) -> QString {
    QString out(digits, QLatin1Char('0'));
    for (int i = digits - 1; i >= 0; --i) {
      out[i] = digitChar(int(value % kBase));
      value /= kBase;
    }
    return QString(head) + out;
  };
  if (n >= 0) {
    // The first `d` digits hold positions from sums[d - 1] up to sums[d]: 61 is "az", and 62
    // becomes 'b' with offset 0, "b00".
    for (int d = 1; d <= 10; ++d)
      if (n < sums[d]) return encode(QChar(96 + d), n - sums[d - 1], d);
    throw SortKeyArgumentException(QStringLiteral("n"), n, QStringLiteral("grande demais"));
  }
  // Below zero the heads go down from 'Z' and the offset counts up from -sums[d]: -1 gives 61,
  // "Zz", and -63 gives "Yzz".
  for (int d = 1; d <= 10; ++d)
    if (n >= -sums[d]) return encode(QChar(91 - d), n + sums[d], d);
  throw SortKeyArgumentException(QStringLiteral("n"), n, QStringLiteral("pequeno demais"));
}

}  // namespace velodia

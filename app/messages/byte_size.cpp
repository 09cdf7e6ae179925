#include "app/messages/byte_size.h"

#include "app/messages/number_format.h"
#include "app/messages/velodia_core_localizations.h"

#include <cmath>

namespace velodia {

namespace {

QString byteSizeInteger(qint64 value, const QString& locale) {
  try {
    return formatDecimalInteger(value, locale);
  } catch (const InvalidLocaleError&) {
    return formatDecimalInteger(value, QStringLiteral("en"));
  }
}

QString byteSizeDecimalSign(const QString& locale) {
  QString sample;
  try {
    sample = formatDecimalNumber(1.5, locale);
  } catch (const InvalidLocaleError&) {
    sample = formatDecimalNumber(1.5, QStringLiteral("en"));
  }
  const qsizetype one = sample.indexOf(QLatin1Char('1')), five = sample.lastIndexOf(QLatin1Char('5'));
  return one >= 0 && five > one + 1 ? sample.mid(one + 1, five - one - 1) : QStringLiteral(".");
}

// `tenths` tenths of a unit, with exactly one decimal.
QString byteSizeTenths(qint64 tenths, const QString& locale) {
  return byteSizeInteger(tenths / 10, locale) + byteSizeDecimalSign(locale) + QString::number(tenths % 10);
}

}  // namespace

QString formatByteSize(qint64 bytes, const VelodiaCoreLocalizations& core) {
  // Sizes read in the English format where the formatting library has no
  // locale data of its own (Esperanto's symbols are ours, for counts).
  const QString locale = core.localeName() == QStringLiteral("eo") ? QStringLiteral("en") : core.localeName();
  const qint64 b = std::max<qint64>(bytes, 0);
  if (b < 1000) return core.sizeInBytes(byteSizeInteger(b, locale));
  if (b < 999'500) return core.sizeInKilobytes(byteSizeInteger(std::llround(double(b) / 1000.0), locale));
  if (b < 999'950'000)
    return core.sizeInMegabytes(byteSizeTenths(std::llround(double(b) / 100'000.0), locale));
  return core.sizeInGigabytes(byteSizeTenths(std::llround(double(b) / 100'000'000.0), locale));
}

}  // namespace velodia

#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace velodia {

// Date symbols of a locale that the formatting library does not carry. Lists run from January and
// from Sunday.
struct DateSymbols {
  QString localeName;
  QStringList eras;
  QStringList eraNames;
  QStringList narrowMonths;
  QStringList standaloneNarrowMonths;
  QStringList months;
  QStringList standaloneMonths;
  QStringList shortMonths;
  QStringList standaloneShortMonths;
  QStringList weekdays;
  QStringList standaloneWeekdays;
  QStringList shortWeekdays;
  QStringList standaloneShortWeekdays;
  QStringList narrowWeekdays;
  QStringList standaloneNarrowWeekdays;
  QStringList shortQuarters;
  QStringList quarters;
  QStringList amPms;
  QString zeroDigit;  // empty: the ordinary digits
};

class DateFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Skeleton -> CLDR pattern.
using DatePatterns = QMap<QString, QString>;

// Stores symbols and patterns of a locale of our own. Throws DateFormatError with "Missing DateTime
// formatting patterns" for an empty pattern map and "Locale does not match symbols.NAME" when the
// locale differs from the symbols' locale name.
void initializeCustomDateLocale(const QString& localeName, const DatePatterns& patterns,
                                const DateSymbols& symbols);
bool hasCustomDateLocale(const QString& localeName);

// Formats a moment with the locale's best pattern for a skeleton ("yMMMd", "Hm", "jm"), in the
// moment's own time zone. Throws InvalidLocaleError for a locale without date data.
QString formatDateSkeleton(const QDateTime& moment, const QString& skeleton, const QString& localeName);

// Formats with an explicit CLDR pattern and symbols; used for the locales of our own.
QString formatDatePattern(const QDateTime& moment, const QString& pattern, const DateSymbols& symbols);

}  // namespace velodia

/*
 * Formats a moment as localized date and time text, starting from a skeleton that names the wanted
 * fields. Locales registered here come first: their pattern is looked up by the exact skeleton and
 * expanded letter by letter with their own symbols. Other locales go to ICU, which works out the
 * best pattern itself. Registration must therefore come before the first formatting call for such
 * a locale. The registry is shared by all threads behind one mutex, while ICU pattern generators
 * are kept per thread.
 */
#include "app/messages/date_format.h"

#include "app/messages/number_format.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTimeZone>

#include <memory>

namespace velodia {

namespace {

struct CustomLocale {
  DatePatterns patterns;
  DateSymbols symbols;
};

// Guards customLocales(). The mutex is not recursive, so code that holds it must not call
// hasCustomDateLocale() or the other functions here that lock it.
QMutex& dateRegistryMutex() {
  static QMutex mutex;
  return mutex;
}

QHash<QString, CustomLocale>& customLocales() {
  static QHash<QString, CustomLocale> table;
  return table;
}

// Built once from ICU's own list and matched by exact name, so "pt_BR" is found but "pt-BR" is
// not. Removing "eo" makes Esperanto fail with InvalidLocaleError while it is unregistered,
// instead of being formatted with ICU's data.
const QSet<QString>& dateLibraryLocales() {
  static const QSet<QString> names = [] {
    QSet<QString> result;
    int32_t count = 0;
    const icu::Locale* locales = icu::DateFormat::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) result.insert(QString::fromLatin1(locales[i].getName()));
    result.remove(QStringLiteral("eo"));
    return result;
  }();
  return names;
}

// Both libraries store UTF-16, so the code units are copied without conversion.
icu::UnicodeString dateToIcu(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// The ICU buffer need not end in a null, hence the explicit length.
QString dateFromIcu(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Pads with ASCII zeros first, then shifts each digit by its distance from the locale's zero. With
// a zero of U+0660, "05" becomes U+0660 U+0665. This relies on the ten digits being consecutive
// and each fitting one UTF-16 unit.
QString padded(qint64 value, int width, const QString& zeroDigit) {
  QString digits = QString::number(value).rightJustified(width, u'0');
  if (zeroDigit.isEmpty() || zeroDigit == u"0") return digits;
  const char16_t zero = zeroDigit.at(0).unicode();
  for (QChar& c : digits) {
    if (c.isDigit()) c = QChar(char16_t(zero + (c.unicode() - u'0')));
  }
  return digits;
}

// An index outside the list gives an empty string. An invalid date has month 0, which field()
// turns into index -1, so its month name comes out empty.
QString pick(const QStringList& list, int index) {
  return index >= 0 && index < list.size() ? list[index] : QString();
}

// The sign is taken before the absolute value, so both parts are computed from a positive number.
// For -12600 seconds the long form is "GMT-03:30" and the short form "-0330"; zero gives "GMT" and
// "+0000".
QString gmtOffset(int seconds, bool longForm) {
  const QChar sign = seconds < 0 ? u'-' : u'+';
  seconds = std::abs(seconds);
  const QString hours = QString::number(seconds / 3600).rightJustified(2, u'0');
  const QString minutes = QString::number(seconds / 60 % 60).rightJustified(2, u'0');
  if (longForm) return seconds == 0 ? QStringLiteral("GMT") : u"GMT" + sign + hours + u':' + minutes;
  return sign + hours + minutes;
}

// Expands one run of a pattern letter. The run length picks the form: for months, one or two
// letters give a number, three the short name, four the full name and more the narrow one.
QString field(const QDateTime& moment, QChar letter, int count, const DateSymbols& s) {
  const QDate date = moment.date();
  const QTime time = moment.time();
  const QString& zero = s.zeroDigit;
  const int month = date.month() - 1;
  // Qt counts Monday as 1 and Sunday as 7, so the remainder moves Sunday to index 0, where the
  // symbol lists begin.
  const int weekday = date.dayOfWeek() % 7;  // Sunday first
  const int quarter = month / 3;
  switch (letter.unicode()) {
    // The comparison serves as the index: 0 for years before the era, 1 for years after it.
    case u'G': return count == 4 ? pick(s.eraNames, date.year() > 0) : pick(s.eras, date.year() > 0);
    case u'y': {
      const int year = std::abs(date.year());
      return count == 2 ? padded(year % 100, 2, zero) : padded(year, count, zero);
    }
    case u'M':
    case u'L': {
      const bool alone = letter == u'L';
      if (count <= 2) return padded(month + 1, count, zero);
      if (count == 3) return pick(alone ? s.standaloneShortMonths : s.shortMonths, month);
      if (count == 4) return pick(alone ? s.standaloneMonths : s.months, month);
      return pick(alone ? s.standaloneNarrowMonths : s.narrowMonths, month);
    }
    case u'd': return padded(date.day(), count, zero);
    case u'D': return padded(date.dayOfYear(), count, zero);
    case u'E':
      if (count <= 3) return pick(s.shortWeekdays, weekday);
      return pick(count == 4 ? s.weekdays : s.narrowWeekdays, weekday);
    case u'c':
    case u'e':
      if (count <= 2) return padded(weekday + 1, count, zero);
      if (count == 3) return pick(s.standaloneShortWeekdays, weekday);
      return pick(count == 4 ? s.standaloneWeekdays : s.standaloneNarrowWeekdays, weekday);
    case u'Q':
    case u'q':
      if (count <= 2) return padded(quarter + 1, count, zero);
      return pick(count == 3 ? s.shortQuarters : s.quarters, quarter);
    case u'H': return padded(time.hour(), count, zero);
    // Midnight is 24 on this clock, which runs from 1 to 24. The 'h' case below likewise shows
    // both 0 and 12 as 12.
    case u'k': return padded(time.hour() == 0 ? 24 : time.hour(), count, zero);
    case u'h': return padded(time.hour() % 12 == 0 ? 12 : time.hour() % 12, count, zero);
    case u'K': return padded(time.hour() % 12, count, zero);
    case u'm': return padded(time.minute(), count, zero);
    case u's': return padded(time.second(), count, zero);
    // Pads to three digits before cutting, because these are decimal fractions: 45 ms is "045",
    // and "SS" gives "04". Runs longer than three still give three digits.
    case u'S': return padded(time.msec(), 3, zero).left(count);
    case u'a': return pick(s.amPms, time.hour() >= 12);
    case u'z':
    case u'v':
      if (count == 4) {
        return moment.timeZone().displayName(moment, QTimeZone::LongName);
      }
      return moment.timeZoneAbbreviation();
    case u'Z':
    case u'O': return gmtOffset(moment.offsetFromUtc(), count == 4 || letter == u'O');
  }
  // A letter without a case is printed as it stands, repeated as often as in the pattern.
  return QString(count, letter);
}

}  // namespace

void initializeCustomDateLocale(const QString& localeName, const DatePatterns& patterns,
                                const DateSymbols& symbols) {
  // Both checks run before the lock, so a rejected call leaves the registry as it was. A valid
  // call replaces an earlier entry of the same name.
  if (patterns.isEmpty()) throw DateFormatError("Missing DateTime formatting patterns");
  if (localeName != symbols.localeName) throw DateFormatError("Locale does not match symbols.NAME");
  QMutexLocker lock(&dateRegistryMutex());
  customLocales().insert(localeName, CustomLocale{patterns, symbols});
}

bool hasCustomDateLocale(const QString& localeName) {
  QMutexLocker lock(&dateRegistryMutex());
  return customLocales().contains(localeName);
}

QString formatDatePattern(const QDateTime& moment, const QString& pattern, const DateSymbols& symbols) {
  QString out;
  for (qsizetype i = 0; i < pattern.size();) {
    const QChar c = pattern[i];
    if (c == u'\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
        out += u'\'';
        i += 2;
        continue;
      }
      // Copies quoted text literally up to the closing quote; a doubled quote inside it stands for
      // one apostrophe. If the closing quote is missing, the rest of the pattern is literal and i
      // ends past the end, which stops the outer loop.
      qsizetype j = i + 1;
      while (j < pattern.size()) {
        if (pattern[j] == u'\'') {
          if (j + 1 < pattern.size() && pattern[j + 1] == u'\'') {
            out += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        out += pattern[j++];
      }
      i = j + 1;
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      qsizetype j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      out += field(moment, c, int(j - i), symbols);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

QString formatDateSkeleton(const QDateTime& moment, const QString& skeleton, const QString& localeName) {
  std::optional<CustomLocale> custom;
  {
    // The entry is copied out under the lock, so formatting runs without holding it and a later
    // registration cannot change the data in use.
    QMutexLocker lock(&dateRegistryMutex());
    auto found = customLocales().constFind(localeName);
    if (found != customLocales().constEnd()) custom = *found;
  }
  if (custom) {
    // There is no fallback to a similar skeleton: a key missing from the map yields an empty
    // string and ends in the exception.
    const QString pattern = custom->patterns.value(skeleton);
    if (pattern.isEmpty()) throw DateFormatError("No pattern for the skeleton " + skeleton.toStdString());
    return formatDatePattern(moment, pattern, custom->symbols);
  }
  if (!dateLibraryLocales().contains(localeName)) throw InvalidLocaleError(localeName);

  const icu::Locale locale(localeName.toUtf8().constData());
  UErrorCode status = U_ZERO_ERROR;
  // Building a pattern generator loads the locale's whole date data; keep one per locale and thread.
  thread_local QHash<QString, std::shared_ptr<icu::DateTimePatternGenerator>> generators;
  std::shared_ptr<icu::DateTimePatternGenerator>& generator = generators[localeName];
  if (!generator) {
    generator.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) {
      // Drops the empty slot so that the next call tries to create the generator again.
      generators.remove(localeName);
      throw InvalidLocaleError(localeName);
    }
  }
  const icu::UnicodeString pattern = generator->getBestPattern(dateToIcu(skeleton), status);
  icu::SimpleDateFormat format(pattern, locale, status);
  // ICU calls do nothing once status holds a failure, so this one check covers both the pattern
  // search and the formatter's construction.
  if (U_FAILURE(status)) throw InvalidLocaleError(localeName);
  const QByteArray zoneId = moment.timeZone().id();
  // The formatter takes ownership of the zone. An empty id falls back to ICU's default zone.
  format.adoptTimeZone(zoneId.isEmpty()
                           ? icu::TimeZone::createDefault()
                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
  icu::UnicodeString out;
  format.format(UDate(moment.toMSecsSinceEpoch()), out);
  return dateFromIcu(out);
}

}  // namespace velodia

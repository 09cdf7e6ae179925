/*
 * Supplies the number symbols, date symbols and date patterns for "eo" and enters them in the
 * number and date registries. Each table is a function-local static, built on first use and then
 * shared by reference. Callers normally need just ensureEsperantoLocaleData(), which can be called
 * repeatedly; until it or the two register functions have run, formatting for "eo" has no data to
 * draw on.
 */
#include "app/messages/esperanto_locale_data.h"

namespace velodia {

// The grouping separator and the space before the percent and currency signs are non-breaking, so
// a number such as "12 500" is not split at a line end.
const NumberSymbols& esperantoNumberSymbols() {
  static const NumberSymbols symbols{
      .localeName = QStringLiteral("eo"),
      .decimalSeparator = QStringLiteral(","),
      .groupingSeparator = QStringLiteral("\u00A0"),
      .percentSign = QStringLiteral("%"),
      .zeroDigit = QStringLiteral("0"),
      .plusSign = QStringLiteral("+"),
      .minusSign = QStringLiteral("-"),
      .exponentSymbol = QStringLiteral("E"),
      .perMilleSign = QStringLiteral("‰"),
      .infinity = QStringLiteral("∞"),
      .notANumber = QStringLiteral("NaN"),
      .decimalPattern = QStringLiteral("#,##0.###"),
      .scientificPattern = QStringLiteral("#E0"),
      .percentPattern = QStringLiteral("#,##0\u00A0%"),
      .currencyPattern = QStringLiteral("#,##0.00\u00A0¤"),
      .defaultCurrencyCode = QStringLiteral("EUR"),
  };
  return symbols;
}

// The order of each list is a contract with field() in the date formatter, which indexes by
// position: the era before comes first, weekdays start on Sunday, and the morning marker precedes
// the afternoon one. zeroDigit stays empty, which keeps the ordinary digits.
const DateSymbols& esperantoDateSymbols() {
  static const DateSymbols symbols = [] {
    const QStringList narrowMonths{"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
    const QStringList months{"januaro", "februaro", "marto",     "aprilo",  "majo",     "junio",
                             "julio",   "aŭgusto",  "septembro", "oktobro", "novembro", "decembro"};
    const QStringList shortMonths{"jan", "feb", "mar", "apr", "maj", "jun",
                                  "jul", "aŭg", "sep", "okt", "nov", "dec"};
    const QStringList weekdays{"dimanĉo", "lundo", "mardo", "merkredo", "ĵaŭdo", "vendredo", "sabato"};
    const QStringList shortWeekdays{"di", "lu", "ma", "me", "ĵa", "ve", "sa"};
    const QStringList narrowWeekdays{"D", "L", "M", "M", "Ĵ", "V", "S"};
    DateSymbols s;
    // Must equal the name used at registration, or initializeCustomDateLocale() throws.
    s.localeName = QStringLiteral("eo");
    s.eras = {"aK", "pK"};
    s.eraNames = {"antaŭ Kristo", "post Kristo"};
    s.narrowMonths = s.standaloneNarrowMonths = narrowMonths;
    s.months = s.standaloneMonths = months;
    s.shortMonths = s.standaloneShortMonths = shortMonths;
    s.weekdays = s.standaloneWeekdays = weekdays;
    s.shortWeekdays = s.standaloneShortWeekdays = shortWeekdays;
    s.narrowWeekdays = s.standaloneNarrowWeekdays = narrowWeekdays;
    s.shortQuarters = {"K1", "K2", "K3", "K4"};
    s.quarters = {"1-a kvaronjaro", "2-a kvaronjaro", "3-a kvaronjaro", "4-a kvaronjaro"};
    s.amPms = {"atm", "ptm"};
    return s;
  }();
  return symbols;
}

// Keys are matched verbatim, so each skeleton in use needs its own row, including the "j" forms
// that ICU would otherwise resolve; a missing one throws DateFormatError. Words inside a pattern
// must be quoted, since a bare "a" would print the half-day marker and a bare "d" the day. For 3
// May, "MMMMd" gives "la 3-a de majo".
const DatePatterns& esperantoDatePatterns() {
  // Every time pattern runs on the 24-hour clock, the 12-hour skeletons included.
  static const DatePatterns patterns{
      {"d", "d"},
      {"E", "ccc"},
      {"Ed", "E d"},
      {"Ehm", "E HH:mm"},
      {"EHm", "E HH:mm"},
      {"Ehms", "E HH:mm:ss"},
      {"EHms", "E HH:mm:ss"},
      {"Gy", "y G"},
      {"GyMMM", "MMM y G"},
      {"GyMMMd", "d MMM y G"},
      {"GyMMMEd", "E, d MMM y G"},
      {"h", "HH"},
      {"H", "HH"},
      {"hm", "HH:mm"},
      {"Hm", "HH:mm"},
      {"hms", "HH:mm:ss"},
      {"Hms", "HH:mm:ss"},
      {"hmsv", "HH:mm:ss v"},
      {"Hmsv", "HH:mm:ss v"},
      {"hmv", "HH:mm v"},
      {"Hmv", "HH:mm v"},
      {"j", "HH"},
      {"jm", "HH:mm"},
      {"jms", "HH:mm:ss"},
      {"jmv", "HH:mm v"},
      {"jmz", "HH:mm z"},
      {"jz", "HH z"},
      {"v", "v"},
      {"zzzz", "zzzz"},
      {"M", "L"},
      {"Md", "MM-dd"},
      {"MEd", "E, MM-dd"},
      {"MMM", "LLL"},
      {"MMMM", "LLLL"},
      {"MMMd", "d MMM"},
      {"MMMEd", "E, d MMM"},
      {"MMMMd", "'la' d-'a' 'de' MMMM"},
      {"MMMMEEEEd", "EEEE, 'la' d-'a' 'de' MMMM"},
      {"y", "y"},
      {"yM", "y-MM"},
      {"yMd", "y-MM-dd"},
      {"yMEd", "E, y-MM-dd"},
      {"yMMM", "MMM y"},
      {"yMMMd", "d MMM y"},
      {"yMMMEd", "E, d MMM y"},
      {"yMMMM", "MMMM y"},
      {"yMMMMd", "'la' d-'a' 'de' MMMM y"},
      {"yMMMMEEEEd", "EEEE, 'la' d-'a' 'de' MMMM y"},
      {"yQQQ", "QQQ y"},
      {"yQQQQ", "QQQQ y"},
      {"Q", "Q"},
      {"QQQ", "QQQ"},
      {"QQQQ", "QQQQ"},
      {"m", "m"},
      {"ms", "mm:ss"},
      {"s", "s"},
      {"z", "z"},
      {"ZZZZ", "ZZZZ"},
  };
  return patterns;
}

void registerEsperantoNumberSymbols() {
  registerNumberSymbols(esperantoNumberSymbols());
}

// Replaces any date entry already stored for "eo"; the guard against that is in
// ensureEsperantoLocaleData().
void registerEsperantoDatePatterns() {
  initializeCustomDateLocale(QStringLiteral("eo"), esperantoDatePatterns(), esperantoDateSymbols());
}

void ensureEsperantoLocaleData() {
  // The check and the registration take the lock separately, so two threads may both register; the
  // second then overwrites the entry with identical data.
  if (!hasCustomDateLocale(QStringLiteral("eo"))) registerEsperantoDatePatterns();
  registerEsperantoNumberSymbols();
}

}  // namespace velodia

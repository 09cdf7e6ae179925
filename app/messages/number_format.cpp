/*
 * Formats integers, numbers and percents with ICU, by locale name. Symbols registered at run time
 * sit in a table shared by all threads under one mutex; that table is asked before ICU's own
 * locale list, and a name found in neither throws. Formatters are built on first use and kept per
 * thread, so registering symbols does not change the output of a thread that already has a
 * formatter for that name.
 */
#include "app/messages/number_format.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <QHash>
#include <QMutex>
#include <QSet>

#include <memory>

namespace velodia {

namespace {

// The constructor copies the UTF-16 units, so the result does not depend on text staying alive.
icu::UnicodeString numberToIcu(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// The copy lets the result outlive the ICU string, which is a local in the format functions below.
QString numberFromIcu(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QMutex& numberRegistryMutex() {
  static QMutex mutex;
  return mutex;
}

// Callers hold numberRegistryMutex() while they use this table or an iterator into it.
QHash<QString, NumberSymbols>& customSymbols() {
  static QHash<QString, NumberSymbols> table;
  return table;
}

// Locales whose symbols come with the formatting library. Esperanto is left out on purpose: its
// symbols are ours and must be registered first.
const QSet<QString>& numberLibraryLocales() {
  // Filled once, on the first call, and const afterwards, so reads need no lock. Names have ICU's
  // form with an underscore, such as pt_BR, and are matched exactly.
  static const QSet<QString> names = [] {
    QSet<QString> result;
    int32_t count = 0;
    const icu::Locale* locales = icu::NumberFormat::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) result.insert(QString::fromLatin1(locales[i].getName()));
    result.remove(QStringLiteral("eo"));
    return result;
  }();
  return names;
}

std::unique_ptr<icu::NumberFormat> customFormatter(const NumberSymbols& symbols, bool percent = false) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale gives the starting values, which the calls below overwrite with the registered
  // symbols.
  auto icuSymbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale::getRoot(), status);
  using S = icu::DecimalFormatSymbols;
  icuSymbols->setSymbol(S::kDecimalSeparatorSymbol, numberToIcu(symbols.decimalSeparator));
  icuSymbols->setSymbol(S::kMonetarySeparatorSymbol, numberToIcu(symbols.decimalSeparator));
  icuSymbols->setSymbol(S::kGroupingSeparatorSymbol, numberToIcu(symbols.groupingSeparator));
  icuSymbols->setSymbol(S::kMonetaryGroupingSeparatorSymbol, numberToIcu(symbols.groupingSeparator));
  icuSymbols->setSymbol(S::kPercentSymbol, numberToIcu(symbols.percentSign));
  icuSymbols->setSymbol(S::kZeroDigitSymbol, numberToIcu(symbols.zeroDigit));
  icuSymbols->setSymbol(S::kPlusSignSymbol, numberToIcu(symbols.plusSign));
  icuSymbols->setSymbol(S::kMinusSignSymbol, numberToIcu(symbols.minusSign));
  icuSymbols->setSymbol(S::kExponentialSymbol, numberToIcu(symbols.exponentSymbol));
  icuSymbols->setSymbol(S::kPerMillSymbol, numberToIcu(symbols.perMilleSign));
  icuSymbols->setSymbol(S::kInfinitySymbol, numberToIcu(symbols.infinity));
  icuSymbols->setSymbol(S::kNaNSymbol, numberToIcu(symbols.notANumber));
  // DecimalFormat takes ownership of the released symbols. One status runs through both
  // constructors, so the check below covers a failure in either.
  auto format = std::make_unique<icu::DecimalFormat>(
      numberToIcu(percent ? symbols.percentPattern : symbols.decimalPattern), icuSymbols.release(), status);
  if (U_FAILURE(status)) throw InvalidLocaleError(symbols.localeName);
  return format;
}

// Formatters are cached per thread: ICU formatters are not safe to share while formatting.
icu::NumberFormat& formatterFor(const QString& localeName, bool percent = false) {
  // Decimal and percent formatters differ under the same name, hence two caches. A rehash moves
  // the shared_ptr but not the formatter, so a returned reference holds until the thread ends.
  thread_local QHash<QString, std::shared_ptr<icu::NumberFormat>> decimals, percents;
  QHash<QString, std::shared_ptr<icu::NumberFormat>>& cache = percent ? percents : decimals;
  auto found = cache.constFind(localeName);
  if (found != cache.constEnd()) return **found;
  std::shared_ptr<icu::NumberFormat> format;
  std::optional<NumberSymbols> custom;
  {
    // The symbols are copied out under the lock, so the formatter is built without blocking other
    // threads and without an iterator that a later insert could invalidate.
    QMutexLocker lock(&numberRegistryMutex());
    auto entry = customSymbols().constFind(localeName);
    if (entry != customSymbols().constEnd()) custom = *entry;
  }
  if (custom) {
    format = customFormatter(*custom, percent);
  } else if (numberLibraryLocales().contains(localeName)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toUtf8().constData());
    format.reset(percent ? icu::NumberFormat::createPercentInstance(locale, status)
                         : icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !format) throw InvalidLocaleError(localeName);
  } else {
    throw InvalidLocaleError(localeName);
  }
  // Reached only with a working formatter; a failed lookup throws earlier and is tried again on
  // the next call.
  cache.insert(localeName, format);
  return *format;
}

}  // namespace

InvalidLocaleError::InvalidLocaleError(const QString& localeName)
    : std::runtime_error(QStringLiteral("Invalid locale \"%1\"").arg(localeName).toStdString()) {}

bool registerNumberSymbols(const NumberSymbols& symbols) {
  QMutexLocker lock(&numberRegistryMutex());
  // Check and insert share one lock, so of two threads adding the same name just one gets true.
  if (customSymbols().contains(symbols.localeName)) return false;
  customSymbols().insert(symbols.localeName, symbols);
  return true;
}

bool hasNumberSymbols(const QString& localeName) {
  {
    QMutexLocker lock(&numberRegistryMutex());
    if (customSymbols().contains(localeName)) return true;
  }
  return numberLibraryLocales().contains(localeName);
}

QString formatDecimalInteger(qint64 value, const QString& localeName) {
  icu::UnicodeString out;
  // The cast selects ICU's 64-bit overload, because qint64 and int64_t are distinct types on some
  // platforms.
  formatterFor(localeName).format(int64_t(value), out);
  return numberFromIcu(out);
}

QString formatDecimalNumber(double value, const QString& localeName) {
  icu::UnicodeString out;
  formatterFor(localeName).format(value, out);
  return numberFromIcu(out);
}

QString formatPercent(double fraction, const QString& localeName) {
  icu::NumberFormat& format = formatterFor(localeName, true);
  // The limit stays on this thread's cached percent formatter and does not touch decimals. In en,
  // 0.426 becomes 42.6 and prints as 43%.
  format.setMaximumFractionDigits(0);
  icu::UnicodeString out;
  format.format(fraction, out);
  return numberFromIcu(out);
}

}  // namespace velodia

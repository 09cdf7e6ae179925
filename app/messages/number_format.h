#pragma once

#include <QString>

#include <stdexcept>

namespace velodia {

// A locale name without number symbols: "Invalid locale \"xx\"".
class InvalidLocaleError : public std::runtime_error {
 public:
  explicit InvalidLocaleError(const QString& localeName);
};

// Number symbols of a locale that the formatting library does not carry.
struct NumberSymbols {
  QString localeName;
  QString decimalSeparator;
  QString groupingSeparator;
  QString percentSign;
  QString zeroDigit;
  QString plusSign;
  QString minusSign;
  QString exponentSymbol;
  QString perMilleSign;
  QString infinity;
  QString notANumber;
  QString decimalPattern;
  QString scientificPattern;
  QString percentPattern;
  QString currencyPattern;
  QString defaultCurrencyCode;
};

// Adds symbols under their locale name unless that name already has an entry; true when added.
bool registerNumberSymbols(const NumberSymbols& symbols);
bool hasNumberSymbols(const QString& localeName);

// The locale's decimal pattern with its grouping and decimal symbols ("1,234" in en).
// Throws InvalidLocaleError for a locale name without number symbols.
QString formatDecimalInteger(qint64 value, const QString& localeName);
QString formatDecimalNumber(double value, const QString& localeName);
// A fraction in the locale's percent pattern, whole percents ("43%" in en, "43 %" in de).
QString formatPercent(double fraction, const QString& localeName);

}  // namespace velodia

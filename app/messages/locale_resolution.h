#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <stdexcept>

namespace velodia {

// A requested locale as the interface toolkit hands it over; script and region may be empty.
struct Locale {
  QString language;
  QString script;
  QString region;

  // "pt_BR", "zh_Hant_TW", "de".
  QString toString() const;
  bool operator==(const Locale&) const = default;
};

// The fifteen language classes of every catalogue.
enum class CatalogueLanguage { de, en, eo, es, fi, fr, it, ja, nl, pl, pt, ptBr, ru, tr, uk };

// A catalogue asked for a language outside the fourteen codes.
class UnsupportedLocaleError : public std::runtime_error {
 public:
  UnsupportedLocaleError(QStringView catalogueName, const Locale& locale);
};

QString preferredLanguageCode(const QString& language);
QString preferredRegionCode(const QString& region);

// True when the language (after the deprecated-code table) has a language class; the region plays no part.
bool isSupportedLocale(const Locale& locale);

// The language class for a locale; throws UnsupportedLocaleError naming the catalogue.
CatalogueLanguage resolveCatalogueLanguage(const Locale& locale, QStringView catalogueName);

// The class's own locale text: "de" ... "uk", "pt_BR".
QString catalogueLanguageCode(CatalogueLanguage language);

// Canonical form of a locale text: short texts stay; "xx-yy" becomes "xx_YY".
QString canonicalLocaleName(const QString& localeText);

// The supported-locale list handed to the interface toolkit, in its fixed order.
const QList<Locale>& supportedLocales();

}  // namespace velodia

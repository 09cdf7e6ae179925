/*
 * Maps a requested locale to one of the catalogue languages and converts between locale values,
 * language classes and locale texts. A request first has its deprecated codes replaced, then is
 * tested for Brazilian Portuguese, then compared with the code table; what matches nothing ends in
 * UnsupportedLocaleError. Choosing Esperanto also makes sure its number and date data are
 * registered, so resolving a locale can change shared state. Comparisons are case-sensitive, and
 * the script never affects the choice.
 */
#include "app/messages/locale_resolution.h"

#include "app/messages/esperanto_locale_data.h"

#include <QHash>

namespace velodia {

namespace {

// The deprecated language subtags of the IANA Language Subtag Registry (as of
// early 2019) with their preferred values. None of them touches one of our
// fourteen codes: the table only keeps odd codes from matching by accident.
const QHash<QString, QString>& deprecatedLanguages() {
  static const QHash<QString, QString> table{
      {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
      {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"},
      {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"},
      {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"},
      {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
      {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"},
      {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
      {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
      {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
      {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
      {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
      {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
      {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
  };
  return table;
}

// Applied before the region test in languageFor(). Keys are upper case, so a lower-case region
// passes through unchanged.
const QHash<QString, QString>& deprecatedRegions() {
  static const QHash<QString, QString> table{{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"},
                                             {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
  return table;
}

// Pairs a bare language code with its class. ptBr has no row, because it depends on the region as
// well, so each function that needs it handles it separately.
struct Code {
  const char* text;
  CatalogueLanguage language;
};

// Compared in this order; pt with region BR is decided before.
constexpr Code kCodes[] = {
    {"de", CatalogueLanguage::de}, {"en", CatalogueLanguage::en}, {"eo", CatalogueLanguage::eo},
    {"es", CatalogueLanguage::es}, {"fi", CatalogueLanguage::fi}, {"fr", CatalogueLanguage::fr},
    {"it", CatalogueLanguage::it}, {"ja", CatalogueLanguage::ja}, {"nl", CatalogueLanguage::nl},
    {"pl", CatalogueLanguage::pl}, {"pt", CatalogueLanguage::pt}, {"ru", CatalogueLanguage::ru},
    {"tr", CatalogueLanguage::tr}, {"uk", CatalogueLanguage::uk},
};

// Brazilian Portuguese must be tested before the loop, which would otherwise settle on plain pt.
// {"pt", "", "PT"} and {"pt", "", ""} both reach the loop and give pt. The result is empty when no
// code matches: "mo" becomes "ro", which has no row.
std::optional<CatalogueLanguage> languageFor(const Locale& locale) {
  const QString language = preferredLanguageCode(locale.language);
  if (language == u"pt" && preferredRegionCode(locale.region) == u"BR") return CatalogueLanguage::ptBr;
  for (const Code& code : kCodes) {
    if (language == QLatin1String(code.text)) return code.language;
  }
  return std::nullopt;
}

// Quotes the locale as it was requested, before deprecated codes are replaced, so the message
// shows what the caller passed.
std::string unsupportedText(QStringView catalogueName, const Locale& locale) {
  return QString(
             catalogueName.toString() + u".delegate failed to load unsupported locale \"" +
             locale.toString() +
             u"\". This is likely an issue with the localizations generation tool. Please file an issue on "
             u"the tool's issue tracker with a reproducible sample app and the generation configuration "
             u"that was used.")
      .toStdString();
}

}  // namespace

// Empty parts are left out together with their underscore, so a language and region without a
// script give "pt_BR", not "pt__BR".
QString Locale::toString() const {
  QString text = language;
  if (!script.isEmpty()) text += u'_' + script;
  if (!region.isEmpty()) text += u'_' + region;
  return text;
}

UnsupportedLocaleError::UnsupportedLocaleError(QStringView catalogueName, const Locale& locale)
    : std::runtime_error(unsupportedText(catalogueName, locale)) {}

// A code that is not in the table is returned unchanged, so current and unknown codes both pass
// through.
QString preferredLanguageCode(const QString& language) {
  return deprecatedLanguages().value(language, language);
}

QString preferredRegionCode(const QString& region) {
  return deprecatedRegions().value(region, region);
}

// Must agree with languageFor(), so that a locale accepted here also resolves. Leaving out the
// region is enough, since "pt" has a row of its own and covers Brazil too.
bool isSupportedLocale(const Locale& locale) {
  const QString language = preferredLanguageCode(locale.language);
  for (const Code& code : kCodes) {
    if (language == QLatin1String(code.text)) return true;
  }
  return false;
}

CatalogueLanguage resolveCatalogueLanguage(const Locale& locale, QStringView catalogueName) {
  if (auto language = languageFor(locale)) {
    // Start-up installs the Esperanto data before the first screen; making sure here as well keeps a
    // counted message or a date from failing where a catalogue is built outside that path.
    if (*language == CatalogueLanguage::eo) ensureEsperantoLocaleData();
    return *language;
  }
  // Reached when no code matched; there is no fallback language, so the caller has to choose one.
  throw UnsupportedLocaleError(catalogueName, locale);
}

// ptBr is answered first because the table has no row for it. The empty string at the end is
// returned for a value that has no row either.
QString catalogueLanguageCode(CatalogueLanguage language) {
  if (language == CatalogueLanguage::ptBr) return QStringLiteral("pt_BR");
  for (const Code& code : kCodes) {
    if (code.language == language) return QString::fromLatin1(code.text);
  }
  return {};
}

QString canonicalLocaleName(const QString& localeText) {
  // Shorter texts cannot hold a language, a separator and a two-letter region, and the length also
  // keeps the reads at positions 2 and 3 within the text.
  if (localeText.size() < 5) return localeText;
  qsizetype split = -1;
  if (localeText[2] == u'_' || localeText[2] == u'-')
    split = 2;
  else if (localeText[3] == u'_' || localeText[3] == u'-')
    split = 3;
  if (split < 0) return localeText;
  QString rest = localeText.mid(split + 1);
  // Up to three characters are taken as a region and upper-cased: "pt-br" becomes "pt_BR" and
  // "fil-ph" becomes "fil_PH". A longer rest keeps its case and its inner separators, so
  // "zh-Hant-TW" becomes "zh_Hant-TW".
  if (rest.size() <= 3) rest = rest.toUpper();
  return localeText.left(split) + u'_' + rest;
}

// Each entry resolves to a different language class. A new language needs a row here, a row in
// kCodes and an enum value; without the kCodes row, resolving it would throw.
const QList<Locale>& supportedLocales() {
  static const QList<Locale> locales{
      {"de", {}, {}}, {"en", {}, {}},   {"eo", {}, {}}, {"es", {}, {}}, {"fi", {}, {}},
      {"fr", {}, {}}, {"it", {}, {}},   {"ja", {}, {}}, {"nl", {}, {}}, {"pl", {}, {}},
      {"pt", {}, {}}, {"pt", {}, "BR"}, {"ru", {}, {}}, {"tr", {}, {}}, {"uk", {}, {}},
  };
  return locales;
}

}  // namespace velodia

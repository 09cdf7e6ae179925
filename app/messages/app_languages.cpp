/*
 * Maps the interface languages to names and locale codes, and locales back to languages. The lists
 * of names and codes are tied to AppLanguages by position alone, so a new language must be put at
 * the same place in all three, and in byCode too. System locale names go through
 * languageOfLocaleName, which splits and normalises the text, then through languageOfLocale, which
 * does the lookup.
 */
#include "app/messages/app_languages.h"

#include <QHash>
#include <QRegularExpression>

namespace velodia {

const QStringList& appLanguageNames() {
  static const QStringList names{"portuguese", "brazillianPortuguese",
                                 "english",    "french",
                                 "spanish",    "deutsch",
                                 "esperanto",  "italian",
                                 "dutch",      "turkish",
                                 "finnish",    "polish",
                                 "russian",    "ukrainian",
                                 "japanese"};
  return names;
}

QString appLanguageCode(AppLanguages language) {
  static const QStringList codes{"pt", "pt_BR", "en", "fr", "es", "de", "eo", "it",
                                 "nl", "tr",    "fi", "pl", "ru", "uk", "ja"};
  // The enum value is the index: spanish is 4, and codes.at(4) is "es".
  return codes.at(int(language));
}

std::optional<AppLanguages> languageOfLocale(const QString& languageCode,
                                             const std::optional<QString>& regionCode) {
  static const QHash<QString, AppLanguages> byCode{
      {"en", AppLanguages::english},  {"fr", AppLanguages::french},    {"es", AppLanguages::spanish},
      {"de", AppLanguages::deutsch},  {"eo", AppLanguages::esperanto}, {"it", AppLanguages::italian},
      {"nl", AppLanguages::dutch},    {"tr", AppLanguages::turkish},   {"fi", AppLanguages::finnish},
      {"pl", AppLanguages::polish},   {"ru", AppLanguages::russian},   {"uk", AppLanguages::ukrainian},
      {"ja", AppLanguages::japanese},
  };
  // Deprecated subtags read as their replacements.
  QString code = languageCode;
  if (code == QLatin1String("iw")) code = QStringLiteral("he");
  // Portuguese is missing from byCode because its region decides. The comparison is
  // case-sensitive, so pass "BR" in capitals; any other region, or none, gives portuguese.
  if (code == QLatin1String("pt"))
    return regionCode == QLatin1String("BR") ? AppLanguages::brazillianPortuguese : AppLanguages::portuguese;
  auto it = byCode.constFind(code);
  if (it == byCode.constEnd()) return std::nullopt;
  return *it;
}

std::optional<AppLanguages> languageOfLocaleName(const QString& localeName) {
  QString text = localeName;
  // Drops the encoding or modifier: "pt_BR.UTF-8" is cut to "pt_BR" and "de@euro" to "de".
  const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[.@]")));
  if (cut >= 0) text.truncate(cut);
  const QStringList parts = text.split(QRegularExpression(QStringLiteral("[_-]")));
  // An empty name, or one starting with a separator, has no language part.
  if (parts.isEmpty() || parts.first().isEmpty()) return std::nullopt;
  std::optional<QString> region;
  if (parts.size() >= 2 && !parts[1].isEmpty()) region = parts[1].toUpper();
  // Case is settled here, so "PT-br" reaches the lookup as "pt" and "BR".
  return languageOfLocale(parts.first().toLower(), region);
}

}  // namespace velodia

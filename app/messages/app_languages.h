#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

// The fifteen interface languages, in their fixed order.
enum class AppLanguages {
  portuguese,
  brazillianPortuguese,
  english,
  french,
  spanish,
  deutsch,
  esperanto,
  italian,
  dutch,
  turkish,
  finnish,
  polish,
  russian,
  ukrainian,
  japanese,
};

const QStringList& appLanguageNames();
// The locale code written to "app_language": "pt", "pt_BR", "en", ...
QString appLanguageCode(AppLanguages language);

std::optional<AppLanguages> languageOfLocale(const QString& languageCode,
                                             const std::optional<QString>& regionCode);
// "pt_BR.UTF-8" -> brazillianPortuguese; none for languages the interface does not speak.
std::optional<AppLanguages> languageOfLocaleName(const QString& localeName);

}  // namespace velodia

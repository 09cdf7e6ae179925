#pragma once

#include <QString>
#include <QStringList>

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

}  // namespace velodia

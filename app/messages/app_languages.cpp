#include "app/messages/app_languages.h"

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
  return codes.at(int(language));
}

}  // namespace velodia

/*
 * Renders settings enums as text, the type name before the value's name.
 */
#include "app/ui/settings/settings_records.h"

namespace velodia {

QString toString(SettingsSaveStatus status) {
  // Indexed by the enumerator's number, so the order must match the enum: saved is 2.
  static const char* names[] = {"ready", "saving", "saved", "failed"};
  return QStringLiteral("SettingsSaveStatus.") + QLatin1String(names[int(status)]);
}

QString toString(AppStateStatus status) {
  return QStringLiteral("AppStateStatus.") +
         (status == AppStateStatus::initial ? QStringLiteral("initial") : QStringLiteral("loaded"));
}

QString toString(AppLanguages language) {
  return QStringLiteral("AppLanguages.") + appLanguageNames().at(int(language));
}

}  // namespace velodia

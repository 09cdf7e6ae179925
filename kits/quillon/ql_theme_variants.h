#pragma once

#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_theme_types.h"

#include <QDateTime>

#include <vector>

namespace velodia {
class Clock;
}

namespace quillon {

// The variants offered for light and for dark appearance, each led by `standard`.
const std::vector<QlThemeVariant>& lightThemeVariants();
const std::vector<QlThemeVariant>& darkThemeVariants();

// The scheme of a variant: `standard` follows the brightness; every other
// variant has one scheme whatever the brightness asked for.
const QlColorScheme& paletteFor(QlBrightness brightness, QlThemeVariant variant);

// The mode the toolkit applies: light, dark or whatever the system shows.
enum class QlAppliedThemeMode { light, dark, system };

// `scheduled` is light from 08:00 to 17:59 local time, dark otherwise; it is
// evaluated at each call.
QlAppliedThemeMode effectiveThemeMode(QlThemeMode mode, const QDateTime& now);
QlAppliedThemeMode effectiveThemeMode(QlThemeMode mode, const velodia::Clock& clock);

}  // namespace quillon

/*
 * Holds one process-wide platform override and looks up the kit's strings through a widget's
 * localization scope, or in an English catalogue built on first use.
 */
#include "kits/harbeck/hb_foundations.h"

#include "app/messages/localization_scope.h"

namespace harbeck {

namespace {
std::optional<HbPlatform>& chosenPlatform() {
  static std::optional<HbPlatform> platform;
  return platform;
}
}  // namespace

HbPlatform themePlatform(const QWidget*) {
  return chosenPlatform().value_or(currentPlatform());
}

// Passing nullopt drops the override, so themePlatform goes back to currentPlatform().
void setThemePlatform(std::optional<HbPlatform> platform) {
  chosenPlatform() = platform;
}

const velodia::HarbeckLocalizations& harbeckStringsOf(const QWidget* context) {
  if (const auto* scope = velodia::LocalizationScope::find(context)) return scope->harbeck();
  static const std::unique_ptr<velodia::HarbeckLocalizations> english =
      velodia::lookupHarbeckLocalizations(velodia::Locale{QStringLiteral("en"), {}, {}});
  return *english;
}

}  // namespace harbeck

/*
 * Builds the application state from the stored preferences and publishes it. Both load and reload
 * end in run, which fills a private copy of the state with one awaited read after another and
 * swaps it in only at the end, so listeners do not see a half-loaded state. Each preference or
 * group has its own try block, so one failed read costs only that value. Because the reads
 * suspend, two runs can overlap, and the one that finishes last decides the state.
 */
#include "app/ui/shell/app_state.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/platform/settings_text.h"

namespace velodia {

using quillon::QlFontFamily;
using quillon::QlThemeMode;
using quillon::QlThemeVariant;

// Splitting an empty string would yield a list with one empty entry, so "" is answered early with
// an empty list. Empty parts inside a text are kept: "a\n\nb" gives three entries, the middle one
// empty.
QStringList prefsList(const QString& text) {
  if (text.isEmpty()) return {};
  return text.split(QLatin1Char('\n'));
}

AppStateHolder::AppStateHolder(SettingsAccess settings, Clock& clock, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), clock_(&clock) {}

Task<void> AppStateHolder::load(AppearanceSeeds seeds) {
  return run(seeds);
}

// Seeds the run with the values now in use, so an appearance setting that cannot be read stays as
// it is instead of jumping to a default. The defaults here matter only while the optionals are
// still empty, before a first load.
Task<void> AppStateHolder::reload() {
  AppearanceSeeds seeds;
  seeds.themeMode = state_.themeMode.value_or(QlThemeMode::system);
  seeds.language = state_.language.value_or(AppLanguages::english);
  seeds.lightVariant = state_.lightVariant.value_or(QlThemeVariant::standard);
  seeds.darkVariant = state_.darkVariant.value_or(QlThemeVariant::standard);
  seeds.fontFamily = state_.fontFamily.value_or(QlFontFamily::notoSans);
  return run(seeds);
}

namespace {

// The error's type name only: its text may carry the settings file's path.
void logAppStateReadFailure(std::exception_ptr error) {
  logLine(QStringLiteral("app_bloc"),
          QStringLiteral("falha ao ler uma preferência: ") + errorTypeName(error));
}

// The four keys are the prefix plus a suffix, such as "player_bar_actions". An exception from one
// read leaves the whole function, so the caller gets a complete bar or none. Only the actions have
// a caller-supplied default, used when the key is missing; a stored empty text means an empty list
// instead.
Task<BarPrefs> readBarPrefs(SettingsAccess settings, QString prefix, BarPrefs absent) {
  BarPrefs bar;
  Task<std::optional<QString>> actions = settings.read(prefix + QStringLiteral("_actions"));
  const std::optional<QString> a = co_await actions;
  bar.actions = a ? prefsList(*a) : absent.actions;
  Task<std::optional<QString>> hidden = settings.read(prefix + QStringLiteral("_hidden"));
  const std::optional<QString> h = co_await hidden;
  bar.hidden = h ? prefsList(*h) : QStringList();
  Task<std::optional<QString>> keep = settings.read(prefix + QStringLiteral("_keep_in_menu"));
  const std::optional<QString> k = co_await keep;
  // A missing key compares unequal to the text, so it counts as false.
  bar.keepInMenu = k == QStringLiteral("true");
  Task<std::optional<QString>> order = settings.read(prefix + QStringLiteral("_menu_order"));
  const std::optional<QString> o = co_await order;
  bar.menuOrder = o ? prefsList(*o) : QStringList();
  co_return bar;
}

}  // namespace

Task<void> AppStateHolder::run(AppearanceSeeds seeds) {
  co_await bindTo(this);
  // The copy dates from before the first read. The catch blocks for the bars, scrolling and badges
  // look at state_ again, so after a failure they take what is published at that moment.
  AppState next = state_;

  QlThemeMode mode = seeds.themeMode;
  try {
    Task<std::optional<QString>> read = settings_.read(QStringLiteral("theme_mode"));
    const std::optional<QString> text = co_await read;
    // The seed survives when nothing is stored. The variants and the font below hand even a
    // missing text to readEnum, so their seeds serve only when the read throws.
    if (text) mode = settings_text::readEnum(text, quillon::qlThemeModeNames(), QlThemeMode::system);
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
  }
  QlThemeVariant light = seeds.lightVariant;
  try {
    Task<std::optional<QString>> read = settings_.read(QStringLiteral("light_theme_variant"));
    const std::optional<QString> text = co_await read;
    light = settings_text::readEnum(text, quillon::qlThemeVariantNames(), QlThemeVariant::standard);
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
    light = seeds.lightVariant;
  }
  QlThemeVariant dark = seeds.darkVariant;
  try {
    Task<std::optional<QString>> read = settings_.read(QStringLiteral("dark_theme_variant"));
    const std::optional<QString> text = co_await read;
    dark = settings_text::readEnum(text, quillon::qlThemeVariantNames(), QlThemeVariant::standard);
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
    dark = seeds.darkVariant;
  }
  QlFontFamily font = seeds.fontFamily;
  try {
    Task<std::optional<QString>> read = settings_.read(QStringLiteral("font_family"));
    const std::optional<QString> text = co_await read;
    font = settings_text::readEnum(text, quillon::qlFontFamilyNames(), QlFontFamily::notoSans);
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
    font = seeds.fontFamily;
  }
  AppLanguages language = seeds.language;
  try {
    Task<std::optional<QString>> read = settings_.read(QStringLiteral("app_language"));
    const std::optional<QString> text = co_await read;
    // A missing text and a locale name that maps to no language both keep the seed.
    if (text)
      if (const auto stored = languageOfLocaleName(*text)) language = *stored;
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
    language = seeds.language;
  }
  try {
    Task<std::optional<QString>> floating = settings_.read(QStringLiteral("scrolling_hide_floating_buttons"));
    const std::optional<QString> f = co_await floating;
    Task<std::optional<QString>> appBar = settings_.read(QStringLiteral("scrolling_hide_app_bar"));
    const std::optional<QString> b = co_await appBar;
    // Assigned only once both reads have succeeded, so a failure of the second also drops the
    // first.
    next.scrolling = {f == QStringLiteral("true"), b == QStringLiteral("true")};
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
    next.scrolling = state_.scrolling;
  }
  try {
    Task<BarPrefs> bar = readBarPrefs(settings_, QStringLiteral("player_bar"), BarPrefs{});
    next.playerBar = co_await bar;
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
    next.playerBar = state_.playerBar;
  }
  try {
    // The default actions come from a fresh AppState, which keeps them defined in one place: a
    // missing key gives "sync", a stored empty text gives no actions.
    Task<BarPrefs> bar = readBarPrefs(settings_, QStringLiteral("account_bar"), AppState{}.accountBar);
    next.accountBar = co_await bar;
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
    next.accountBar = state_.accountBar;
  }
  try {
    Task<std::optional<QString>> read = settings_.read(QStringLiteral("cloud_badges"));
    const std::optional<QString> text = co_await read;
    // Badges are on unless the text is exactly "false"; the scrolling flags above are off unless
    // it is exactly "true".
    next.cloudBadges = text != QStringLiteral("false");
  } catch (...) {
    logAppStateReadFailure(std::current_exception());
    next.cloudBadges = state_.cloudBadges;
  }

  next.status = AppStateStatus::loaded;
  next.themeMode = mode;
  next.effectiveThemeMode = quillon::effectiveThemeMode(mode, clock_->now().toLocalTime());
  next.lightVariant = light;
  next.darkVariant = dark;
  next.fontFamily = font;
  next.language = language;
  // The first successful load always passes this test, because status moves from initial to
  // loaded. A reload that finds the same values ends here without a signal.
  if (next == state_) co_return;
  // Stored before the signal, so a slot that calls state() reads the new values.
  state_ = std::move(next);
  Q_EMIT stateChanged();
}

}  // namespace velodia

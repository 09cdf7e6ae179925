#pragma once

#include "app/core/task.h"
#include "app/messages/app_languages.h"
#include "app/ui/shell/appearance_seeds.h"
#include "app/ui/shell/settings_access.h"
#include "kits/quillon/ql_theme_types.h"
#include "kits/quillon/ql_theme_variants.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace velodia {

class Clock;

struct ScrollingPrefs {
  bool hideFloatingButtons = false;
  bool hideAppBar = false;
  bool operator==(const ScrollingPrefs&) const = default;
};

struct BarPrefs {
  QStringList actions;
  QStringList hidden;
  bool keepInMenu = false;
  QStringList menuOrder;
  bool operator==(const BarPrefs&) const = default;
};

enum class AppStateStatus { initial, loaded };

// The appearance and synced interface preferences every screen reads.
struct AppState {
  AppStateStatus status = AppStateStatus::initial;
  std::optional<quillon::QlAppliedThemeMode> effectiveThemeMode;
  std::optional<quillon::QlThemeMode> themeMode;
  std::optional<quillon::QlThemeVariant> lightVariant;
  std::optional<quillon::QlThemeVariant> darkVariant;
  std::optional<AppLanguages> language;
  std::optional<quillon::QlFontFamily> fontFamily;
  ScrollingPrefs scrolling;
  BarPrefs playerBar;
  BarPrefs accountBar{{QStringLiteral("sync")}, {}, false, {}};
  bool cloudBadges = true;

  bool operator==(const AppState&) const = default;
};

// The one application state. Screens only read it; a change is a settings
// write followed by a reload.
class AppStateHolder : public QObject {
  Q_OBJECT
 public:
  AppStateHolder(SettingsAccess settings, Clock& clock, QObject* parent = nullptr);

  const AppState& state() const { return state_; }

  // Each runs its own load; the state published last wins.
  Task<void> load(AppearanceSeeds seeds);
  Task<void> reload();

 Q_SIGNALS:
  void stateChanged();

 private:
  Task<void> run(AppearanceSeeds seeds);

  SettingsAccess settings_;
  Clock* clock_;
  AppState state_;
};

// The list form of these preferences: the text split at "\n", none for "".
QStringList prefsList(const QString& text);

}  // namespace velodia

#pragma once

#include "app/messages/app_languages.h"
#include "kits/quillon/ql_theme_types.h"

#include <QSet>
#include <QString>

#include <optional>

namespace velodia {

enum class SettingsSaveStatus { ready, saving, saved, failed };
enum class AppStateStatus { initial, loaded };

// "SettingsSaveStatus.saved" and the like.
QString toString(SettingsSaveStatus status);
QString toString(AppStateStatus status);
QString toString(AppLanguages language);

// The appearance section's values. Copied with changes, never modified.
struct AppearanceSettings {
  quillon::QlThemeMode themeMode = quillon::QlThemeMode::system;
  quillon::QlThemeVariant lightVariant = quillon::QlThemeVariant::standard;
  quillon::QlThemeVariant darkVariant = quillon::QlThemeVariant::standard;
  AppLanguages language = AppLanguages::english;
  quillon::QlFontFamily fontFamily = quillon::QlFontFamily::notoSans;

  struct Changes {
    std::optional<quillon::QlThemeMode> themeMode;
    std::optional<quillon::QlThemeVariant> lightVariant;
    std::optional<quillon::QlThemeVariant> darkVariant;
    std::optional<AppLanguages> language;
    std::optional<quillon::QlFontFamily> fontFamily;
  };
  AppearanceSettings copyWith(const Changes& c) const {
    return {c.themeMode.value_or(themeMode), c.lightVariant.value_or(lightVariant),
            c.darkVariant.value_or(darkVariant), c.language.value_or(language),
            c.fontFamily.value_or(fontFamily)};
  }
  // A swatch of the dark appearance sets the dark variant, any other the light one.
  AppearanceSettings withSwatch(quillon::QlThemeVariant variant, bool darkAppearance) const {
    return darkAppearance ? copyWith({.darkVariant = variant}) : copyWith({.lightVariant = variant});
  }

  bool operator==(const AppearanceSettings&) const = default;
};

// One settings section's editor.
template <typename T>
struct SettingsSectionState {
  std::optional<T> saved;
  std::optional<T> draft;
  SettingsSaveStatus saveStatus = SettingsSaveStatus::ready;
  int revision = 0;

  // `revision` is always kept; a value not given keeps the old one.
  SettingsSectionState copyWith(SettingsSaveStatus status,
                                std::optional<std::optional<T>> newSaved = std::nullopt,
                                std::optional<std::optional<T>> newDraft = std::nullopt) const {
    return {newSaved ? *newSaved : saved, newDraft ? *newDraft : draft, status, revision};
  }

  // Nothing can be edited while a save runs; any other edit makes the status ready.
  SettingsSectionState edited(const T& newDraft) const {
    if (!draft || saveStatus == SettingsSaveStatus::saving) return *this;
    return copyWith(SettingsSaveStatus::ready, std::nullopt, std::optional<T>(newDraft));
  }

  bool operator==(const SettingsSectionState&) const = default;
};

// The backup section's editable values.
struct BackupSectionDraft {
  bool backupEnabled = false;
  bool downloadAll = false;
  bool remoteDeleteHere = true;
  QSet<QString> excludedRootIds;

  struct Changes {
    std::optional<bool> backupEnabled;
    std::optional<bool> downloadAll;
    std::optional<bool> remoteDeleteHere;
    std::optional<QSet<QString>> excludedRootIds;
  };
  BackupSectionDraft copyWith(const Changes& c) const {
    return {c.backupEnabled.value_or(backupEnabled), c.downloadAll.value_or(downloadAll),
            c.remoteDeleteHere.value_or(remoteDeleteHere), c.excludedRootIds.value_or(excludedRootIds)};
  }
  // A folder's switch turned on backs it up again; turned off leaves it out.
  BackupSectionDraft withFolder(const QString& rootId, bool on) const {
    QSet<QString> ids = excludedRootIds;
    if (on)
      ids.remove(rootId);
    else
      ids.insert(rootId);
    return copyWith({.excludedRootIds = ids});
  }

  bool operator==(const BackupSectionDraft&) const = default;
};

}  // namespace velodia

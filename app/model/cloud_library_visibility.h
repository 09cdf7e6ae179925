#pragma once

#include "app/core/task.h"
#include "app/platform/settings_store.h"

#include <QObject>

#include <optional>

namespace velodia {

// Whether the songs of the cloud library are shown on this computer. The
// setting "backup_library_visible" is read once per process, at the first ask;
// changes go to every listener of visibleChanged().
class CloudLibraryVisibility : public QObject {
  Q_OBJECT
 public:
  explicit CloudLibraryVisibility(SettingsStore settings = SettingsStore(), QObject* parent = nullptr);

  // The notifier's value: false until the first read fills it.
  bool current() const { return visible_; }
  // Awaits the one read of the setting, then answers the current value. A
  // failing read is swallowed and leaves false.
  Task<bool> isBackupLibraryVisible();
  // Stores "true" or removes the key when the value changes; storage failures
  // are ignored.
  Task<void> setBackupLibraryVisible(bool visible);

  static QString settingKey() { return QStringLiteral("backup_library_visible"); }

 Q_SIGNALS:
  void visibleChanged();

 private:
  Task<void> readOnce();

  SettingsStore settings_;
  bool visible_ = false;
  std::optional<Task<void>> firstRead_;
};

}  // namespace velodia

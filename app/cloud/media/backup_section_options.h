#pragma once

#include "app/core/task.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace velodia {

class BackupSettingsStore;
class ComputerBackupOptionsStore;

// What the backup section of the settings edits: two options of the signed-in
// account and two of this computer.
struct ComputerBackupOptions {
  bool enabled = false;
  bool downloadAll = false;
  bool remoteDeleteHere = true;
  QSet<QString> excludedRoots;

  bool operator==(const ComputerBackupOptions&) const = default;
};

// An account option changed while nobody is signed in.
class BackupSectionStateError : public std::runtime_error {
 public:
  BackupSectionStateError() : std::runtime_error("sem a conta") {}
};

struct BackupSectionStores {
  BackupSettingsStore* settings = nullptr;
  ComputerBackupOptionsStore* computer = nullptr;
  std::function<std::optional<QString>()> signedInUserId;
};

Task<ComputerBackupOptions> loadBackupSectionOptions(BackupSectionStores stores);
// Writes only what differs from `before`; the account's paused flag is kept.
Task<void> saveBackupSectionOptions(BackupSectionStores stores, ComputerBackupOptions before,
                                    ComputerBackupOptions after);

}  // namespace velodia

#pragma once

#include "app/ui/settings/settings_dialog.h"

#include <utility>

namespace velodia::testing {

// The library as the settings see it: the test sets the import state and
// snapshot, and publishes changes when a page should hear of them.
class FakeSettingsLibrary : public SettingsLibrarySources {
 public:
  ImportState state;
  LibrarySnapshotPtr snapshot;
  ImportState currentImportState() const override { return state; }
  LibrarySnapshotPtr currentSnapshot() const override { return snapshot; }
  void publish(ImportState next) {
    state = std::move(next);
    Q_EMIT importStateChanged();
  }
  void publishSnapshot(LibrarySnapshotPtr next) {
    snapshot = std::move(next);
    Q_EMIT snapshotChanged();
  }
};

}  // namespace velodia::testing

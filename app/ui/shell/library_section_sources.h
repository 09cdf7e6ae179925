#pragma once

#include "app/platform/settings_store.h"
#include "app/ui/shell/section_navigator.h"

#include <QPointer>

namespace velodia {

class LibraryRootStore;
class LibrarySnapshotListener;
class LibraryViewModel;

inline const QString kDesktopSectionKey = QStringLiteral("desktop_section");

// The navigator's sources in the program: "desktop_section" in the settings
// store, the roots store's list and the library snapshot's playlists.
class LibrarySectionSources : public SectionSources {
  Q_OBJECT
 public:
  LibrarySectionSources(SettingsStore settings, LibraryRootStore& roots, LibraryViewModel& library);
  ~LibrarySectionSources() override;

  Task<std::optional<QString>> readSection() override;
  Task<void> writeSection(QString id) override;
  Task<QList<LibraryRoot>> currentRoots() override;
  void follow() override;
  void stopFollowing() override;

 private:
  SettingsStore settings_;
  QPointer<LibraryRootStore> roots_;
  LibraryViewModel* library_;
  std::unique_ptr<LibrarySnapshotListener> snapshots_;
};

}  // namespace velodia

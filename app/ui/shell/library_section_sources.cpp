/*
 * Feeds section navigation from the settings store, the roots store and the library's snapshots.
 * Reads and writes pass straight through, while follow() turns store and snapshot changes into
 * this object's signals until stopFollowing() ends both.
 */
#include "app/ui/shell/library_section_sources.h"

#include "app/library/library_root_store.h"
#include "app/model/library_view_model.h"

namespace velodia {

LibrarySectionSources::LibrarySectionSources(SettingsStore settings, LibraryRootStore& roots,
                                             LibraryViewModel& library)
    : settings_(settings), roots_(&roots), library_(&library) {}

// Defined here because destroying the unique_ptr needs the complete listener type, which the
// header only declares.
LibrarySectionSources::~LibrarySectionSources() = default;

Task<std::optional<QString>> LibrarySectionSources::readSection() {
  return settings_.readSetting(kDesktopSectionKey);
}

Task<void> LibrarySectionSources::writeSection(QString id) {
  return settings_.writeSettingRaw(kDesktopSectionKey, id);
}

Task<QList<LibraryRoot>> LibrarySectionSources::currentRoots() {
  // The roots store may be destroyed first; the list is then empty.
  if (!roots_) return readyTask(QList<LibraryRoot>());
  return roots_->libraryRoots();
}

void LibrarySectionSources::follow() {
  if (roots_) connect(roots_, &LibraryRootStore::rootListChanged, this, &SectionSources::rootsChanged);
  snapshots_ = library_->librarySnapshots();
  const auto deliver = [this] {
    if (const LibrarySnapshotPtr s = snapshots_->current()) Q_EMIT playlistsChanged(s->playlists);
  };
  connect(snapshots_.get(), &LibrarySnapshotListener::changed, this, deliver);
  // A snapshot already present may bring no further change signal, so it is delivered at once.
  if (snapshots_->current()) deliver();
}

void LibrarySectionSources::stopFollowing() {
  if (roots_) disconnect(roots_, nullptr, this, nullptr);
  snapshots_.reset();
}

}  // namespace velodia

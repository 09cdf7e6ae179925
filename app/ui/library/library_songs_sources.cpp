/*
 * Feeds a songs table from the library and the import service. follow() starts a snapshot listener
 * and passes its changes, and the import's, on as this object's own signals; stopFollowing() ends
 * both.
 */
#include "app/ui/library/library_songs_sources.h"

#include "app/library/library_import_service.h"
#include "app/model/library_view_model.h"

namespace velodia {

LibrarySongsSources::LibrarySongsSources(LibraryViewModel& library, LibraryImportService& import)
    : library_(&library), import_(&import) {}

LibrarySongsSources::~LibrarySongsSources() = default;

ImportState LibrarySongsSources::currentImportState() const {
  // Once the import service is destroyed the QPointer is null, and a default state is answered.
  return import_ ? import_->currentImportState() : ImportState{};
}

void LibrarySongsSources::follow() {
  snapshots_ = library_->librarySnapshots();
  connect(snapshots_.get(), &LibrarySnapshotListener::changed, this, [this] {
    if (const LibrarySnapshotPtr s = snapshots_->current()) Q_EMIT snapshotChanged(s);
  });
  // A snapshot that already exists is sent at once, without waiting for the next change.
  if (const LibrarySnapshotPtr s = snapshots_->current()) Q_EMIT snapshotChanged(s);
  if (import_)
    connect(import_, &LibraryImportService::importStateChanged, this, &SongsTableSources::importStateChanged);
}

void LibrarySongsSources::stopFollowing() {
  snapshots_.reset();
  if (import_) disconnect(import_, nullptr, this, nullptr);
}

}  // namespace velodia

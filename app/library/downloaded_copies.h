#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/model/song_lookup.h"
#include "app/storage/library_index_tables.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace velodia {

class AppFolder;
class AppLocalizations;
class Clock;
class MediaHasher;
class TrashReceiptStore;

// The downloaded file belongs to no song of the library.
class DownloadedSongMissing : public std::runtime_error {
 public:
  DownloadedSongMissing() : std::runtime_error("a música do download não existe") {}
};

// The songs of the account that have a copy here: placing a downloaded file
// into the app folder, and finding a present copy.
class DownloadedCopies {
 public:
  struct Services {
    const SongLookup* songs;                                    // the file key's song
    std::function<Task<QList<LibraryRootRow>>()> libraryRoots;  // the roots store's
    std::function<std::shared_ptr<const AppLocalizations>()> interfaceCatalogue;
    AppFolder* appFolder;
    TrashReceiptStore* store;  // file rows
    MediaHasher* hasher;
    Clock* clock;
  };

  explicit DownloadedCopies(Services services) : services_(std::move(services)) {}

  // Moves the downloaded file to <artist>/<album>/<name> in the app folder and
  // indexes it with origin "downloaded". Throws DownloadedSongMissing (the file
  // stays where it is) and VelodiaFolderUnavailable.
  Task<void> placeDownloadedCopy(QString temporaryPath, QString fileKey);
  // A present file of the key under an available root, or "".
  Task<QString> localPathOf(QString fileKey);

 private:
  Services services_;
};

// The name a downloaded song's file gets: its source name, given the file
// key's audio extension when the source name has none of its own.
QString downloadedFileName(const QString& sourceName, const QString& fileKey);

}  // namespace velodia

#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/library/media_hasher.h"
#include "app/library/tag_reader.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace velodia {

class ArtworkStore;

// A file offered for adoption.
struct FileCandidate {
  QString path;                        // absolute
  QString name;                        // the base name, or the name it was dropped under
  std::optional<FileDigests> digests;  // when the caller hashed already
};

// The candidate's content is now this song.
struct AdoptedFile {
  qint64 songId = 0;
  QString fileName;
  QString fileHash;
  // The tags hold a cover that could not be stored (see restoreCover).
  bool coverMissed = false;
  bool coverNoSpace = false;  // ... for a full disk

  bool operator==(const AdoptedFile&) const = default;
};

// The candidate was not adopted.
struct SkippedFile {
  bool operator==(const SkippedFile&) const = default;
};

using AdoptionResult = std::variant<SkippedFile, AdoptedFile>;

inline const AdoptedFile* adoptedFile(const AdoptionResult& result) {
  return std::get_if<AdoptedFile>(&result);
}

// The 18 extensions the adopter takes (the folder walk lists 11 of them).
const QSet<QString>& supportedAudioExtensions();

// "<32 random hex digits>.<format>" from the secure random source.
QString newSongFileName(const QString& format);

// Turns audio files into songs: checks, digests, recognises known content,
// reads tags and covers of the rest on workers and inserts the new songs of a
// batch in one transaction. Keeps no state between calls; the services it is
// given outlive it.
class FileAdopter {
 public:
  using TagReader = std::function<Task<QList<std::optional<TagRecord>>>(QStringList paths)>;

  FileAdopter(MediaHasher* hasher, ArtworkStore* artwork, AdoptionStore* store,
              TagReader readTags = readTagsOnWorkers);

  // One result per candidate, in order. `now` becomes added_at of new songs.
  // Fails only when the batch's write fails (nothing of it is written then).
  Task<QList<AdoptionResult>> adopt(QList<FileCandidate> candidates, QDateTime now,
                                    bool explicitImport = false);

  // Rewrites a song from its changed file; none when the song is gone, the
  // file cannot be hashed, or its new content belongs to another song.
  Task<std::optional<AdoptedFile>> refreshSongFromFile(qint64 songId, FileCandidate candidate);

  // Reads the cover of the file again and stores it: the key, or none when the
  // file holds none that can be shown. Fails when it still cannot be stored.
  Task<std::optional<QString>> restoreCover(QString path);

  struct Services {
    MediaHasher* hasher;
    ArtworkStore* artwork;
    AdoptionStore* store;
    TagReader readTags;
  };

 private:
  Services services_;
};

}  // namespace velodia

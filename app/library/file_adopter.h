#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/library/media_hasher.h"
#include "app/library/tag_reader.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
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

  class ReadAhead;

  // One result per candidate, in order. `now` becomes added_at of new songs.
  // Fails only when the batch's write fails (nothing of it is written then).
  // Tags that `ahead` has read for these files are taken from it.
  Task<QList<AdoptionResult>> adopt(QList<FileCandidate> candidates, QDateTime now,
                                    bool explicitImport = false, ReadAhead* ahead = nullptr);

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

// Reads the tags of files about to be adopted, and stores their covers, on
// workers while the caller adopts earlier ones: a read's chunks are adopted
// one after another, and without this each waited for its own tags. It reads
// ahead only while the adopts find every file of their chunk new, so files the
// library already holds are not read for nothing. Each group serves at most
// one adopt(); tags asked for any other way are read afresh. UI thread only.
class FileAdopter::ReadAhead {
 public:
  using Digests = Task<QList<std::optional<FileDigests>>>;
  // The digests of paths [from, from + count).
  using DigestsOf = std::function<Digests(qsizetype from, qsizetype count)>;
  // `paths` are adopted in chunks of `chunk`, from the first. Once `owner` is
  // gone a group still reading stops at its next step.
  ReadAhead(const FileAdopter& adopter, QObject* owner, QStringList paths, DigestsOf digestsOf, int chunk);

  // Starts the chunks from the one at `current` that begin before `end`,
  // while reading ahead; those before `current` are adopted already.
  void readBefore(qsizetype current, qsizetype end);
  // Told by each adopt: whether every file of its chunk was new.
  void learn(bool everyFileNew) { reading_ = everyFileNew; }
  // The tags of `paths`: from the group started with all of them, else read now.
  Task<QList<std::optional<TagRecord>>> tags(QStringList paths);

  struct Read {
    QStringList paths;  // those the group read
    QList<std::optional<TagRecord>> tags;
  };

 private:
  struct Group {
    QStringList paths;  // those it was started with
    Task<Read> read;
  };
  Services services_;
  QPointer<QObject> owner_;
  QStringList paths_;
  DigestsOf digestsOf_;
  int chunk_;
  qsizetype next_ = 0;    // the first path no group has started with
  bool reading_ = false;  // until an adopt finds its whole chunk new
  QList<Group> groups_;
};

}  // namespace velodia

#pragma once

#include "app/core/task.h"
#include "app/library/adoption_store.h"
#include "app/library/tag_reader.h"
#include "app/model/song_lookup.h"
#include "app/storage/library_index_tables.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velodia {

class ArtworkStore;
class Clock;
class TrashReceiptStore;

// The songs rewritten by another program whose old versions still live in the
// account: parallel lists, in the order of their replaced-file rows.
struct RewrittenSongs {
  QList<qint64> oldSongIds;
  QStringList fileKeys;

  bool operator==(const RewrittenSongs&) const = default;
};

// What the sync engine's switchSongToNewContent takes.
struct ContentSwitch {
  qint64 songId = 0;
  std::optional<QString> artworkKey;
  QString newContentId;
  qint64 durationMs = 0;
  QString newSha1;
  QDateTime now;
  qint64 sizeBytes = 0;
  std::optional<TagRecord> tags;
};

struct ContentSwitched {
  std::optional<qint64> oldSongId;
  QString oldContentId;
};

// What the backup runner's task needs of the rest. The runner implements it:
// songLookup reads the main database's songs by key; catalogIsCurrent the catalogue-current test
// (signed in, bound to that user, not needing a newer program, a head
// received and applied); switchSongToNewContent the sync engine's, run
// through `runExclusive` (none when the switch does not apply);
// putIntoCloudTrash answers the count of `putIntoCloudTrash`.
class RewrittenFilesHost {
 public:
  virtual ~RewrittenFilesHost() = default;
  virtual const SongLookup& songLookup() = 0;
  virtual Task<QList<LibraryRootRow>> libraryRoots() = 0;
  virtual Task<bool> catalogIsCurrent() = 0;
  virtual Task<std::optional<ContentSwitched>> switchSongToNewContent(ContentSwitch change) = 0;
  virtual Task<int> putIntoCloudTrash(QList<qint64> songIds) = 0;
};

// Turns replaced-file rows into songs that match the disk, keeping the old
// content as a song of the account, and publishes the list behind the notice
// of rewritten songs. Runs on the backup runner's chain, one task at a time.
class RewrittenFiles : public QObject {
 public:
  using TagReader = std::function<Task<QList<std::optional<TagRecord>>>(QStringList paths)>;
  using Publish = std::function<void(RewrittenSongs)>;

  RewrittenFiles(RewrittenFilesHost* host, TrashReceiptStore* store, ArtworkStore* artwork, Clock* clock,
                 Publish publish, TagReader readTags = readTagsOnWorkers, QObject* parent = nullptr);

  Task<void> refreshRewrittenFiles();
  Task<void> publishRewrittenSongs();
  // The notice's delete: answers the number of songs put into the cloud Trash.
  Task<int> trashOldVersions(RewrittenSongs list);
  // The notice's keep: answers every row of the listed file keys.
  Task<void> keepOldVersions(RewrittenSongs list);
  // The absolute path of a present file of the key under an available root.
  Task<std::optional<QString>> pathOfFileKey(QString fileKey);

 private:
  Task<std::optional<QPair<QString, QString>>> refreshSongFromRewrittenFile(SongModelData song,
                                                                            LibraryReplacedRow row);
  Task<void> answerRowsOfKeys(QStringList fileKeys);

  RewrittenFilesHost* host_;
  TrashReceiptStore* store_;
  ArtworkStore* artwork_;
  Clock* clock_;
  Publish publish_;
  TagReader readTags_;
};

}  // namespace velodia

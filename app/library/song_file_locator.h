#pragma once

#include "app/library/song_files.h"
#include "app/model/song_lookup.h"
#include "app/storage/library_index_tables.h"
#include "app/storage/song_model.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class Clock;
class LibraryIndexDatabase;
class LibraryRootStore;
class LocalTrashClient;
class MediaHasher;

// The reason a Trash receipt records when a song file leaves on the account's
// behalf: an order of the account unless the caller says otherwise.
inline const QString kTrashReasonRemoteOrder = QStringLiteral("remote_order");
inline const QString kTrashReasonAccountSwitch = QStringLiteral("account_switch");

// What moving song files to the Trash needs beyond the index and the roots.
struct SongFileTrashServices {
  LocalTrashClient* trash = nullptr;  // the host's Trash channel
  Clock* clock = nullptr;
  // The main database: songs whose file_hash is among the hashes (at most
  // 500 a call), and songs by key.
  std::function<Task<QList<SongModelData>>(QStringList)> songsWithFileHashes;
  const SongLookup* songs = nullptr;
  // Whether the file at the path is still the one the row describes, holding
  // the expected SHA-1; false on any error.
  std::function<Task<bool>(LibraryFileRow, QString, QString)> fileMatches;
  // Told each root whose files changed behind the library's back (optional).
  std::function<void(QString)> rootChanged;
};

// Where a song's file is on disk: its file rows in the library index under a
// root that is available and has the file present.
class SongFileLocator : public QObject, public SongFiles {
  Q_OBJECT
 public:
  SongFileLocator(LibraryIndexDatabase* index, LibraryRootStore* roots, QObject* parent = nullptr);

  // Answered from the index of present files; every name counts as present
  // until that index has loaded.
  bool isOnDisk(const QString& fileName) const override;
  Task<QStringList> resolvePaths(QStringList fileNames) override;

  void setTrashServices(SongFileTrashServices services) { trash_ = std::move(services); }
  // How long the index's changes gather before their rows are read.
  void setCatchUpDelay(int ms) { catchUpSoon_.setInterval(ms); }

  // Moves every library file of the key under an available root to the
  // system Trash, with a settled receipt recording `reason`, and forgets the
  // moved files in the index. Unless the reason is the account switch, a file
  // that changed since it was read stays where it is but loses its row (its
  // root is reported, so a read finds it again as a new file). A file the
  // Trash refuses keeps its row. With `onlyOrigin`, files of any other origin
  // are left alone. Database failures propagate.
  Task<void> moveSongFilesToTrash(QString fileKey, QString reason = kTrashReasonRemoteOrder,
                                  std::optional<QString> onlyOrigin = std::nullopt);
  // The SHA-1 the library expects for the key: the song whose file hash is
  // one of the files' SHA-1 values and whose file name is the key, else any
  // song of that file name; none when no song has it.
  Task<std::optional<QString>> expectedFileHash(QString fileKey, QList<LibraryFileRow> files);

 private:
  void onRowsChanged(const TableChangesPtr& changes);
  // Reads what changed until nothing waits: every present row when the roots
  // changed (or nothing is loaded yet), else only the changed rows.
  Task<void> catchUp();
  void applyRows(const QList<qint64>& asked, const QHash<qint64, QString>& found);

  LibraryIndexDatabase* index_;
  LibraryRootStore* roots_;
  // The present rows (under an available root, not marked missing): their
  // keys, and how many such rows each key has.
  QHash<qint64, QString> keyOfRow_;
  QHash<QString, int> rowsOfKey_;
  bool loaded_ = false;
  bool wantFull_ = true;
  QSet<qint64> wantRows_;
  QTimer catchUpSoon_;  // a burst of index writes costs one read
  bool loading_ = false;
  SongFileTrashServices trash_;
};

// The file checker of the Trash moves: a regular file whose row still holds
// the expected SHA-1 with the same size and modification time (whole ms), or
// whose SHA-1, computed now, equals it. False on any error.
Task<bool> localFileMatches(MediaHasher* hasher, LibraryFileRow row, QString path, QString expectedSha1);

}  // namespace velodia

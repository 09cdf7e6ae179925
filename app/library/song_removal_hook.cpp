/*
 * Runs the clean-up for a set of removed songs as one chain of awaited steps. The file names are
 * read first, because deleteSongsByIds takes away the rows they come from. The artwork keys in use
 * are read only after that deletion, so a cover that just these songs used no longer counts as in
 * use.
 */
#include "app/library/song_removal_hook.h"

#include "app/library/artwork_store.h"
#include "app/library/missing_song_remover.h"
#include "app/model/cloud_library_visibility.h"
#include "app/storage/app_database.h"
#include "app/storage/row_reader.h"

namespace velodia {

Task<void> SongRemovalHook::songsRemoved(QSet<qint64> songIds) {
  co_await bindTo(this);
  if (songIds.isEmpty()) co_return;
  bool cloudShown = false;
  if (s_.visibility) {
    Task<bool> reading = s_.visibility->isBackupLibraryVisible();
    cloudShown = co_await reading;
  }
  // The file names of the songs as the library screens showed them.
  Task<QList<SongModelData>> loading = s_.songs->songsByIds(songIds.values());
  const QList<SongModelData> removed = co_await loading;
  QStringList fileNames;
  for (const SongModelData& song : removed) {
    // With the cloud library shown, a song with cloudTrashedAt set is passed over even if it has a
    // file; otherwise hasFile alone decides. Two songs sharing a file name give one removal.
    const bool shown = cloudShown ? !song.cloudTrashedAt.has_value() : song.hasFile;
    if (shown && !fileNames.contains(song.fileName)) fileNames.append(song.fileName);
  }
  Task<void> deleting = deleteSongsByIds(s_.songs, QList<qint64>(songIds.cbegin(), songIds.cend()));
  co_await deleting;
  if (s_.removeLocalCopies) {
    for (const QString& fileName : fileNames) {
      Task<void> removing = s_.removeLocalCopies(fileName);
      co_await removing;
    }
  }
  if (s_.artwork) {
    Task<QSet<QString>> inUseTask = artworkKeysInUse(s_.songs);
    const QSet<QString> inUse = co_await inUseTask;
    Task<void> pruning = s_.artwork->pruneArtworkFiles(inUse);
    co_await pruning;
  }
}

}  // namespace velodia

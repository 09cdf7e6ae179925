/*
 * Sorts the song rows of the main database for a change of account and carries the change out.
 * classifySongsForSwitch combines the local catalogue, the song rows and the origins of their
 * files; the summary and the job both start from its result, so they count by the same rules. The
 * job then works through rows, files, marks, artwork, transfers, playlists, catalogue and
 * settings, with no transaction around the whole. The order matters, because later steps read what
 * earlier ones left behind.
 */
#include "app/cloud/account/account_library_cleaner.h"

#include "app/cloud/media/backup_settings.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_state.h"
#include "app/library/artwork_store.h"
#include "app/library/local_trash_types.h"
#include "app/library/missing_song_remover.h"
#include "app/library/trash_receipt_store.h"
#include "app/library/song_file_locator.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

namespace velodia {

namespace {

// Both sizes limit the bound values in one statement, since SQLite caps how many it accepts.
constexpr int kSwitchMarkChunk = 50;
constexpr int kSwitchUidSlice = 500;

// The callback only copies the texts out; decoding them into a catalogue happens after the await,
// outside the database call.
Task<Catalog> localCatalogOf(AppDatabase* songs) {
  Task<QStringList> textsTask = songs->run([](SqliteConnection& c) {
    QStringList texts;
    for (const SqlRow& row : c.select(QStringLiteral("SELECT data_json FROM catalog_entry_model")))
      texts.append(row.at(0).toText());
    return texts;
  });
  const QStringList texts = co_await textsTask;
  co_return catalogFromEntries(decodeCatalogEntryList(texts));
}

// Every song: an account switch sorts each one into kept, removed or the account's only.
Task<QList<SongModelData>> switchSongRows(AppDatabase* songs) {
  return songs->run([](SqliteConnection& c) {
    return selectRows<SongModelData>(c, QStringLiteral("SELECT * FROM song_model ORDER BY id"));
  });
}

// from_account false and no cloud Trash time, 50 songs a statement.
Task<void> clearSwitchAccountMarks(AppDatabase* songs, QList<qint64> ids) {
  if (ids.isEmpty()) return readyTask();
  return songs->run([ids](SqliteConnection& c) {
    // mid stops at the end of the list, so the last chunk may be short: 120 ids give statements of
    // 50, 50 and 20.
    for (qsizetype start = 0; start < ids.size(); start += kSwitchMarkChunk) {
      const QList<qint64> chunk = ids.mid(start, kSwitchMarkChunk);
      SqlArgs args;
      for (qint64 id : chunk) args.append(id);
      c.execute(
          QStringLiteral("UPDATE song_model SET from_account = 0, cloud_trashed_at = NULL WHERE id IN (") +
              placeholders(int(chunk.size())) + QLatin1Char(')'),
          args);
    }
  });
}

// Both tables are emptied whole, without regard to which song or account a row belongs to.
Task<void> clearSwitchTransfers(AppDatabase* songs) {
  return songs->run([](SqliteConnection& c) {
    c.execute(QStringLiteral("DELETE FROM transfer_queue_model"));
    c.noteChanged(QStringLiteral("transfer_queue_model"));
    c.execute(QStringLiteral("DELETE FROM remote_delete_model"));
    c.noteChanged(QStringLiteral("remote_delete_model"));
  });
}

// The account's playlists, the journal and every play-ownership row; the play
// epoch starts again.
Task<void> unbindSwitchCatalogData(AppDatabase* songs, QStringList playlistUids) {
  return songs->run([playlistUids](SqliteConnection& c) {
    // One transaction holds all slices and the resets, so the playlists cannot go while the
    // journal and play rows that belong with them stay.
    c.transaction([&] {
      for (qsizetype start = 0; start < playlistUids.size(); start += kSwitchUidSlice) {
        const QStringList slice = playlistUids.mid(start, kSwitchUidSlice);
        SqlArgs args;
        for (const QString& uid : slice) args.append(uid);
        QList<qint64> ids;
        // The catalogue knows playlists by uid, but playlist_song_model refers to them by row id,
        // so the ids are looked up first. A uid without a local row yields nothing.
        for (const SqlRow& row : c.select(QStringLiteral("SELECT id FROM playlist_model WHERE uid IN (") +
                                              placeholders(int(slice.size())) + QLatin1Char(')'),
                                          args))
          ids.append(row.at(0).toInt());
        // Without a match there is nothing to delete in this slice; later slices still run.
        if (ids.isEmpty()) continue;
        SqlArgs idArgs;
        for (qint64 id : ids) idArgs.append(id);
        const QString in = placeholders(int(ids.size())) + QLatin1Char(')');
        // The song links go before the playlists they point to, using the same id list for both
        // statements.
        c.execute(QStringLiteral("DELETE FROM playlist_song_model WHERE playlist_id IN (") + in, idArgs);
        c.execute(QStringLiteral("DELETE FROM playlist_model WHERE id IN (") + in, idArgs);
      }
      c.execute(QStringLiteral("DELETE FROM library_outbox_model"));
      c.execute(QStringLiteral("DELETE FROM play_own_model"));
      c.execute(QStringLiteral("UPDATE catalog_state_model SET play_epoch = 0, plays_sent_at = NULL"));
      for (const char* table : {"playlist_model", "playlist_song_model", "library_outbox_model",
                                "play_own_model", "catalog_state_model"})
        c.noteChanged(QString::fromLatin1(table));
    });
  });
}

}  // namespace

Task<QHash<QString, QSet<QString>>> DownloadedFilesIndex::fileOriginsByKey(QStringList fileKeys) {
  QHash<QString, QSet<QString>> origins;
  if (fileKeys.isEmpty()) co_return origins;
  // Repeated keys are dropped in first-seen order, so the store is asked for each key once. The
  // origins collect in a set: two files of one key with the same origin count as one.
  QStringList keys;
  QSet<QString> seen;
  for (const QString& key : fileKeys)
    if (!seen.contains(key)) {
      seen.insert(key);
      keys.append(key);
    }
  TrashReceiptStore store(index_);
  Task<QList<LibraryFileRow>> rowsTask = store.selectLibraryFilesByKeys(keys);
  const QList<LibraryFileRow> rows = co_await rowsTask;
  for (const LibraryFileRow& row : rows) origins[row.fileKey].insert(row.origin);
  co_return origins;
}

// One downloaded file is enough for a key to be listed, even when the same key also has files of
// other origins. Callers that must spare the user's copies need fileOriginsByKey.
Task<QSet<QString>> DownloadedFilesIndex::downloadedFileKeys(QStringList fileKeys) {
  Task<QHash<QString, QSet<QString>>> originsTask = fileOriginsByKey(fileKeys);
  const QHash<QString, QSet<QString>> origins = co_await originsTask;
  QSet<QString> out;
  for (auto it = origins.constBegin(); it != origins.constEnd(); ++it)
    if (it.value().contains(kFileOriginDownloaded)) out.insert(it.key());
  co_return out;
}

// Works in two passes. The first splits rows by local file and catalogue match, and the second
// uses file origins to decide which candidates really leave. Each row ends in exactly one of the
// three lists.
Task<SwitchClassification> AccountLibraryCleaner::classifySongsForSwitch() {
  Task<Catalog> catalogTask = localCatalogOf(services_.songs);
  const Catalog catalog = co_await catalogTask;
  Task<QList<SongModelData>> rowsTask = switchSongRows(services_.songs);
  const QList<SongModelData> rows = co_await rowsTask;

  SwitchClassification out;
  QList<SongModelData> candidates;
  for (const SongModelData& song : rows) {
    if (!song.hasFile) {
      out.accountOnly.append(song);
      continue;
    }
    // A song without a content id has no catalogue entry here, so it falls through to the folder
    // songs.
    const std::optional<MediaEntry> media =
        song.contentId ? mediaEntryOf(catalog, *song.contentId) : std::optional<MediaEntry>();
    // A song may leave only if it is marked as the account's, its entry is not trashed and the
    // sizes agree. A 4,000,000 byte song whose entry says 4,000,001 stays, so a doubtful match
    // never costs the user a file.
    if (song.fromAccount && media && !media->trashedAt && media->size == song.sizeBytes)
      candidates.append(song);
    else
      out.folderSongs.append(song);
  }
  // Account-only songs are asked about too, because the index may still hold a file for a row that
  // says it has none. Songs already sorted into the folders are not looked up.
  QStringList keys;
  for (const SongModelData& song : candidates) keys.append(song.fileName);
  for (const SongModelData& song : out.accountOnly) keys.append(song.fileName);
  Task<QHash<QString, QSet<QString>>> originsTask = services_.downloadedFiles->fileOriginsByKey(keys);
  const QHash<QString, QSet<QString>> origins = co_await originsTask;
  for (auto it = origins.constBegin(); it != origins.constEnd(); ++it)
    if (it.value().contains(kFileOriginDownloaded)) out.downloadedKeys.insert(it.key());

  for (const SongModelData& song : candidates) {
    const QSet<QString> kinds = origins.value(song.fileName);
    // A copy of the user's own (same content, so the same key) keeps the song
    // as one of the folders' songs; only the downloaded copy leaves.
    bool ownCopy = false;
    // Only the downloaded origin alone makes a song leave. With a second origin beside it, or with
    // no indexed file at all, the song stays.
    for (const QString& origin : kinds) ownCopy = ownCopy || origin != kFileOriginDownloaded;
    if (out.downloadedKeys.contains(song.fileName) && !ownCopy)
      out.downloaded.append(song);
    else
      out.folderSongs.append(song);
  }
  co_return out;
}

// Only reads and counts. Songs without a local file appear in neither number.
Task<LibrarySwitchSummary> AccountLibraryCleaner::summarizeLibrarySwitch() {
  Task<SwitchClassification> classifyTask = classifySongsForSwitch();
  const SwitchClassification split = co_await classifyTask;
  Task<std::optional<QString>> hintTask = services_.backupSettings->readBackupOwnerHint();
  const std::optional<QString> hint = co_await hintTask;
  co_return LibrarySwitchSummary{int(split.downloaded.size()), int(split.folderSongs.size()), hint};
}

Task<int> AccountLibraryCleaner::runLibrarySwitchJob() {
  Task<SwitchClassification> classifyTask = classifySongsForSwitch();
  const SwitchClassification split = co_await classifyTask;

  // Account-only rows leave together with the downloaded ones, although only the latter are
  // counted in the result.
  QList<SongModelData> leaving = split.downloaded + split.accountOnly;
  QList<qint64> leavingIds;
  QSet<qint64> leavingSet;
  for (const SongModelData& song : leaving) {
    leavingIds.append(song.id);
    leavingSet.insert(song.id);
  }
  // The queue lets go of the songs before their rows are deleted, and the wait matters: otherwise
  // it could still hold ids that no longer exist.
  if (!leavingSet.isEmpty() && services_.removeSongsFromQueue) {
    Task<void> dequeue = services_.removeSongsFromQueue(leavingSet);
    co_await dequeue;
  }
  Task<void> deleteTask = deleteSongsByIds(services_.songs, leavingIds);
  co_await deleteTask;

  // Only what this computer downloaded goes: a file of the key under the
  // user's own folders is theirs, whatever the song row says.
  QStringList trashKeys;
  // The same key can belong to several rows, so it is listed once and its files are moved once.
  for (const SongModelData& song : leaving)
    if (split.downloadedKeys.contains(song.fileName) && !trashKeys.contains(song.fileName))
      trashKeys.append(song.fileName);
  // A folder song can have a downloaded copy besides the user's own. Its row stays, but its key is
  // still listed so that the downloaded copy goes.
  for (const SongModelData& song : split.folderSongs)
    if (split.downloadedKeys.contains(song.fileName) && !trashKeys.contains(song.fileName))
      trashKeys.append(song.fileName);
  for (const QString& key : trashKeys) {
    Task<void> move =
        services_.files->moveSongFilesToTrash(key, kTrashReasonAccountSwitch, kFileOriginDownloaded);
    co_await move;
  }

  // Once from_account is cleared, a later classification puts these songs straight among the
  // folder songs instead of treating them as the account's.
  QList<qint64> stayingIds;
  for (const SongModelData& song : split.folderSongs) stayingIds.append(song.id);
  Task<void> marks = clearSwitchAccountMarks(services_.songs, stayingIds);
  co_await marks;

  if (services_.artwork) {
    // Must come after the rows were deleted: asked earlier, the keys of the leaving songs would
    // still count as in use and their artwork would survive the pruning.
    Task<QSet<QString>> inUseTask = artworkKeysInUse(services_.songs);
    const QSet<QString> inUse = co_await inUseTask;
    Task<void> prune = services_.artwork->pruneArtworkFiles(inUse);
    co_await prune;
  }
  if (services_.deleteDownloadTempFiles) {
    Task<void> temp = services_.deleteDownloadTempFiles();
    co_await temp;
  }
  Task<void> transfers = clearSwitchTransfers(services_.songs);
  co_await transfers;

  // Read before resetLocalCatalog, since the playlist uids to remove are known only from these
  // entries.
  Task<Catalog> catalogTask = localCatalogOf(services_.songs);
  const Catalog catalog = co_await catalogTask;
  QStringList playlistUids;
  // Only entries whose operation is put name playlists to delete; entries with another operation
  // are passed over.
  for (const CatalogEntry& entry : catalog.list(QStringLiteral("playlist")))
    if (entry.op == CatalogOp::put) playlistUids.append(entry.key);
  Task<void> unbind = unbindSwitchCatalogData(services_.songs, playlistUids);
  co_await unbind;

  // The entries are reset first, then a default CatalogState replaces the saved one, so no sync
  // position of the previous account is carried over.
  Task<void> reset = resetLocalCatalog(*services_.songs->executor());
  co_await reset;
  Task<void> save = saveCatalogState(*services_.songs->executor(), CatalogState{});
  co_await save;

  // The backup settings go last, so a failure in an earlier step leaves them and the owner hint in
  // place.
  Task<void> settings = services_.backupSettings->clearBackupSettings();
  co_await settings;
  co_return int(split.downloaded.size());
}

}  // namespace velodia

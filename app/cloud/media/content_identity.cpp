/*
 * Gives library songs their content id by hashing their files. assignContentIds lists the songs
 * that lack one, filters and sorts them by the engine's sets, then takes one song at a time:
 * resolve the path, hash, compare with the stored hash, adopt the SHA-256. Database work runs in
 * closures on the AppDatabase, while identityWanted and identityFailed live on the engine and
 * outlast a run. The catalogue is applied once at the end, for the new ids together.
 */
#include "app/cloud/media/content_identity.h"

#include "app/cloud/media/upload_engine.h"
#include "app/core/log.h"
#include "app/library/media_hasher.h"
#include "app/playback/playback_ports.h"
#include "app/storage/app_database.h"
#include "app/storage/change_journal.h"
#include "app/storage/sqlite_connection.h"

#include <algorithm>

namespace velodia {

Task<QList<IdentityCandidate>> songsWithoutContentId(AppDatabase* database) {
  return database->run([](SqliteConnection& c) {
    QList<IdentityCandidate> songs;
    // The fifth column is the result of IS NOT NULL, so it reads as 0 or 1 and not as a timestamp.
    SqliteStatement& s = c.prepare(QStringLiteral(
        "SELECT \"id\", \"file_name\", \"file_hash\", \"added_at\", \"favorited_at\" IS NOT NULL FROM "
        "\"song_model\" WHERE \"has_file\" = 1 AND \"content_id\" IS NULL ORDER BY \"id\""));
    while (s.step())
      songs.append(IdentityCandidate{s.columnInt(0), s.columnText(1), s.columnText(2), s.columnInt(3),
                                     s.columnInt(4) != 0});
    s.reset();
    return songs;
  });
}

Task<IdentityOutcome> adoptContentId(AppDatabase* database, qint64 songId, QString contentId) {
  // Captured by copy, since this function is no coroutine and its parameters are gone once it has
  // returned the task.
  return database->run([songId, contentId](SqliteConnection& c) {
    return c.transaction([&] {
      // A song that left the library meanwhile must not cost an account row.
      if (!c.selectOne(QStringLiteral("SELECT 1 FROM \"song_model\" WHERE \"id\" = ?"), {songId}))
        return IdentityOutcome::conflict;
      const auto other = c.selectOne(
          QStringLiteral("SELECT \"id\", \"has_file\" FROM \"song_model\" WHERE \"content_id\" = ?"),
          {contentId});
      // The song itself may already hold the id; that case skips the merge and ends in the plain
      // update below, which then changes nothing.
      if (other && other->at(0).toInt() != songId) {
        if (other->at(1).toInt() != 0) return IdentityOutcome::conflict;
        const qint64 otherId = other->at(0).toInt();
        // Clears the other song out of playlists that already hold this one, so the update below
        // adds no second row for it there. With local song 7 and account song 12, playlist 3
        // holding both loses 12, and playlist 4 holding only 12 gets 7.
        c.execute(
            QStringLiteral("DELETE FROM \"playlist_song_model\" WHERE \"song_id\" = ? AND \"playlist_id\" IN "
                           "(SELECT \"playlist_id\" FROM \"playlist_song_model\" WHERE \"song_id\" = ?)"),
            {otherId, songId});
        c.execute(QStringLiteral("UPDATE \"playlist_song_model\" SET \"song_id\" = ? WHERE \"song_id\" = ?"),
                  {songId, otherId});
        c.execute(QStringLiteral("UPDATE \"queue_entry_model\" SET \"song_id\" = ? WHERE \"song_id\" = ?"),
                  {songId, otherId});
        // Goes after its playlist and queue rows were moved and before the id is handed over, so
        // the two songs don't share a content id even inside the transaction.
        c.execute(QStringLiteral("DELETE FROM \"song_model\" WHERE \"id\" = ?"), {otherId});
        // from_account marks the surviving row as held by the account too, which delete judging
        // looks at before a remote deletion may remove the file.
        c.execute(QStringLiteral(
                      "UPDATE \"song_model\" SET \"content_id\" = ?, \"from_account\" = 1 WHERE \"id\" = ?"),
                  {contentId, songId});
        enqueueLibraryChanges(c, QStringLiteral("merge"), journal::contentIdKeyQuery(), {contentId});
        return IdentityOutcome::mergedWithCloudRow;
      }
      c.execute(QStringLiteral("UPDATE \"song_model\" SET \"content_id\" = ? WHERE \"id\" = ?"),
                {contentId, songId});
      return IdentityOutcome::adopted;
    });
  });
}

Task<int> assignContentIds(UploadEngine* engine, bool backupEnabled) {
  // Ties the coroutine to the engine, whose sets and services are used again after each wait.
  co_await bindTo(engine);
  AppDatabase* database = engine->services().database;
  Task<QList<IdentityCandidate>> listing = songsWithoutContentId(database);
  QList<IdentityCandidate> all = co_await listing;

  QList<IdentityCandidate> candidates;
  for (IdentityCandidate& song : all) {
    // The failed set is only added to here, so a song that failed once is passed over in later
    // runs for as long as the engine keeps it there.
    if (engine->identityFailed.contains(song.songId)) continue;
    if (!engine->isFileIncludedInBackup(song.fileName)) continue;
    if (!backupEnabled && !engine->identityWanted.contains(song.songId)) continue;
    candidates.append(std::move(song));
  }
  const QSet<qint64> wanted = engine->identityWanted;
  // Wanted songs come first, then favourites, then the latest added; ties keep the listing's id
  // order. A wanted song added at 100 precedes a favourite added at 200, which precedes a plain
  // song added at 300.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const IdentityCandidate& a, const IdentityCandidate& b) {
                     const bool aWanted = wanted.contains(a.songId), bWanted = wanted.contains(b.songId);
                     if (aWanted != bWanted) return aWanted;
                     if (a.favourite != b.favourite) return a.favourite;
                     return a.addedAtSecs > b.addedAtSecs;
                   });

  int assigned = 0;
  QStringList newIds;
  for (const IdentityCandidate& song : candidates) {
    // Only successful adoptions count towards the limit: with 250 candidates of which 50 fail, the
    // other 200 still get an id. A stop takes effect between songs, after the current one is
    // finished.
    if (engine->stop || assigned >= kIdentitiesPerRun) break;
    Task<QStringList> resolving = engine->services().songFiles->resolvePaths(QStringList{song.fileName});
    const QStringList paths = co_await resolving;
    // An empty answer gives an empty path, which leaves digests unset and counts as a failure
    // below.
    const QString path = paths.value(0);
    std::optional<FileDigests> digests;
    if (!path.isEmpty()) {
      try {
        Task<FileDigests> hashing = engine->services().hasher->fileDigests(path, true, true);
        digests = co_await hashing;
      } catch (const MediaHashException&) {
        digests.reset();
      }
    }
    // The SHA-1 must equal the hash stored with the song; otherwise the file is not the one the
    // row describes and its SHA-256 would name other content.
    if (!digests || !digests->sha256 || digests->sha1 != song.fileHash) {
      engine->identityFailed.insert(song.songId);
      continue;
    }
    Task<IdentityOutcome> adopting = adoptContentId(database, song.songId, *digests->sha256);
    const IdentityOutcome outcome = co_await adopting;
    // Taken off on a conflict as well. A song whose file failed above stays wanted, but the failed
    // set keeps it out.
    engine->identityWanted.remove(song.songId);
    if (outcome == IdentityOutcome::conflict) {
      engine->identityFailed.insert(song.songId);
      continue;
    }
    ++assigned;
    newIds.append(*digests->sha256);
  }

  // The number covers the whole failed set, earlier runs included, and is logged only when this
  // run had something to try.
  if (!engine->identityFailed.isEmpty() && !candidates.isEmpty())
    logLine(QStringLiteral("backup"),
            QString::number(engine->identityFailed.size()) +
                QStringLiteral(" músicas sem identidade (o arquivo não abriu ou não bateu)"));
  // Also reached after an early stop, so ids adopted before it are still applied.
  if (!newIds.isEmpty()) {
    Task<void> applying = engine->services().catalog->applyCatalogMedia(newIds);
    co_await applying;
  }
  co_return assigned;
}

}  // namespace velodia

/*
 * Gives a downloaded file its place in the app folder and later finds it again. Placing looks up
 * the song by file key, picks the folder from its tags, moves the file, makes sure of a SHA-1 and
 * writes an index row with the path relative to the root. Finding joins such a row with its root's
 * path again, so a copy can be found only once its row is written.
 */
#include "app/library/downloaded_copies.h"

#include "app/core/clock.h"
#include "app/library/app_folder.h"
#include "app/library/drop_importer.h"
#include "app/library/folder_batch.h"
#include "app/library/local_trash_types.h"
#include "app/library/media_hasher.h"
#include "app/library/trash_receipt_store.h"
#include "app/messages/app_localizations.h"

#include <QDir>
#include <QFileInfo>

namespace velodia {

namespace {

// Accepts lower-case digits only. A 64-character SHA-256 key fails on length, and upper-case hex
// fails too, which makes the caller hash the file.
bool isCopySha1Hex(const QString& text) {
  if (text.size() != 40) return false;
  for (QChar c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

// Takes what follows the last dot, in lower case: "Live.FLAC" gives "flac"; no dot or a final dot
// gives "".
QString extensionOf(const QString& name) {
  const int dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

}  // namespace

QString downloadedFileName(const QString& sourceName, const QString& fileKey) {
  const QStringList& audio = dropImportExtensions();
  if (audio.contains(extensionOf(sourceName))) return sourceName;
  const QString keyExtension = extensionOf(fileKey);
  // "Live.2019" with key "k.mp3" becomes "Live.2019.mp3", since "2019" is no audio extension;
  // "Song.MP3" was already returned unchanged.
  if (audio.contains(keyExtension)) return sourceName + u'.' + keyExtension;
  return sourceName;
}

Task<void> DownloadedCopies::placeDownloadedCopy(QString temporaryPath, QString fileKey) {
  Task<QList<SongModelData>> songsTask = services_.songs->songsByFileNames({fileKey});
  const QList<SongModelData> found = co_await songsTask;
  // Checked before the file is touched, so a download without a song stays at its temporary path.
  if (found.isEmpty()) throw DownloadedSongMissing();
  const SongModelData row = found.first();
  Task<LibraryRootRow> rootTask = services_.appFolder->requireAppFolder();
  const LibraryRootRow root = co_await rootTask;
  const std::shared_ptr<const AppLocalizations> texts = services_.interfaceCatalogue();
  // The album artist comes first, which keeps the tracks of a compilation in one folder.
  const std::optional<QString> artist = row.albumArtist ? row.albumArtist : row.artist;
  Task<QString> folderTask =
      AppFolder::downloadTargetFolder(root, artist, row.album, texts->unknownArtist(), texts->unknownValue());
  const QString folder = co_await folderTask;
  Task<QString> move =
      AppFolder::moveIntoAppFolder(temporaryPath, folder, downloadedFileName(row.sourceName, fileKey));
  const QString target = co_await move;

  // A song of the account may carry a content key in file_hash; the row wants
  // the file's own SHA-1.
  QString sha1 = row.fileHash;
  if (!isCopySha1Hex(sha1)) {
    Task<FileDigests> digestsTask = services_.hasher->fileDigests(target, false, true);
    const FileDigests digests = co_await digestsTask;
    if (!digests.sha1) throw MediaHashException(QStringLiteral("sha1"));
    sha1 = *digests.sha1;
  }
  // Size and time are read after the move, from the final path, because the index row describes
  // that file.
  Task<QPair<qint64, qint64>> statTask = runInBackground([target] {
    const QFileInfo info(target);
    return QPair<qint64, qint64>(info.size(), info.lastModified().toMSecsSinceEpoch());
  });
  const QPair<qint64, qint64> stat = co_await statTask;
  const QList<FileRowRecord> records{FileRowRecord{root.id, QDir(root.path).relativeFilePath(target),
                                                   stat.first, stat.second, sha1, fileKey,
                                                   services_.clock->nowMs(), kFileOriginDownloaded}};
  Task<void> upsert = services_.store->upsertFileRows(records);
  co_await upsert;
}

// Returns the first match in row order. It goes by the index and the root list and does not itself
// look at the disk.
Task<QString> DownloadedCopies::localPathOf(QString fileKey) {
  const QStringList keys{fileKey};
  Task<QList<LibraryFileRow>> rowsTask = services_.store->selectLibraryFilesByKeys(keys);
  const QList<LibraryFileRow> rows = co_await rowsTask;
  Task<QList<LibraryRootRow>> rootsTask = services_.libraryRoots();
  const QList<LibraryRootRow> roots = co_await rootsTask;
  for (const LibraryFileRow& row : rows) {
    // A row can outlive its file; one marked missing by a scan is no present copy.
    if (row.missingSinceScan) continue;
    for (const LibraryRootRow& root : roots)
      if (root.id == row.rootId && root.available) co_return joinRootPath(root.path, row.relativePath);
  }
  co_return QString();
}

}  // namespace velodia

/*
 * Works through stored rows that pair a file key with an old and a new content id. A refresh
 * settles on one row per key, moves a song that is still on the old content to the new one, and
 * then publishes the old versions that await a decision. Trashing or keeping such a published list
 * answers the rows of its keys and publishes again. The published list is rebuilt from the store
 * each time, so the rows decide what is still open.
 */
#include "app/library/rewritten_files.h"

#include "app/core/clock.h"
#include "app/library/artwork_store.h"
#include "app/library/folder_batch.h"
#include "app/library/trash_receipt_store.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace velodia {

namespace {

using AnswerPair = QPair<QString, QString>;

QList<LibraryReplacedRow> openRows(const QList<LibraryReplacedRow>& rows) {
  QList<LibraryReplacedRow> out;
  for (const LibraryReplacedRow& row : rows)
    if (!row.answered) out.append(row);
  return out;
}

}  // namespace

RewrittenFiles::RewrittenFiles(RewrittenFilesHost* host, TrashReceiptStore* store, ArtworkStore* artwork,
                               Clock* clock, Publish publish, TagReader readTags, QObject* parent)
    : QObject(parent),
      host_(host),
      store_(store),
      artwork_(artwork),
      clock_(clock),
      publish_(std::move(publish)),
      readTags_(std::move(readTags)) {}

Task<void> RewrittenFiles::refreshRewrittenFiles() {
  co_await bindTo(this);
  Task<QList<LibraryReplacedRow>> rowsTask = store_->allReplacedFiles();
  const QList<LibraryReplacedRow> open = openRows(co_await rowsTask);
  if (open.isEmpty()) {
    // An empty list replaces whatever was published before, so answered entries do not linger.
    publish_(RewrittenSongs{});
    co_return;
  }
  QStringList openKeys;
  for (const LibraryReplacedRow& row : open) openKeys.append(row.fileKey);
  Task<QList<SongModelData>> songsTask = host_->songLookup().songsByFileNames(openKeys);
  const QList<SongModelData> songs = co_await songsTask;
  QHash<QString, SongModelData> byKey;
  for (const SongModelData& song : songs) byKey.insert(song.fileName, song);

  // The latest row of each file key wins; the rows it supersedes are answered.
  QList<QString> keyOrder;
  // Rows of one key at times 10, 30 and 20 go like this: 10 is kept, 30 takes its place and 10 is
  // answered, then 20 is answered at once. With equal times the row met first stays.
  QHash<QString, LibraryReplacedRow> kept;
  QList<AnswerPair> answers;
  for (const LibraryReplacedRow& row : open) {
    const auto found = kept.constFind(row.fileKey);
    if (found == kept.constEnd()) {
      keyOrder.append(row.fileKey);
      kept.insert(row.fileKey, row);
    } else if (row.at > found->at) {
      answers.append({found->fileKey, found->newContentId});
      kept.insert(row.fileKey, row);
    } else {
      answers.append({row.fileKey, row.newContentId});
    }
  }
  Task<bool> currentTask = host_->catalogIsCurrent();
  // Without a current catalogue a song on the old content is not switched, and its row stays open
  // for a later refresh.
  const bool current = co_await currentTask;
  for (const QString& key : keyOrder) {
    const LibraryReplacedRow row = kept.value(key);
    const auto song = byKey.constFind(key);
    if (song == byKey.constEnd()) {
      // No song carries this key any more, so there is nothing to switch and the row is answered.
      answers.append({row.fileKey, row.newContentId});
      continue;
    }
    // The song is already on the new content. Its row stays open on purpose, since
    // publishRewrittenSongs() needs it to offer the old version.
    if (song->contentId == row.newContentId) continue;
    if (song->contentId == row.oldContentId && current) {
      Task<std::optional<AnswerPair>> refresh = refreshSongFromRewrittenFile(*song, row);
      if (const std::optional<AnswerPair> answer = co_await refresh) answers.append(*answer);
    }
  }
  Task<void> mark = store_->markReplacedAnswered(answers);
  co_await mark;
  Task<void> publish = publishRewrittenSongs();
  co_await publish;
}

// Returns the pair to mark as answered, which happens when the host declines the switch. An empty
// result leaves the row open: the file cannot be reached, no new hash is known yet, or the switch
// worked and the old version still awaits a decision.
Task<std::optional<QPair<QString, QString>>> RewrittenFiles::refreshSongFromRewrittenFile(
    SongModelData song, LibraryReplacedRow row) {
  co_await bindTo(this);
  Task<std::optional<QString>> pathTask = pathOfFileKey(song.fileName);
  const std::optional<QString> path = co_await pathTask;
  if (!path) co_return std::nullopt;
  const QString filePath = *path;
  Task<qint64> sizeTask = runInBackground([filePath] {
    const QFileInfo info(filePath);
    // -1 marks a path that is no regular file, which an empty file with size 0 must not be
    // mistaken for.
    return info.isFile() ? info.size() : qint64(-1);
  });
  const qint64 size = co_await sizeTask;
  if (size < 0) co_return std::nullopt;

  Task<QList<LibraryFileRow>> rowsTask = store_->selectLibraryFilesByKeys({song.fileName});
  const QList<LibraryFileRow> fileRows = co_await rowsTask;
  // A row whose SHA-1 equals the song's hash still describes the old content. The first row that
  // differs supplies the new hash; without one the switch waits.
  std::optional<QString> newSha1;
  for (const LibraryFileRow& fileRow : fileRows)
    if (fileRow.sha1 != song.fileHash) {
      newSha1 = fileRow.sha1;
      break;
    }
  if (!newSha1) co_return std::nullopt;

  std::optional<TagRecord> tags;
  std::optional<QString> artworkKey;
  try {
    Task<QList<std::optional<TagRecord>>> tagsTask = readTags_({filePath});
    const QList<std::optional<TagRecord>> read = co_await tagsTask;
    tags = read.value(0);
    if (tags && tags->pictureBytes && !tags->pictureBytes->isEmpty()) {
      Task<QString> original = artwork_->writeArtworkOriginal(
          *tags->pictureBytes, tags->pictureMime.value_or(QStringLiteral("image/jpeg")));
      artworkKey = co_await original;
      Task<QString> thumbnail = artwork_->writeArtworkThumbnail512(*artworkKey);
      co_await thumbnail;
    }
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    // Tags or a picture that cannot be read do not hold up the switch: it goes on without tags and
    // with a duration of 0. Cancellation is passed on instead. The artwork key survives if just
    // the thumbnail failed.
    tags.reset();
  }
  if (tags) tags = normalizeTags(*tags, song.sourceName);

  ContentSwitch change;
  change.songId = song.id;
  change.artworkKey = artworkKey;
  change.newContentId = row.newContentId;
  change.durationMs = tags ? tags->durationMs : 0;
  change.newSha1 = *newSha1;
  change.now = clock_->now();
  change.sizeBytes = size;
  change.tags = tags;
  Task<std::optional<ContentSwitched>> switchTask = host_->switchSongToNewContent(change);
  const std::optional<ContentSwitched> switched = co_await switchTask;
  if (!switched) co_return AnswerPair{row.fileKey, row.newContentId};
  co_return std::nullopt;
}

Task<void> RewrittenFiles::publishRewrittenSongs() {
  co_await bindTo(this);
  Task<QList<LibraryReplacedRow>> rowsTask = store_->allReplacedFiles();
  const QList<LibraryReplacedRow> open = openRows(co_await rowsTask);
  QStringList keys;
  QStringList oldContentIds;
  for (const LibraryReplacedRow& row : open) {
    keys.append(row.fileKey);
    oldContentIds.append(row.oldContentId);
  }
  QHash<QString, SongModelData> byKey;
  QHash<QString, SongModelData> byContent;
  if (!open.isEmpty()) {
    Task<QList<SongModelData>> currentTask = host_->songLookup().songsByFileNames(keys);
    const QList<SongModelData> current = co_await currentTask;
    for (const SongModelData& song : current) byKey.insert(song.fileName, song);
    Task<QList<SongModelData>> oldTask = host_->songLookup().songsByContentIds(oldContentIds);
    const QList<SongModelData> old = co_await oldTask;
    for (const SongModelData& song : old) byContent.insert(*song.contentId, song);
  }
  RewrittenSongs list;
  for (const LibraryReplacedRow& row : open) {
    const auto current = byKey.constFind(row.fileKey);
    const auto old = byContent.constFind(row.oldContentId);
    // An entry needs both halves: the song at the file key has the new content, and the old
    // content belongs to a song that has no file and is not in the cloud trash. If the refresh has
    // not switched the song yet, the row is skipped here but stays open.
    if (current == byKey.constEnd() || current->contentId != row.newContentId) continue;
    if (old == byContent.constEnd() || old->hasFile || old->cloudTrashedAt) continue;
    // Both lists grow together, so the same index means the same row.
    list.oldSongIds.append(old->id);
    list.fileKeys.append(row.fileKey);
  }
  publish_(list);
}

Task<void> RewrittenFiles::answerRowsOfKeys(QStringList fileKeys) {
  co_await bindTo(this);
  const QSet<QString> keys(fileKeys.cbegin(), fileKeys.cend());
  Task<QList<LibraryReplacedRow>> rowsTask = store_->allReplacedFiles();
  const QList<LibraryReplacedRow> rows = co_await rowsTask;
  QList<AnswerPair> pairs;
  // Goes through all stored rows, so several rows of one key are answered together, not just the
  // one that was published.
  for (const LibraryReplacedRow& row : rows)
    if (keys.contains(row.fileKey)) pairs.append({row.fileKey, row.newContentId});
  Task<void> mark = store_->markReplacedAnswered(pairs);
  co_await mark;
}

Task<int> RewrittenFiles::trashOldVersions(RewrittenSongs list) {
  co_await bindTo(this);
  if (list.oldSongIds.isEmpty() && list.fileKeys.isEmpty()) co_return 0;
  // The trash comes before the answers: if it throws, the rows stay open and the old versions can
  // be offered again.
  Task<int> trash = host_->putIntoCloudTrash(list.oldSongIds);
  const int count = co_await trash;
  Task<void> answer = answerRowsOfKeys(list.fileKeys);
  co_await answer;
  Task<void> publish = publishRewrittenSongs();
  co_await publish;
  co_return count;
}

// Answers the rows and leaves the old songs untouched, so the choice is not offered again for
// these rows.
Task<void> RewrittenFiles::keepOldVersions(RewrittenSongs list) {
  co_await bindTo(this);
  Task<void> answer = answerRowsOfKeys(list.fileKeys);
  co_await answer;
  Task<void> publish = publishRewrittenSongs();
  co_await publish;
}

Task<std::optional<QString>> RewrittenFiles::pathOfFileKey(QString fileKey) {
  co_await bindTo(this);
  Task<QList<LibraryFileRow>> rowsTask = store_->selectLibraryFilesByKeys({fileKey});
  const QList<LibraryFileRow> rows = co_await rowsTask;
  Task<QList<LibraryRootRow>> rootsTask = host_->libraryRoots();
  const QList<LibraryRootRow> roots = co_await rootsTask;
  for (const LibraryFileRow& row : rows) {
    // A row marked missing or lying in an unavailable root is passed over, and the first remaining
    // one gives the path. With copies in two roots, the second is used while the first root is
    // unavailable.
    if (row.missingSinceScan) continue;
    for (const LibraryRootRow& root : roots)
      if (root.id == row.rootId && root.available) co_return joinRootPath(root.path, row.relativePath);
  }
  co_return std::nullopt;
}

}  // namespace velodia

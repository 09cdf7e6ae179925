/*
 * Brings a song's file back from the object store and attaches it to its library row. A call goes
 * from `downloadSong`, which joins callers wanting the same content, through `attempts`, which
 * repeats a corrupt result once, and `attemptCaught`, which turns exceptions into outcomes, to
 * `attempt`, which transfers and verifies. Bytes collect in a partial file named by content id, so
 * an interrupted transfer can resume. `adopt` then records the placed file. A generation number
 * taken at the start is compared after waits, and a change ends the work as canceled.
 */
#include "app/cloud/media/song_downloader.h"

#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/media_records.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/core/log.h"
#include "app/library/app_folder_names.h"
#include "app/library/artwork_store.h"
#include "app/library/downloaded_copies.h"
#include "app/library/media_hasher.h"
#include "app/storage/app_database.h"
#include "app/storage/row_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <memory>

namespace velodia {

QString downloadOutcomeName(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::done: return QStringLiteral("done");
    case DownloadOutcome::canceled: return QStringLiteral("canceled");
    case DownloadOutcome::offline: return QStringLiteral("offline");
    case DownloadOutcome::missing: return QStringLiteral("missing");
    case DownloadOutcome::corrupt: return QStringLiteral("corrupt");
    case DownloadOutcome::noSpace: return QStringLiteral("noSpace");
    case DownloadOutcome::failed: return QStringLiteral("failed");
  }
  return QString();
}

namespace {

// A partial file could not be measured or removed.
class DownloadFileError : public std::exception {
 public:
  explicit DownloadFileError(int osError) : osError(osError) {}
  int osError;
  const char* what() const noexcept override { return "DownloadFileError"; }
};

qint64 downloadFileLengthNow(const QString& path) {
  const QFileInfo info(path);
  // A missing file has length 0, so callers treat it like an empty one and start from the
  // beginning.
  return info.exists() ? info.size() : 0;
}

void downloadRemoveNow(const QString& path) {
  // A file that is already gone counts as removed, so deleting twice is no error.
  if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return;
  throw DownloadFileError(errno);
}

}  // namespace

DownloadTempFiles::DownloadTempFiles(QString dataFolder)
    : folder_(QDir(dataFolder).filePath(QStringLiteral(".downloads"))) {}

QString DownloadTempFiles::partialPathOf(const QString& contentId) const {
  // The id becomes part of a file name, so only lowercase hex digits of limited length are let
  // through; a slash or dots could lead out of the folder.
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{16,64}$"));
  if (!pattern.match(contentId).hasMatch())
    throw MediaInvalidArgument(QStringLiteral("contentId"), QString(), QStringLiteral("…"));
  return folder_ + u'/' + contentId + QStringLiteral(".part");
}

Task<QString> DownloadTempFiles::partialPath(QString contentId) const {
  // The id is checked before the background job starts, and the job captures copies, so it does
  // not need this object to live on.
  const QString path = partialPathOf(contentId);
  const QString folder = folder_;
  return runInBackground([folder, path] {
    if (!QDir().mkpath(folder)) throw DownloadFileError(errno);
    return path;
  });
}

Task<qint64> DownloadTempFiles::partialLength(QString contentId) const {
  const QString path = partialPathOf(contentId);
  return runInBackground([path] { return downloadFileLengthNow(path); });
}

Task<void> DownloadTempFiles::deletePartial(QString contentId) const {
  const QString path = partialPathOf(contentId);
  return runInBackground([path] { downloadRemoveNow(path); });
}

Task<void> DownloadTempFiles::deleteDownloadTempFiles() const {
  const QString folder = folder_;
  return runInBackground([folder] {
    const QDir dir(folder);
    if (!dir.exists()) return;
    // Only names ending in `.part` are removed, and a failed removal is ignored, so one stuck file
    // does not keep the others.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
      if (name.endsWith(QLatin1String(".part"))) ::unlink(QFile::encodeName(dir.filePath(name)).constData());
  });
}

Task<QString> DownloadedCopiesLibrary::pathForFileKey(QString fileKey) {
  return copies_->localPathOf(std::move(fileKey));
}

Task<void> DownloadedCopiesLibrary::takeDownloadedFile(QString path, QString fileKey) {
  return copies_->placeDownloadedCopy(std::move(path), std::move(fileKey));
}

// `temp_` has to read the member, since the parameter is already moved from; this needs
// `services_` to be declared before `temp_`.
SongDownloader::SongDownloader(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      temp_(services_.dataFolder),
      progress_(new DownloadProgress(this)) {
  if (!services_.readTags) services_.readTags = readTagsOnWorkers;
}

Task<DownloadOutcome> SongDownloader::downloadSong(qint64 songId, DownloadOptions options) {
  co_await bindTo(this);
  Task<std::optional<SongModelData>> reading = services_.database->run([songId](SqliteConnection& c) {
    return selectFirstRow<SongModelData>(c, QStringLiteral("SELECT * FROM \"song_model\" WHERE \"id\" = ?"),
                                         {songId});
  });
  const std::optional<SongModelData> song = co_await reading;
  if (!song) co_return DownloadOutcome::failed;
  // A song that already has its file is a success without any transfer.
  if (song->hasFile) co_return DownloadOutcome::done;
  if (song->cloudTrashedAt || !song->contentId) co_return DownloadOutcome::failed;
  const QString contentId = *song->contentId;
  const auto found = inFlight_.constFind(contentId);
  // The key is the content id, so a later caller gets the running download's outcome, and its own
  // options have no effect.
  if (found != inFlight_.constEnd()) {
    // The task is copied out of the hash because the entry is removed before the wait ends.
    const Task<DownloadOutcome> pending = *found;
    co_return co_await pending;
  }
  // Entered before the first wait, so a second caller finds it.
  TaskSource<DownloadOutcome> shared;
  inFlight_.insert(contentId, shared.task());
  progress_->update(songId, 0);
  Task<DownloadOutcome> running = attempts(*song, options);
  // Settling holds back an exception, so the progress and the in-flight entry are removed on
  // failure too; an entry left behind would make later callers join a finished task.
  Task<Settled<DownloadOutcome>> settling = settle(running);
  const Settled<DownloadOutcome> settled = co_await settling;
  progress_->remove(songId);
  // Removed before the shared task completes, so a waiter that asks again starts a new download.
  inFlight_.remove(contentId);
  if (settled.failed())
    shared.setError(running.error());
  else
    shared.setValue(settled.result());
  co_return settled.result();
}

Task<DownloadOutcome> SongDownloader::attempts(SongModelData song, DownloadOptions options) {
  co_await bindTo(this);
  Task<DownloadOutcome> first = attemptCaught(song, options);
  const DownloadOutcome outcome = co_await first;
  // The paths that return `corrupt` delete the partial file first, so the second attempt cannot
  // resume from the bad bytes.
  if (outcome != DownloadOutcome::corrupt) co_return outcome;
  // A bad result is fetched once more from the start, never more.
  Task<DownloadOutcome> second = attemptCaught(song, options);
  co_return co_await second;
}

Task<DownloadOutcome> SongDownloader::attemptCaught(SongModelData song, DownloadOptions options) {
  co_await bindTo(this);
  try {
    Task<DownloadOutcome> running = attempt(song, options);
    // The await has to be inside the try block; returning the task itself would let its exceptions
    // pass these handlers by.
    co_return co_await running;
  } catch (const TransferNetworkException&) {
    co_return DownloadOutcome::offline;
  } catch (const SyncNetworkException&) {
    co_return DownloadOutcome::offline;
  } catch (const TransferFileFailure& e) {
    // A full disk gets an outcome of its own; other file errors are plain failures.
    co_return e.osError == ENOSPC ? DownloadOutcome::noSpace : DownloadOutcome::failed;
  } catch (const DownloadFileError& e) {
    co_return e.osError == ENOSPC ? DownloadOutcome::noSpace : DownloadOutcome::failed;
  } catch (const AppFolderFileException& e) {
    co_return e.osCode() == ENOSPC ? DownloadOutcome::noSpace : DownloadOutcome::failed;
  } catch (const MediaInvalidArgument&) {
    throw;
  } catch (const DownloadedSongMissing&) {
    throw;
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("o download falhou: ") + errorTypeName(std::current_exception()));
  }
  co_return DownloadOutcome::failed;
}

Task<DownloadOutcome> SongDownloader::attempt(SongModelData song, DownloadOptions options) {
  co_await bindTo(this);
  const qint64 generation = generation_;
  const qint64 size = song.sizeBytes;
  const QString contentId = *song.contentId;

  Task<QString> presentTask = services_.library->pathForFileKey(song.fileName);
  const QString present = co_await presentTask;
  // A file already at the song's place is adopted without a transfer if its hash is the content
  // id. If hashing fails, it counts as a different file and the download goes on.
  if (!present.isEmpty()) {
    bool same = false;
    try {
      Task<QString> hashing = services_.hasher->fileSha256(present);
      same = co_await hashing == contentId;
    } catch (...) {
      same = false;
    }
    if (same) {
      Task<DownloadOutcome> adopting = adopt(song, present, generation);
      co_return co_await adopting;
    }
  }

  Task<QString> partialTask = temp_.partialPath(contentId);
  const QString partial = co_await partialTask;
  Task<qint64> lengthTask = temp_.partialLength(contentId);
  qint64 offset = co_await lengthTask;
  // A partial longer than the song cannot be its beginning. One of exactly the full size is kept:
  // the loop is skipped and the hash alone decides.
  if (offset > size) {
    Task<void> removing = temp_.deletePartial(contentId);
    co_await removing;
    offset = 0;
  }
  // The SHA-256 runs as the bytes arrive; a resumed file's first bytes are
  // read for it once, before the rest comes.
  auto digest = std::make_shared<StreamSha256>();
  if (offset > 0) {
    Task<bool> prefixing =
        runInBackground([digest, partial, offset] { return digest->addFile(partial, offset); });
    if (!co_await prefixing) {
      Task<void> removing = temp_.deletePartial(contentId);
      co_await removing;
      offset = 0;
      // The old digest may already have taken in some bytes, so a restart from 0 needs a new one.
      digest = std::make_shared<StreamSha256>();
    }
  }

  // Held weakly, because a transfer may still report bytes after the progress object is gone.
  QPointer<DownloadProgress> progress = progress_;
  const qint64 songId = song.id;
  while (offset < size) {
    if (generation_ != generation) co_return DownloadOutcome::canceled;
    std::optional<qint64> last;
    // `last` is inclusive. If `kChunkBytes` were 100, with a size of 250 and an offset of 200,
    // `last` would be min(300, 250) - 1 = 249, `asked` 50 and the body limit 51. Without ranges,
    // `last` stays empty and `asked` is all that remains.
    if (options.ranged) last = std::min(offset + kChunkBytes, size) - 1;
    const qint64 asked = (last ? *last + 1 : size) - offset;
    TransferTaskOptions transfer;
    transfer.waitLimitMs = options.waitLimitMs;
    // One byte past the asked length shows an overrun without filling the disk;
    // a 200 is the whole object, and after offset 0 it is refused unwritten.
    transfer.bodyLimit = asked + 1;
    transfer.wholeBodyLimit = offset == 0 ? size + 1 : 0;
    transfer.digest = digest;
    // `received` counts from the start of this request, so the offset at that moment is added to
    // get the progress of the whole song.
    const qint64 base = offset;
    auto onProgress = [progress, songId, base, size](qint64 received) {
      if (progress && size > 0) progress->update(songId, double(base + received) / double(size));
    };
    Task<int> request =
        services_.reader->downloadObjectRange(contentId, partial, offset, last, onProgress, transfer);
    const int status = co_await request;
    if (status == 404) co_return DownloadOutcome::missing;
    const bool whole = status == 200 && offset == 0;
    // A whole object in answer to a later offset cannot be appended. The partial is dropped, so
    // the next download starts from 0 and can accept a 200.
    if (status == 200 && !whole) {
      Task<void> removing = temp_.deletePartial(contentId);
      co_await removing;
      co_return DownloadOutcome::failed;
    }
    // The partial stays for these answers, so a later call can resume from it.
    if (status != 206 && !whole) co_return DownloadOutcome::failed;
    // Every byte written went through the digest, so it knows the file's length.
    const qint64 grown = digest->bytes();
    // Without growth the loop would repeat the same request forever.
    if (grown <= offset) co_return DownloadOutcome::failed;
    // Only too many bytes are an error here. In the example above, growing from 200 to 230 is fine
    // and the next round asks for 230 to 249, while 251 is corrupt.
    if (grown > offset + (whole ? size : asked)) {
      Task<void> removing = temp_.deletePartial(contentId);
      co_await removing;
      co_return DownloadOutcome::corrupt;
    }
    offset = grown;
    // A whole answer is not continued: if it ended at 240 of 250 bytes, the size check below makes
    // it corrupt.
    if (whole) break;
  }

  // Cancelling leaves the partial file in place, so the bytes so far are not lost.
  if (generation_ != generation) co_return DownloadOutcome::canceled;
  if (offset != size) {
    Task<void> removing = temp_.deletePartial(contentId);
    co_await removing;
    co_return DownloadOutcome::corrupt;
  }
  // The right length is not enough; the hash of all bytes, the resumed ones included, must equal
  // the content id before the file enters the library.
  const bool proven = digest->finish() == contentId;
  if (!proven) {
    Task<void> removing = temp_.deletePartial(contentId);
    co_await removing;
    co_return DownloadOutcome::corrupt;
  }
  if (generation_ != generation) co_return DownloadOutcome::canceled;
  Task<void> taking = services_.library->takeDownloadedFile(partial, song.fileName);
  co_await taking;
  // The library decides where the file ends up, so its path is asked for again after the move.
  Task<QString> placedTask = services_.library->pathForFileKey(song.fileName);
  const QString placed = co_await placedTask;
  Task<DownloadOutcome> adopting = adopt(song, placed, generation);
  co_return co_await adopting;
}

Task<DownloadOutcome> SongDownloader::adopt(SongModelData song, QString path, qint64 generation) {
  co_await bindTo(this);
  if (generation_ != generation) co_return DownloadOutcome::canceled;
  std::optional<QString> artworkKey;
  // Tags and artwork are extras: any failure here leaves the song without an artwork key but does
  // not fail the download.
  try {
    Task<QList<std::optional<TagRecord>>> reading = services_.readTags(QStringList{path});
    const QList<std::optional<TagRecord>> tags = co_await reading;
    // `value(0)` gives an empty optional when the reader returns an empty list, where indexing
    // would be out of range.
    const std::optional<TagRecord> tag = tags.value(0);
    if (services_.artwork && tag && tag->pictureBytes && !tag->pictureBytes->isEmpty()) {
      const QString mime = tag->pictureMime.value_or(QStringLiteral("image/jpeg"));
      Task<QString> storing = services_.artwork->writeArtworkOriginal(*tag->pictureBytes, mime);
      artworkKey = co_await storing;
    }
  } catch (...) {
    artworkKey.reset();
  }
  // Stopping here leaves the placed file where it is; a later attempt can find it by its key and
  // hash and adopt it without a transfer.
  if (generation_ != generation) co_return DownloadOutcome::canceled;
  Task<qint64> lengthTask = runInBackground([path] { return downloadFileLengthNow(path); });
  const qint64 length = co_await lengthTask;
  Task<void> writing = services_.database->reattachSongFile(song.id, artworkKey, length);
  co_await writing;
  // Emitted after the row is written, so a listener that reads the song finds the file attached.
  Q_EMIT songDownloaded(song.id);
  co_return DownloadOutcome::done;
}

}  // namespace velodia

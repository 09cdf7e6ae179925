/*
 * Stores cover pictures under the SHA-1 of their bytes and derives PNG thumbnails from them, so
 * identical pictures share one key. The original and its 256-pixel thumbnail are written first;
 * the 512-pixel one is made from the stored original and so needs that step done before it. The
 * public methods that touch the disk wrap the helpers in background jobs, and writes go through a
 * replaceable whole-file writer. Pruning works back from file names to keys, so the suffixes used
 * when writing and those stripped there must stay in step.
 */
#include "app/library/artwork_store.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace velodia {

namespace {

// mkpath also succeeds when the folder already exists, so this can run before every write.
QString ensureFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) throw ArtworkException("a pasta das capas não foi criada");
  return folder;
}

QString joined(const QString& folder, const QString& name) {
  return folder + u'/' + name;
}

// Whole file at once through a temporary, so no reader sees half a picture.
void writeArtworkFileWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    // Qt reports a full disk (ENOSPC) as a resource error.
    if (file.error() == QFileDevice::ResourceError) throw ArtworkNoSpaceException("o disco está cheio");
    throw ArtworkException("a capa não foi gravada");
  }
}

// Tries the extensions in order and takes the first file that exists. With none, it still answers
// the ".jpg" path, so a result does not prove there is a file; writeThumbnail512 learns that when
// opening it.
QString findArtworkFileIn(const QString& folder, const QString& key) {
  for (const char* extension : {"jpg", "png", "webp", "jpeg"}) {
    const QString path = joined(folder, key + u'.' + QLatin1String(extension));
    if (QFileInfo::exists(path)) return path;
  }
  return joined(folder, key + QStringLiteral(".jpg"));
}

QString writeOriginal(const QString& folderPath, const QByteArray& bytes, const QString& mime,
                      const ArtworkStore::FileWriter& writeWhole) {
  const QString folder = ensureFolder(folderPath);
  const QString key = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
  const QString full = joined(folder, key + u'.' + artworkExtensionForMime(mime));
  const QString thumbnail = joined(folder, key + QStringLiteral("_256.png"));
  // The two files are checked separately, so a store that was interrupted between them is
  // completed later by writing just the missing one.
  const bool haveFull = QFileInfo::exists(full);
  const bool haveThumbnail = QFileInfo::exists(thumbnail);
  if (haveFull && haveThumbnail) return key;
  // Decoded before anything is written: a picture that cannot be shown is
  // never stored.
  std::optional<QByteArray> png;
  // An existing thumbnail shows that these same bytes decoded before, so restoring a lost original
  // skips the decode.
  if (!haveThumbnail) {
    const QImage image = decodeImageAtWidth(bytes, 256);
    if (image.isNull()) throw ArtworkException("a capa não foi lida");
    png = imageToPng(image);
  }
  if (!haveFull) writeWhole(full, bytes);
  if (png) writeWhole(thumbnail, *png);
  return key;
}

QString writeThumbnail512(const QString& folderPath, const QString& key,
                          const ArtworkStore::FileWriter& writeWhole) {
  const QString folder = ensureFolder(folderPath);
  const QString path = joined(folder, key + QStringLiteral("_512.png"));
  if (QFileInfo::exists(path)) return path;
  // Scaled from the original, not from the 256-pixel thumbnail, which has too little detail to
  // enlarge.
  QFile source(findArtworkFileIn(folder, key));
  if (!source.open(QIODevice::ReadOnly)) throw ArtworkException("a capa não foi encontrada");
  const QImage image = decodeImageAtWidth(source.readAll(), 512);
  if (image.isNull()) throw ArtworkException("a capa não foi lida");
  const auto png = imageToPng(image);
  if (!png) throw ArtworkException("a miniatura de 512 px não saiu");
  writeWhole(path, *png);
  return path;
}

// A key's original and thumbnails all map back to that key, so they stay or go together. An empty
// `keysInUse` clears the folder of regular files; symbolic links and subfolders are left alone. A
// folder that cannot be made ends the pruning without an error.
void prune(const QString& folderPath, const QSet<QString>& keysInUse) {
  QDir dir(folderPath);
  if (!QDir().mkpath(folderPath) || !dir.exists()) return;
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (!entry.isFile() || entry.isSymLink()) continue;
    if (keysInUse.contains(artworkKeyOfFileName(entry.fileName()))) continue;
    QFile::remove(entry.filePath());  // a file that stays goes at a later pruning
  }
}

}  // namespace

// An empty `writeFile` selects writeArtworkFileWhole, so `writeFile_` can be called without a
// test.
ArtworkStore::ArtworkStore(QString folder, FileWriter writeFile)
    : folder_(std::move(folder)),
      writeFile_(writeFile ? std::move(writeFile) : FileWriter(&writeArtworkFileWhole)) {}

Task<QString> ArtworkStore::artworkDirectory() const {
  return runInBackground([folder = folder_] { return ensureFolder(folder); });
}

// The job holds its own copies of the folder and the writer, so it does not touch this object
// while it runs on the worker.
Task<QString> ArtworkStore::writeArtworkOriginal(QByteArray bytes, QString mime) const {
  return runInBackground([folder = folder_, bytes, mime, write = writeFile_] {
    return writeOriginal(folder, bytes, mime, write);
  });
}

Task<QString> ArtworkStore::writeArtworkThumbnail512(QString key) const {
  return runInBackground(
      [folder = folder_, key, write = writeFile_] { return writeThumbnail512(folder, key, write); });
}

Task<QList<ArtworkWritten>> ArtworkStore::writeArtworkCovers(QList<ArtworkPicture> pictures) const {
  return runInBackground([folder = folder_, pictures = std::move(pictures), write = writeFile_] {
    QList<ArtworkWritten> out;
    out.reserve(pictures.size());
    for (const ArtworkPicture& picture : pictures) {
      ArtworkWritten written;
      // Caught per picture, so one bad cover does not stop the rest and the answers keep the order
      // of `pictures`.
      try {
        const QString key = writeOriginal(folder, picture.bytes, picture.mime, write);
        writeThumbnail512(folder, key, write);
        // Set only once both steps are done: if the 512-pixel thumbnail fails, the answer carries
        // the error and no key, though the original may already be on disk.
        written.key = key;
      } catch (...) {
        written.error = std::current_exception();
      }
      out.append(std::move(written));
    }
    return out;
  });
}

// Only builds the path, without looking at the disk, so it needs no worker and the file may not
// exist.
Task<QString> ArtworkStore::thumbnailPath256(QString key) const {
  return readyTask(joined(folder_, key + QStringLiteral("_256.png")));
}

Task<QString> ArtworkStore::findArtworkFile(QString key) const {
  return runInBackground([folder = folder_, key] { return findArtworkFileIn(folder, key); });
}

Task<void> ArtworkStore::pruneArtworkFiles(QSet<QString> keysInUse) const {
  return runInBackground([folder = folder_, keysInUse] { prune(folder, keysInUse); });
}

// Compares just the end, so "image/png" and a bare "PNG" both give "png". Anything unknown, an
// empty type included, is stored as "jpg".
QString artworkExtensionForMime(const QString& mime) {
  const QString lower = mime.toLower();
  if (lower.endsWith(QLatin1String("png"))) return QStringLiteral("png");
  if (lower.endsWith(QLatin1String("webp"))) return QStringLiteral("webp");
  return QStringLiteral("jpg");
}

QImage decodeImageAtWidth(const QByteArray& bytes, int width) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Read from the picture's header, so the scaled size can be set before decoding and the reader
  // need not hand back a full-size image first.
  const QSize size = reader.size();
  if (size.isValid() && size.width() > 0) {
    // A 1000x600 picture at width 256 gets height 153.6, rounded to 154. A 3000x2 one would round
    // to 0, an empty size, hence the minimum of 1. Narrower pictures are enlarged to `width`.
    const int height = std::max(1, int(qRound64(double(width) * size.height() / size.width())));
    reader.setScaledSize(QSize(width, height));
    return reader.read();
  }
  // Some formats do not tell their size up front; these are decoded in full and scaled afterwards.
  const QImage image = reader.read();
  if (image.isNull() || image.width() <= 0) return {};
  return image.scaledToWidth(width, Qt::SmoothTransformation);
}

std::optional<QByteArray> imageToPng(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
  return png;
}

// Both thumbnail suffixes are 8 characters long, so "ab12_256.png" gives "ab12", as does
// "ab12.jpg" through its last dot. A name whose only dot comes first is its own key. A new
// thumbnail size needs its suffix added here, or pruning would take its files for unused ones.
QString artworkKeyOfFileName(const QString& name) {
  if (name.endsWith(QLatin1String("_256.png")) || name.endsWith(QLatin1String("_512.png")))
    return name.left(name.size() - 8);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot >= 1 ? name.left(dot) : name;
}

}  // namespace velodia

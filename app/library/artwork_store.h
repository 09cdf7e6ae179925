#pragma once

#include "app/core/task.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace velodia {

// A picture or thumbnail could not be written or decoded.
class ArtworkException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The cover could not be written for a full disk.
class ArtworkNoSpaceException : public ArtworkException {
 public:
  using ArtworkException::ArtworkException;
};

// A cover to store, as read from a tag.
struct ArtworkPicture {
  QByteArray bytes;
  QString mime;
};

// How storing one cover of a batch ended: its key, or the failure
// writeArtworkOriginal or writeArtworkThumbnail512 threw.
struct ArtworkWritten {
  std::optional<QString> key;
  std::exception_ptr error;
};

// Cover pictures as files: each under its SHA-1 key, as read from the tag,
// with PNG thumbnails 256 and 512 pixels wide. Files are never rewritten, so a
// picture shared by an album costs one set of files. Every file operation and
// every decode runs on a worker.
class ArtworkStore {
 public:
  // `folder` is the "artwork" folder of the application-support directory;
  // it is created with its parents on first use.
  // `writeFile` writes one whole file or throws (tests put a full disk here);
  // it runs on workers.
  using FileWriter = std::function<void(const QString& path, const QByteArray& bytes)>;
  explicit ArtworkStore(QString folder, FileWriter writeFile = {});

  Task<QString> artworkDirectory() const;
  // Stores the picture and its 256-pixel thumbnail; answers the key.
  Task<QString> writeArtworkOriginal(QByteArray bytes, QString mime) const;
  // Answers the path of the 512-pixel thumbnail, making it when missing.
  Task<QString> writeArtworkThumbnail512(QString key) const;
  // Each picture as writeArtworkOriginal and then writeArtworkThumbnail512
  // store it, one after the other on one worker: one answer per picture, in
  // order. An import stores a cover per song, so a batch of songs makes one
  // trip instead of two per song.
  Task<QList<ArtworkWritten>> writeArtworkCovers(QList<ArtworkPicture> pictures) const;
  Task<QString> thumbnailPath256(QString key) const;
  Task<QString> findArtworkFile(QString key) const;
  // Deletes every file of the folder whose key is not in `keysInUse`.
  Task<void> pruneArtworkFiles(QSet<QString> keysInUse) const;

 private:
  QString folder_;
  FileWriter writeFile_;
};

// "png", "webp" or "jpg".
QString artworkExtensionForMime(const QString& mime);
// The picture scaled to `width`, height by the aspect ratio; null when the
// bytes do not decode.
QImage decodeImageAtWidth(const QByteArray& bytes, int width);
std::optional<QByteArray> imageToPng(const QImage& image);
// The key a file of the artwork folder belongs to.
QString artworkKeyOfFileName(const QString& name);

}  // namespace velodia

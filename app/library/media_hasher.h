#pragma once

#include "app/core/task.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

// Lower-case hexadecimal digests of one file; a digest not asked for, or not
// in the host's answer, is absent.
struct FileDigests {
  std::optional<QString> sha256;
  std::optional<QString> sha1;

  bool complete() const { return sha256.has_value() && sha1.has_value(); }
  bool operator==(const FileDigests&) const = default;
};

// A hash request failed: "not_found" (the file cannot be opened), "io" (a read
// failed, or anything in the in-App fallback), or the host's own code.
class MediaHashException : public std::runtime_error {
 public:
  explicit MediaHashException(QString code);
  const QString& code() const { return code_; }
  // "MediaHashException(<code>)"
  QString toString() const;

 private:
  QString code_;
};

// Digests of media files: through the host's "velodia/hash" channel, or on a
// background worker once the host turns out to have no such channel. One per
// process; used on the UI thread only.
class MediaHasher {
 public:
  // Without a messenger every request goes to the fallback.
  explicit MediaHasher(seam::Messenger* messenger);

  Task<FileDigests> fileDigests(QString path, bool sha256 = true, bool sha1 = false);
  // Fails with MediaHashException when the answer carries no SHA-256.
  Task<QString> fileSha256(QString path);

  bool channelAvailable() const { return *channelAvailable_; }

 private:
  friend class FileHashStream;

  QPointer<seam::Messenger> messenger_;
  // Shared with running requests, which may end after the hasher is gone.
  std::shared_ptr<bool> channelAvailable_ = std::make_shared<bool>(true);
};

// Digests of `path` (or of `length` bytes from `offset`) on a one-shot worker;
// `algorithms` among "sha256", "sha1" and "md5". Every failure is a
// MediaHashException "io".
Task<QMap<QString, QString>> hashFileOnWorker(QString path, QStringList algorithms, qint64 offset = 0,
                                              std::optional<qint64> length = std::nullopt);
// The same, synchronously, for code already on a worker.
QMap<QString, QString> hashFile(const QString& path, const QStringList& algorithms, qint64 offset = 0,
                                std::optional<qint64> length = std::nullopt);

// A SHA-256 fed piece by piece, for bytes hashed as they stream past. Used
// by one thread at a time.
class StreamSha256 {
 public:
  StreamSha256();
  ~StreamSha256();
  StreamSha256(const StreamSha256&) = delete;
  StreamSha256& operator=(const StreamSha256&) = delete;

  void add(const char* data, qint64 size);
  // Adds the first `length` bytes of the file; false when they cannot all be read.
  bool addFile(const QString& path, qint64 length);
  qint64 bytes() const { return bytes_; }
  // Lower-case hexadecimal; empty when the digest failed. Ends the digest.
  QString finish();

 private:
  void* context_;
  qint64 bytes_ = 0;
  bool failed_ = false;
};

// Both digests of each path, at most 8 requests in flight. Never fails: a file
// that cannot be hashed, or whose answer lacks a digest, keeps an empty slot.
Task<QList<std::optional<FileDigests>>> hashNewFiles(MediaHasher* hasher, QStringList paths);

struct HashBatch;

// Both digests of every path, as hashNewFiles computes them, hashed in order
// from the start and handed out a range at a time: a read adopts one batch
// while the hashers go on with the next ones. Destroying the stream starts no
// further request. UI thread only.
class FileHashStream {
 public:
  FileHashStream(MediaHasher* hasher, QStringList paths);
  ~FileHashStream();
  FileHashStream(const FileHashStream&) = delete;
  FileHashStream& operator=(const FileHashStream&) = delete;

  // The digests of paths [from, from + count), once every one is answered.
  Task<QList<std::optional<FileDigests>>> digests(qsizetype from, qsizetype count);

 private:
  friend Task<QList<std::optional<FileDigests>>> hashNewFiles(MediaHasher* hasher, QStringList paths);
  static std::shared_ptr<HashBatch> start(MediaHasher* hasher, QStringList paths);
  static Task<QList<std::optional<FileDigests>>> rangeOf(const std::shared_ptr<HashBatch>& batch,
                                                         qsizetype from, qsizetype count);

  std::shared_ptr<HashBatch> batch_;
};

inline constexpr int kHashesInFlight = 8;

}  // namespace velodia

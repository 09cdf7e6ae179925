/*
 * Computes file digests by asking the host over a method channel and, where that gives no answer,
 * by reading the file with OpenSSL on a background worker. A shared flag remembers that the
 * channel is absent, so later requests skip it. Single requests run as coroutines. Batches use
 * callbacks instead: a few chains each take the next index, store the answer in its slot and
 * settle the ranges that this completes. A separate incremental SHA-256 serves bytes that arrive
 * piece by piece.
 */
#include "app/library/media_hasher.h"

#include "app/core/file_name_bytes.h"

#include "app/platform/native_bridges_channel.h"
#include "seam/messenger.h"
#include "seam/method_channel.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <list>
#include <vector>

namespace velodia {

namespace {

const QString kHashChannel = QStringLiteral("velodia/hash");
const QString kMethod = QStringLiteral("digests");
const QString kSha256 = QStringLiteral("sha256");
const QString kSha1 = QStringLiteral("sha1");
const QString kMd5 = QStringLiteral("md5");
const QString kIo = QStringLiteral("io");

std::optional<QString> digestOf(const seam::ValueMap& answer, const QString& key) {
  const auto it = answer.constFind(key);
  if (it == answer.constEnd() || !it->isText()) return std::nullopt;
  return it->toText();
}

// Owns one OpenSSL digest context, so that a throw midway through hashing still frees it.
// EVP_MD_CTX_free accepts null, which covers a failed allocation.
struct EvpContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~EvpContext() { EVP_MD_CTX_free(ctx); }
};

// Feeds each block to all contexts, so several digests cost one pass over the file. The contexts
// keep the order of `algorithms`, which the last loop needs to pair them with their names. A file
// that ends before `length` bytes is no error: the digest covers what was there.
QMap<QString, QString> hashFileOrThrow(const QString& path, const QStringList& algorithms, qint64 offset,
                                       std::optional<qint64> length) {
  std::vector<std::unique_ptr<EvpContext>> contexts;
  for (const QString& name : algorithms) {
    const EVP_MD* md = name == kSha256 ? EVP_sha256()
                       : name == kSha1 ? EVP_sha1()
                       : name == kMd5  ? EVP_md5()
                                       : nullptr;
    if (!md) throw std::invalid_argument("algorithms");
    auto context = std::make_unique<EvpContext>();
    if (!context->ctx || EVP_DigestInit_ex(context->ctx, md, nullptr) != 1)
      throw std::runtime_error("digest init");
    contexts.push_back(std::move(context));
  }
  QFile file;
  if (!openForReading(file, path)) throw std::runtime_error("open");
  if (offset > 0 && !file.seek(offset)) throw std::runtime_error("seek");
  // -1 stands for "to the end of the file" and is not counted down. With a length of 1,500,000 and
  // full reads, the loop takes 1,048,576 bytes, then 451,424, and stops at 0. A length of 0 reads
  // nothing and gives the digest of empty input.
  qint64 left = length ? *length : -1;
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  while (left != 0) {
    const qint64 want = left < 0 ? buffer.size() : std::min<qint64>(left, buffer.size());
    const qint64 got = file.read(buffer.data(), want);
    if (got < 0) throw std::runtime_error("read");
    if (got == 0) break;
    for (auto& context : contexts)
      if (EVP_DigestUpdate(context->ctx, buffer.constData(), size_t(got)) != 1)
        throw std::runtime_error("digest update");
    if (left > 0) left -= got;
  }
  QMap<QString, QString> result;
  for (qsizetype i = 0; i < algorithms.size(); ++i) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(contexts[size_t(i)]->ctx, digest, &size) != 1)
      throw std::runtime_error("digest final");
    result.insert(algorithms[i],
                  QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex()));
  }
  return result;
}

seam::Value digestArguments(const QString& path, bool sha256, bool sha1) {
  return seam::ValueMap{{QStringLiteral("path"), path}, {kSha256, sha256}, {kSha1, sha1}};
}

Task<FileDigests> fallbackDigests(QString path, bool sha256, bool sha1) {
  QStringList algorithms;
  if (sha256) algorithms.append(kSha256);
  if (sha1) algorithms.append(kSha1);
  const QMap<QString, QString> result = co_await hashFileOnWorker(path, algorithms);
  FileDigests digests;
  if (result.contains(kSha256)) digests.sha256 = result.value(kSha256);
  if (result.contains(kSha1)) digests.sha1 = result.value(kSha1);
  co_return digests;
}

// Tries the channel first. A missing plugin turns the channel off for later requests sharing the
// flag and falls through to the local hash, while a platform error ends the request with the
// host's code and no second try.
Task<FileDigests> requestDigests(QPointer<seam::Messenger> messenger, std::shared_ptr<bool> available,
                                 QString path, bool sha256, bool sha1) {
  // The channel carries text; a name that is not UTF-8 is hashed here.
  if (holdsRawFileNameBytes(path)) co_return co_await fallbackDigests(path, sha256, sha1);
  if (*available && messenger) {
    std::optional<seam::Value> answer;
    try {
      answer =
          co_await invokeNativeMethod(messenger, kHashChannel, kMethod, digestArguments(path, sha256, sha1));
    } catch (const MissingPluginException&) {
      *available = false;
    } catch (const PlatformException& e) {
      throw MediaHashException(e.code());
    }
    // A map, even an empty one, is the answer (an answer of another kind
    // holds no digest); nothing at all sends this one call to the fallback.
    if (answer && !answer->isNull()) {
      const seam::ValueMap& map = answer->toMap();
      co_return FileDigests{digestOf(map, kSha256), digestOf(map, kSha1)};
    }
  } else if (!messenger) {
    *available = false;
  }
  co_return co_await fallbackDigests(path, sha256, sha1);
}

// Both digests of one file of a batch, answered to `done` on the UI thread:
// the channel's reply goes straight to `done`, with no coroutine resumed in
// between, since a read of a large folder makes one request per file. The
// same outcomes as fileDigests; none for any failure.
using DigestsDone = std::function<void(std::optional<FileDigests>)>;

// A failed hash becomes nullopt here, because the callers drop the returned task and nobody would
// see its exception. `done` has to run in that case too, or the batch chain behind it would stop.
Task<void> fallbackDigestsThen(QString path, DigestsDone done) {
  std::optional<FileDigests> digests;
  try {
    digests = co_await fallbackDigests(path, true, true);
  } catch (...) {
  }
  done(std::move(digests));
}

void requestBothDigests(QPointer<seam::Messenger> messenger, std::shared_ptr<bool> available, QString path,
                        DigestsDone done) {
  if (holdsRawFileNameBytes(path) || !*available || !messenger) {
    // A name with raw bytes says nothing about the channel, so it leaves the flag alone; a
    // messenger that is gone turns the channel off.
    if (!messenger && !holdsRawFileNameBytes(path)) *available = false;
    fallbackDigestsThen(std::move(path), std::move(done));
    return;
  }
  try {
    seam::MethodChannel(messenger, kHashChannel)
        .invoke(kMethod, digestArguments(path, true, true),
                [available, path, done](const seam::MethodReply& reply) {
                  if (reply.isError()) {
                    done(std::nullopt);
                    return;
                  }
                  if (reply.isSuccess() && !reply.value.isNull()) {
                    const seam::ValueMap& map = reply.value.toMap();
                    done(FileDigests{digestOf(map, kSha256), digestOf(map, kSha1)});
                    return;
                  }
                  // A reply that is neither an error nor a success marks the channel as absent for
                  // later requests. A success without a value leaves the flag as it is and sends
                  // just this file to the local hash.
                  if (!reply.isSuccess()) *available = false;
                  fallbackDigestsThen(path, done);
                });
  } catch (...) {
    // Posted rather than called directly: `done` starts the next hash, so sends that fail at once
    // would otherwise nest one call deeper for each path.
    detail::postToUi([done] { done(std::nullopt); });
  }
}

}  // namespace

// State of one batch, shared by its stream and the running requests, so it lives until the last of
// them lets go. `slots` and `answered` run parallel to `paths`: an answered path with an empty
// slot is a failed hash, an unanswered one is still open.
struct HashBatch {
  QPointer<seam::Messenger> messenger;
  std::shared_ptr<bool> available;
  QStringList paths;
  QList<std::optional<FileDigests>> slots;
  QList<bool> answered;
  // The first index not yet taken; equal to the path count once there is nothing left to start.
  qsizetype next = 0;
  // A range waiting for its last answers.
  struct Waiter {
    qsizetype from = 0;
    qsizetype to = 0;
    // Answers still missing in [from, to). The range is handed out when this reaches 0.
    qsizetype pending = 0;
    TaskSource<QList<std::optional<FileDigests>>> source;
  };
  std::list<Waiter> waiters;
};

namespace {

// One of the batch's workers: takes the next index until none is left. The
// counters are only touched on the UI thread.
void hashNext(std::shared_ptr<HashBatch> batch) {
  if (batch->next >= batch->paths.size()) return;
  const qsizetype i = batch->next++;
  requestBothDigests(batch->messenger, batch->available, batch->paths[i],
                     [batch, i](std::optional<FileDigests> digests) {
                       // A digest missing from the answer is a failed hash, not an empty one.
                       if (digests && digests->complete()) batch->slots[i] = std::move(digests);
                       // Set for a failed hash as well, so that no range waits for a file that
                       // cannot be read. rangeOf() counts the open paths by this flag.
                       batch->answered[i] = true;
                       for (auto w = batch->waiters.begin(); w != batch->waiters.end();) {
                         // Ranges may overlap, so one answer can count for several waiters. A
                         // waiter for [0, 3) with paths 0 and 1 already answered has 1 pending;
                         // the answer for path 2 brings it to 0 and the three slots are handed
                         // out.
                         if (i >= w->from && i < w->to && --w->pending == 0) {
                           w->source.setValue(batch->slots.mid(w->from, w->to - w->from));
                           w = batch->waiters.erase(w);
                         } else {
                           ++w;
                         }
                       }
                       // The next hash starts once this one is answered, which keeps the requests
                       // in flight at or below the number of chains that start() launched.
                       hashNext(batch);
                     });
}

}  // namespace

MediaHashException::MediaHashException(QString code)
    : std::runtime_error("media hash failed"), code_(std::move(code)) {}

QString MediaHashException::toString() const {
  return QStringLiteral("MediaHashException(") + code_ + u')';
}

MediaHasher::MediaHasher(seam::Messenger* messenger) : messenger_(messenger) {}

Task<FileDigests> MediaHasher::fileDigests(QString path, bool sha256, bool sha1) {
  return requestDigests(messenger_, channelAvailable_, std::move(path), sha256, sha1);
}

Task<QString> MediaHasher::fileSha256(QString path) {
  const FileDigests digests = co_await fileDigests(std::move(path), true, false);
  if (!digests.sha256) throw MediaHashException(kIo);
  co_return *digests.sha256;
}

// A failed setup is recorded instead of thrown: add() then ignores its input and finish() returns
// an empty string.
StreamSha256::StreamSha256() : context_(EVP_MD_CTX_new()) {
  auto* ctx = static_cast<EVP_MD_CTX*>(context_);
  failed_ = !ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1;
}

StreamSha256::~StreamSha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void StreamSha256::add(const char* data, qint64 size) {
  // After a failure or after finish() nothing is added, and bytes() does not grow either.
  if (failed_ || size <= 0) return;
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size_t(size)) != 1) failed_ = true;
  bytes_ += size;
}

// When the file turns out too short, the bytes read so far are already in the digest, so a retry
// on the same object would count them twice. A length of 0 adds nothing but still needs the file
// to open.
bool StreamSha256::addFile(const QString& path, qint64 length) {
  QFile file;
  if (!openForReading(file, path)) return false;
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  while (length > 0) {
    const qint64 got = file.read(buffer.data(), std::min<qint64>(length, buffer.size()));
    if (got <= 0) return false;
    add(buffer.constData(), got);
    length -= got;
  }
  return !failed_;
}

// Gives one result per object: a second call finds failed_ set and returns an empty string.
QString StreamSha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (failed_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &size) != 1) {
    failed_ = true;
    return QString();
  }
  failed_ = true;  // a finished digest takes no more bytes
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

QMap<QString, QString> hashFile(const QString& path, const QStringList& algorithms, qint64 offset,
                                std::optional<qint64> length) {
  try {
    return hashFileOrThrow(path, algorithms, offset, length);
  } catch (...) {
    throw MediaHashException(kIo);
  }
}

Task<QMap<QString, QString>> hashFileOnWorker(QString path, QStringList algorithms, qint64 offset,
                                              std::optional<qint64> length) {
  return runInBackground(
      [path, algorithms, offset, length] { return hashFile(path, algorithms, offset, length); });
}

std::shared_ptr<HashBatch> FileHashStream::start(MediaHasher* hasher, QStringList paths) {
  auto batch = std::make_shared<HashBatch>();
  batch->messenger = hasher->messenger_;
  batch->available = hasher->channelAvailable_;
  batch->paths = std::move(paths);
  // Both lists need their full size before the first hashNext(), since answers are written by
  // index. New entries start as an empty slot and as unanswered.
  batch->slots.resize(batch->paths.size());
  batch->answered.resize(batch->paths.size());
  // With 3 paths 3 chains start, with 100 paths 8; an empty batch starts none.
  const int workers = int(std::min<qsizetype>(batch->paths.size(), kHashesInFlight));
  for (int w = 0; w < workers; ++w) hashNext(batch);
  return batch;
}

Task<QList<std::optional<FileDigests>>> FileHashStream::rangeOf(const std::shared_ptr<HashBatch>& batch,
                                                                qsizetype from, qsizetype count) {
  // The range is cut to the batch: with 10 paths, from 8 and count 5 give [8, 10), and from 12
  // gives an empty range.
  from = std::clamp<qsizetype>(from, 0, batch->paths.size());
  const qsizetype to = std::min(from + std::max<qsizetype>(count, 0), batch->paths.size());
  qsizetype pending = 0;
  for (qsizetype i = from; i < to; ++i)
    if (!batch->answered[i]) ++pending;
  // A range without open paths is returned at once. A waiter with 0 pending would not be settled
  // by a later answer, as hashNext() tests for 0 after subtracting.
  if (pending == 0) return readyTask(batch->slots.mid(from, to - from));
  HashBatch::Waiter& waiter = batch->waiters.emplace_back();
  waiter.from = from;
  waiter.to = to;
  waiter.pending = pending;
  return waiter.source.task();
}

FileHashStream::FileHashStream(MediaHasher* hasher, QStringList paths)
    : batch_(start(hasher, std::move(paths))) {}

FileHashStream::~FileHashStream() {
  // The requests under way still answer their ranges; no new one starts.
  batch_->next = batch_->paths.size();
}

Task<QList<std::optional<FileDigests>>> FileHashStream::digests(qsizetype from, qsizetype count) {
  return rangeOf(batch_, from, count);
}

Task<QList<std::optional<FileDigests>>> hashNewFiles(MediaHasher* hasher, QStringList paths) {
  if (paths.isEmpty()) return readyTask(QList<std::optional<FileDigests>>{});
  // Read before `paths` is moved into the batch.
  const qsizetype count = paths.size();
  // Running requests keep the batch, and so the answer, alive.
  return FileHashStream::rangeOf(FileHashStream::start(hasher, std::move(paths)), 0, count);
}

}  // namespace velodia

/*
 * Hashes a file in one pass, feeding each chunk to SHA-1, SHA-256 or both. digestFile opens and
 * vets the file, prepares the contexts, loops over reads until the end and then turns the results
 * into hexadecimal text. The descriptor and the contexts are held by owners that free them on
 * every early return.
 */
#include "host/platform/file_digest.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace velodia::host {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Owns one descriptor and closes it once; copying is barred because two owners would close the
// same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);  // a failing close changes nothing for a reader
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A null result means that OpenSSL could not set up the digest.
MdCtx startDigest(const EVP_MD* md) {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return nullptr;
  return ctx;
}

std::optional<QString> finish(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &size) != 1) return std::nullopt;
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

}  // namespace

FileDigests digestFile(const QByteArray& path, bool sha1, bool sha256, const std::atomic<bool>* cancel) {
  using Failure = FileDigests::Failure;
  FileDigests out;
  // Non-blocking so that opening a FIFO returns at once; fstat then turns it away.
  Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  // Every failure up to here, a refused permission included, is reported as NotFound.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.failure = Failure::NotFound;
    return out;
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  MdCtx sha1Ctx = sha1 ? startDigest(EVP_sha1()) : nullptr;
  MdCtx sha256Ctx = sha256 ? startDigest(EVP_sha256()) : nullptr;
  // A null context is normal for a digest nobody asked for, so the request flag is needed to tell
  // failure apart.
  if ((sha1 && !sha1Ctx) || (sha256 && !sha256Ctx)) {
    out.failure = Failure::Io;
    return out;
  }

  // One buffer per thread, kept between files and never zero-filled: a fresh
  // one per file was cleared (and often mapped anew) for every song imported.
  thread_local const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kDigestChunk]);
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      out.failure = Failure::Canceled;
      return out;
    }
    const ssize_t n = ::read(fd.get(), buffer.get(), size_t(kDigestChunk));
    if (n < 0) {
      // A signal arrived before any byte was read, so the read is simply repeated.
      if (errno == EINTR) continue;
      out.failure = Failure::Io;
      return out;
    }
    if (n == 0) break;
    // Only the n bytes just read are fed: the buffer may still hold older data behind them after a
    // short read.
    if ((sha1Ctx && EVP_DigestUpdate(sha1Ctx.get(), buffer.get(), size_t(n)) != 1) ||
        (sha256Ctx && EVP_DigestUpdate(sha256Ctx.get(), buffer.get(), size_t(n)) != 1)) {
      out.failure = Failure::Io;
      return out;
    }
  }
  if (sha1Ctx) out.sha1 = finish(sha1Ctx.get());
  if (sha256Ctx) out.sha256 = finish(sha256Ctx.get());
  // One digest may be filled in although the other failed, so callers must look at failure first.
  if ((sha1 && !out.sha1) || (sha256 && !out.sha256)) out.failure = Failure::Io;
  return out;
}

}  // namespace velodia::host

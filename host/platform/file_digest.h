#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

namespace velodia::host {

struct FileDigests {
  enum class Failure { NotFound, Io, Canceled };

  std::optional<Failure> failure;
  std::optional<QString> sha1;    // 40 lower-case hexadecimal digits, when asked
  std::optional<QString> sha256;  // 64 lower-case hexadecimal digits, when asked
};

// The size of one read: the file is never held whole.
inline constexpr qsizetype kDigestChunk = 1 << 20;

// Reads the regular file at `path` once, in pieces of kDigestChunk bytes,
// feeding each digest asked. Anything that is not a regular file counts as not
// found: a FIFO would block the reader for ever and a device never ends.
// Blocks; run it off the UI thread. `cancel`, when set, stops between pieces.
FileDigests digestFile(const QByteArray& path, bool sha1, bool sha256,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace velodia::host

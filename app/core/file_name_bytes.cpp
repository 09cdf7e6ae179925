/*
 * Converts file names between bytes and QString, carrying bytes that are not valid UTF-8 as lone
 * low surrogates, and uses the result to stat and open files. Decoding and encoding each try Qt's
 * plain conversion first and walk the name piece by piece when that would lose something. The file
 * functions encode the path themselves and call the system directly, so such names reach the
 * kernel as their raw bytes.
 */
#include "app/core/file_name_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velodia {

namespace {

// A raw byte b is stored as 0xDC00 + b, so 0xE9 becomes U+DCE9. Bytes below 0x80 are valid by
// themselves, which is why the raw range starts at 0xDC80.
constexpr char16_t kFileNameRawByteBase = 0xDC00;

bool fileNameIsRawByte(char16_t unit) {
  return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at `i`, or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not).
int fileNameSequenceLength(const unsigned char* s, qsizetype i, qsizetype n) {
  const unsigned char b = s[i];
  if (b < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise allow
    // overlong forms, ED surrogates, and F4 values above U+10FFFF.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end on a cut-off
  // sequence.
  if (i + length > n) return 0;
  if (s[i + 1] < low || s[i + 1] > high) return 0;
  for (int k = 2; k < length; ++k)
    if (s[i + k] < 0x80 || s[i + k] > 0xBF) return 0;
  return length;
}

}  // namespace

QString decodeFileNameBytes(const QByteArray& bytes) {
  QString fast = QString::fromUtf8(bytes);
  // A name may really contain U+FFFD; it then takes the slow path, which decodes it as a valid
  // sequence.
  if (!fast.contains(QChar(0xFFFD))) return fast;  // valid UTF-8: the usual text
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  QString out;
  out.reserve(n);
  qsizetype i = 0;
  while (i < n) {
    const int length = fileNameSequenceLength(s, i, n);
    if (length == 0) {
      // Only one byte is consumed, so the next gets its own try: 61 E9 62 gives "a", U+DCE9, "b",
      // as E9 wants three bytes and two remain.
      out.append(QChar(char16_t(kFileNameRawByteBase + s[i])));
      ++i;
      continue;
    }
    out.append(QString::fromUtf8(bytes.constData() + i, length));
    i += length;
  }
  return out;
}

QByteArray encodeFileNameBytes(const QString& name) {
  const qsizetype n = name.size();
  const auto* u = reinterpret_cast<const char16_t*>(name.utf16());
  bool anySurrogate = false;
  for (qsizetype i = 0; i < n && !anySurrogate; ++i) anySurrogate = QChar::isSurrogate(u[i]);
  if (!anySurrogate) return name.toUtf8();
  QByteArray out;
  // One UTF-16 unit needs at most three bytes of UTF-8.
  out.reserve(n * 3);
  qsizetype runStart = 0;
  const auto flush = [&](qsizetype end) {
    if (end > runStart) out.append(QStringView(u + runStart, end - runStart).toUtf8());
  };
  for (qsizetype i = 0; i < n; ++i) {
    // Pairs must be tested first, because their low half can fall in the raw range: U+1F4C1 is
    // D83D DCC1, and DCC1 alone would be written as the byte C1.
    if (QChar::isHighSurrogate(u[i]) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
      ++i;  // a valid pair stays in the run
      continue;
    }
    if (fileNameIsRawByte(u[i])) {
      flush(i);
      out.append(char(u[i] - kFileNameRawByteBase));
      runStart = i + 1;
    }
  }
  flush(n);
  return out;
}

bool holdsRawFileNameBytes(const QString& name) {
  const qsizetype n = name.size();
  const auto* u = reinterpret_cast<const char16_t*>(name.utf16());
  for (qsizetype i = 0; i < n; ++i) {
    // Skips whole pairs for the same reason as the encoder, so an emoji does not count as a raw
    // byte.
    if (QChar::isHighSurrogate(u[i]) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
      ++i;
      continue;
    }
    if (fileNameIsRawByte(u[i])) return true;
  }
  return false;
}

std::optional<qint64> regularFileSize(const QString& path) {
  struct stat st {};
  if (::stat(encodeFileNameBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return qint64(st.st_size);
}

bool openForReading(QFile& file, const QString& path) {
  const int fd = ::open(encodeFileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // From here the QFile owns the descriptor and closes it. Opening by descriptor does not set the
  // file's name, so callers must keep the path themselves.
  if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  return false;
}

}  // namespace velodia

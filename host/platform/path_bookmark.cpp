/*
 * Packs a path with its device and inode into bytes, and later checks those bytes against the file
 * system. create() and resolve() share one fixed layout, so a change to either needs the same
 * change in the other and a new version byte.
 */
#include "host/platform/path_bookmark.h"

#include "host/platform/native_path.h"

#include <QtEndian>

#include <sys/stat.h>

#include <cerrno>

namespace velodia::host::pathBookmark {

namespace {

// "vbm" and a format version, then the device and inode (64 bits each, little
// endian), then the path in UTF-8.
constexpr char kMagic[] = {'v', 'b', 'm', '\x01'};
// 4 bytes of magic and two 8-byte numbers make 20, so the path starts at offset 20.
constexpr qsizetype kHeaderSize = sizeof(kMagic) + 16;
// The code of bytes that do not hold a bookmark.
constexpr qint64 kDamaged = 1;

void appendU64(QByteArray& out, quint64 v) {
  char raw[8];
  qToLittleEndian(v, raw);
  out.append(raw, 8);
}

}  // namespace

std::variant<QByteArray, BookmarkError> create(const QString& path) {
  const auto native = nativePath(path);
  if (!native) return BookmarkError{QString::fromLatin1(kPosixDomain), EINVAL};
  struct stat st {};
  // stat follows symbolic links, so the identity stored is that of the link's target.
  if (::stat(native->constData(), &st) != 0) return BookmarkError{QString::fromLatin1(kPosixDomain), errno};
  QByteArray out(kMagic, sizeof(kMagic));
  appendU64(out, quint64(st.st_dev));
  appendU64(out, quint64(st.st_ino));
  out.append(path.toUtf8());
  return out;
}

std::variant<ResolvedBookmark, BookmarkError> resolve(const QByteArray& bytes) {
  const BookmarkError damaged{QString::fromLatin1(kDataDomain), kDamaged};
  // Exactly 20 bytes would be a header without a path, hence "or equal".
  if (bytes.size() <= kHeaderSize || !bytes.startsWith(QByteArray::fromRawData(kMagic, sizeof(kMagic))))
    return damaged;
  const quint64 device = qFromLittleEndian<quint64>(bytes.constData() + sizeof(kMagic));
  const quint64 inode = qFromLittleEndian<quint64>(bytes.constData() + sizeof(kMagic) + 8);
  const QByteArray utf8 = bytes.mid(kHeaderSize);
  const QString path = QString::fromUtf8(utf8);
  const auto native = nativePath(path);
  // Decoding replaces invalid UTF-8, so bytes that do not survive the round trip are damaged.
  if (path.toUtf8() != utf8 || !native) return damaged;

  struct stat st {};
  if (::stat(native->constData(), &st) != 0) return BookmarkError{QString::fromLatin1(kPosixDomain), errno};
  // A different item at the path is no error: the path is returned, marked stale.
  return ResolvedBookmark{path, quint64(st.st_dev) != device || quint64(st.st_ino) != inode};
}

}  // namespace velodia::host::pathBookmark

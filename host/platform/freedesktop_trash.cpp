#include "host/platform/freedesktop_trash.h"

#include "host/platform/native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velodia::host::trash {

namespace {

bool isFileOrLink(const QByteArray& native) {
  struct stat st {};
  return ::lstat(native.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool exists(const QByteArray& native) {
  struct stat st {};
  return ::lstat(native.constData(), &st) == 0 || errno != ENOENT;
}

}  // namespace

bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
  // Some file systems do not know the flag; a hard link refuses an existing
  // target just as well.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.constData(), to.constData()) != 0) return false;
  if (::unlink(from.constData()) == 0) return true;
  ::unlink(to.constData());
  return false;
}

namespace {

// The information file that the Trash keeps beside files/<name>.
void removeTrashInfo(const QString& from) {
  const QFileInfo item(from);
  const QDir files = item.dir();
  if (files.dirName() != QLatin1String("files")) return;
  const QString info = QFileInfo(files.path()).path() + QStringLiteral("/info/") + item.fileName() +
                       QStringLiteral(".trashinfo");
  ::unlink(QFile::encodeName(info).constData());
}

}  // namespace

std::optional<QString> moveToTrash(const QString& path) {
  const auto native = nativePath(path);
  if (!native || !isFileOrLink(*native)) return std::nullopt;
  QString inTrash;
  if (!QFile::moveToTrash(path, &inTrash)) return std::nullopt;
  return inTrash;
}

bool restore(const QString& from, const QString& to) {
  const auto nativeFrom = nativePath(from);
  const auto nativeTo = nativePath(to);
  if (!nativeFrom || !nativeTo || !isFileOrLink(*nativeFrom)) return false;
  // Cheap answer for the common case; the rename below is what guarantees it.
  if (exists(*nativeTo)) return false;
  const QString parent = QFileInfo(to).path();
  if (!QDir().mkpath(parent)) return false;
  if (!renameWithoutReplacing(*nativeFrom, *nativeTo)) return false;
  removeTrashInfo(from);
  return true;
}

}  // namespace velodia::host::trash

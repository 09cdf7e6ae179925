/*
 * Finds, creates and fills the app's own music folder. The coroutines check the stored root or let
 * the user pick one, and hand blocking disk work to background tasks. A file enters the folder by
 * a rename that never replaces another file where the file system supports it. Across file systems
 * it is first copied under a hidden name beside its destination and then renamed. Copies left by
 * an interrupted move are recognised by their name prefix and removed by a separate walk of the
 * folder.
 */
#include "app/library/app_folder.h"

#include "app/core/file_name_bytes.h"
#include "app/library/app_folder_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace velodia {

QString VelodiaFolderUnavailable::toString() const {
  return QStringLiteral("VelodiaFolderUnavailable(chosen: ") +
         (chosen_ ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

// The music directory from the environment goes first, then Music under the home folder. One that
// is not an existing folder is passed over, so the result may be empty.
std::optional<QString> defaultMusicFolder() {
  QString home = qEnvironmentVariable("USERPROFILE");
  if (!qEnvironmentVariableIsSet("USERPROFILE")) home = qEnvironmentVariable("HOME");
  QStringList candidates;
  const QString xdg = qEnvironmentVariable("XDG_MUSIC_DIR");
  if (!xdg.isEmpty()) candidates.append(xdg);
  if (!home.isEmpty()) candidates.append(home + QStringLiteral("/Music"));
  for (const QString& candidate : candidates)
    if (QFileInfo(candidate).isDir()) return candidate;
  return std::nullopt;
}

bool pathWithinFolder(const QString& path, const QString& folder) {
  const QString p = QDir::cleanPath(QDir(path).absolutePath());
  const QString f = QDir::cleanPath(QDir(folder).absolutePath());
  // The slash keeps siblings apart: "/m/Velodia2" starts with "/m/Velodia" but not with
  // "/m/Velodia/". A folder that already ends in a slash, such as "/", gets no second one.
  return p == f || p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

// The flag in the exception tells the two failures apart: false when no root is stored, true when
// one is stored but cannot be reached now. ensureAppFolderRoot decides by it whether to ask the
// user.
Task<LibraryRootRow> AppFolder::requireAppFolder() {
  Task<std::optional<LibraryRootRow>> rootTask = roots_->appFolderRoot();
  const std::optional<LibraryRootRow> root = co_await rootTask;
  if (!root) throw VelodiaFolderUnavailable(false);
  const QString path = root->path;
  Task<bool> check = runInBackground([path] { return QFileInfo(path).isDir(); });
  const bool isDir = co_await check;
  if (!root->available || !isDir) throw VelodiaFolderUnavailable(true);
  co_return *root;
}

// Empty both when the user cancels and when the folder cannot be created, so callers cannot tell
// these apart.
Task<std::optional<QString>> AppFolder::pickAppFolder() {
  Task<std::optional<QString>> panel = panels_->pickSavePath(defaultMusicFolder(), QStringLiteral("Velodia"));
  const std::optional<QString> chosen = co_await panel;
  if (!chosen || chosen->isEmpty()) co_return std::nullopt;
  const QString path = *chosen;
  Task<bool> make = runInBackground([path] { return QDir().mkpath(path); });
  if (!co_await make) co_return std::nullopt;
  co_return path;
}

Task<LibraryRootRow> AppFolder::ensureAppFolderRoot() {
  try {
    Task<LibraryRootRow> required = requireAppFolder();
    co_return co_await required;
  } catch (const VelodiaFolderUnavailable& e) {
    // A folder that was chosen but is unreachable is reported, not replaced by a new choice. The
    // picker runs after the handler because co_await is not allowed inside a catch block.
    if (e.chosen()) throw;
  }
  Task<std::optional<QString>> pick = pickAppFolder();
  const std::optional<QString> path = co_await pick;
  if (!path) throw VelodiaFolderUnavailable(false);
  Task<RootAddAnswer> add = roots_->addRoot(*path, LibraryRootKind::velodia);
  const RootAddAnswer answer = co_await add;
  // Picking a folder that is already a root counts as success and yields that root.
  const bool usable =
      answer.kind == RootAddAnswer::Kind::added || answer.kind == RootAddAnswer::Kind::alreadyAdded;
  if (!usable || !answer.root) throw VelodiaFolderUnavailable(false);
  co_return *answer.root;
}

Task<QString> AppFolder::downloadTargetFolder(LibraryRootRow root, std::optional<QString> artist,
                                              std::optional<QString> album, QString unknownArtist,
                                              QString unknownAlbum) {
  const QString folder = QDir(root.path).filePath(sanitizeFileName(artist, unknownArtist) + u'/' +
                                                  sanitizeFileName(album, unknownAlbum));
  // Checked before mkpath, so a path that leaves the root creates nothing.
  if (!pathWithinFolder(folder, root.path))
    throw AppFolderArgumentException("o destino saiu da pasta do Velodia");
  Task<QString> make = runInBackground([folder] {
    if (!QDir().mkpath(folder))
      throw AppFolderFileException("a pasta do destino não foi criada", folder, errno);
    return folder;
  });
  co_return co_await make;
}

namespace {

// Shared by the move, the name test and the cleanup. With a changed prefix, the cleanup would no
// longer find copies left under the old one.
const QLatin1String kAppFolderMovePrefix(".velodia-move-");

AppFolder::MoveHooks& appFolderMoveHooks() {
  static AppFolder::MoveHooks hooks;
  return hooks;
}

// Returns 0 or the errno value; EEXIST means the name is taken and the caller tries the next. The
// flag makes the check and the rename a single step in the kernel.
int appFolderRenameNoReplace(const QString& from, const QString& to) {
  const QByteArray source = encodeFileNameBytes(from);
  const QByteArray target = encodeFileNameBytes(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  // Saved at once, since later calls may overwrite errno.
  const int code = errno;
  if (code != EINVAL && code != ENOSYS) return code;
  // A file system without the flag: one process places its own files, so a
  // look before the rename is enough.
  if (QFileInfo::exists(to)) return EEXIST;
  return std::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// Copies every byte and flushes them to the disk before the copy may take a
// final name.
void appFolderCopyDurably(const QString& from, const QString& to) {
  const int in = ::open(encodeFileNameBytes(from).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw AppFolderFileException("a origem não abriu", QString(), errno);
  // O_EXCL refuses an existing file, so the unlink after a failure removes only what this call
  // created.
  const int out = ::open(encodeFileNameBytes(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int code = errno;
    ::close(in);
    throw AppFolderFileException("o destino não abriu", QString(), code);
  }
  int failure = 0;
  qint64 copied = 0;
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = errno;
      break;
    }
    if (got == 0) break;
    // A write may take fewer bytes than asked. If 1048576 were read and 400000 written, the next
    // round starts at offset 400000 with 648576 left.
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = ::write(out, buffer.constData() + done, size_t(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        failure = errno;
        break;
      }
      done += wrote;
    }
    // The break on a write error leaves only the inner loop; this one ends the copying.
    if (failure) break;
    copied += got;
    if (appFolderMoveHooks().afterCopyBlock) appFolderMoveHooks().afterCopyBlock(copied);
  }
  if (!failure && ::fsync(out) != 0) failure = errno;
  ::close(in);
  // Closing can report a late write error, so it counts as a failure too, but an earlier error is
  // kept.
  if (::close(out) != 0 && !failure) failure = errno;
  if (failure) {
    ::unlink(encodeFileNameBytes(to).constData());
    throw AppFolderFileException("a cópia não gravou o destino", QString(), failure);
  }
}

QString appFolderMoveNow(const QString& from, const QString& folder, const QString& fileName) {
  // Splits at the last dot: "a.b.mp3" gives "a.b" and ".mp3", and a name without a dot has no
  // extension.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString wanted =
      cleanFileName(dot < 0 ? fileName : fileName.left(dot), dot < 0 ? QString() : fileName.mid(dot));
  QString source = from;
  QString hidden;
  auto dropHidden = [&hidden] {
    if (!hidden.isEmpty()) ::unlink(encodeFileNameBytes(hidden).constData());
  };
  // The number grows only when a name is taken. After a copy the same candidate is tried again,
  // now with the hidden file as source.
  for (int n = 1; n <= kMaxNameNumber;) {
    const QString candidate = QDir(folder).filePath(n == 1 ? wanted : numberedName(wanted, n));
    if (!pathWithinFolder(candidate, folder)) {
      dropHidden();
      throw AppFolderArgumentException("o destino saiu da pasta do Velodia");
    }
    const int forced = hidden.isEmpty() ? appFolderMoveHooks().renameError : 0;
    const int code = forced ? forced : appFolderRenameNoReplace(source, candidate);
    if (code == 0) {
      // The original goes only once the copy has its final name, so an interruption before this
      // leaves the original in place. After a direct rename there is nothing to delete.
      if (!hidden.isEmpty()) deleteLeftoverFile(from);
      return candidate;
    }
    if (code == EEXIST) {
      ++n;
      continue;
    }
    // A rename cannot cross file systems. The hidden copy lies in the target folder so that the
    // next rename stays within one; a second EXDEV falls through to the error below.
    if (code == EXDEV && hidden.isEmpty()) {
      hidden = QDir(folder).filePath(kAppFolderMovePrefix +
                                     QString::number(QRandomGenerator::global()->generate64(), 16));
      try {
        appFolderCopyDurably(from, hidden);
      } catch (...) {
        hidden.clear();
        throw;
      }
      source = hidden;
      continue;
    }
    // Any other error drops the copy and leaves the original where it was.
    dropHidden();
    throw AppFolderFileException("o arquivo não entrou na pasta do Velodia", QString(), code);
  }
  dropHidden();
  throw AppFolderFileException("sem nome livre na pasta do Velodia", QString());
}

// Raw bytes all the way, so folders whose names are not UTF-8 are walked too.
int appFolderRemoveLeftoversIn(const QByteArray& folder) {
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return 0;
  int removed = 0;
  QList<QByteArray> below;
  const QByteArray prefix = QByteArray(kAppFolderMovePrefix.data(), kAppFolderMovePrefix.size());
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    const QByteArray path = folder + '/' + name;
    struct stat st {};
    // lstat does not follow links, so the walk never enters a linked folder, and a link bearing
    // the prefix is left alone.
    if (::lstat(path.constData(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      below.append(path);
    } else if (S_ISREG(st.st_mode) && name.startsWith(prefix)) {
      if (::unlink(path.constData()) == 0) ++removed;
    }
  }
  ::closedir(dir);
  // Descends only after closing this directory, so deep trees do not pile up open handles.
  for (const QByteArray& path : below) removed += appFolderRemoveLeftoversIn(path);
  return removed;
}

}  // namespace

bool AppFolder::isMoveLeftoverName(const QString& name) {
  return name.startsWith(kAppFolderMovePrefix);
}

void AppFolder::setMoveHooks(MoveHooks hooks) {
  appFolderMoveHooks() = std::move(hooks);
}

Task<QString> AppFolder::moveIntoAppFolder(QString from, QString folder, QString fileName) {
  return runInBackground([from, folder, fileName] { return appFolderMoveNow(from, folder, fileName); });
}

// Must not overlap a move into the same tree: a copy in progress bears the same prefix and would
// be deleted as a leftover.
Task<int> AppFolder::removeMoveLeftovers(QString rootPath) {
  return runInBackground([rootPath] { return appFolderRemoveLeftoversIn(encodeFileNameBytes(rootPath)); });
}

}  // namespace velodia

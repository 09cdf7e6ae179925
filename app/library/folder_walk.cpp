/*
 * Walks a folder tree breadth-first over a queue of directories and collects its audio files with
 * size and modification time. Entries are listed as raw bytes, decoded for the checks and the
 * result, and encoded again for each system call. Trouble is graded by where it happens: at the
 * root the result is not ok, at a directory below it the result is just incomplete, and at a
 * single file the path goes into `unreadable`. The walk keeps its state in local variables, so the
 * worker variant simply runs it on copies.
 */
#include "app/library/folder_walk.h"

#include "app/core/file_name_bytes.h"

#include <QDir>

#include <dirent.h>
#include <sys/stat.h>

#include <deque>

namespace velodia {

// Entries must be lower case with their dot, because callers compare them with lowered names:
// "Trip.PhotosLibrary" is matched as ".photoslibrary".
const QStringList& skippedBundleSuffixes() {
  static const QStringList suffixes{".app",           ".bundle",       ".framework", ".plugin",
                                    ".photoslibrary", ".musiclibrary", ".tvlibrary", ".imovielibrary",
                                    ".lrdata",        ".download",     ".part",      ".crdownload"};
  return suffixes;
}

const QStringList& folderAudioExtensions() {
  static const QStringList extensions{"mp3", "m4a",  "aac", "flac", "wav", "ogg",
                                      "oga", "opus", "aif", "aiff", "caf"};
  return extensions;
}

qint64 microsToMillis(qint64 micros) {
  qint64 ms = micros / 1000;
  // Division truncates toward zero, so a negative remainder needs one step down: -1500 gives -1
  // and then -2, while -2000 has no remainder and stays -2.
  if (micros % 1000 < 0) --ms;
  return ms;
}

namespace {

// "Song.MP3" gives ".mp3", and a name without a dot gives an empty string.
QString extensionWithDot(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

QString joinPath(const QString& dir, const QString& name) {
  if (dir.endsWith(u'/')) return dir + name;
  return dir + u'/' + name;
}

enum class EntryKind { directory, file, other };

EntryKind kindOf(const struct dirent* entry, const QByteArray& path) {
  unsigned char type = entry->d_type;
  // Some file systems do not fill in the type. lstat, unlike stat, does not follow a link, so
  // links end up as `other` here just as they do below.
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return EntryKind::other;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    return EntryKind::other;
  }
  if (type == DT_DIR) return EntryKind::directory;
  if (type == DT_REG) return EntryKind::file;
  return EntryKind::other;
}

// The direct entries of a directory, or false when it cannot be listed.
bool listDirectory(const QString& dir, QList<std::pair<QString, EntryKind>>& entries) {
  const QByteArray native = encodeFileNameBytes(dir);
  DIR* handle = ::opendir(native.constData());
  if (!handle) return false;
  while (const struct dirent* entry = ::readdir(handle)) {
    const QByteArray raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    const QString name = decodeFileNameBytes(raw);
    // Built from the raw bytes, so lstat gets the name exactly as it was listed, without a trip
    // through decoding.
    const QByteArray entryPath =
        native.endsWith('/') ? QByteArray(native + raw) : QByteArray(native + '/' + raw);
    entries.append({name, kindOf(entry, entryPath)});
  }
  ::closedir(handle);
  return true;
}

}  // namespace

FolderWalkResult walkFolder(const QString& rootPath, const QSet<QString>& excluded) {
  FolderWalkResult result;
  struct stat rootStat {};
  // stat follows links, so a root that is itself a link to a directory is accepted, although links
  // below it are left out.
  if (::stat(encodeFileNameBytes(rootPath).constData(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode))
    return result;

  QSet<QString> excludedClean;
  // Both sides of the comparison are cleaned, so an excluded "/music/old/" still matches the
  // walked "/music/old".
  for (const QString& path : excluded) excludedClean.insert(QDir::cleanPath(path));

  std::deque<QString> queue{rootPath};
  // True until the first listing works. It separates a root that cannot be listed, which ends the
  // walk, from a failing directory further down.
  bool atRoot = true;
  bool complete = true;
  while (!queue.empty()) {
    const QString dir = queue.front();
    queue.pop_front();
    QList<std::pair<QString, EntryKind>> entries;
    if (!listDirectory(dir, entries)) {
      if (atRoot) return {};
      complete = false;
      continue;
    }
    atRoot = false;
    for (const auto& [name, kind] : entries) {
      if (name.startsWith(u'.')) continue;
      const QString path = joinPath(dir, name);
      if (kind == EntryKind::directory) {
        if (skippedBundleSuffixes().contains(extensionWithDot(name))) continue;
        if (excludedClean.contains(QDir::cleanPath(path))) continue;
        queue.push_back(path);
      } else if (kind == EntryKind::file) {
        // Drops the dot to match the extension list. A name without an extension stays empty and
        // is not in the list.
        const QString extension = extensionWithDot(name).mid(1);
        if (!folderAudioExtensions().contains(extension)) continue;
        struct stat st {};
        if (::stat(encodeFileNameBytes(path).constData(), &st) != 0) {
          // Listed but unreadable: kept as it is, and no reason to hold back
          // the other files' missing marks.
          result.unreadable.append(relativeToRoot(rootPath, path));
          continue;
        }
        // The entry may have been replaced since it was listed, so its type is checked again.
        if (!S_ISREG(st.st_mode)) continue;
        // 10 s and 1,999,999 ns make 10,001,999 microseconds, which are kept as 10,001 ms.
        const qint64 micros = qint64(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000;
        result.files.append({relativeToRoot(rootPath, path), qint64(st.st_size), microsToMillis(micros)});
      }
    }
  }
  result.ok = true;
  result.complete = complete;
  return result;
}

Task<FolderWalkResult> walkFolderOnWorker(QString rootPath, QSet<QString> excluded) {
  return runInBackground([rootPath, excluded] { return walkFolder(rootPath, excluded); });
}

QString relativeToRoot(const QString& rootPath, const QString& path) {
  // The closing slash keeps "/music2/a.mp3" from passing as a path under "/music".
  const QString prefix = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';
  if (path.startsWith(prefix)) return path.mid(prefix.size());
  return QDir(rootPath).relativeFilePath(path);
}

}  // namespace velodia

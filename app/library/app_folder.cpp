#include "app/library/app_folder.h"

#include "app/library/app_folder_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace velodia {

QString VelodiaFolderUnavailable::toString() const {
  return QStringLiteral("VelodiaFolderUnavailable(chosen: ") +
         (chosen_ ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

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
  return p == f || p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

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
    if (e.chosen()) throw;
  }
  Task<std::optional<QString>> pick = pickAppFolder();
  const std::optional<QString> path = co_await pick;
  if (!path) throw VelodiaFolderUnavailable(false);
  Task<RootAddAnswer> add = roots_->addRoot(*path, LibraryRootKind::velodia);
  const RootAddAnswer answer = co_await add;
  const bool usable =
      answer.kind == RootAddAnswer::Kind::added || answer.kind == RootAddAnswer::Kind::alreadyAdded;
  if (!usable || !answer.root) throw VelodiaFolderUnavailable(false);
  co_return *answer.root;
}

Task<QString> AppFolder::downloadTargetPath(LibraryRootRow root, std::optional<QString> artist,
                                            std::optional<QString> album, QString fileName,
                                            QString unknownArtist, QString unknownAlbum) {
  const QString folder = QDir(root.path).filePath(sanitizeFileName(artist, unknownArtist) + u'/' +
                                                  sanitizeFileName(album, unknownAlbum));
  if (!pathWithinFolder(folder, root.path))
    throw AppFolderArgumentException("o destino saiu da pasta do Velodia");
  Task<QString> make = runInBackground([folder, fileName] {
    if (!QDir().mkpath(folder)) throw AppFolderFileException("a pasta do destino não foi criada", folder);
    return uniqueNameInAppFolderNow(folder, fileName);
  });
  co_return co_await make;
}

Task<void> AppFolder::moveIntoAppFolder(QString from, QString to) {
  Task<bool> rename = runInBackground([from, to] {
    // Replaces, in one step, the empty file that reserved the name.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
  });
  if (co_await rename) co_return;
  Task<void> copy = copyIntoAppFolder(from, to);
  co_await copy;
  deleteLeftoverFile(from);
}

}  // namespace velodia

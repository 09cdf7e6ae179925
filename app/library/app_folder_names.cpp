/*
 * Turns arbitrary titles into file names, reserves a free name in the app folder, and copies a
 * file's bytes there. A name is cleaned and cut to its byte limit, then claimed by creating an
 * empty file, which the copy later opens and fills. The claimed file therefore exists before any
 * bytes do, and a failed copy removes it again. The blocking work runs in the background through
 * the Task functions.
 */
#include "app/library/app_folder_names.h"

#include "app/core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace velodia {

namespace {

// A lone surrogate falls in the three-byte range.
int utf8Length(char32_t c) {
  return c <= 0x7F ? 1 : c <= 0x7FF ? 2 : c <= 0xFFFF ? 3 : 4;
}

QString withoutTrailingDotsAndSpaces(QString text) {
  static const QRegularExpression trailing(QStringLiteral("[. ]+$"));
  return text.remove(trailing);
}

// True only for a direct child: a path equal to the folder or one level deeper is refused. The
// slash added to the prefix keeps "/m/Velodia2/a.mp3" from passing as a child of "/m/Velodia".
bool insideFolder(const QString& folder, const QString& path) {
  const QString cleanFolder = QDir::cleanPath(folder);
  const QString cleanPath = QDir::cleanPath(path);
  const QString prefix = cleanFolder.endsWith(u'/') ? cleanFolder : cleanFolder + u'/';
  return cleanPath.startsWith(prefix) && cleanPath.size() > prefix.size() &&
         !cleanPath.mid(prefix.size()).contains(u'/');
}

}  // namespace

QString truncateUtf8(const QString& text, int maxBytes) {
  int bytes = 0;
  qsizetype end = 0;
  const qsizetype size = text.size();
  while (end < size) {
    char32_t c = text[end].unicode();
    qsizetype units = 1;
    // A surrogate pair is measured and kept as one code point, so the cut never splits it. With a
    // limit of 2, "aé" needs 1 + 2 bytes and yields "a".
    if (QChar::isHighSurrogate(c) && end + 1 < size && text[end + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[end], text[end + 1]);
      units = 2;
    }
    if (bytes + utf8Length(c) > maxBytes) break;
    bytes += utf8Length(c);
    end += units;
  }
  // The cut itself can expose a dot or space at the end, so the trimming has to come after it.
  return withoutTrailingDotsAndSpaces(text.left(end));
}

// Order matters: reserved and control characters become underscores before spaces are collapsed,
// so a tab ends as "_" and not as a space. "AC/DC: Live. " becomes "AC_DC_ Live". The fallback is
// returned as given, neither cleaned nor cut.
QString sanitizeFileName(const std::optional<QString>& name, const QString& fallback) {
  static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*\\x{0}-\\x{1F}\\x{7F}]"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression leading(QStringLiteral("^[. ]+"));
  static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])$"),
                                         QRegularExpression::CaseInsensitiveOption);
  QString out = name.value_or(QString());
  out.replace(reserved, QStringLiteral("_"));
  out.replace(spaces, QStringLiteral(" "));
  out = withoutTrailingDotsAndSpaces(out.trimmed());
  out.remove(leading);
  if (out.isEmpty() || out == u"." || out == u"..") return fallback;
  // Device names are reserved with an extension too, so only the part before the first dot is
  // compared: "con.mp3" becomes "_con.mp3". The underscore goes in before the cut, so it counts
  // towards the limit.
  const QString stem = out.section(u'.', 0, 0).trimmed();
  if (device.match(stem).hasMatch()) out.prepend(u'_');
  return truncateUtf8(out, kMaxNameBytes);
}

QString cleanFileName(const QString& baseName, const QString& extension) {
  static const QRegularExpression notAlnum(QStringLiteral("[^a-z0-9]"));
  QString ext = extension.toLower();
  ext.remove(notAlnum);
  const QString suffix = ext.isEmpty() ? QString() : u'.' + ext;
  const QString base = sanitizeFileName(baseName, QStringLiteral("Velodia"));
  // The base gives way to the extension, so a long title never loses its suffix: ".mp3" takes 4
  // bytes and leaves 196 for the base.
  return truncateUtf8(base, kMaxNameBytes - int(suffix.toUtf8().size())) + suffix;
}

QString numberedName(const QString& name, int n) {
  const QString number = QStringLiteral(" (%1)").arg(n);
  const qsizetype dot = name.lastIndexOf(u'.');
  // A name without a dot, or whose only dot comes first, has no extension to keep last: ".mp3"
  // becomes ".mp3 (2)".
  if (dot <= 0) return name + number;
  return name.left(dot) + number + name.mid(dot);
}

QString uniqueNameInAppFolderNow(const QString& folder, const QString& sourcePath) {
  const QString fileName = QFileInfo(sourcePath).fileName();
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString base = dot < 0 ? fileName : fileName.left(dot);
  const QString extension = dot < 0 ? QString() : fileName.mid(dot);
  const QString wanted = cleanFileName(base, extension);
  // The first try carries no number, so a taken "Song.mp3" is followed by "Song (2).mp3", and the
  // last try is "(999)".
  for (int n = 1; n <= kMaxNameNumber; ++n) {
    const QString candidate = n == 1 ? wanted : numberedName(wanted, n);
    const QString path = QDir(folder).filePath(candidate);
    if (!insideFolder(folder, path)) throw AppFolderArgumentException("o destino saiu da pasta do Velodia");
    // O_EXCL makes the test for a free name and its creation a single step, so two imports running
    // at once cannot both get the same name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      // The empty file stays behind to hold the name; a caller that gives up must delete it.
      return path;
    }
    // Only a taken name is worth another number: a missing or read-only
    // folder would fail the same way 999 times.
    const int code = errno;
    if (code != EEXIST)
      throw AppFolderFileException("o arquivo não foi criado na pasta do Velodia", path, code);
  }
  throw AppFolderFileException("sem nome livre na pasta do Velodia", QString());
}

Task<QString> uniqueNameInAppFolder(QString folder, QString sourcePath) {
  return runInBackground([folder, sourcePath] { return uniqueNameInAppFolderNow(folder, sourcePath); });
}

namespace {

void copyNow(const QString& sourcePath, const QString& targetPath) {
  try {
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
      throw AppFolderFileException("a origem não abriu", QString(), int(source.error()));
    QFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw AppFolderFileException("o destino não abriu", QString(), int(target.error()));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
      const qint64 got = source.read(buffer.data(), buffer.size());
      if (got < 0) throw AppFolderFileException("a cópia não leu a origem", QString());
      if (got == 0) break;
      // A short write counts as a failure, since going on would leave a gap in the copy.
      if (target.write(buffer.constData(), got) != got)
        throw AppFolderFileException("a cópia não gravou o destino", QString());
    }
    // QFile buffers writes, so an error can surface only here; without this check a truncated copy
    // could pass as complete.
    if (!target.flush()) throw AppFolderFileException("a cópia não gravou o destino", QString());
  } catch (...) {
    // Both files were closed when the try block unwound. The target goes even if the source never
    // opened, which also frees the name reserved for it.
    deleteLeftoverFile(targetPath);
    throw;
  }
}

}  // namespace

Task<void> copyIntoAppFolder(QString sourcePath, QString targetPath) {
  return runInBackground([sourcePath, targetPath] { copyNow(sourcePath, targetPath); });
}

void deleteLeftoverFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::unlink(native.constData()) == 0) return;
  // Saved at once, because later calls may overwrite errno. A file that is already gone counts as
  // removed.
  const int code = errno;
  if (code == ENOENT) return;
  logLine(QStringLiteral("pasta do Velodia"),
          QStringLiteral("o temporário não saiu (") + QString::number(code) + u')');
}

}  // namespace velodia

/*
 * Keeps this computer's backup options in memory over the settings store and decides whether a
 * song's file belongs in the backup. Each setter waits for the shared first read, so that read
 * cannot overwrite a newer choice, then updates memory, writes, and emits changed() even if the
 * write failed.
 */
#include "app/cloud/media/computer_backup_options.h"

#include "app/cloud/media/backup_settings.h"
#include "app/core/log.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace velodia {

namespace {

// Missing, empty or non-array text gives an empty set, which excludes nothing. Items that are not
// strings or are empty are dropped: ["a","",3] gives {a}.
QSet<QString> computerOptionsRootsFromJson(const std::optional<QString>& text) {
  QSet<QString> roots;
  if (!text || text->isEmpty()) return roots;
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
  if (!document.isArray()) return roots;
  for (const QJsonValue& item : document.array()) {
    if (item.isString() && !item.toString().isEmpty()) roots.insert(item.toString());
  }
  return roots;
}

// A QSet has no fixed order, so sorting makes equal sets give equal text: {b, a} becomes
// ["a","b"].
QString computerOptionsRootsJson(const QSet<QString>& roots) {
  QStringList sorted(roots.begin(), roots.end());
  std::sort(sorted.begin(), sorted.end());
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact));
}

}  // namespace

Task<void> ComputerBackupOptionsStore::loadComputerBackupOptions() {
  // The task is kept so that callers share one read. A failed read is logged and still counts as
  // loaded, so it is not tried again.
  if (!loading_) loading_ = readComputerBackupOptions();
  return *loading_;
}

Task<void> ComputerBackupOptionsStore::readComputerBackupOptions() {
  co_await bindTo(this);
  const SettingsStore store = settings_;
  try {
    const std::optional<QString> roots = co_await store.readSetting(backupkeys::kExcludedRoots);
    excludedRoots_ = computerOptionsRootsFromJson(roots);
    const std::optional<QString> remote = co_await store.readSetting(backupkeys::kRemoteDeleteHere);
    // Only the exact text "false" turns this off; a missing value leaves it on.
    remoteDeleteHere_ = !remote || *remote != QLatin1String("false");
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"), QStringLiteral("as opções deste computador não foram lidas (") +
                                          errorTypeName(e) + QLatin1Char(')'));
  }
  loaded_ = true;
  Q_EMIT changed();
}

Task<void> ComputerBackupOptionsStore::toggleExcludedRoot(QString rootId, bool included) {
  co_await bindTo(this);
  co_await loadComputerBackupOptions();
  // Work on a copy: saveExcludedRoots compares with the current set, and a change made in place
  // would look equal and never be written.
  QSet<QString> next = excludedRoots_;
  if (included)
    next.remove(rootId);
  else
    next.insert(rootId);
  co_await saveExcludedRoots(std::move(next));
}

Task<void> ComputerBackupOptionsStore::saveExcludedRoots(QSet<QString> rootIds) {
  co_await bindTo(this);
  co_await loadComputerBackupOptions();
  if (rootIds == excludedRoots_) co_return;
  excludedRoots_ = rootIds;
  try {
    co_await settings_.writeSettingRaw(backupkeys::kExcludedRoots, computerOptionsRootsJson(rootIds));
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("as pastas do backup não foram gravadas (") + errorTypeName(e) + QLatin1Char(')'));
  }
  Q_EMIT changed();
}

Task<void> ComputerBackupOptionsStore::setRemoteDeleteHere(bool on) {
  co_await bindTo(this);
  co_await loadComputerBackupOptions();
  if (remoteDeleteHere_ == on) co_return;
  remoteDeleteHere_ = on;
  try {
    co_await settings_.writeSettingRaw(backupkeys::kRemoteDeleteHere,
                                       on ? QStringLiteral("true") : QStringLiteral("false"));
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("a opção do apagar não foi gravada (") + errorTypeName(e) + QLatin1Char(')'));
  }
  Q_EMIT changed();
}

bool BackupFolderCheck::included(const QString& fileKey) const {
  if (!roots || excluded.isEmpty()) return true;
  const QStringList ids = roots->rootIdsOf(fileKey);
  // Needed before any_of, which is false for an empty list and would leave out files of unknown
  // folders. With A excluded, roots [A, B] are included and [A] is not.
  if (ids.isEmpty()) return true;
  return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return !excluded.contains(id); });
}

// The excluded set is copied, so later option changes do not reach a check already handed out; the
// root index is shared and must outlive it.
BackupFolderCheck BackupFolderFilter::check() const {
  BackupFolderCheck check;
  check.roots = roots_;
  if (options_) check.excluded = options_->excludedRoots();
  return check;
}

}  // namespace velodia

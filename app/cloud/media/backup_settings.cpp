/*
 * Keeps the backup's options, times and marks as text under named keys of the settings store.
 * Flags are stored as "true" or "false", times as decimal milliseconds, and three of the six
 * options count only while the stored owner equals the account asked about. Pausing therefore
 * reads the options for that account, alters a copy and writes the whole set back. Listeners learn
 * of option changes from settingsWritten, sent once the keys are stored; the other keys change
 * without a signal.
 */
#include "app/cloud/media/backup_settings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace velodia {

namespace {

QString backupSettingsFlagText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Only the exact lower-case word counts: absent text, "1" and "TRUE" all read as false.
bool backupSettingsIsTrue(const std::optional<QString>& text) {
  return text && *text == QLatin1String("true");
}

// None for absent text, and also for text that is empty, not a decimal number or beyond 64 bits,
// so an unreadable value looks the same as a missing one.
std::optional<qint64> backupSettingsDecimal(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  const qint64 value = text->toLongLong(&ok);
  return ok ? std::optional(value) : std::nullopt;
}

}  // namespace

// An unset optional keeps the old value, while an optional holding false overwrites it.
BackupSettings backupSettingsCopyWith(const BackupSettings& settings, const BackupSettingsChanges& changes) {
  BackupSettings copy = settings;
  if (changes.enabled) copy.enabled = *changes.enabled;
  if (changes.downloadAll) copy.downloadAll = *changes.downloadAll;
  if (changes.userPaused) copy.userPaused = *changes.userPaused;
  return copy;
}

const QStringList& backupAccountKeys() {
  using namespace backupkeys;
  // The options for mobile data, charging and playing over mobile data are left out, so they
  // outlive an account switch. The enabled flag goes first: if the removals stop part way, the
  // backup already reads as off.
  static const QStringList keys{kEnabled,     kOwner,        kPausedUntil,   kDeletedElsewhere,
                                kDownloadAll, kOwnerHint,    kDeletedHere,   kUserPaused,
                                kIntroDone,   kStalledSince, kSeenGeneration};
  return keys;
}

std::optional<QString> maskOwnerHint(const std::optional<QString>& address) {
  if (!address) return std::nullopt;
  const qsizetype at = address->indexOf(QLatin1Char('@'));
  // The first at sign needs text on both sides, so "@example.com" and "ada@" give none. A
  // one-letter name passes: "a@b" has it at index 1 and becomes "a…@b".
  if (at <= 0 || at == address->size() - 1) return std::nullopt;
  return address->left(1) + QChar(0x2026) + address->mid(at);
}

Task<BackupSettings> BackupSettingsStore::readBackupSettings(std::optional<QString> accountId) {
  using namespace backupkeys;
  co_await bindTo(this);
  const SettingsStore store = settings_;
  const std::optional<QString> owner = co_await store.readSetting(kOwner);
  // Both ids must be present and equal. Otherwise the three account options keep their default of
  // false, and only the computer's own options are read from the store.
  const bool matches = accountId && owner && *owner == *accountId;
  BackupSettings s;
  if (matches) s.enabled = co_await readFlag(kEnabled);
  s.mobileData = co_await readFlag(kMobileData);
  s.chargingOnly = co_await readFlag(kChargingOnly);
  if (matches) s.downloadAll = co_await readFlag(kDownloadAll);
  s.playMobileData = co_await readFlag(kPlayMobileData);
  if (matches) s.userPaused = co_await readFlag(kUserPaused);
  co_return s;
}

Task<bool> BackupSettingsStore::readFlag(QString key) {
  const SettingsStore store = settings_;
  const std::optional<QString> text = co_await store.readSetting(key);
  co_return backupSettingsIsTrue(text);
}

Task<void> BackupSettingsStore::writeBackupSettings(BackupSettings settings, QString accountId) {
  using namespace backupkeys;
  co_await bindTo(this);
  const SettingsStore store = settings_;
  // The given account becomes the owner of the stored options. All six are written, so a caller
  // must pass the current values of those it does not mean to change.
  co_await store.writeSettingRaw(kOwner, accountId);
  co_await store.writeSettingRaw(kEnabled, backupSettingsFlagText(settings.enabled));
  co_await store.writeSettingRaw(kMobileData, backupSettingsFlagText(settings.mobileData));
  co_await store.writeSettingRaw(kChargingOnly, backupSettingsFlagText(settings.chargingOnly));
  co_await store.writeSettingRaw(kDownloadAll, backupSettingsFlagText(settings.downloadAll));
  co_await store.writeSettingRaw(kPlayMobileData, backupSettingsFlagText(settings.playMobileData));
  co_await store.writeSettingRaw(kUserPaused, backupSettingsFlagText(settings.userPaused));
  // Turning the backup on drops the mark that it was deleted elsewhere; a write with the backup
  // off leaves that mark in place.
  if (settings.enabled) co_await store.removeSetting(kDeletedElsewhere);
  Q_EMIT settingsWritten(settings);
}

Task<void> BackupSettingsStore::setBackupUserPaused(bool paused, QString accountId) {
  co_await bindTo(this);
  const BackupSettings current = co_await readBackupSettings(accountId);
  // For an account that is not the stored owner the flag reads as false, so unpausing it ends here
  // with no write and no signal.
  if (current.userPaused == paused) co_return;
  BackupSettingsChanges changes;
  changes.userPaused = paused;
  co_await writeBackupSettings(backupSettingsCopyWith(current, changes), accountId);
}

Task<void> BackupSettingsStore::clearBackupSettings() {
  co_await bindTo(this);
  const SettingsStore store = settings_;
  for (const QString& key : backupAccountKeys()) co_await store.removeSetting(key);
  // Read back without an account, the value has the account options off but still carries the
  // computer's options, which the loop did not remove.
  const BackupSettings none = co_await readBackupSettings(std::nullopt);
  Q_EMIT settingsWritten(none);
}

Task<void> BackupSettingsStore::switchBackupOff(QString accountId) {
  co_await bindTo(this);
  BackupSettings current = co_await readBackupSettings(accountId);
  if (!current.enabled) co_return;
  // Only this key is written, so the owner and the other options stay as stored. The value read
  // above is then corrected by hand for the signal.
  co_await settings_.writeSettingRaw(backupkeys::kEnabled, backupSettingsFlagText(false));
  current.enabled = false;
  Q_EMIT settingsWritten(current);
}

Task<std::optional<QString>> BackupSettingsStore::readBackupOwnerHint() {
  return settings_.readSetting(backupkeys::kOwnerHint);
}

Task<void> BackupSettingsStore::writeOwnerHint(std::optional<QString> hint) {
  if (hint && !hint->isEmpty()) return settings_.writeSettingRaw(backupkeys::kOwnerHint, *hint);
  return settings_.removeSetting(backupkeys::kOwnerHint);
}

Task<void> BackupSettingsStore::writeBackupIntroDone(QString accountId) {
  // The account id itself is the value, so the key remembers one account: after writes for "u1"
  // and then "u2", isBackupIntroDone is false for "u1".
  return settings_.writeSettingRaw(backupkeys::kIntroDone, accountId);
}

Task<bool> BackupSettingsStore::isBackupIntroDone(QString accountId) {
  const SettingsStore store = settings_;
  const std::optional<QString> done = co_await store.readSetting(backupkeys::kIntroDone);
  co_return done&&* done == accountId;
}

Task<std::optional<qint64>> BackupSettingsStore::readTime(QString key) {
  const SettingsStore store = settings_;
  const std::optional<QString> text = co_await store.readSetting(key);
  co_return backupSettingsDecimal(text);
}

Task<void> BackupSettingsStore::writeTime(QString key, std::optional<qint64> atMs) {
  if (!atMs) return settings_.removeSetting(key);
  return settings_.writeSettingRaw(key, QString::number(*atMs));
}

Task<std::optional<qint64>> BackupSettingsStore::readPausedUntil() {
  return readTime(backupkeys::kPausedUntil);
}
Task<void> BackupSettingsStore::writePausedUntil(std::optional<qint64> atMs) {
  return writeTime(backupkeys::kPausedUntil, atMs);
}
Task<std::optional<qint64>> BackupSettingsStore::readStalledSince() {
  return readTime(backupkeys::kStalledSince);
}
Task<void> BackupSettingsStore::writeStalledSince(std::optional<qint64> atMs) {
  return writeTime(backupkeys::kStalledSince, atMs);
}

Task<std::optional<qint64>> BackupSettingsStore::readSeenGeneration(QString accountId) {
  const SettingsStore store = settings_;
  const std::optional<QString> text = co_await store.readSetting(backupkeys::kSeenGeneration);
  if (!text) co_return std::nullopt;
  // The text is "account:generation". Splitting at the last colon lets the account id hold colons
  // itself: "u:1:42" gives "u:1" and 42. No colon, or nothing before it, counts as not stored.
  const qsizetype colon = text->lastIndexOf(QLatin1Char(':'));
  if (colon <= 0 || text->left(colon) != accountId) co_return std::nullopt;
  co_return backupSettingsDecimal(text->mid(colon + 1));
}

Task<void> BackupSettingsStore::writeSeenGeneration(QString accountId, qint64 generation) {
  return settings_.writeSettingRaw(backupkeys::kSeenGeneration,
                                   accountId + QLatin1Char(':') + QString::number(generation));
}

Task<bool> BackupSettingsStore::takeDeletedHereMark() {
  co_await bindTo(this);
  const SettingsStore store = settings_;
  const bool marked = co_await readFlag(backupkeys::kDeletedHere);
  // Removing the mark makes a second call return false until the mark is set again.
  if (marked) co_await store.removeSetting(backupkeys::kDeletedHere);
  co_return marked;
}

Task<void> BackupSettingsStore::setBackupDeletedElsewhere(bool flag) {
  // The cleared state is a missing key, not the text "false".
  if (flag) return settings_.writeSettingRaw(backupkeys::kDeletedElsewhere, QStringLiteral("true"));
  return settings_.removeSetting(backupkeys::kDeletedElsewhere);
}

Task<void> BackupSettingsStore::writeRemoteNoticeSeen(QStringList noticeIds) {
  // The list is a copy, so the caller's order is untouched. Duplicates are kept: "b", "a", "a" is
  // stored as ["a","a","b"].
  std::sort(noticeIds.begin(), noticeIds.end());
  const QJsonArray list = QJsonArray::fromStringList(noticeIds);
  return settings_.writeSettingRaw(backupkeys::kRemoteNoticeSeen,
                                   QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

}  // namespace velodia

#pragma once

#include "app/core/task.h"
#include "app/platform/settings_store.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

// The six options the person sets. `enabled`, `downloadAll` and `userPaused`
// belong to one account ("backup_owner"); the others to this computer.
struct BackupSettings {
  bool enabled = false;
  bool mobileData = false;
  bool chargingOnly = false;
  bool downloadAll = false;
  bool playMobileData = false;
  bool userPaused = false;

  bool operator==(const BackupSettings&) const = default;
};

struct BackupSettingsChanges {
  std::optional<bool> enabled;
  std::optional<bool> downloadAll;
  std::optional<bool> userPaused;
};
BackupSettings backupSettingsCopyWith(const BackupSettings& settings, const BackupSettingsChanges& changes);

namespace backupkeys {
inline constexpr char kOwner[] = "backup_owner";
inline constexpr char kEnabled[] = "backup_enabled";
inline constexpr char kMobileData[] = "backup_mobile_data";
inline constexpr char kChargingOnly[] = "backup_charging_only";
inline constexpr char kDownloadAll[] = "backup_download_all";
inline constexpr char kPlayMobileData[] = "backup_play_mobile_data";
inline constexpr char kUserPaused[] = "backup_user_paused";
inline constexpr char kPausedUntil[] = "backup_paused_until";
inline constexpr char kSeenGeneration[] = "backup_seen_generation";
inline constexpr char kDeletedElsewhere[] = "backup_deleted_elsewhere";
inline constexpr char kDeletedHere[] = "backup_deleted_here";
inline constexpr char kOwnerHint[] = "backup_owner_hint";
inline constexpr char kIntroDone[] = "backup_intro_done";
inline constexpr char kStalledSince[] = "backup_stalled_since";
inline constexpr char kExcludedRoots[] = "desktop_backup_excluded_roots";
inline constexpr char kRemoteDeleteHere[] = "desktop_remote_delete_here";
inline constexpr char kRemoteNoticeSeen[] = "desktop_remote_notice_seen";
}  // namespace backupkeys

// The keys the account switch removes, in the order it removes them.
const QStringList& backupAccountKeys();

// "a…@example.com" from "ada@example.com"; none without a usable at sign.
std::optional<QString> maskOwnerHint(const std::optional<QString>& address);

// The backup's keys of the preferences store. Every write of the options,
// clear and switch-off emits the resulting value; there is no initial value,
// so a listener sees only what is written after it connects.
class BackupSettingsStore : public QObject {
  Q_OBJECT

 public:
  explicit BackupSettingsStore(SettingsStore settings, QObject* parent = nullptr)
      : QObject(parent), settings_(settings) {}

  Task<BackupSettings> readBackupSettings(std::optional<QString> accountId);
  Task<void> writeBackupSettings(BackupSettings settings, QString accountId);
  // Writes only when the stored flag differs.
  Task<void> setBackupUserPaused(bool paused, QString accountId);
  Task<void> clearBackupSettings();
  // Stores "false" and emits, only when the account's backup is on.
  Task<void> switchBackupOff(QString accountId);

  Task<std::optional<QString>> readBackupOwnerHint();
  // An empty or absent hint removes the key.
  Task<void> writeOwnerHint(std::optional<QString> hint);
  Task<void> writeBackupIntroDone(QString accountId);
  Task<bool> isBackupIntroDone(QString accountId);

  // Milliseconds since the epoch (UTC); none removes the key.
  Task<std::optional<qint64>> readPausedUntil();
  Task<void> writePausedUntil(std::optional<qint64> atMs);
  Task<std::optional<qint64>> readStalledSince();
  Task<void> writeStalledSince(std::optional<qint64> atMs);

  // Counts only when stored for `accountId`.
  Task<std::optional<qint64>> readSeenGeneration(QString accountId);
  Task<void> writeSeenGeneration(QString accountId, qint64 generation);

  // Whether the mark was set; a set mark is removed as it is read.
  Task<bool> takeDeletedHereMark();
  Task<void> setBackupDeletedElsewhere(bool flag);
  // Stored sorted, so the same ids give the same text.
  Task<void> writeRemoteNoticeSeen(QStringList noticeIds);

  SettingsStore settings() const { return settings_; }

 Q_SIGNALS:
  void settingsWritten(const velodia::BackupSettings& settings);

 private:
  Task<bool> readFlag(QString key);
  Task<std::optional<qint64>> readTime(QString key);
  Task<void> writeTime(QString key, std::optional<qint64> atMs);

  SettingsStore settings_;
};

}  // namespace velodia

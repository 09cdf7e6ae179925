#pragma once

#include "app/cloud/sync/hybrid_clock.h"
#include "app/cloud/sync/sync_store.h"
#include "app/messages/app_languages.h"
#include "app/platform/settings_store.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velodia {

class FamilySettingsExchange;

// What the engine hands the adapter when it starts.
struct SettingsSyncHook {
  HybridClock* clock = nullptr;
  SyncStore* store = nullptr;
  Clock* wall = nullptr;
  // A synced setting changed here: the engine runs a pass soon.
  std::function<void()> localChange;
};

// The local state of a setting's record.
struct LocalSettingRecord {
  QString hlc;
  bool deleted = false;
  std::optional<QJsonObject> payload;

  bool operator==(const LocalSettingRecord&) const = default;
};

// The record uid of a synced key: the first 32 hex digits of the SHA-256 of
// its UTF-8 bytes, the same on every device.
QString settingUid(const QString& key);
// The synced key of a uid, or none.
std::optional<QString> settingKeyForUid(const QString& uid);
// The language whose member name is the text after the last "."; throws
// std::invalid_argument for a name of no member.
AppLanguages languageFromName(const QString& text);

// The 18 synced settings as family sync records. Writes of a synced key get a
// stamp and an outbox row; remote values are written back to the settings
// store. Before the engine attaches it, changed keys are only remembered.
class SettingsSyncAdapter : public QObject, public SettingsChangeRecorder {
  Q_OBJECT
 public:
  static inline const QString kEntity = QStringLiteral("settings");

  explicit SettingsSyncAdapter(SettingsStore settings, QObject* parent = nullptr);

  const QStringList& keys() const { return syncedSettingKeys(); }
  // The keys shared with the account's other applications: all of them.
  const QStringList& sharedKeys() const { return syncedSettingKeys(); }
  bool attached() const { return hook_.store != nullptr; }
  QSet<QString> pendingKeys() const { return pending_; }

  Task<void> markSettingChanged(const QString& key) override;
  Task<bool> recordSettingChange(QString key, bool onlyIfChanged = false, bool markFamily = false);
  Task<void> attachSettingsAdapter(SettingsSyncHook hook);

  // The wire form: the stored text; "app_language" as its language's member
  // name (none when the code names no language).
  Task<std::optional<QString>> readSyncedSetting(QString key) const;
  Task<void> markSettingSeen(QString key, std::optional<QJsonValue> value);
  void announceAppliedSetting(const QString& key) { Q_EMIT settingApplied(key); }

  Task<QStringList> liveSettingUids() const;
  Task<bool> isAdoptingSettings() const;
  Task<std::optional<LocalSettingRecord>> localSettingRecord(QString uid);
  Task<void> applySettingRecord(QString uid, bool deleted, QString stamp, std::optional<QJsonObject> payload);
  // Writes or removes the setting without recording a change.
  Task<void> storeSyncedValue(QString key, std::optional<QJsonValue> value);

  // The first step of a pass: once per owner, every key with a value is
  // queued, unless adopting.
  Task<void> seedFirstSync();
  // After a pass: ends adoption, once the other applications' family was read
  // when it is in use.
  Task<void> finishSettingsAdoption(FamilySettingsExchange* exchange);
  // Clearing: every synced key with a value is removed; answers those keys.
  Task<QStringList> resetSyncedSettings();

 Q_SIGNALS:
  // A remote value replaced the key's value, or clearing removed it.
  void settingApplied(const QString& key);

 private:
  Task<void> adoptLocalSettings(bool leftByOwner);
  qint64 nowMs() const;

  SettingsStore settings_;
  QSet<QString> pending_;
  SettingsSyncHook hook_;
};

}  // namespace velodia

#pragma once

#include "app/cloud/sync/hybrid_clock.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_api.h"
#include "app/cloud/sync/sync_store.h"

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>
#include <tuple>

namespace velodia {

// A synced setting as sent to the other applications' family.
struct FamilySettingRecord {
  QString key;
  QString hlc;
  std::optional<QString> value;

  bool operator==(const FamilySettingRecord&) const = default;
};

// Where a read of the family ended: its cursor (-1 when the family holds
// records of a newer schema), the records received and those applied here.
struct FamilyReadResult {
  qint64 cursor = 0;
  int received = 0;
  int applied = 0;
};

// The synced settings exchanged with the account's other applications (the
// family "corvelle"), directly, without the outbox: a snapshot the first time,
// then pulls from its own cursor, and a push of the settings whose stamps are
// newer than what was last exchanged.
class FamilySettingsExchange {
 public:
  static inline const QString kFamily = QStringLiteral("corvelle");
  static constexpr qint64 kRetryMs = 60'000;

  FamilySettingsExchange(SettingsSyncAdapter& adapter, SyncStore& store, SyncApi& api, HybridClock& clock,
                         Clock& wall);

  // The after-pass step: runs when due, the first time, or 60 s after the last
  // attempt. API and network failures are absorbed (403 and 404 also turn the
  // exchange off for the process); other failures pass on.
  Task<void> maybeExchangeFamilySettings();
  Task<void> exchangeFamilySettings();

  void markDue() { due_ = true; }
  bool due() const { return due_; }
  bool disabled() const { return disabled_; }

  Task<bool> familyUsable() const;
  Task<bool> hasFamilyCursor() const;
  // Adoption waits while the family is in use and was never read.
  Task<bool> awaitsFirstRead() const;

  Task<FamilyReadResult> pullFamilySettings(qint64 cursor);
  Task<FamilyReadResult> snapshotFamilySettings();
  Task<bool> applyFamilyRecord(SyncChange change);
  Task<bool> applyFamilyValue(QString key, QString stamp, std::optional<QJsonValue> value);
  Task<QList<FamilySettingRecord>> dirtyFamilySettings();
  Task<void> settleFamilyDirty(FamilySettingRecord record);
  Task<void> recordFamilySchema(qint64 version);

 private:
  // Its work is bound to this: once the exchange is gone, nothing of it resumes.
  mutable QObject lifetime_;
  Task<bool> applyPage(QList<SyncChange> changes, std::shared_ptr<FamilyReadResult> result);
  Task<void> pushDirty(qint64 cursor);

  SettingsSyncAdapter* adapter_;
  SyncStore* store_;
  SyncApi* api_;
  HybridClock* clock_;
  Clock* wall_;
  bool due_ = true;
  bool disabled_ = false;
  std::optional<qint64> lastAttemptMs_;
};

}  // namespace velodia

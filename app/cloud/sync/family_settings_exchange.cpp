/*
 * Exchanges the settings shared between applications with the account's family store: first it
 * reads what others wrote, then it sends what changed here. A read is a full snapshot when no
 * cursor is stored or the server answers 410, and otherwise a pull from the cursor. Conflicts are
 * settled per key by comparing stamps as text, and the later one wins. Progress lives in the sync
 * meta table as a cursor, a schema version, and a family stamp and dirty mark for each key, so an
 * exchange that breaks off is taken up by the next one. A schema version above 1 stops the
 * exchange for good.
 */
#include "app/cloud/sync/family_settings_exchange.h"

#include "app/cloud/sync/sync_meta_keys.h"

#include "app/storage/hex_id.h"

namespace velodia {

namespace {

// A missing mark is earlier than any stamp. Equal stamps are not earlier, so a value seen twice is
// applied once.
bool familyEarlier(const std::optional<QString>& mark, const QString& stamp) {
  return !mark || *mark < stamp;
}

}  // namespace

FamilySettingsExchange::FamilySettingsExchange(SettingsSyncAdapter& adapter, SyncStore& store, SyncApi& api,
                                               HybridClock& clock, Clock& wall)
    : adapter_(&adapter), store_(&store), api_(&api), clock_(&clock), wall_(&wall) {}

// The wait between attempts holds only while due_ is false. An attempt that fails leaves due_ as
// it was, so an exchange that was due is tried again at the next call.
Task<void> FamilySettingsExchange::maybeExchangeFamilySettings() {
  co_await bindTo(&lifetime_);
  if (disabled_ || adapter_->sharedKeys().isEmpty()) co_return;
  const qint64 now = wall_->nowMs();
  if (!due_ && lastAttemptMs_ && now - *lastAttemptMs_ < kRetryMs) co_return;
  // Set before the attempt, so failures count towards the wait as well.
  lastAttemptMs_ = now;
  try {
    Task<void> exchanging = exchangeFamilySettings();
    co_await exchanging;
    due_ = false;
  } catch (const SyncApiException& e) {
    // The other applications' family may not exist for this account.
    if (e.status == 403 || e.status == 404) disabled_ = true;
  } catch (const SyncNetworkException&) {
  }
}

// An absent or unreadable version counts as 0. So nothing stored and "1" are both usable, while
// "2" is not.
Task<bool> FamilySettingsExchange::familyUsable() const {
  co_await bindTo(&lifetime_);
  if (adapter_->sharedKeys().isEmpty()) co_return false;
  Task<std::optional<QString>> reading = store_->syncMetaGet(sync_meta::kFamilySchema);
  const std::optional<QString> schema = co_await reading;
  bool ok = false;
  const qint64 version = schema ? schema->toLongLong(&ok) : 0;
  co_return (ok ? version : 0) < 2;
}

Task<bool> FamilySettingsExchange::hasFamilyCursor() const {
  co_await bindTo(&lifetime_);
  Task<std::optional<QString>> reading = store_->syncMetaGet(sync_meta::kFamilyCursor);
  co_return (co_await reading).has_value();
}

Task<bool> FamilySettingsExchange::awaitsFirstRead() const {
  co_await bindTo(&lifetime_);
  if (disabled_ || adapter_->sharedKeys().isEmpty()) co_return false;
  Task<bool> usable = familyUsable();
  if (!co_await usable) co_return false;
  Task<bool> cursor = hasFamilyCursor();
  co_return !co_await cursor;
}

// The read comes before the push so that a later value from elsewhere can replace the local one
// before anything is sent.
Task<void> FamilySettingsExchange::exchangeFamilySettings() {
  co_await bindTo(&lifetime_);
  Task<bool> usable = familyUsable();
  if (!co_await usable) co_return;
  Task<std::optional<QString>> cursorRead = store_->syncMetaGet(sync_meta::kFamilyCursor);
  const std::optional<QString> stored = co_await cursorRead;
  FamilyReadResult read;
  if (!stored) {
    Task<FamilyReadResult> snapshot = snapshotFamilySettings();
    read = co_await snapshot;
  } else {
    // C++ does not allow co_await inside a catch block, so the handler only notes the 410 and the
    // snapshot is taken after it.
    bool gone = false;
    try {
      Task<FamilyReadResult> pulled = pullFamilySettings(stored->toLongLong());
      read = co_await pulled;
    } catch (const SyncApiException& e) {
      if (e.status != 410) throw;
      gone = true;
    }
    if (gone) {
      Task<FamilyReadResult> snapshot = snapshotFamilySettings();
      read = co_await snapshot;
    }
  }
  // A negative cursor says the read met a newer schema. Nothing is saved or pushed then, because
  // this code would be writing into a format it does not know.
  if (read.cursor < 0) co_return;
  // Saved before the push, so a failed push does not repeat the read; the dirty marks still hold
  // what has to go out.
  Task<void> saved = store_->syncMetaPut(sync_meta::kFamilyCursor, QString::number(read.cursor));
  co_await saved;
  Task<void> pushed = pushDirty(read.cursor);
  co_await pushed;
}

Task<void> FamilySettingsExchange::pushDirty(qint64 cursor) {
  co_await bindTo(&lifetime_);
  Task<QList<FamilySettingRecord>> collecting = dirtyFamilySettings();
  const QList<FamilySettingRecord> records = co_await collecting;
  if (records.isEmpty()) co_return;
  PushRequest request{newHexId(), cursor, {}};
  // A record without a value is sent as a deletion with no payload. The receiving side then finds
  // the key through the uid.
  for (const FamilySettingRecord& record : records) {
    SyncChange change{
        SettingsSyncAdapter::kEntity, settingUid(record.key), record.hlc, !record.value, 1, std::nullopt};
    if (record.value)
      change.payload =
          QJsonObject{{QStringLiteral("key"), record.key}, {QStringLiteral("value"), *record.value}};
    request.changes.append(change);
  }
  Task<PushResult> sending = api_->pushChanges(kFamily, request);
  const PushResult result = co_await sending;
  // A refused value stays marked, so it goes out again at the next exchange.
  for (qsizetype i = 0; i < records.size(); ++i) {
    if (result.rejected.contains(int(i))) continue;
    Task<void> settled = settleFamilyDirty(records[i]);
    co_await settled;
  }
  // The cursor may pass our own changes only if nothing lies between them and the last read. With
  // cursor 40, a push stored from 41 to 43 moves it to 43. If the push starts at 44, others wrote
  // 41 to 43, so the cursor stays at 40 and the next pull fetches them.
  if (!result.replayed && result.firstSeq == cursor + 1) {
    Task<void> saved =
        store_->syncMetaPut(sync_meta::kFamilyCursor, QString::number(result.acceptedUntilSeq));
    co_await saved;
  }
  // Noted after the push; the next exchange then stops at familyUsable.
  if (result.maxSchemaVersion > 1) {
    Task<void> noted = recordFamilySchema(result.maxSchemaVersion);
    co_await noted;
  }
}

// Runs inside one sync transaction per page. The list is taken by value because a coroutine keeps
// its parameters in its own frame, and the counts go to a result shared across pages.
Task<bool> FamilySettingsExchange::applyPage(QList<SyncChange> changes,
                                             std::shared_ptr<FamilyReadResult> result) {
  for (const SyncChange& change : changes) {
    ++result->received;
    Task<bool> applying = applyFamilyRecord(change);
    if (co_await applying) ++result->applied;
  }
  co_return true;
}

Task<FamilyReadResult> FamilySettingsExchange::pullFamilySettings(qint64 cursor) {
  co_await bindTo(&lifetime_);
  auto result = std::make_shared<FamilyReadResult>();
  qint64 since = cursor;
  for (;;) {
    Task<PullPage> pulling = api_->pullChanges(kFamily, since);
    const PullPage page = co_await pulling;
    // Checked before the page is applied, so no record of a newer schema is stored. Pages applied
    // earlier stay.
    if (page.maxSchemaVersion > 1) {
      Task<void> noted = recordFamilySchema(page.maxSchemaVersion);
      co_await noted;
      result->cursor = -1;
      co_return *result;
    }
    QList<SyncChange> changes;
    // Changes made by this device are skipped, since their values came from here.
    for (const PulledChange& pulled : page.changes)
      if (pulled.deviceId != clock_->deviceId()) changes.append(pulled.change);
    Task<bool> applied =
        store_->runInSyncTransaction<bool>([this, changes, result] { return applyPage(changes, result); });
    co_await applied;
    // A cursor that does not advance ends the loop even when the server reports more, as asking
    // again would return the same page forever.
    if (!page.hasMore || since >= page.nextCursor) {
      result->cursor = page.nextCursor;
      co_return *result;
    }
    since = page.nextCursor;
  }
}

Task<FamilyReadResult> FamilySettingsExchange::snapshotFamilySettings() {
  co_await bindTo(&lifetime_);
  auto result = std::make_shared<FamilyReadResult>();
  std::optional<QString> token;
  bool first = true;
  for (;;) {
    Task<SnapshotPage> fetching = api_->fetchSnapshot(kFamily, token);
    const SnapshotPage page = co_await fetching;
    if (page.maxSchemaVersion > 1) {
      Task<void> noted = recordFamilySchema(page.maxSchemaVersion);
      co_await noted;
      result->cursor = -1;
      co_return *result;
    }
    // The first page's cursor is kept, so changes written while later pages load come again with
    // the next pull. Applying them twice does no harm, as equal stamps are ignored.
    if (first) result->cursor = page.cursor;
    first = false;
    const QList<SyncChange> changes = page.state;
    Task<bool> applied =
        store_->runInSyncTransaction<bool>([this, changes, result] { return applyPage(changes, result); });
    co_await applied;
    // A missing or repeated page token ends the loop, for the same reason as in the pull.
    if (!page.hasMore || !page.nextAfter || page.nextAfter == token) co_return *result;
    token = page.nextAfter;
  }
}

Task<bool> FamilySettingsExchange::applyFamilyRecord(SyncChange change) {
  co_await bindTo(&lifetime_);
  // The clock sees every stamp, even of records dropped below, so that later local stamps can
  // follow it.
  clock_->observeHlc(change.hlc);
  if (change.entity != SettingsSyncAdapter::kEntity) co_return false;
  std::optional<QString> key;
  const QJsonValue named = change.payload ? change.payload->value(QStringLiteral("key")) : QJsonValue();
  // The payload names the key. A deletion may carry none, so the uid is looked up instead, and
  // only a shared key is accepted from there.
  if (named.isString())
    key = named.toString();
  else if (const std::optional<QString> byUid = settingKeyForUid(change.uid);
           byUid && adapter_->sharedKeys().contains(*byUid))
    key = byUid;
  // The key must hash back to the record's own uid; otherwise a record could change a setting
  // other than the one it is filed under.
  if (!key || settingUid(*key) != change.uid) co_return false;
  std::optional<QJsonValue> value;
  if (!change.deleted && change.payload) {
    const QJsonValue v = change.payload->value(QStringLiteral("value"));
    // A null or missing value reads as none, the same as a deletion.
    if (!v.isUndefined() && !v.isNull()) value = v;
  }
  Task<bool> applying = applyFamilyValue(*key, change.hlc, value);
  co_return co_await applying;
}

// Two stamps are compared in turn: the family's decides whether the record is news, the local one
// whether it may replace the setting.
Task<bool> FamilySettingsExchange::applyFamilyValue(QString key, QString stamp,
                                                    std::optional<QJsonValue> value) {
  if (!adapter_->attached() || !adapter_->sharedKeys().contains(key)) co_return false;
  Task<std::optional<QString>> familyRead = store_->syncMetaGet(sync_meta::kFamilyHlcPrefix + key);
  if (!familyEarlier(co_await familyRead, stamp)) co_return false;
  Task<void> w1 = store_->syncMetaPut(sync_meta::kFamilyHlcPrefix + key, stamp);
  co_await w1;
  // The incoming value is later than the one waiting to be resent, so that mark is dropped.
  Task<void> w2 = store_->syncMetaPut(sync_meta::kFamilyDirtyPrefix + key, std::nullopt);
  co_await w2;
  Task<std::optional<QString>> localRead = store_->syncMetaGet(sync_meta::kSettingsHlcPrefix + key);
  // A later local value stays, but the family stamp has already moved. With family 1, incoming 2
  // and local 3, the family stamp becomes 2, and dirtyFamilySettings then sends the local value
  // because 3 is later than 2.
  if (!familyEarlier(co_await localRead, stamp)) co_return false;
  Task<void> stored = adapter_->storeSyncedValue(key, value);
  co_await stored;
  // Local and family stamps are now equal and the mark is gone, so the value is not sent back as a
  // local change.
  Task<void> w3 = store_->syncMetaPut(sync_meta::kSettingsHlcPrefix + key, stamp);
  co_await w3;
  Task<void> w4 = adapter_->markSettingSeen(key, value);
  co_await w4;
  adapter_->announceAppliedSetting(key);
  co_return true;
}

// Collects two kinds of key: those whose local stamp is later than the family's, and those still
// marked from a push that failed or was refused.
Task<QList<FamilySettingRecord>> FamilySettingsExchange::dirtyFamilySettings() {
  co_await bindTo(&lifetime_);
  QList<FamilySettingRecord> records;
  for (const QString& key : adapter_->sharedKeys()) {
    Task<std::optional<QString>> localRead = store_->syncMetaGet(sync_meta::kSettingsHlcPrefix + key);
    const std::optional<QString> local = co_await localRead;
    Task<std::optional<QString>> familyRead = store_->syncMetaGet(sync_meta::kFamilyHlcPrefix + key);
    const std::optional<QString> family = co_await familyRead;
    Task<std::optional<QString>> dirtyRead = store_->syncMetaGet(sync_meta::kFamilyDirtyPrefix + key);
    const bool dirty = co_await dirtyRead == QStringLiteral("1");
    // A zero stamp does not count as a local change, so such a setting is not offered as newer.
    const bool newer = local && *local != zeroHlc() && familyEarlier(family, *local);
    if (!dirty && !newer) continue;
    // A resend keeps the family stamp it was first sent with; a newer local value goes out under
    // its own.
    const std::optional<QString> stamp = newer ? local : family;
    if (!stamp) continue;
    // Stamp and mark are written before the push. If the push fails, the stamps match at the next
    // exchange, but the mark still brings the key back.
    if (newer) {
      Task<void> w1 = store_->syncMetaPut(sync_meta::kFamilyHlcPrefix + key, *local);
      co_await w1;
      Task<void> w2 = store_->syncMetaPut(sync_meta::kFamilyDirtyPrefix + key, QStringLiteral("1"));
      co_await w2;
    }
    Task<std::optional<QString>> reading = adapter_->readSyncedSetting(key);
    const std::optional<QString> value = co_await reading;
    records.append(FamilySettingRecord{key, *stamp, value});
  }
  co_return records;
}

// The mark goes only while the family stamp is the one that was pushed. A stamp that has moved
// since belongs to another value, whose mark must stay.
Task<void> FamilySettingsExchange::settleFamilyDirty(FamilySettingRecord record) {
  co_await bindTo(&lifetime_);
  Task<std::optional<QString>> familyRead = store_->syncMetaGet(sync_meta::kFamilyHlcPrefix + record.key);
  if (co_await familyRead != record.hlc) co_return;
  Task<void> removed = store_->syncMetaPut(sync_meta::kFamilyDirtyPrefix + record.key, std::nullopt);
  co_await removed;
}

Task<void> FamilySettingsExchange::recordFamilySchema(qint64 version) {
  return store_->syncMetaPut(sync_meta::kFamilySchema, QString::number(version));
}

}  // namespace velodia

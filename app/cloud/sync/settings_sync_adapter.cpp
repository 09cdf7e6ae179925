/*
 * Connects the local settings store with sync, keeping for each synced key a stamp and the value
 * last seen in the sync store's meta table. Local changes go through markSettingChanged() to
 * recordSettingChange(), which stamps them and queues an outbox row; localSettingRecord() later
 * turns such a row's uid back into a record. Remote records enter through applySettingRecord(),
 * which stores the value and marks it as seen. Changes made before attachSettingsAdapter() wait in
 * pending_. While the adoption flag is set, unstamped local values are held back until
 * finishSettingsAdoption() decides whether they yield to the account or are sent to it.
 */
#include "app/cloud/sync/settings_sync_adapter.h"

#include "app/cloud/sync/sync_meta_keys.h"

#include "app/cloud/ordered_json.h"
#include "app/cloud/sync/family_settings_exchange.h"
#include "app/cloud/sync/sync_records.h"

#include <QCryptographicHash>
#include <QHash>

#include <cmath>
#include <stdexcept>

namespace velodia {

namespace {

const QString kSettingsAppLanguage = QStringLiteral("app_language");

std::optional<QJsonValue> settingsWireValue(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return QJsonValue(*text);
}

QJsonObject settingsPayload(const QString& key, const QString& value) {
  return QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

// The text a remote value is stored as: texts unchanged, whole numbers
// without a fraction, anything else in its JSON form.
QString settingsTextOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isDouble()) {
    const double d = value.toDouble();
    // The bound lies just under the largest qint64, about 9.22e18, so the cast cannot overflow.
    // 3.0 becomes "3", while 2.5 goes on to the JSON form.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18) return QString::number(qint64(d));
  }
  return QString::fromUtf8(jsonText(value));
}

// Drops the bool result for callers that only wait. The task is taken by value so that it lives in
// this coroutine's frame while awaited.
Task<void> settingsAwaitRecorded(Task<bool> recording) {
  co_await recording;
}

}  // namespace

// Derived from the key alone, so every device gives a setting the same uid. The hash cannot be
// reversed, which is why settingKeyForUid() looks uids up in a table built from the known keys.
QString settingUid(const QString& key) {
  return QString::fromLatin1(
      QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

std::optional<QString> settingKeyForUid(const QString& uid) {
  static const QHash<QString, QString> byUid = [] {
    QHash<QString, QString> map;
    for (const QString& key : syncedSettingKeys()) map.insert(settingUid(key), key);
    return map;
  }();
  auto it = byUid.constFind(uid);
  if (it == byUid.constEnd()) return std::nullopt;
  return *it;
}

// Accepts a qualified name by taking the part after the last dot. The position in
// appLanguageNames() is cast to the enum, so both must keep the same order.
AppLanguages languageFromName(const QString& text) {
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  const QString name = dot >= 0 ? text.mid(dot + 1) : text;
  const qsizetype index = appLanguageNames().indexOf(name);
  if (index < 0) throw std::invalid_argument("no such language");
  return AppLanguages(index);
}

SettingsSyncAdapter::SettingsSyncAdapter(SettingsStore settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

qint64 SettingsSyncAdapter::nowMs() const {
  return hook_.wall ? hook_.wall->nowMs() : Clock::system().nowMs();
}

Task<void> SettingsSyncAdapter::markSettingChanged(const QString& key) {
  if (!syncedSettingKeys().contains(key)) return readyTask();
  if (!attached()) {
    pending_.insert(key);
    return readyTask();
  }
  return settingsAwaitRecorded(recordSettingChange(key, true, true));
}

// Returns false when onlyIfChanged is set and the value equals the one last seen. That check also
// stops a remote text that was just stored and marked as seen from being queued again as a local
// change.
Task<bool> SettingsSyncAdapter::recordSettingChange(QString key, bool onlyIfChanged, bool markFamily) {
  SyncStore* store = hook_.store;
  Task<std::optional<QString>> reading = readSyncedSetting(key);
  const std::optional<QString> value = co_await reading;
  const QString seen = canonicalJson(settingsWireValue(value));
  if (onlyIfChanged) {
    Task<std::optional<QString>> seenRead = store->syncMetaGet(sync_meta::kSettingsSeenPrefix + key);
    if (co_await seenRead == seen) co_return false;
  }
  // The stamp is written before the outbox row, so that a push reading the row finds it. In the
  // reverse order localSettingRecord() could meet the row without its new stamp.
  const QString stamp = hook_.clock->nextHlcText();
  Task<void> w1 = store->syncMetaPut(sync_meta::kSettingsHlcPrefix + key, stamp);
  co_await w1;
  Task<void> w2 = store->syncMetaPut(sync_meta::kSettingsSeenPrefix + key, seen);
  co_await w2;
  // The family gets the same stamp as the account, together with a dirty mark.
  if (markFamily && sharedKeys().contains(key)) {
    Task<void> w3 = store->syncMetaPut(sync_meta::kFamilyHlcPrefix + key, stamp);
    co_await w3;
    Task<void> w4 = store->syncMetaPut(sync_meta::kFamilyDirtyPrefix + key, QStringLiteral("1"));
    co_await w4;
  }
  Task<void> queued = store->enqueueOutbox(kEntity, settingUid(key), nowMs());
  co_await queued;
  // Called after the row is queued, so a listener that starts a push finds it.
  if (hook_.localChange) hook_.localChange();
  co_return true;
}

Task<void> SettingsSyncAdapter::attachSettingsAdapter(SettingsSyncHook hook) {
  // Set before the loop, because recordSettingChange() takes its store and clock from the hook.
  hook_ = std::move(hook);
  QStringList keys;
  for (const QString& key : syncedSettingKeys())
    if (pending_.contains(key)) keys.append(key);
  for (const QString& key : keys) {
    Task<bool> recording = recordSettingChange(key, true, true);
    co_await recording;
  }
  // Cleared only once all keys are recorded: if one recording throws, the keys stay pending.
  pending_.clear();
}

// The app language is stored as a locale code but synced by name, so it is translated here. A code
// that matches no language reads as no value.
Task<std::optional<QString>> SettingsSyncAdapter::readSyncedSetting(QString key) const {
  Task<std::optional<QString>> reading = settings_.readSetting(key);
  std::optional<QString> text = co_await reading;
  if (!text || key != kSettingsAppLanguage) co_return text;
  const std::optional<AppLanguages> language = languageOfLocaleName(*text);
  if (!language) co_return std::nullopt;
  co_return appLanguageNames().at(int(*language));
}

Task<void> SettingsSyncAdapter::markSettingSeen(QString key, std::optional<QJsonValue> value) {
  return hook_.store->syncMetaPut(sync_meta::kSettingsSeenPrefix + key, canonicalJson(value));
}

Task<QStringList> SettingsSyncAdapter::liveSettingUids() const {
  QStringList uids;
  for (const QString& key : syncedSettingKeys()) {
    Task<std::optional<QString>> reading = readSyncedSetting(key);
    if (co_await reading) uids.append(settingUid(key));
  }
  co_return uids;
}

Task<bool> SettingsSyncAdapter::isAdoptingSettings() const {
  if (!attached()) co_return false;
  Task<std::optional<QString>> reading = hook_.store->syncMetaGet(sync_meta::kSettingsAdopt);
  co_return co_await reading == QStringLiteral("1");
}

// A stamped key gives a record even without a value: the setting was removed, and the record is
// its tombstone. An unstamped key without a value gives none. An unstamped value gets a fresh
// stamp here, saved with its seen mark, so that asking again returns the same stamp.
Task<std::optional<LocalSettingRecord>> SettingsSyncAdapter::localSettingRecord(QString uid) {
  const std::optional<QString> key = settingKeyForUid(uid);
  if (!key) co_return std::nullopt;
  std::optional<QString> stamp;
  if (attached()) {
    Task<std::optional<QString>> stampRead = hook_.store->syncMetaGet(sync_meta::kSettingsHlcPrefix + *key);
    stamp = co_await stampRead;
  }
  Task<std::optional<QString>> reading = readSyncedSetting(*key);
  const std::optional<QString> value = co_await reading;
  if (stamp) {
    LocalSettingRecord record{*stamp, !value, std::nullopt};
    if (value) record.payload = settingsPayload(*key, *value);
    co_return record;
  }
  if (!value) co_return std::nullopt;
  // Without a store to keep a stamp in, the value carries the zero stamp and loses to any real
  // one.
  if (!attached()) co_return LocalSettingRecord{zeroHlc(), false, settingsPayload(*key, *value)};
  Task<bool> adopting = isAdoptingSettings();
  // Stamping now would make adoptLocalSettings() skip the key, as it only handles unstamped ones,
  // and the local value would win before that choice was made.
  if (co_await adopting) co_return std::nullopt;
  const QString fresh = hook_.clock->nextHlcText();
  Task<void> w1 = hook_.store->syncMetaPut(sync_meta::kSettingsHlcPrefix + *key, fresh);
  co_await w1;
  Task<void> w2 = hook_.store->syncMetaPut(sync_meta::kSettingsSeenPrefix + *key,
                                           canonicalJson(settingsWireValue(value)));
  co_await w2;
  co_return LocalSettingRecord{fresh, false, settingsPayload(*key, *value)};
}

// Does not compare the stamp with the one held here, so the caller must already have decided that
// the record wins. A deletion, a missing payload and a null value all remove the setting.
Task<void> SettingsSyncAdapter::applySettingRecord(QString uid, bool deleted, QString stamp,
                                                   std::optional<QJsonObject> payload) {
  const std::optional<QString> key = settingKeyForUid(uid);
  if (!key) co_return;
  std::optional<QJsonValue> value;
  if (!deleted && payload) {
    const QJsonValue v = payload->value(QStringLiteral("value"));
    if (!v.isUndefined() && !v.isNull()) value = v;
  }
  Task<bool> adopting = isAdoptingSettings();
  if (co_await adopting) {
    // Tells adoptLocalSettings() that the account has settings of its own, so the remaining local
    // ones must yield.
    Task<void> marked = hook_.store->syncMetaPut(sync_meta::kSettingsAdoptReceived, QStringLiteral("1"));
    co_await marked;
  }
  Task<void> stored = storeSyncedValue(*key, value);
  co_await stored;
  // Written after the value: if storing throws, the old stamp stays and the record does not look
  // applied.
  Task<void> w1 = hook_.store->syncMetaPut(sync_meta::kSettingsHlcPrefix + *key, stamp);
  co_await w1;
  Task<void> w2 = markSettingSeen(*key, value);
  co_await w2;
  announceAppliedSetting(*key);
}

Task<void> SettingsSyncAdapter::storeSyncedValue(QString key, std::optional<QJsonValue> value) {
  if (!value || value->isNull() || value->isUndefined()) {
    Task<void> removed = settings_.removeSetting(key);
    co_await removed;
    co_return;
  }
  const QString text = settingsTextOf(*value);
  if (key == kSettingsAppLanguage) {
    AppLanguages language;
    try {
      language = languageFromName(text);
    } catch (const std::invalid_argument&) {
      co_return;  // a language this build does not know: keep ours
    }
    Task<void> written = settings_.writeSettingRaw(key, appLanguageCode(language));
    co_await written;
    co_return;
  }
  Task<void> written = settings_.writeSettingRaw(key, text);
  co_await written;
}

// Queues the settings that have a value, once per store. During adoption nothing is queued, but
// the step still counts as done, since adoptLocalSettings() takes care of those values later.
Task<void> SettingsSyncAdapter::seedFirstSync() {
  SyncStore* store = hook_.store;
  Task<std::optional<QString>> doneRead = store->syncMetaGet(sync_meta::kFirstSyncDone);
  if (co_await doneRead == QStringLiteral("1")) co_return;
  Task<bool> adopting = isAdoptingSettings();
  if (!co_await adopting) {
    Task<QStringList> live = liveSettingUids();
    const QStringList uids = co_await live;
    Task<void> queued = store->enqueueOutboxMany(kEntity, uids, nowMs());
    co_await queued;
  }
  // Marked last, so a failure while queueing lets the next call try again.
  Task<void> marked = store->syncMetaPut(sync_meta::kFirstSyncDone, QStringLiteral("1"));
  co_await marked;
}

// Does nothing unless adoption is pending. A null exchange means there is no family read to wait
// for. When it has to wait, it returns with the flags untouched and a later call can finish the
// work.
Task<void> SettingsSyncAdapter::finishSettingsAdoption(FamilySettingsExchange* exchange) {
  SyncStore* store = hook_.store;
  Task<std::optional<QString>> adoptRead = store->syncMetaGet(sync_meta::kSettingsAdopt);
  if (co_await adoptRead != QStringLiteral("1")) co_return;
  if (exchange) {
    Task<bool> waiting = exchange->awaitsFirstRead();
    if (co_await waiting) co_return;
  }
  Task<std::optional<QString>> leftRead = store->syncMetaGet(sync_meta::kSettingsLeftByOwner);
  const bool leftByOwner = co_await leftRead == QStringLiteral("1");
  Task<void> adopted = adoptLocalSettings(leftByOwner);
  co_await adopted;
  // Cleared only after adoption succeeds. If that throws, the next call repeats it, and keys
  // stamped by then are skipped.
  for (const QString& key :
       {sync_meta::kSettingsAdopt, sync_meta::kSettingsAdoptReceived, sync_meta::kSettingsLeftByOwner}) {
    Task<void> removed = store->syncMetaPut(key, std::nullopt);
    co_await removed;
  }
}

// Settles each setting that has a value but no stamp. If the values belong to an earlier owner or
// the account sent any setting, they get the zero stamp and are not queued. Otherwise they are
// recorded as changes made now and go to the account.
Task<void> SettingsSyncAdapter::adoptLocalSettings(bool leftByOwner) {
  if (!attached()) co_return;
  SyncStore* store = hook_.store;
  Task<std::optional<QString>> receivedRead = store->syncMetaGet(sync_meta::kSettingsAdoptReceived);
  const bool received = co_await receivedRead == QStringLiteral("1");
  for (const QString& key : syncedSettingKeys()) {
    Task<std::optional<QString>> stampRead = store->syncMetaGet(sync_meta::kSettingsHlcPrefix + key);
    // A stamp means that a remote record or a local change has already settled this key.
    if (co_await stampRead) continue;
    Task<std::optional<QString>> reading = readSyncedSetting(key);
    const std::optional<QString> value = co_await reading;
    if (!value) continue;
    if (leftByOwner || received) {
      // The account's values win: the local one never overrides them.
      Task<void> w1 = store->syncMetaPut(sync_meta::kSettingsHlcPrefix + key, zeroHlc());
      co_await w1;
      Task<void> w2 = markSettingSeen(key, settingsWireValue(value));
      co_await w2;
    } else {
      Task<bool> recorded = recordSettingChange(key);
      co_await recorded;
    }
  }
}

// Reads the raw store rather than readSyncedSetting(), so a language code that matches no language
// is removed too. No stamp is issued and no outbox row queued, so the reset is not recorded as a
// change.
Task<QStringList> SettingsSyncAdapter::resetSyncedSettings() {
  QStringList removed;
  for (const QString& key : syncedSettingKeys()) {
    Task<std::optional<QString>> reading = settings_.readSetting(key);
    if (!co_await reading) continue;
    Task<void> gone = settings_.removeSetting(key);
    co_await gone;
    if (attached()) {
      // With the old mark left in place, choosing the same value again would look unchanged to
      // recordSettingChange() and would not be queued.
      Task<void> unseen = hook_.store->syncMetaPut(sync_meta::kSettingsSeenPrefix + key, std::nullopt);
      co_await unseen;
    }
    removed.append(key);
    announceAppliedSetting(key);
  }
  co_return removed;
}

}  // namespace velodia

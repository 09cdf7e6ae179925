/*
 * Puts together the sync parts of one device without an engine, so that a test can call the store,
 * the adapter or the exchange directly. The constructor only signs in; a test calls attach() when
 * the adapter should be connected to the clock and the store. The helpers block until their task
 * is done, so tests read as plain sequences.
 */
#pragma once

#include "app/cloud/sync/family_settings_exchange.h"
#include "app/cloud/sync/hybrid_clock.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_api.h"
#include "app/cloud/sync/sync_store.h"
#include "app/storage/database_executor.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/account_rig.h"
#include "tests/support/fakecloud/fake_sync_families.h"
#include "tests/support/playback/memory_stores.h"

namespace velodia::testing {

// The family sync pieces of one device over the fake cloud: a signed-in
// session, a private main database, a hand-driven clock and settings in memory.
struct SyncRig {
  static inline const QString kUser = QStringLiteral("ada");
  // The device the account rig signs in with.
  static inline const QString kDevice = QStringLiteral("0123456789abcdef0123456789abcdef");

  SyncRig() {
    account.signedIn(kUser);
    // Signing in made requests of its own; without this they would show up in a test's request
    // counts.
    account.cloud.server().clearRequests();
  }

  // Members are built in this order and refer to earlier ones: the exchange needs the adapter,
  // store, api and clocks, so it must stay below them.
  AccountRig account;
  FakeSyncFamilies families{account.cloud};
  DatabaseExecutor database{QStringLiteral(":memory:"), nullptr};
  SyncStore store{database};
  HybridClock hlc{account.clock};
  MemorySettings settings;
  SettingsSyncAdapter adapter{settings.store};
  SyncApi api{*account.client, *account.session};
  FamilySettingsExchange exchange{adapter, store, api, hlc, account.clock};
  int localChanges = 0;

  ManualClock& clock() { return account.clock; }
  void attach() {
    hlc.setDeviceId(kDevice);
    // The hook holds pointers into this rig and its callback captures `this`, so the rig must stay
    // where it is once attached.
    await(adapter.attachSettingsAdapter(
        SettingsSyncHook{&hlc, &store, &account.clock, [this] { ++localChanges; }}));
  }
  void write(const QString& key, const QString& value) {
    await(SyncedSettingsWriter(settings.store, adapter).writeSetting(key, value));
  }
  std::optional<QString> setting(const QString& key) { return await(settings.store.readSetting(key)); }
  std::optional<QString> meta(const QString& key) { return await(store.syncMetaGet(key)); }
  void putMeta(const QString& key, const std::optional<QString>& value) {
    await(store.syncMetaPut(key, value));
  }
  FakeSyncFamilies::Family& family(const QString& name) { return families.family(kUser, name); }
};

}  // namespace velodia::testing

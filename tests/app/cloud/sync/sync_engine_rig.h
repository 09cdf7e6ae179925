#pragma once

#include "app/cloud/account/account_session.h"
#include "app/cloud/cloud_api_client.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_api.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/storage/database_executor.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/account_rig.h"
#include "tests/support/fakecloud/fake_sync_families.h"
#include "tests/support/fakecloud/memory_secret_store.h"
#include "tests/support/playback/memory_stores.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

namespace velodia::testing {

// One computer of the account: its own session, secure store, device id,
// database and preferences, over a fake cloud that several devices share.
// The locator is process-wide, so every part is wired here by hand.
class SyncDevice {
 public:
  // `noted`: the store notes in the preferences whether a session is kept, as
  // the program's does; otherwise it asks the secure store every time.
  SyncDevice(FakeCloud& cloud, ManualClock& clock, QString deviceId, bool noted = false)
      : cloud_(&cloud), clock_(&clock), deviceId(std::move(deviceId)) {
    CloudApiClientOptions options;
    options.baseUrl = cloud.origin();
    options.urlPolicy.allowLoopbackHttp = true;
    client = std::make_unique<CloudApiClient>(options, clock);
    secrets.values.insert(kDeviceIdSecretKey, this->deviceId);
    if (noted) {
      store = std::make_unique<SecureSessionStore>(secrets, &presence,
                                                   [this] { return syncStateNamesOwner(database); });
    } else {
      store = std::make_unique<SecureSessionStore>(secrets);
    }
    AccountPhotoCacheOptions photo;
    const QString folder = accountPhotoDirectory(dataDir.path());
    photo.folder = [folder] { return folder; };
    photos = std::make_unique<AccountPhotoCache>(photo, clock);
    DeviceIdentity identity;
    identity.name = QStringLiteral("Computer ") + this->deviceId.left(4);
    session = std::make_unique<AccountSession>(AccountSession::Parts{
        AccountApi(*client), store.get(), identity, &google, &apple, photos.get(), &clock});
    api = std::make_unique<SyncApi>(*client, *session);
    engine = std::make_unique<SyncEngine>(SyncEngineConfig{&adapter}, database, *session, *api, clock);
  }
  ~SyncDevice() {
    engine.reset();
    session.reset();
    drainEvents();
  }

  // A session of `userId` on this device, as if signed in before the start.
  void storeSession(const QString& userId, qint64 expiresInMs = 3'600'000) {
    if (!cloud_->users().contains(userId)) cloud_->addUser(userId, userId + QStringLiteral("@example.org"));
    const FakeCloud::Issued issued = cloud_->issueSession(userId, deviceId);
    StoredSession s;
    s.accessToken = issued.accessToken;
    s.refreshToken = issued.refreshToken;
    s.accessExpiresAtMs = clock_->nowMs() + expiresInMs;
    s.user = AccountUser{userId, std::nullopt, userId + QStringLiteral("@example.org")};
    s.provider = QStringLiteral("google");
    s.photoResolved = true;
    secrets.values.insert(kSessionSecretKey, QString::fromUtf8(s.toJson()));
  }
  // Reads the stored session and starts the engine, then lets its first pass end.
  void start() {
    await(session->restoreSession());
    await(engine->startSyncEngine());
    settle();
  }
  // Signs in through the scripted provider as the Google user `subject`
  // (user id "user-" + subject) and lets the binding and its pass end.
  void signInAs(const QString& subject) {
    const QString token = QStringLiteral("idtoken-") + subject;
    cloud_->acceptIdToken(token, FakeCloud::GoogleIdentity{subject, subject + QStringLiteral("@example.org"),
                                                           subject, QString()});
    google.next = ProviderSignInResult{ProviderCredential{QStringLiteral("google"), token, std::nullopt}, {}};
    await(session->signInWithGoogle());
    settle();
  }
  // Runs until no binding and no pass is left.
  void settle() {
    for (int i = 0; i < 100; ++i) {
      await(engine->bindIdle());
      await(engine->passIdle());
      drainEvents();
      if (!engine->passRunning() && engine->bindIdle().isDone()) return;
    }
  }
  void syncNow() {
    engine->syncNow();
    settle();
  }
  void write(const QString& key, const QString& value) {
    await(SyncedSettingsWriter(settings.store, adapter).writeSetting(key, value));
    drainEvents();
  }
  std::optional<QString> setting(const QString& key) { return await(settings.store.readSetting(key)); }
  std::optional<QString> meta(const QString& key) { return await(engine->store().syncMetaGet(key)); }
  void putMeta(const QString& key, const std::optional<QString>& value) {
    await(engine->store().syncMetaPut(key, value));
  }
  qint64 outbox() { return await(engine->store().countOutbox()); }
  SyncState state() const { return engine->currentStatus().state; }
  QString userId() const { return session->currentUser() ? session->currentUser()->id : QString(); }

 private:
  FakeCloud* cloud_;
  ManualClock* clock_;

 public:
  QString deviceId;
  std::unique_ptr<CloudApiClient> client;
  MemorySecretStore secrets;
  MemorySettings presenceSettings;
  PreferencesSessionPresence presence{presenceSettings.store};
  std::unique_ptr<SecureSessionStore> store;
  QTemporaryDir dataDir;
  std::unique_ptr<AccountPhotoCache> photos;
  ScriptedProvider google;
  ScriptedProvider apple;
  std::unique_ptr<AccountSession> session;
  DatabaseExecutor database{QStringLiteral(":memory:"), nullptr};
  MemorySettings settings;
  SettingsSyncAdapter adapter{settings.store};
  std::unique_ptr<SyncApi> api;
  std::unique_ptr<SyncEngine> engine;
};

// One fake cloud with its sync families and the devices over it.
struct SyncCloudRig {
  static inline const QString kUser = QStringLiteral("ada");
  static inline const QString kDeviceA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  static inline const QString kDeviceB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
  static inline const QString kOtherDevice = QStringLiteral("cccccccccccccccccccccccccccccccc");

  ManualClock clock;
  FakeCloud cloud{clock};
  FakeSyncFamilies families{cloud};

  std::unique_ptr<SyncDevice> device(const QString& id = kDeviceA, bool noted = false) {
    return std::make_unique<SyncDevice>(cloud, clock, id, noted);
  }
  // A device signed in as ada and started.
  std::unique_ptr<SyncDevice> started(const QString& id = kDeviceA) {
    auto d = device(id);
    d->storeSession(kUser);
    d->start();
    return d;
  }
  FakeSyncFamilies::Family& family(const QString& user = kUser) { return families.family(user, "velodia"); }
  // A settings record from another device.
  qint64 addRemote(const QString& key, const QString& value, qint64 ms, const QString& user = kUser) {
    return families.addChange(user, "velodia",
                              {"settings", settingUid(key), formatHlc({ms, 0, kOtherDevice}), false, 1,
                               QJsonObject{{"key", key}, {"value", value}}, 0, kOtherDevice});
  }
  QList<FakeRequest> requests(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : cloud.server().requests())
      if (r.path == path) out.append(r);
    return out;
  }
  // The value of `key` in the account's family, or none.
  std::optional<QString> remote(const QString& key, const QString& user = kUser) const {
    for (const FakeSyncFamilies::Record& r : families.state(user, "velodia"))
      if (r.uid == settingUid(key) && !r.deleted) return r.payload.toObject().value("value").toString();
    return std::nullopt;
  }
  static QString socketText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
  }
};

}  // namespace velodia::testing

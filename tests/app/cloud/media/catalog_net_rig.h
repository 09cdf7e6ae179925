#pragma once

#include "app/cloud/account/account_session.h"
#include "app/cloud/cloud_api_client.h"
#include "app/cloud/media/catalog_media_apply.h"
#include "app/cloud/media/catalog_pull.h"
#include "app/cloud/media/catalog_push.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_builder.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_compaction.h"
#include "app/cloud/sync/catalog_delta_upload.h"
#include "app/cloud/sync/catalog_slice.h"
#include "app/cloud/sync/hybrid_clock.h"
#include "tests/app/model/library_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/account_rig.h"
#include "tests/support/fakecloud/fake_media.h"
#include "tests/support/fakecloud/fake_object_store.h"
#include "tests/support/fakecloud/memory_secret_store.h"

#include <QTemporaryDir>

#include <memory>

namespace velodia::testing {

// One account ("ada") on a fake cloud whose catalogue keeps real state, and
// its object store, shared by the devices over it.
struct CatalogNetAccount {
  static inline const QString kUser = QStringLiteral("ada");

  ManualClock clock;
  FakeCloud cloud{clock};
  FakeObjectStore store{clock};
  FakeMedia media{cloud, store};

  CatalogNetAccount() {
    media.liveCatalogue = true;
    cloud.addUser(kUser, kUser + QStringLiteral("@example.org"));
  }
  FakeMedia::Library& library() { return media.libraries[kUser]; }
  // Requests of the cloud's server under one media route tail ("/changes").
  int requestsTo(const QByteArray& method, const QString& tail) const {
    int n = 0;
    for (const FakeRequest& r : cloud.server().requests())
      if (r.method == method && r.path == FakeMedia::route(tail)) ++n;
    return n;
  }
};

// Where a device finds its account: the cloud's address, a session issued
// for the device and a clock. A device in a child process gets these from the
// test that runs the account.
struct CatalogNetLink {
  ManualClock* clock = nullptr;
  QString origin;
  FakeCloud::Issued issued;
  QString databaseFolder;  // a temporary folder of its own when empty
};

// One computer of the account: its own session, device id, main database and
// catalogue client over the shared account.
class CatalogNetDevice {
 public:
  CatalogNetDevice(CatalogNetAccount& account, QString id)
      : CatalogNetDevice(CatalogNetLink{&account.clock,
                                        account.cloud.origin(),
                                        account.cloud.issueSession(CatalogNetAccount::kUser, id),
                                        {}},
                         id) {}
  CatalogNetDevice(const CatalogNetLink& link, QString id)
      : clock_(link.clock), deviceId(std::move(id)), library(link.databaseFolder) {
    ManualClock& clock = *link.clock;
    CloudApiClientOptions options;
    options.baseUrl = link.origin;
    options.urlPolicy.allowLoopbackHttp = true;
    client = std::make_unique<CloudApiClient>(options, clock);
    secrets.values.insert(kDeviceIdSecretKey, deviceId);
    store = std::make_unique<SecureSessionStore>(secrets);
    AccountPhotoCacheOptions photo;
    const QString folder = accountPhotoDirectory(dataDir.path());
    photo.folder = [folder] { return folder; };
    photos = std::make_unique<AccountPhotoCache>(photo, clock);
    DeviceIdentity identity;
    identity.name = QStringLiteral("Computer ") + deviceId.left(4);
    session = std::make_unique<AccountSession>(AccountSession::Parts{
        AccountApi(*client), store.get(), identity, &google, &apple, photos.get(), &clock});
    api = std::make_unique<CloudMediaApi>(*client, *session, clock);
    TransferHttpClientOptions transferOptions;
    transferOptions.urlPolicy.allowLoopbackHttp = true;
    transfer = std::make_unique<TransferHttpClient>(transferOptions, clock);
    reader = std::make_unique<ObjectStoreReader>(*api, *transfer, clock);
    hlc.setDeviceId(deviceId);
    catalog = std::make_unique<CatalogClient>(library.db, hlc, clock, [this] { return readyTask(deviceId); });
    applier = std::make_unique<CatalogApplier>(*catalog);
    builder = std::make_unique<CatalogBuilder>(*catalog, *applier);
    CatalogClient* c = catalog.get();
    const CatalogRemote net = remote();
    catalog->setPublishStep([c, net] { return publishCatalogChanges(*c, net); });

    const FakeCloud::Issued& issued = link.issued;
    StoredSession s;
    s.accessToken = issued.accessToken;
    s.refreshToken = issued.refreshToken;
    s.accessExpiresAtMs = clock.nowMs() + 24 * 3'600'000LL;
    s.user = AccountUser{CatalogNetAccount::kUser, std::nullopt, CatalogNetAccount::kUser + "@example.org"};
    s.provider = QStringLiteral("google");
    s.photoResolved = true;
    secrets.values.insert(kSessionSecretKey, QString::fromUtf8(s.toJson()));
    await(session->restoreSession());
    await(catalog->bindCatalog(CatalogNetAccount::kUser));
  }
  ~CatalogNetDevice() {
    builder.reset();
    applier.reset();
    catalog.reset();
    reader.reset();
    transfer.reset();
    api.reset();
    session.reset();
    drainEvents();
  }

  CatalogRemote remote() {
    CatalogRemote net{api.get(), reader.get(), transfer.get()};
    if (readLimit) net.readLimit = *readLimit;
    if (inflateLimit) net.inflateLimit = *inflateLimit;
    return net;
  }
  // Smaller limits, so the tests of what passes them stay small.
  std::optional<qint64> readLimit;
  std::optional<qint64> inflateLimit;
  CatalogPullResult pull() { return await(pullCatalog(*catalog, remote())); }
  void push() { await(runCatalogExclusive(*catalog, remote())); }
  bool compact() { return await(compactCatalog(*catalog, remote())); }
  // The media step for what the pull changed, then the other entities.
  QSet<qint64> applyMedia(std::optional<QSet<QString>> scope) {
    return await(applyCatalogMedia(*catalog, *applier, std::move(scope)));
  }
  void build() { await(builder->runCatalogSync()); }
  // One backup cycle's catalogue steps: pull, media, journal, publication.
  void cycle() {
    const CatalogPullResult pulled = pull();
    const QSet<QString> changed = catalog->takeChangedMediaKeys();
    applyMedia(pulled.generationChanged ? std::nullopt : std::optional<QSet<QString>>(changed));
    build();
    push();
  }
  // Commits entries as this device's local changes.
  void commit(QList<CatalogEntry> entries) { await(catalog->commitCatalogEntries(std::move(entries))); }
  QString stamp() { return catalog->nextCatalogHlc(); }
  const CatalogState& state() const { return catalog->state(); }
  QStringList pendingKeys() const {
    QStringList out;
    for (const CatalogEntry& e : state().pendingChanges) out.append(e.entity + " " + e.key);
    return out;
  }
  // Every entry of the local catalogue as "entity key hlc op", sorted.
  QStringList catalogText() const {
    QStringList out;
    const Catalog& c = catalog->catalog();
    for (const QString& entity : c.entityNames())
      for (const CatalogEntry& e : c.entityMap(entity))
        out.append(e.entity + " " + e.key + " " + e.hlc + " " + catalogOpName(e.op));
    out.sort();
    return out;
  }

 private:
  ManualClock* clock_;

 public:
  QString deviceId;
  LibraryFixture library;
  std::unique_ptr<CloudApiClient> client;
  MemorySecretStore secrets;
  std::unique_ptr<SecureSessionStore> store;
  QTemporaryDir dataDir;
  std::unique_ptr<AccountPhotoCache> photos;
  ScriptedProvider google;
  ScriptedProvider apple;
  std::unique_ptr<AccountSession> session;
  std::unique_ptr<CloudMediaApi> api;
  std::unique_ptr<TransferHttpClient> transfer;
  std::unique_ptr<ObjectStoreReader> reader;
  HybridClock hlc{*clock_};
  std::unique_ptr<CatalogClient> catalog;
  std::unique_ptr<CatalogApplier> applier;
  std::unique_ptr<CatalogBuilder> builder;
};

inline QString catalogNetContentId(int n) {
  // Distinct in both halves: account-only rows are named by the first 32 digits.
  const QString half = QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
  return half + half;
}

// The media data of a song stored in the account.
inline QJsonObject catalogNetMedia(int n, qint64 addedAtMs = 1'600'000'000'000,
                                   std::optional<qint64> trashedAt = std::nullopt) {
  MediaEntry m;
  m.contentId = catalogNetContentId(n);
  m.format = QStringLiteral("mp3");
  m.mime = QStringLiteral("audio/mpeg");
  m.name = QStringLiteral("song%1.mp3").arg(n);
  m.size = 1000 + n;
  m.sha1 = QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0'));
  m.durationMs = 180'000;
  m.tags.title = QStringLiteral("Song %1").arg(n);
  m.addedAt = addedAtMs;
  m.trashedAt = trashedAt;
  if (trashedAt) m.trashedBy = QStringLiteral("user");
  return encodeMediaEntry(m);
}

}  // namespace velodia::testing

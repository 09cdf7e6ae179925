/*
 * Wires up one device's catalogue for tests, from the library database and clocks to the client,
 * applier and builder. Local changes enter as library rows plus journal() and leave through
 * build() as pending changes. Remote ones enter the catalogue through receive() and reach the
 * library through applyAll(). The helpers wait for the work they start, so a test can check
 * results on the next line.
 */
#pragma once

#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_builder.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/hybrid_clock.h"
#include "app/model/fold_key.h"
#include "app/storage/change_journal.h"
#include "app/storage/fractional_index.h"
#include "tests/app/model/library_fixture.h"

#include <QJsonDocument>

namespace velodia::testing {

// One device's catalogue over its own main database, clock and device id,
// bound to the account "ada" with a usable head.
struct CatalogRig {
  static inline const QString kOwner = QStringLiteral("ada");

  explicit CatalogRig(QString device = QString(32, QLatin1Char('a')), qint64 nowMs = 1'700'000'000'000)
      : deviceId(std::move(device)), clock(nowMs) {
    // The device id is set before binding, so stamps made from then on carry it. The head's server
    // time equals the manual clock, so the two start without an offset.
    hlc.setDeviceId(deviceId);
    await(client.bindCatalog(kOwner));
    CatalogHead head;
    head.usage.quotaBytes = 1'000'000;
    head.serverTime = QDateTime::fromMSecsSinceEpoch(nowMs);
    client.setHead(head);
  }

  // Declaration order matters: each member is built from those above it and destroyed before them.
  // Some lambdas keep this, so a rig must stay where it was built.
  QString deviceId;
  LibraryFixture library;
  ManualClock clock;
  HybridClock hlc{clock};
  CatalogClient client{library.db, hlc, clock, [this] { return readyTask(deviceId); }};
  CatalogApplier applier{client};
  // Looked up on each call, so a test may set it after construction. While empty, the builder gets
  // false.
  std::function<Task<bool>(QString)> backup;
  CatalogBuilder builder{client, applier, [this](QString owner) {
                           return backup ? backup(std::move(owner)) : readyTask(false);
                         }};
  QList<QList<CatalogEntry>> published;

  // Sends nothing: keeps what would go out and empties the pending list.
  void capturePublishes() {
    client.setPublishStep([this]() -> Task<void> {
      // Each publish adds one list, saved before the pending changes are cleared.
      published.append(client.state().pendingChanges);
      CatalogState next = client.state();
      next.pendingChanges.clear();
      return client.saveState(next);
    });
  }

  qint64 addAccountSong(const QString& title, const QString& contentId) {
    return library.addAccountSong(title, contentId);
  }
  void journal(const QString& entity, const QString& key) {
    // There is one row per entity and key. Writing a key again moves it to the highest seq plus
    // one: with rows at 1 and 2, journalling the first again gives it 3.
    library.exec(QStringLiteral("INSERT INTO library_outbox_model (entity, entry_key, seq) VALUES (?, ?, "
                                "(SELECT COALESCE(MAX(seq), 0) + 1 FROM library_outbox_model)) ON CONFLICT "
                                "(entity, entry_key) DO UPDATE SET seq = excluded.seq"),
                 {entity, key});
  }
  void build() { await(builder.runCatalogSync()); }
  void applyAll() { await(applier.applyCatalogToLibrary(std::nullopt)); }
  // Remote entries (another device's slice) folded in as the pull would.
  void receive(QList<CatalogEntry> entries, std::optional<QString> device = std::nullopt) {
    await(client.runCatalogWrite<void>(
        [this, entries, device] { return client.applyCatalogBatch(entries, device); }));
  }
  // Null when the catalogue has no such entry. The pointer leads into the current catalogue, so
  // copy what is needed after another change.
  const CatalogEntry* entry(const QString& entity, const QString& key) const {
    return client.catalog().lookup(entity, key);
  }
  QList<CatalogEntry> pending() const { return client.state().pendingChanges; }
  // "entity key" of the pending changes.
  QStringList pendingPairs() const {
    QStringList out;
    for (const CatalogEntry& e : pending()) out.append(e.entity + " " + e.key);
    return out;
  }
  // The id must exist, since the result is dereferenced unchecked.
  SongModelData song(qint64 id) { return *await(library.repo.findSongById(id)); }
  QString stamp(qint64 ms, const QString& device, int counter = 0) const {
    return formatHlc({ms, counter, device});
  }
};

inline QString catalogRigContentId(char c) {
  return QString(64, QLatin1Char(c));
}
inline QString catalogRigUid(char c) {
  return QString(32, QLatin1Char(c));
}

}  // namespace velodia::testing

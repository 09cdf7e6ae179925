#pragma once

// The media routes of the account's library ("/v1/media/velodia/..."), in
// memory, on a FakeCloud. Upload addresses are presigned PUTs to a
// FakeObjectStore; the read credential is a temporary key the store accepts.
// Faults go on the cloud's server with the route's pattern, for instance
//   cloud.server().fault("POST", FakeMedia::route("/batches"), FakeFault::reply(...));
// and `replyEdits` changes a reply before it goes out (to drop or retype a
// field): replyEdits["POST /batches"] = [](QJsonObject& o) { o.remove("delta_url"); };

#include "tests/support/fakecloud/fake_cloud.h"
#include "tests/support/fakecloud/fake_object_store.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <functional>

namespace velodia::testing {

class FakeMedia {
 public:
  struct Batch {
    QString userId;
    bool changes = false;
    QStringList contentIds;
    bool completed = false;
    bool aborted = false;
  };
  struct Credential {
    QString accessKeyId;
    QString secret;
    QString sessionToken;
  };

  FakeMedia(FakeCloud& cloud, FakeObjectStore& store);

  static QString route(const QString& tail) { return QStringLiteral("/v1/media/velodia") + tail; }

  // Originals above this size are planned in parts of `partSize`.
  qint64 multipartAbove = 64 * 1024 * 1024;
  qint64 partSize = 8 * 1024 * 1024;
  // With it set, completion joins an original's listed parts into its object
  // and fails the song ("invalid_part") when one is missing or under another ETag.
  bool assembleParts = false;
  qint64 credentialLifetimeMs = 60 * 60 * 1000;
  QString prefixOf(const QString& userId) const {
    const qint64 generation = liveCatalogue ? libraries.value(userId).generation : 1;
    return QStringLiteral("lib/") + userId + QStringLiteral("/g") + QString::number(generation) +
           QStringLiteral("/");
  }

  // With liveCatalogue set, the head, deltas and base are the account's real
  // state: each completed batch that carries a delta whose slice the store
  // holds becomes the next delta, a head lists the deltas after `since`,
  // `headPage` at a time, and a committed compaction whose 16 shards are
  // stored becomes the base, under the optimistic base version. Without it
  // the head is a fixed reply.
  struct CatalogDeltaRecord {
    qint64 seq = 0;
    QString id;
    qint64 entries = 0;
    qint64 bytes = 0;
  };
  struct Library {
    qint64 generation = 1;
    qint64 baseVersion = 0;
    QString baseId;
    qint64 baseUptoSeq = 0;
    qint64 baseEntries = 0;
    qint64 lastSeq = 0;
    QList<CatalogDeltaRecord> deltas;
  };
  bool liveCatalogue = false;
  int headPage = 100;
  QHash<QString, Library> libraries;  // by user id
  // The key of a delta slice or base shard under the user's prefix.
  QString deltaKey(const QString& userId, const QString& id) const {
    return prefixOf(userId) + QStringLiteral("c/d/") + id + QStringLiteral(".json.gz");
  }
  QString shardKey(const QString& userId, const QString& baseId, int n) const {
    return prefixOf(userId) + QStringLiteral("c/b/") + baseId + u'/' + QString::number(n, 16) +
           QStringLiteral(".json.gz");
  }

  // Presigns upload addresses in place of the fake store (another store process).
  std::function<QUrl(const QString& key)> presignWith;

  QHash<QString, std::function<void(QJsonObject&)>> replyEdits;  // by "METHOD tail"
  QHash<QString, Batch> batches;
  QStringList trash;              // content ids in the cloud Trash
  QStringList stored;             // content ids stored
  QList<Credential> credentials;  // every one handed out, in order
  qint64 baseVersion = 1;
  QString baseId = QStringLiteral("base1");

 private:
  using Handler = std::function<QJsonObject(const FakeRequest&, const QString& userId, FakeReply& refusal)>;
  void on(const QByteArray& method, const QString& tail, Handler handler);
  QString newId();
  QUrl presign(const QString& key) const { return presignWith ? presignWith(key) : store_->presignPut(key); }
  QJsonObject changesBatch(const QString& userId);
  QJsonObject liveHead(const QString& userId, qint64 since);
  QJsonObject liveCompact(const QJsonObject& body, const QString& userId, FakeReply& refusal);

  FakeCloud* cloud_;
  FakeObjectStore* store_;
  int counter_ = 0;
};

}  // namespace velodia::testing

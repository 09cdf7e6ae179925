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
  qint64 credentialLifetimeMs = 60 * 60 * 1000;
  QString prefixOf(const QString& userId) const {
    return QStringLiteral("lib/") + userId + QStringLiteral("/g1/");
  }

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
  QJsonObject changesBatch(const QString& userId);

  FakeCloud* cloud_;
  FakeObjectStore* store_;
  int counter_ = 0;
};

}  // namespace velodia::testing

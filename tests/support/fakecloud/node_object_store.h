#pragma once

// The object store as a separate node process: s3rver keeps the objects and a
// front of ours (tests/objectstore/front.js) checks every signature
// with AWS's own signer and injects faults. Started on a free loopback port
// for the life of the object; control calls are blocking and local.
//   NodeObjectStore store;
//   ASSERT_TRUE(store.started()) << store.error();
//   store.setClock(clock.nowMs());
//   store.acceptKey("KEY", "secret", "token", expiresAtMs);
//   store.fault({{"method", "GET"}, {"status", 503}, {"code", "SlowDown"}});
//   store.fault({{"method", "GET"}, {"mode", "cut"}});
//   store.fault({{"method", "PUT"}, {"etag", "\"other\""}});   // passes on, another ETag

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace velodia::testing {

class FakeMedia;

class NodeObjectStore {
 public:
  NodeObjectStore();
  ~NodeObjectStore();

  bool started() const { return port_ != 0; }
  const QString& error() const { return error_; }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  QString bucket() const { return QStringLiteral("velodia-media"); }
  QString region() const { return QStringLiteral("eu-test-1"); }

  void setClock(qint64 nowMs);
  void acceptKey(const QString& accessKeyId, const QString& secret, const QString& sessionToken,
                 qint64 expiresAtMs);
  void fault(const QJsonObject& fault);
  QUrl presignPut(const QString& key, qint64 seconds = 900);
  QStringList refusals();

 private:
  QByteArray control(const QString& path, const QJsonObject& body);

  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

// The media routes hand out read credentials of `store` under `keyId`, which
// the store accepts for an hour from `nowMs`.
void readFromNodeStore(FakeMedia& media, NodeObjectStore& store, const QString& keyId, qint64 nowMs);

}  // namespace velodia::testing

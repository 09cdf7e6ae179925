#pragma once

// An S3-like object store for tests, on a FakeHttpServer of its own: path-style
// "/<bucket>/<key>", objects in memory. It checks every request the way the
// real store would: GET and HEAD signed with Signature Version 4 in the
// headers under a temporary key and its session token, PUT presigned in the
// query (presignPut), the clock skew, the expiry, Content-MD5 and
// x-amz-checksum-sha256. Its signature check is written apart from the
// program's signer (Qt's HMAC, its own canonical form), so the two do not
// share a mistake. Refusals are S3 error documents:
//   <Error><Code>SignatureDoesNotMatch</Code>...</Error>
// Faults go on the server as for any fake route:
//   store.server().fault("GET", FakeObjectStore::objectRoute(), FakeFault::reply(...));

#include "tests/support/fakecloud/fake_http_server.h"

#include <QHash>
#include <QMap>
#include <QStringList>

namespace velodia::testing {

class FakeObjectStore {
 public:
  struct TemporaryKey {
    QString secret;
    QString sessionToken;
    qint64 expiresAtMs = 0;
  };

  explicit FakeObjectStore(Clock& clock, std::optional<FakeHttpServer::Tls> tls = std::nullopt);

  FakeHttpServer& server() { return server_; }
  QString origin() const { return server_.origin(); }
  static QString objectRoute() { return QStringLiteral("/{bucket}/{*key}"); }

  QString bucket = QStringLiteral("velodia-media");
  QString region = QStringLiteral("eu-test-1");

  // A temporary key the store accepts for signed reads.
  void acceptKey(const QString& accessKeyId, TemporaryKey key) { keys_.insert(accessKeyId, std::move(key)); }
  // A presigned PUT address for the key, valid for `seconds`.
  QUrl presignPut(const QString& key, qint64 seconds = 900) const;

  QMap<QString, QByteArray> objects;  // by key
  // Why each refused request was refused (the S3 error code), in order.
  QStringList refusals;

  // The S3 error document of a code.
  static QByteArray errorDocument(const QString& code);

 private:
  FakeReply handle(const FakeRequest& request);
  FakeReply refuse(int status, const QString& code);
  std::optional<QString> checkHeaderSignature(const FakeRequest& request) const;
  std::optional<QString> checkPresigned(const FakeRequest& request) const;

  Clock* clock_;
  FakeHttpServer server_;
  QHash<QString, TemporaryKey> keys_;
  QString presignKeyId_ = QStringLiteral("PRESIGNKEY");
  QString presignSecret_ = QStringLiteral("storesecret-presign");
};

// Signature Version 4 as the store checks it, written apart from the
// program's signer.
namespace storesig {
QByteArray canonicalRequest(const QByteArray& method, const QString& rawPath, const QString& rawQuery,
                            const QList<std::pair<QByteArray, QByteArray>>& signedHeaders,
                            const QByteArray& payloadHash);
QByteArray signature(const QString& secret, const QByteArray& date, const QString& region,
                     const QByteArray& amzDate, const QByteArray& canonical);
}  // namespace storesig

}  // namespace velodia::testing

/*
 * Runs a node child process that serves objects over HTTP on loopback, and steers it with small
 * JSON POSTs. The constructor starts the child and learns the port from its first output; the
 * control calls go to that port, so they need a store that reports itself started. Each one opens
 * its own blocking connection and gets the reply body back, which some callers parse and others
 * drop. The last function ties the store to a fake media service by giving both the same
 * credentials.
 */
#include "tests/support/fakecloud/node_object_store.h"

#include "tests/support/fakecloud/fake_media.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpSocket>

namespace velodia::testing {

NodeObjectStore::NodeObjectStore() {
  const QString folder = QStringLiteral(VELODIA_SOURCE_DIR) + QStringLiteral("/tests/objectstore");
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  // Checked before anything is launched, so a machine without the packages gets an error that says
  // what to run, and the port stays 0.
  if (node.isEmpty() || !QFileInfo::exists(folder + QStringLiteral("/node_modules/s3rver"))) {
    error_ = QStringLiteral("node or the store's packages are missing: run scripts/install-deps.sh");
    return;
  }
  process_.setWorkingDirectory(folder);
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.start(node, {QStringLiteral("front.js")});
  QElapsedTimer timer;
  timer.start();
  QByteArray out;
  // Output can arrive in pieces, so it is gathered until a line break shows that the port number
  // is complete. A wait that times out while the child runs is tried again; one that fails because
  // the child has gone ends the loop early.
  while (timer.elapsed() < 60'000 && !out.contains('\n')) {
    if (!process_.waitForReadyRead(500) && process_.state() != QProcess::Running) break;
    out += process_.readAllStandardOutput();
  }
  if (out.startsWith("ready ")) {
    // For "ready 40123\n", mid(6) leaves "40123\n" and trimming drops the line break before the
    // conversion.
    port_ = quint16(out.mid(6).trimmed().toUInt());
  } else {
    error_ = QStringLiteral("the store did not start: ") + QString::fromUtf8(process_.readAllStandardError());
  }
}

NodeObjectStore::~NodeObjectStore() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();  // the front stops when its input ends
  if (!process_.waitForFinished(5000)) {
    // For a child that did not stop at the end of its input; the second wait lets it be reaped
    // before `process_` is destroyed.
    process_.kill();
    process_.waitForFinished(2000);
  }
}

QByteArray NodeObjectStore::control(const QString& path, const QJsonObject& body) {
  const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
  if (!socket.waitForConnected(30000)) return {};
  // `connection: close` asks the server to hang up after its reply, and that hang-up is what ends
  // the read loop below. On a connection kept open, the loop would sit out its 30 second wait.
  socket.write("POST " + path.toUtf8() + " HTTP/1.1\r\nhost: 127.0.0.1:" + QByteArray::number(port_) +
               "\r\ncontent-type: application/json\r\nconnection: close\r\ncontent-length: " +
               QByteArray::number(json.size()) + "\r\n\r\n" + json);
  QByteArray reply;
  while (socket.waitForReadyRead(30000)) reply += socket.readAll();
  reply += socket.readAll();
  const qsizetype bodyAt = reply.indexOf("\r\n\r\n");
  return bodyAt < 0 ? QByteArray() : reply.mid(bodyAt + 4);
}

void NodeObjectStore::setClock(qint64 nowMs) {
  control(QStringLiteral("/__front/clock"), {{QStringLiteral("nowMs"), nowMs}});
}

void NodeObjectStore::acceptKey(const QString& accessKeyId, const QString& secret,
                                const QString& sessionToken, qint64 expiresAtMs) {
  control(QStringLiteral("/__front/key"), {{QStringLiteral("accessKeyId"), accessKeyId},
                                           {QStringLiteral("secretAccessKey"), secret},
                                           {QStringLiteral("sessionToken"), sessionToken},
                                           {QStringLiteral("expiresAtMs"), expiresAtMs}});
}

void NodeObjectStore::fault(const QJsonObject& fault) {
  control(QStringLiteral("/__front/fault"), fault);
}

QUrl NodeObjectStore::presignPut(const QString& key, qint64 seconds) {
  const QByteArray reply = control(QStringLiteral("/__front/presign"),
                                   {{QStringLiteral("key"), key}, {QStringLiteral("seconds"), seconds}});
  // Strict parsing rejects a malformed address, where the tolerant mode would repair it and so
  // alter signed text.
  return QUrl(QJsonDocument::fromJson(reply).object().value(QStringLiteral("url")).toString(),
              QUrl::StrictMode);
}

QStringList NodeObjectStore::refusals() {
  QStringList list;
  for (const QJsonValue& v :
       QJsonDocument::fromJson(control(QStringLiteral("/__front/refusals"), {})).array())
    list.append(v.toString());
  return list;
}

void readFromNodeStore(FakeMedia& media, NodeObjectStore& store, const QString& keyId, qint64 nowMs) {
  const qint64 expires = nowMs + 3'600'000;
  const QString secret = QStringLiteral("storesecret-node");
  const QString token = QStringLiteral("storetoken-node");
  store.acceptKey(keyId, secret, token, expires);
  // The edit stays in `media` after this function returns and reaches the store through this
  // pointer, so the store must outlive any reply that runs it. The strings are captured by value.
  NodeObjectStore* node = &store;
  media.replyEdits.insert("POST /read-credential", [node, keyId, secret, token, expires](QJsonObject& o) {
    o.insert("access_key_id", keyId);
    o.insert("secret_access_key", secret);
    o.insert("session_token", token);
    o.insert("expires_at", expires);
    o.insert("endpoint", node->origin());
    o.insert("bucket", node->bucket());
    o.insert("region", node->region());
  });
}

}  // namespace velodia::testing

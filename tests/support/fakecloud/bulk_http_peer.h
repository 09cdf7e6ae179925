#pragma once

// A bare HTTP/1.1 peer for transfers too large to hold: it counts the bytes of
// a PUT body without keeping them and answers a GET with `getSize` generated
// bytes, writing only while little is waiting in the socket. Header-only, so
// the benchmarks can use it as well as the tests.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace velodia::testing {

class BulkHttpPeer : public QObject {
 public:
  BulkHttpPeer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* state = new Connection(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, state] { read(state); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, state] { pump(state); });
        connect(socket, &QTcpSocket::disconnected, socket, [socket, state] {
          delete state;
          socket->deleteLater();
        });
      }
    });
  }

  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/bulk").arg(server_.serverPort())); }

  qint64 getSize = 0;
  qint64 received = 0;  // PUT body bytes counted so far, over all requests

 private:
  struct Connection {
    explicit Connection(QTcpSocket* s) : socket(s) {}
    QTcpSocket* socket;
    QByteArray head;
    bool inBody = false;
    qint64 bodyLeft = 0;
    qint64 sendLeft = 0;
  };

  void read(Connection* c) {
    while (c->socket->bytesAvailable() > 0) {
      if (c->inBody) {
        const QByteArray chunk = c->socket->read(std::min<qint64>(c->bodyLeft, 1 << 20));
        c->bodyLeft -= chunk.size();
        received += chunk.size();
        if (c->bodyLeft == 0) {
          c->inBody = false;
          c->socket->write("HTTP/1.1 200 OK\r\ncontent-length: 0\r\netag: \"bulk\"\r\n\r\n");
        }
        continue;
      }
      c->head += c->socket->read(1);
      if (!c->head.endsWith("\r\n\r\n")) continue;
      const QByteArray head = c->head.toLower();
      c->head.clear();
      if (head.startsWith("put ")) {
        const qsizetype at = head.indexOf("content-length:");
        c->bodyLeft = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        c->inBody = c->bodyLeft > 0;
        if (!c->inBody) c->socket->write("HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n");
      } else {
        c->socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/octet-stream\r\ncontent-length: " +
                         QByteArray::number(getSize) + "\r\n\r\n");
        c->sendLeft = getSize;
        pump(c);
      }
    }
  }

  void pump(Connection* c) {
    static const QByteArray block(1 << 20, 'g');
    while (c->sendLeft > 0 && c->socket->bytesToWrite() < (4 << 20)) {
      const qint64 n = std::min<qint64>(c->sendLeft, block.size());
      c->socket->write(block.constData(), n);
      c->sendLeft -= n;
    }
  }

  QTcpServer server_;
};

}  // namespace velodia::testing

#pragma once

// A small HTTP server for tests: 127.0.0.1 at a free port, in this process,
// on Qt's HttpServer module. Handlers get the request and answer a FakeReply;
// the server writes the bytes to the raw socket itself, so a reply can also be
// held, slowed or cut.
//
// Adding routes (later fakes add theirs the same way, each in its own file
// with an install function over the server):
//   server.route("POST", "/v1/things/{id}/done", [&](const FakeRequest& r) {
//     return FakeReply::json(200, QJsonObject{{"id", r.param("id")}});
//   });
// A "{name}" segment matches one path segment, given decoded by param(); a
// last segment "{*name}" matches the rest of the path (one segment or more),
// given as it was sent.
//
// Faults, per route, consumed in the order they were added, each for its count:
//   server.fault("POST", "/v1/auth/refresh", FakeFault::error(401, "unauthorized",
//   "token_expired").times(2)); FakeFault::reply(FakeReply::html(502, "<html>..."))   a status with any body
//   .withRetryAfter("120")                                 adds the header
//   FakeFault::hold()     never answered until releaseHeld()
//   FakeFault::slow(ms)   answered after ms of the server's clock (.after(ms) does so for any fault)
//   FakeFault::cut()      the headers promise the whole body, half is sent, the connection closes
//   FakeFault::stall()    as cut, but the connection stays open and silent
// A fault with a reply answers instead of the route; hold, slow and cut
// deliver the route's own reply (or the fault's) their way.
//
// WebSocket upgrades on the same port go to Qt's QWebSocketServer inside
// QAbstractHttpServer and then to the handler of their path:
//   server.webSocket("/v1/sync/velodia/ws", [&](std::unique_ptr<QWebSocket> socket) { ... },
//                    [&](const FakeRequest& r) -> std::optional<FakeReply> { ... });
// The verifier may refuse the upgrade with an HTTP reply (a 401, say); so
// does a fault with a reply on "GET" and the path. The handler sees
// socket->request() (address and headers) and may close the socket.
//
// TLS: give the constructor a certificate (makeTestCertificate()); clients
// trust that certificate, never by ignoring errors.

#include "app/core/clock.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace velodia::testing {

struct FakeRequest {
  QByteArray method;
  QString path;     // decoded
  QString rawPath;  // as sent
  QUrlQuery query;
  QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;
  QHash<QString, QString> params;  // "{name}" segments of the route

  QByteArray header(const QByteArray& lowerName) const;
  QString param(const QString& name) const { return params.value(name); }
  // The token of "Authorization: Bearer <token>", empty when none.
  QString bearerToken() const;
  QJsonObject json() const;  // an empty object when the body is not one
  bool isJsonObject() const;
};

struct FakeReply {
  int status = 200;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // The answer to a HEAD: the headers as given (a "content-length" among
  // them, or none), no body.
  bool bodyless = false;

  static FakeReply json(int status, const QJsonObject& object);
  static FakeReply raw(int status, QByteArray body, QByteArray contentType = "application/json");
  static FakeReply empty(int status = 200);
  static FakeReply html(int status, QByteArray body);
  // {"error": error, "message": message} and the extra entries.
  static FakeReply error(int status, const QString& error, const QString& message,
                         const QJsonObject& extra = {});
  FakeReply& withHeader(QByteArray name, QByteArray value);
};

struct FakeFault {
  enum class Ending { whole, cut, stall };
  std::optional<FakeReply> answer;
  std::optional<QByteArray> retryAfter;
  bool held = false;
  qint64 delayMs = 0;
  Ending ending = Ending::whole;
  int count = 1;

  static FakeFault reply(FakeReply r);
  static FakeFault error(int status, const QString& error, const QString& message);
  static FakeFault hold();
  static FakeFault slow(qint64 delayMs);
  static FakeFault cut();
  static FakeFault stall();
  FakeFault& withRetryAfter(QByteArray value);
  // Answers only after `ms` of the server's clock.
  FakeFault& after(qint64 ms);
  FakeFault& times(int n);
};

class FakeHttpServer : public QAbstractHttpServer {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;
  using SocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;
  // The HTTP reply that refuses an upgrade, or none to accept it.
  using SocketVerifier = std::function<std::optional<FakeReply>(const FakeRequest&)>;

  struct Tls {
    QSslCertificate certificate;
    QSslKey key;
  };

  explicit FakeHttpServer(Clock& clock, std::optional<Tls> tls = std::nullopt, QObject* parent = nullptr);
  ~FakeHttpServer() override;

  quint16 port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https).
  QString origin() const;

  void route(const QByteArray& method, const QString& pattern, Handler handler);
  void fault(const QByteArray& method, const QString& pattern, FakeFault fault);
  void webSocket(const QString& path, SocketHandler handler, SocketVerifier verify = nullptr);

  // Answers every held reply.
  void releaseHeld();
  int heldCount() const;

  // Every request received, in order.
  const std::vector<FakeRequest>& requests() const { return requests_; }
  int requestCount(const QByteArray& method, const QString& pattern) const;
  void clearRequests() { requests_.clear(); }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  struct Route {
    QByteArray method;
    QString pattern;
    Handler handler;
  };
  struct SocketRoute {
    SocketHandler accept;
    SocketVerifier verify;
  };
  struct Held {
    QPointer<QTcpSocket> socket;
    FakeReply reply;
  };
  static std::optional<QHash<QString, QString>> match(const QString& pattern, const QString& rawPath);
  void deliver(QTcpSocket* socket, FakeReply reply, const FakeFault& fault);
  static void write(QTcpSocket* socket, const FakeReply& reply,
                    FakeFault::Ending ending = FakeFault::Ending::whole);
  void takeWebSocket();

  Clock* clock_;
  quint16 port_ = 0;
  bool tls_ = false;
  std::vector<Route> routes_;
  QHash<QString, std::deque<FakeFault>> faults_;  // by "METHOD pattern"
  QHash<QString, SocketRoute> sockets_;
  std::optional<FakeReply> refusal_;  // of the upgrade being refused
  std::vector<FakeRequest> requests_;
  std::vector<Held> held_;
  std::vector<std::unique_ptr<Timer>> timers_;
};

}  // namespace velodia::testing

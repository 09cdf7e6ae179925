/*
 * Serves HTTP and WebSocket upgrades to tests, with failures on demand. handleRequest() records a
 * request, finds its route, takes the next fault queued for that route and gets a reply from the
 * fault or the handler. deliver() then sends it now, after a time on the test's clock, or when
 * releaseHeld() is called, and write() puts the bytes on the socket. An upgrade takes another
 * path: it is accepted for takeWebSocket(), or its refusal waits in refusal_ for missingHandler().
 */
#include "tests/support/fakecloud/fake_http_server.h"

#include "app/cloud/quiet_qt_logs.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QTcpSocket>

namespace velodia::testing {

// The name must be given in lower case, as handleRequest() stores names that way. With repeated
// headers the first wins, and a missing one reads as empty.
QByteArray FakeRequest::header(const QByteArray& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return {};
}

// The scheme and its blank take 7 characters and must match in case.
QString FakeRequest::bearerToken() const {
  const QByteArray value = header("authorization");
  return value.startsWith("Bearer ") ? QString::fromUtf8(value.mid(7)) : QString();
}

QJsonObject FakeRequest::json() const {
  return QJsonDocument::fromJson(body).object();
}

// Tells a real "{}" from a body that is broken or an array, which json() returns as empty alike.
bool FakeRequest::isJsonObject() const {
  return QJsonDocument::fromJson(body).isObject();
}

FakeReply FakeReply::json(int status, const QJsonObject& object) {
  return raw(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An empty content type adds no header at all, which is how empty() makes its reply.
FakeReply FakeReply::raw(int status, QByteArray body, QByteArray contentType) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  if (!contentType.isEmpty()) r.headers.append({"content-type", contentType});
  return r;
}

FakeReply FakeReply::empty(int status) {
  return raw(status, {}, {});
}

FakeReply FakeReply::html(int status, QByteArray body) {
  return raw(status, std::move(body), "text/html; charset=utf-8");
}

FakeReply FakeReply::error(int status, const QString& error, const QString& message,
                           const QJsonObject& extra) {
  // The extra entries go in first, so they cannot replace "error" or "message".
  QJsonObject object = extra;
  object.insert(QStringLiteral("error"), error);
  object.insert(QStringLiteral("message"), message);
  return json(status, object);
}

// Adds without replacing: a name given twice is sent twice.
FakeReply& FakeReply::withHeader(QByteArray name, QByteArray value) {
  headers.append({name.toLower(), std::move(value)});
  return *this;
}

FakeFault FakeFault::reply(FakeReply r) {
  FakeFault f;
  f.answer = std::move(r);
  return f;
}

FakeFault FakeFault::error(int status, const QString& error, const QString& message) {
  return reply(FakeReply::error(status, error, message));
}

// A held reply is sent whole once released; a delay or an ending set on the same fault has no
// effect.
FakeFault FakeFault::hold() {
  FakeFault f;
  f.held = true;
  return f;
}

FakeFault FakeFault::slow(qint64 delayMs) {
  FakeFault f;
  f.delayMs = delayMs;
  return f;
}

FakeFault FakeFault::cut() {
  FakeFault f;
  f.ending = Ending::cut;
  return f;
}

FakeFault FakeFault::stall() {
  FakeFault f;
  f.ending = Ending::stall;
  return f;
}

FakeFault& FakeFault::after(qint64 ms) {
  delayMs = ms;
  return *this;
}

FakeFault& FakeFault::withRetryAfter(QByteArray value) {
  retryAfter = std::move(value);
  return *this;
}

// The count is lowered after a use, so 2 covers two requests, and 0 still covers one.
FakeFault& FakeFault::times(int n) {
  count = n;
  return *this;
}

FakeHttpServer::FakeHttpServer(Clock& clock, std::optional<Tls> tls, QObject* parent)
    : QAbstractHttpServer(parent), clock_(&clock), tls_(tls.has_value()) {
  // The server's own lines would carry request paths.
  muteQtLogCategories({QStringLiteral("qt.httpserver")});
  // Must come before listen(), which decides there whether the port speaks TLS.
  if (tls) sslSetup(tls->certificate, tls->key);
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &FakeHttpServer::takeWebSocket);
  // Port 0 lets the system pick a free port, so servers can run side by side; listen() returns the
  // one chosen, or 0 if it fails.
  port_ = listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer() = default;

QString FakeHttpServer::origin() const {
  return QStringLiteral("%1://127.0.0.1:%2")
      .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(port_);
}

// Routes are tried in the order added and the first match wins, so add "/things/latest" before
// "/things/{id}".
void FakeHttpServer::route(const QByteArray& method, const QString& pattern, Handler handler) {
  routes_.push_back({method, pattern, std::move(handler)});
}

// The key is the route's pattern as text, not a path it matches: a fault for "/v1/me/devices/{id}"
// must be written just so, and one for "/v1/me/devices/abc" would not fire there.
void FakeHttpServer::fault(const QByteArray& method, const QString& pattern, FakeFault fault) {
  faults_[QString::fromLatin1(method) + u' ' + pattern].push_back(std::move(fault));
}

// The path is compared whole, without "{name}" segments; adding it again replaces the earlier
// handler.
void FakeHttpServer::webSocket(const QString& path, SocketHandler handler, SocketVerifier verify) {
  sockets_.insert(path, SocketRoute{std::move(handler), std::move(verify)});
}

void FakeHttpServer::releaseHeld() {
  auto held = std::move(held_);
  held_.clear();
  // A client that gave up in the meantime has left a null pointer here, and its reply is dropped.
  for (Held& h : held)
    if (h.socket) write(h.socket, h.reply);
}

int FakeHttpServer::heldCount() const {
  return int(held_.size());
}

// Matches the recorded paths anew, so it also counts requests that were answered by a fault, are
// still held, or had no route.
int FakeHttpServer::requestCount(const QByteArray& method, const QString& pattern) const {
  return int(std::count_if(requests_.begin(), requests_.end(), [&](const FakeRequest& r) {
    return r.method == method && match(pattern, r.rawPath).has_value();
  }));
}

std::optional<QHash<QString, QString>> FakeHttpServer::match(const QString& pattern, const QString& rawPath) {
  // Both paths are split before decoding, so an encoded slash stays inside its segment:
  // "/v1/me/devices/a%2Fb" matches "/v1/me/devices/{id}" with id "a/b".
  const QStringList want = pattern.split(u'/');
  const QStringList got = rawPath.split(u'/');
  QHash<QString, QString> params;
  const bool rest =
      !want.isEmpty() && want.last().startsWith(QLatin1String("{*")) && want.last().endsWith(u'}');
  if (rest) {
    if (got.size() < want.size()) return std::nullopt;
    // The tail starts where the "{*name}" segment stands: "/files/{*path}" splits into three
    // parts, so "/files/a/b%2Fc" is joined from its third part on and gives "a/b%2Fc". "/files/"
    // has an empty tail and does not match.
    const QString tail = got.mid(want.size() - 1).join(u'/');
    if (tail.isEmpty()) return std::nullopt;
    params.insert(want.last().mid(2, want.last().size() - 3), tail);
  } else if (want.size() != got.size()) {
    return std::nullopt;
  }
  // With a rest segment the last part is already taken, and the loop must stop before it.
  for (qsizetype i = 0; i < want.size() - (rest ? 1 : 0); ++i) {
    const QString segment = QUrl::fromPercentEncoding(got[i].toUtf8());
    if (want[i].startsWith(u'{') && want[i].endsWith(u'}')) {
      if (segment.isEmpty()) return std::nullopt;
      params.insert(want[i].mid(1, want[i].size() - 2), segment);
    } else if (want[i] != segment) {
      return std::nullopt;
    }
  }
  return params;
}

bool FakeHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  static const QHash<QHttpServerRequest::Method, QByteArray> names{
      {QHttpServerRequest::Method::Get, "GET"},   {QHttpServerRequest::Method::Post, "POST"},
      {QHttpServerRequest::Method::Put, "PUT"},   {QHttpServerRequest::Method::Delete, "DELETE"},
      {QHttpServerRequest::Method::Head, "HEAD"}, {QHttpServerRequest::Method::Patch, "PATCH"}};
  FakeRequest r;
  r.method = names.value(request.method(), "OTHER");
  r.rawPath = request.url().path(QUrl::FullyEncoded);
  r.path = request.url().path(QUrl::FullyDecoded);
  r.query = request.query();
  for (const auto& [name, value] : request.headers()) r.headers.append({name.toLower(), value});
  r.body = request.body();

  // Qt 6.4 asks about an upgrade first: true hands the socket to its
  // WebSocket server, false makes it call missingHandler, which refuses.
  if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
    requests_.push_back(r);
    // Clears what an earlier upgrade may have left, so that this one is judged afresh.
    refusal_.reset();
    const auto socketRoute = sockets_.find(r.path);
    auto queue = faults_.find(QStringLiteral("GET ") + r.path);
    if (socketRoute == sockets_.end()) {
      refusal_ = FakeReply::error(404, QStringLiteral("not_found"), QStringLiteral("no_route"));
    } else if (queue != faults_.end() && !queue->empty() && queue->front().answer) {
      // Only the fault's reply counts for an upgrade; its delay, hold, ending and retry header are
      // not used. A fault without a reply stays at the head of the queue.
      refusal_ = *queue->front().answer;
      if (--queue->front().count <= 0) queue->pop_front();
    } else if (socketRoute->verify) {
      refusal_ = socketRoute->verify(r);
    }
    return !refusal_;
  }

  // Points into routes_, so a handler must not add routes while it runs.
  const Route* found = nullptr;
  for (const Route& route : routes_) {
    if (route.method != r.method) continue;
    if (auto params = match(route.pattern, r.rawPath)) {
      r.params = *params;
      found = &route;
      break;
    }
  }
  // Recorded once the params are filled in and before any answer, so tests can see a request whose
  // reply is held or cut.
  requests_.push_back(r);
  if (!found) {
    write(socket, FakeReply::error(404, QStringLiteral("not_found"), QStringLiteral("no_route")));
    return true;
  }

  std::optional<FakeFault> fault;
  auto queue = faults_.find(QString::fromLatin1(found->method) + u' ' + found->pattern);
  if (queue != faults_.end() && !queue->empty()) {
    // Copied before the count is lowered, as the last use removes the fault from the queue.
    fault = queue->front();
    if (--queue->front().count <= 0) queue->pop_front();
  }
  // A fault with a reply keeps the handler from running. With the others the handler runs on
  // arrival, so its effects stand even if the client never gets the answer: a cut refresh has
  // already spent its token.
  FakeReply reply = fault && fault->answer ? *fault->answer : found->handler(r);
  if (fault && fault->retryAfter) reply.withHeader("retry-after", *fault->retryAfter);
  deliver(socket, std::move(reply), fault.value_or(FakeFault()));
  return true;
}

void FakeHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
  write(socket,
        refusal_.value_or(FakeReply::error(404, QStringLiteral("not_found"), QStringLiteral("no_route"))));
  refusal_.reset();
}

void FakeHttpServer::deliver(QTcpSocket* socket, FakeReply reply, const FakeFault& fault) {
  if (fault.held) {
    held_.push_back({socket, std::move(reply)});
  } else if (fault.delayMs > 0) {
    // The client may hang up before the test moves the clock; the guard then turns null and
    // nothing is written.
    QPointer<QTcpSocket> guard(socket);
    timers_.push_back(clock_->startTimer(fault.delayMs, [guard, reply, ending = fault.ending] {
      if (guard) write(guard, reply, ending);
    }));
  } else {
    write(socket, reply, fault.ending);
  }
}

void FakeHttpServer::write(QTcpSocket* socket, const FakeReply& reply, FakeFault::Ending ending) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Fake\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // No length is added here, so a "content-length" among the given headers is the one the client
  // sees.
  if (reply.bodyless) {
    socket->write(head + "connection: keep-alive\r\n\r\n");
    return;
  }
  // The length is that of the whole body even when half is sent, which lets the client notice the
  // loss: of 11 bytes it gets 5. An empty body has nothing to lose, so a cut then just closes the
  // connection after a complete reply.
  head += "content-length: " + QByteArray::number(reply.body.size()) + "\r\n";
  head += "connection: keep-alive\r\n\r\n";
  socket->write(head);
  if (ending != FakeFault::Ending::whole) {
    socket->write(reply.body.left(reply.body.size() / 2));
    // Pushes the half out now; with a stall, nothing more follows on the open connection.
    socket->flush();
    if (ending == FakeFault::Ending::cut) socket->disconnectFromHost();
    return;
  }
  socket->write(reply.body);
}

void FakeHttpServer::takeWebSocket() {
  // Drains the queue, since several sockets may be waiting by the time this runs.
  while (hasPendingWebSocketConnections()) {
    std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
    if (!socket) return;
    auto handler = sockets_.find(socket->requestUrl().path());
    if (handler == sockets_.end()) {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
      // Deleted later rather than at once, so the event loop can still finish the closing
      // exchange.
      socket.release()->deleteLater();
      continue;
    }
    // From here the handler owns the socket and must keep it for as long as the connection is to
    // last.
    handler->accept(std::move(socket));
  }
}

}  // namespace velodia::testing

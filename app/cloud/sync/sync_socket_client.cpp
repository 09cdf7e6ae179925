/*
 * Opens the notification WebSocket and keeps it open while the client is running.
 * connectSyncSocket checks the address, then obtains a token and hands both to openSyncSocket,
 * whose task settles once. SyncSocketClient awaits that task in connectSocket, adopts the socket
 * in hold, and turns each text into a handler call in onText. A lost socket goes through onLost,
 * closeSocket and scheduleReconnect, which leads back to connectSocket after a growing wait.
 * running_, connecting_, socket_ and generation_ together decide whether an attempt may begin and
 * whether its result may be kept.
 */
#include "app/cloud/sync/sync_socket_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

namespace velodia {

namespace {

const char* const kSyncSocketInboxProperty = "velodiaSyncInbox";

// Holds the texts that arrive between the opening and the client listening:
// the server says hello at once, often before the opening's follow-up runs.
class SyncSocketInbox : public QObject {
 public:
  // The inbox is a child of the socket, so it is deleted with it and needs no owner of its own.
  explicit SyncSocketInbox(QWebSocket* socket) : QObject(socket) {
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
      if (forward_)
        forward_(text);
      else
        early_.append(text);
    });
  }
  void forwardTo(std::function<void(const QString&)> forward) {
    forward_ = std::move(forward);
    // The list is moved to a local first, so a callback that re-enters forwardTo cannot change
    // what is being iterated. forward_ is tested on each round because a handler may close the
    // socket, which sets it to null; the remaining texts are then dropped.
    const QStringList early = std::move(early_);
    early_.clear();
    for (const QString& text : early)
      if (forward_) forward_(text);
  }

 private:
  std::function<void(const QString&)> forward_;
  QStringList early_;
};

// Null when the property was never set, as with a socket from another connector; hold then
// connects to the signal directly. The static cast relies on openSyncSocket storing only a
// SyncSocketInbox under this property.
SyncSocketInbox* syncSocketInboxOf(QWebSocket* socket) {
  return static_cast<SyncSocketInbox*>(socket->property(kSyncSocketInboxProperty).value<QObject*>());
}

// The opening of one socket: settles once, on the first of connected, error
// or the time limit.
struct SyncSocketOpening {
  std::shared_ptr<QWebSocket> socket;
  TaskSource<std::shared_ptr<QWebSocket>> done;
  std::unique_ptr<Timer> limit;
  QList<QMetaObject::Connection> connections;

  void settle() {
    for (const QMetaObject::Connection& c : connections) QObject::disconnect(c);
    connections.clear();
    limit.reset();
  }
  void fail(const QString& kind) {
    if (done.isDone()) return;
    // Settling comes before abort, so signals raised by the abort no longer reach this opening.
    settle();
    socket->abort();
    done.setException(SyncNetworkException(kind));
  }
};

Task<std::shared_ptr<QWebSocket>> openSyncSocket(QUrl url, QString token,
                                                 std::optional<QSslConfiguration> ssl, Clock* clock,
                                                 qint64 limitMs) {
  auto opening = std::make_shared<SyncSocketOpening>();
  // The last reference may be dropped inside one of the socket's own signals, so deletion waits
  // for the event loop.
  opening->socket = std::shared_ptr<QWebSocket>(new QWebSocket, [](QWebSocket* s) { s->deleteLater(); });
  QWebSocket* socket = opening->socket.get();
  socket->setProperty(kSyncSocketInboxProperty, QVariant::fromValue<QObject*>(new SyncSocketInbox(socket)));
  if (ssl) socket->setSslConfiguration(*ssl);
  socket->setMaxAllowedIncomingMessageSize(kMaxSocketMessageBytes);
  socket->setMaxAllowedIncomingFrameSize(kMaxSocketMessageBytes);
  // The callbacks hold the opening weakly: it owns the socket and the timer that store them, and a
  // strong reference would form a cycle.
  std::weak_ptr<SyncSocketOpening> weak = opening;
  opening->connections.append(QObject::connect(socket, &QWebSocket::connected, socket, [weak] {
    auto o = weak.lock();
    if (!o || o->done.isDone()) return;
    o->settle();
    o->done.setValue(o->socket);
  }));
  opening->connections.append(QObject::connect(
      socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket, [weak] {
        if (auto o = weak.lock()) o->fail(QStringLiteral("websocket"));
      }));
  opening->limit = clock->startTimer(limitMs, [weak] {
    if (auto o = weak.lock()) o->fail(QStringLiteral("timeout"));
  });
  QNetworkRequest request(url);
  request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  socket->open(request);
  // The opening lives until it settles.
  Task<std::shared_ptr<QWebSocket>> result = opening->done.task();
  result.then(
      socket, [opening](const std::shared_ptr<QWebSocket>&) {}, [opening](std::exception_ptr) {});
  return result;
}

}  // namespace

std::optional<SocketMessage> parseSocketMessage(const QString& text) {
  // "pong" is plain text and not JSON, so it must be matched before parsing.
  if (text == QLatin1String("pong")) return SocketMessage{SocketMessage::Kind::pong, 0, 0};
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  // Both integers are required for every type, though server_time is only checked and not passed
  // on. {"type":"changed","seq":7,"server_time":1} gives changed with seq 7; without server_time
  // it gives none.
  const std::optional<qint64> seq = syncIntegerOf(object.value(QStringLiteral("seq")));
  const std::optional<qint64> serverTime = syncIntegerOf(object.value(QStringLiteral("server_time")));
  if (!seq || !serverTime) return std::nullopt;
  const QString type = object.value(QStringLiteral("type")).toString();
  if (type == QLatin1String("hello")) {
    const std::optional<qint64> schema = syncIntegerOf(object.value(QStringLiteral("max_schema_version")));
    return SocketMessage{SocketMessage::Kind::hello, *seq, schema.value_or(0)};
  }
  if (type == QLatin1String("changed")) return SocketMessage{SocketMessage::Kind::changed, *seq, 0};
  if (type == QLatin1String("media_changed"))
    return SocketMessage{SocketMessage::Kind::mediaChanged, *seq, 0};
  return std::nullopt;
}

QUrl syncSocketUrl(const CloudApiClient& client) {
  QUrl url = client.buildApiUri(QStringLiteral("/v1/sync/velodia/ws"));
  url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
  return url;
}

Task<std::shared_ptr<QWebSocket>> connectSyncSocket(SyncApi& api, Clock& clock, qint64 limitMs) {
  const QUrl url = syncSocketUrl(api.client());
  // Checked before a token is requested, so a refused address never receives one. The refusal is a
  // failed task, not a throw from this call.
  if (!api.client().urlPolicy().allows(url))
    return Task<std::shared_ptr<QWebSocket>>::fromException(CloudAddressRefused());
  const std::optional<QSslConfiguration> ssl = api.client().options().ssl;
  Clock* clockPtr = &clock;
  return api.session().withAccessToken<std::shared_ptr<QWebSocket>>(
      [url, ssl, clockPtr, limitMs](QString token) {
        return openSyncSocket(url, std::move(token), ssl, clockPtr, limitMs);
      });
}

SyncSocketClient::SyncSocketClient(Connector connector, Clock& clock, Handlers handlers, QObject* parent)
    : QObject(parent), connector_(std::move(connector)), clock_(&clock), handlers_(std::move(handlers)) {}

// Does not go through closeSocket, which would call the realtime handler during destruction.
// Disconnecting precedes the abort so that its signals do not reach this object.
SyncSocketClient::~SyncSocketClient() {
  running_ = false;
  ++generation_;
  reconnectTimer_.reset();
  pingTimer_.reset();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_.reset();
  }
}

void SyncSocketClient::startSyncSocket() {
  if (running_) return;
  running_ = true;
  backoffMs_ = 0;
  connectSocket();
}

void SyncSocketClient::stopSyncSocket() {
  running_ = false;
  // An opening in flight is not cancelled here; the new generation makes connectSocket abort the
  // socket it yields.
  ++generation_;
  reconnectTimer_.reset();
  closeSocket();
}

void SyncSocketClient::reconnectSyncSocketNow() {
  if (!running_ || socket_ || connecting_) return;
  reconnectTimer_.reset();
  backoffMs_ = 0;
  connectSocket();
}

Task<void> SyncSocketClient::connectSocket() {
  co_await bindTo(this);
  if (!running_ || socket_ || connecting_) co_return;
  // Set across the await so that a timer or a direct call cannot open a second socket meanwhile.
  connecting_ = true;
  const quint64 generation = generation_;
  std::shared_ptr<QWebSocket> opened;
  bool retry = false;
  try {
    Task<std::shared_ptr<QWebSocket>> opening = connector_();
    opened = co_await opening;
  } catch (const SyncNetworkException&) {
    retry = true;
  } catch (const SyncApiException&) {
    retry = true;
  } catch (const SyncSessionLostException&) {
    running_ = false;
  } catch (const SyncSignedOutException&) {
    running_ = false;
  } catch (...) {
    // Nothing else is worth another try: the address or the setup is wrong.
  }
  connecting_ = false;
  if (retry) {
    scheduleReconnect();
    co_return;
  }
  // After an unexpected failure running_ stays true with no timer set, so the next try needs
  // reconnectSyncSocketNow, or a stop and a start.
  if (!opened) co_return;
  if (!running_ || generation != generation_) {
    opened->abort();
    co_return;
  }
  hold(std::move(opened));
}

void SyncSocketClient::hold(std::shared_ptr<QWebSocket> socket) {
  socket_ = std::move(socket);
  // Callbacks compare this pointer with socket_, so a signal from a socket already let go is
  // ignored. Capturing the shared pointer instead would keep the socket alive through its own
  // connections.
  QWebSocket* raw = socket_.get();
  connect(raw, &QWebSocket::disconnected, this, [this, raw] {
    if (socket_.get() == raw) onLost();
  });
  connect(raw, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, raw] {
    if (socket_.get() == raw) onLost();
  });
  pingTimer_ = clock_->startTimer(
      kPingMs,
      [this] {
        if (socket_) socket_->sendTextMessage(QStringLiteral("ping"));
      },
      true);
  const auto deliver = [this, raw](const QString& text) {
    if (socket_.get() == raw) onText(text);
  };
  // Early texts are replayed inside this call, so the loss signals and ping timer are set up
  // first. A handler may close the socket here; raw stays readable afterwards because the deleter
  // from openSyncSocket defers deletion.
  if (SyncSocketInbox* inbox = syncSocketInboxOf(raw))
    inbox->forwardTo(deliver);
  else
    connect(raw, &QWebSocket::textMessageReceived, this, deliver);
  // A socket that closed before we listened.
  if (raw->state() != QAbstractSocket::ConnectedState) onLost();
}

void SyncSocketClient::onText(const QString& text) {
  const std::optional<SocketMessage> message = parseSocketMessage(text);
  if (!message) return;
  switch (message->kind) {
    case SocketMessage::Kind::hello:
      // The wait is reset by hello and not by the connection, so a server that accepts and drops
      // before hello still meets growing waits.
      backoffMs_ = 0;
      if (handlers_.realtime) handlers_.realtime(true);
      if (handlers_.hello) handlers_.hello(message->seq, message->maxSchemaVersion);
      break;
    case SocketMessage::Kind::changed:
      if (handlers_.changed) handlers_.changed(message->seq);
      break;
    case SocketMessage::Kind::mediaChanged:
      if (handlers_.mediaChanged) handlers_.mediaChanged(message->seq);
      break;
    case SocketMessage::Kind::pong: break;
  }
}

void SyncSocketClient::onLost() {
  if (!socket_) return;
  closeSocket();
  scheduleReconnect();
}

void SyncSocketClient::closeSocket() {
  pingTimer_.reset();
  // socket_ is emptied before anything else runs, so callbacks during the close already see no
  // socket. The realtime handler is told last, and only if there was a socket.
  std::shared_ptr<QWebSocket> socket = std::move(socket_);
  socket_.reset();
  if (!socket) return;
  socket->disconnect(this);
  if (SyncSocketInbox* inbox = syncSocketInboxOf(socket.get())) inbox->forwardTo(nullptr);
  socket->close();
  if (handlers_.realtime) handlers_.realtime(false);
}

void SyncSocketClient::scheduleReconnect() {
  if (!running_ || reconnectTimer_) return;
  // Successive failures wait 2, 4, 8, 16 and 32 s, then 60 s, since 64 is capped.
  backoffMs_ = backoffMs_ == 0 ? kFirstBackoffMs : std::min(backoffMs_ * 2, kMaxBackoffMs);
  reconnectTimer_ = clock_->startTimer(backoffMs_, [this] {
    // Cleared first, because scheduleReconnect does nothing while a timer is present and a failed
    // attempt must be able to set the next one.
    reconnectTimer_.reset();
    connectSocket();
  });
}

}  // namespace velodia

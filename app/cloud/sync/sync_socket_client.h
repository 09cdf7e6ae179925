#pragma once

#include "app/cloud/sync/sync_api.h"
#include "app/core/clock.h"
#include "app/core/task.h"

#include <QObject>
#include <QString>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

// One message of the notification socket.
struct SocketMessage {
  enum class Kind { hello, changed, mediaChanged, pong };
  Kind kind = Kind::pong;
  qint64 seq = 0;
  qint64 maxSchemaVersion = 0;  // hello only; 0 when not an integer

  bool operator==(const SocketMessage&) const = default;
};

// "pong", or a JSON object with integer "seq" and "server_time" of a known
// type; none for anything else.
std::optional<SocketMessage> parseSocketMessage(const QString& text);

// The notices are a few dozen bytes; a message past this closes the socket
// unread.
inline constexpr quint64 kMaxSocketMessageBytes = 64 * 1024;

// The socket address: the API's base with the path, "wss" over TLS, else "ws".
QUrl syncSocketUrl(const CloudApiClient& client);

// Opens the notification socket under the session's token: the bearer header
// on the opening request and at most `limitMs` (on `clock`) to be open. A
// refused or failed opening fails with SyncNetworkException "websocket", the
// limit with "timeout"; the session's own failures pass through.
Task<std::shared_ptr<QWebSocket>> connectSyncSocket(SyncApi& api, Clock& clock, qint64 limitMs = 15'000);

// Keeps one notification socket open while running: reconnects after 2 s
// doubling to 60 s, pings every 30 s with the text "ping", and hands the
// messages to the engine. A lost or missing session stops it until the next
// start.
class SyncSocketClient : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kPingMs = 30'000;
  static constexpr qint64 kFirstBackoffMs = 2'000;
  static constexpr qint64 kMaxBackoffMs = 60'000;

  using Connector = std::function<Task<std::shared_ptr<QWebSocket>>()>;
  struct Handlers {
    std::function<void(qint64 seq, qint64 maxSchemaVersion)> hello;
    std::function<void(qint64 seq)> changed;
    std::function<void(qint64 seq)> mediaChanged;
    std::function<void(bool)> realtime;
  };

  SyncSocketClient(Connector connector, Clock& clock, Handlers handlers, QObject* parent = nullptr);
  ~SyncSocketClient() override;

  void startSyncSocket();
  void stopSyncSocket();
  void reconnectSyncSocketNow();

  bool running() const { return running_; }
  bool connecting() const { return connecting_; }
  bool connected() const { return socket_ != nullptr; }
  bool reconnectPending() const { return reconnectTimer_ != nullptr; }
  qint64 backoffMs() const { return backoffMs_; }

 private:
  Task<void> connectSocket();
  void hold(std::shared_ptr<QWebSocket> socket);
  void onText(const QString& text);
  void onLost();
  void closeSocket();
  void scheduleReconnect();

  Connector connector_;
  Clock* clock_;
  Handlers handlers_;
  bool running_ = false;
  bool connecting_ = false;
  quint64 generation_ = 0;
  qint64 backoffMs_ = 0;
  std::shared_ptr<QWebSocket> socket_;
  std::unique_ptr<Timer> pingTimer_;
  std::unique_ptr<Timer> reconnectTimer_;
};

}  // namespace velodia

#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace velodia::seam {

// One side's end of the named channels between the host and the App.
// Messages and replies are bytes; both are always delivered on a later turn of
// the event loop, never from inside the call that sent them.
class Messenger : public QObject {
  Q_OBJECT
 public:
  using Reply = std::function<void(const QByteArray& reply)>;
  using Handler = std::function<void(const QByteArray& message, Reply reply)>;

  using QObject::QObject;

  // Sends to the other side's handler of `channel`. Without a handler there
  // the reply is empty ("not implemented"). `onReply` may be empty.
  virtual void send(const QString& channel, const QByteArray& message, Reply onReply = {}) = 0;
  // Installs (or, with an empty handler, removes) this side's handler.
  virtual void setHandler(const QString& channel, Handler handler) = 0;
};

// Two messengers joined to each other inside one process: the host's and the
// App's.
class MessageHub : public QObject {
  Q_OBJECT
 public:
  explicit MessageHub(QObject* parent = nullptr);
  ~MessageHub() override;

  Messenger* host() const;
  Messenger* app() const;

 private:
  class Endpoint;
  Endpoint* host_;
  Endpoint* app_;
};

}  // namespace velodia::seam

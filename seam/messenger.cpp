/*
 * Joins two endpoints inside one process, so that what one sends runs the handler the other has
 * set for that channel. Request and reply each travel as a queued call, so the sender hears back
 * after at least two deliveries. The hub owns both endpoints as QObject children, and they point
 * at each other without owning.
 */
#include "seam/messenger.h"

#include <memory>

namespace velodia::seam {

class MessageHub::Endpoint : public Messenger {
 public:
  using Messenger::Messenger;

  void join(Endpoint* peer) { peer_ = peer; }

  void send(const QString& channel, const QByteArray& message, Reply onReply) override {
    QPointer<Endpoint> self(this);
    QPointer<Endpoint> peer(peer_);
    // Delivered on a later turn so the sender's state settles first.
    QMetaObject::invokeMethod(
        peer_,
        [self, peer, channel, message, onReply] {
          if (!peer) return;
          // Shared by the copies of replyOnce, so a handler that answers twice still delivers one
          // reply.
          auto answered = std::make_shared<bool>(false);
          Reply replyOnce = [self, onReply, answered](const QByteArray& reply) {
            if (*answered) return;
            *answered = true;
            if (!self || !onReply) return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, onReply, reply] {
                  if (self) onReply(reply);
                },
                Qt::QueuedConnection);
          };
          // Looked up on delivery, not on sending, so a handler set between the two still gets the
          // message.
          auto it = peer->handlers_.constFind(channel);
          if (it == peer->handlers_.constEnd()) {
            replyOnce(QByteArray());
            return;
          }
          Handler handler = *it;  // a copy: the handler may replace itself
          handler(message, replyOnce);
        },
        Qt::QueuedConnection);
  }

  void setHandler(const QString& channel, Handler handler) override {
    if (handler)
      handlers_.insert(channel, std::move(handler));
    else
      handlers_.remove(channel);
  }

 private:
  Endpoint* peer_ = nullptr;
  QHash<QString, Handler> handlers_;
};

MessageHub::MessageHub(QObject* parent)
    : QObject(parent), host_(new Endpoint(this)), app_(new Endpoint(this)) {
  host_->join(app_);
  app_->join(host_);
}

MessageHub::~MessageHub() = default;

Messenger* MessageHub::host() const {
  return host_;
}
Messenger* MessageHub::app() const {
  return app_;
}

}  // namespace velodia::seam

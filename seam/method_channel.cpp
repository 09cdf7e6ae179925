/*
 * Carries method calls over a messenger that knows only bytes. One side encodes a call in invoke;
 * the other decodes it, hands its handler a MethodResult, and the encoded answer comes back to the
 * caller's callback. Bytes that do not decode become error replies on either side, so the
 * exception stays out of the messenger.
 */
#include "seam/method_channel.h"

#include <QCoreApplication>

namespace velodia::seam {

struct MethodResult::State {
  Messenger::Reply reply;
  bool answered = false;
  // Runs when the last copy of the result goes, so a handler may keep a copy and answer later.
  ~State() {
    if (!answered && reply) reply(codec::encodeReply(MethodReply::notImplemented()));
  }
};

MethodResult::MethodResult(Messenger::Reply reply) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
}

void MethodResult::reply(const MethodReply& reply) const {
  if (state_->answered) return;
  state_->answered = true;
  if (state_->reply) state_->reply(codec::encodeReply(reply));
}

MethodChannel::MethodChannel(Messenger* messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::setHandler(CallHandler handler) const {
  if (!messenger_) return;
  // Passed on as empty, since a lambda around an empty handler would count as installed and throw
  // when called.
  if (!handler) {
    messenger_->setHandler(name_, {});
    return;
  }
  messenger_->setHandler(name_, [handler](const QByteArray& message, Messenger::Reply reply) {
    MethodResult result(std::move(reply));
    MethodCall call;
    try {
      call = codec::decodeCall(message);
    } catch (const CodecException&) {
      result.error(QStringLiteral("bad_message"));
      return;
    }
    handler(call, result);
  });
}

void MethodChannel::invoke(const QString& method, const Value& argument, ReplyHandler done) const {
  if (!messenger_) {
    // Still answered on a later turn, as every reply is.
    if (done)
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [done] { done(MethodReply::notImplemented()); },
          Qt::QueuedConnection);
    return;
  }
  Messenger::Reply onReply;
  if (done) {
    onReply = [done](const QByteArray& bytes) {
      MethodReply reply;
      try {
        reply = codec::decodeReply(bytes);
      } catch (const CodecException&) {
        reply = MethodReply::error(QStringLiteral("bad_reply"));
      }
      done(reply);
    };
  }
  messenger_->send(name_, codec::encodeCall({method, argument}), std::move(onReply));
}

}  // namespace velodia::seam

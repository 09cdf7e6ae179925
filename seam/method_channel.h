#pragma once

#include "seam/codec.h"
#include "seam/messenger.h"

#include <memory>

namespace velodia::seam {

// The answer slot handed to a method handler. It answers at most once; a
// result dropped without an answer answers "not implemented", so no caller
// waits for ever.
class MethodResult {
 public:
  explicit MethodResult(Messenger::Reply reply);

  void success(Value value = {}) const { reply(MethodReply::success(std::move(value))); }
  void error(QString code, std::optional<QString> message = std::nullopt, Value details = {}) const {
    reply(MethodReply::error(std::move(code), std::move(message), std::move(details)));
  }
  void notImplemented() const { reply(MethodReply::notImplemented()); }
  void reply(const MethodReply& reply) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A named channel of method calls over a messenger.
class MethodChannel {
 public:
  using CallHandler = std::function<void(const MethodCall& call, MethodResult result)>;
  using ReplyHandler = std::function<void(const MethodReply& reply)>;

  MethodChannel(Messenger* messenger, QString name);

  const QString& name() const { return name_; }

  // A message that does not decode as a call is answered with the error
  // "bad_message" and never reaches the handler.
  void setHandler(CallHandler handler) const;
  // A reply that does not decode reaches `done` as the error "bad_reply".
  void invoke(const QString& method, const Value& argument = {}, ReplyHandler done = {}) const;

 private:
  QPointer<Messenger> messenger_;
  QString name_;
};

}  // namespace velodia::seam

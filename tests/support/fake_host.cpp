/*
 * Scripts the host end of a message hub: answer stores a responder by channel and method, and open
 * installs the handler that records each call and looks the responder up.
 */
#include "tests/support/fake_host.h"

#include "seam/method_channel.h"

namespace velodia::testing {

FakeHost::FakeHost() = default;

void FakeHost::answer(const QString& channel, const QString& method, seam::MethodReply reply) {
  answer(channel, method, [reply](const seam::Value&) { return reply; });
}

void FakeHost::answer(const QString& channel, const QString& method, Responder responder) {
  responders_[channel].insert(method, std::move(responder));
  open(channel);
}

void FakeHost::open(const QString& channel) {
  // Opening a channel again keeps its earlier scripts, because the handler reads responders_ when
  // a call arrives. It captures this, so the host must stay alive and in place.
  seam::MethodChannel(hub_.host(), channel)
      .setHandler([this, channel](const seam::MethodCall& call, seam::MethodResult result) {
        calls_.append({channel, call.method, call.argument});
        // This is a copy of the table, so the iterator stays valid even if the responder scripts
        // more answers.
        const auto& byMethod = responders_.value(channel);
        auto it = byMethod.constFind(call.method);
        if (it == byMethod.constEnd()) {
          result.notImplemented();
          return;
        }
        result.reply((*it)(call.argument));
      });
}

void FakeHost::sendToApp(const QString& channel, const QString& method, const seam::Value& argument) {
  seam::MethodChannel(hub_.host(), channel).invoke(method, argument);
}

QList<FakeHost::Call> FakeHost::callsTo(const QString& channel, const QString& method) const {
  QList<Call> out;
  for (const Call& c : calls_)
    if (c.channel == channel && (method.isEmpty() || c.method == method)) out.append(c);
  return out;
}

}  // namespace velodia::testing

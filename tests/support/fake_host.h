#pragma once

#include "seam/codec.h"
#include "seam/messenger.h"

#include <QHash>
#include <QList>

#include <functional>

namespace velodia::testing {

// A host whose channels answer as a test scripts them, per channel and method,
// and which keeps every call it received.
class FakeHost {
 public:
  using Responder = std::function<seam::MethodReply(const seam::Value& argument)>;

  struct Call {
    QString channel;
    QString method;
    seam::Value argument;
  };

  FakeHost();

  // The App's side: hand this to the code under test.
  seam::Messenger* appMessenger() const { return hub_.app(); }
  seam::Messenger* hostMessenger() const { return hub_.host(); }

  void answer(const QString& channel, const QString& method, seam::MethodReply reply);
  void answer(const QString& channel, const QString& method, Responder responder);
  // Any call on `channel` that is not scripted answers "not implemented".
  void open(const QString& channel);

  // Sends a call from the host to the App.
  void sendToApp(const QString& channel, const QString& method, const seam::Value& argument = {});

  const QList<Call>& calls() const { return calls_; }
  QList<Call> callsTo(const QString& channel, const QString& method = {}) const;

 private:
  mutable seam::MessageHub hub_;
  QHash<QString, QHash<QString, Responder>> responders_;
  QList<Call> calls_;
};

}  // namespace velodia::testing

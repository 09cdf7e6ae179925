/*
 * Runs method calls from the App's side to the host's through one in-memory MessageHub and checks
 * what the caller gets back. Sending only queues work, so a test installs a host handler, invokes,
 * and then drains events before it looks at the outcome. The cases cover absent handlers, results
 * answered late, twice or not at all, and bytes that don't decode on either side.
 */
#include "seam/method_channel.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia::seam;
using velodia::testing::drainEvents;

namespace {

struct Fixture : ::testing::Test {
  // Declared before the channels because both are built from its messengers.
  MessageHub hub;
  MethodChannel hostSide{hub.host(), "velodia/test"};
  MethodChannel appSide{hub.app(), "velodia/test"};

  // The callback writes to a local, so the reply has to arrive while drainEvents runs; an empty
  // optional means that none came.
  std::optional<MethodReply> call(const QString& method, const Value& arg = {}) {
    std::optional<MethodReply> got;
    appSide.invoke(method, arg, [&](const MethodReply& r) { got = r; });
    drainEvents();
    return got;
  }
};

TEST_F(Fixture, UnknownChannelAnswersNotImplemented) {
  std::optional<MethodReply> got;
  // The channel is a temporary, gone before the events run, and its reply must still be delivered.
  MethodChannel(hub.app(), "velodia/none").invoke("x", {}, [&](const MethodReply& r) { got = r; });
  drainEvents();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->isNotImplemented());
}

TEST_F(Fixture, RepliesNeverArriveInsideTheCall) {
  bool handled = false;
  bool replied = false;
  hostSide.setHandler([&](const MethodCall& c, MethodResult r) {
    handled = true;
    r.success(Value(c.method));  // answered at once...
  });
  appSide.invoke("now", {}, [&](const MethodReply& r) {
    replied = true;
    EXPECT_EQ(r.value.toText(), "now");
  });
  // ...yet neither the handler nor the reply ran inside invoke().
  EXPECT_FALSE(handled);
  EXPECT_FALSE(replied);
  drainEvents();
  EXPECT_TRUE(handled);
  EXPECT_TRUE(replied);
}

TEST_F(Fixture, MissingArgumentReadsAsEmptyMap) {
  hostSide.setHandler([](const MethodCall& c, MethodResult r) {
    ArgMap args(c.argument);
    r.success(Value(args.text("path").value_or("none")));
  });
  EXPECT_EQ(call("x")->value.toText(), "none");
  EXPECT_EQ(call("x", Value(ValueMap{{"path", Value("/a")}}))->value.toText(), "/a");
}

TEST_F(Fixture, DroppedResultAnswersNotImplementedAndAnswersOnce) {
  // For any method but twice the handler returns without touching r, so letting go of the result
  // is what has to produce the answer.
  hostSide.setHandler([](const MethodCall& c, MethodResult r) {
    if (c.method == "twice") {
      r.success(Value(1));
      r.success(Value(2));
    }
  });
  EXPECT_TRUE(call("dropped")->isNotImplemented());
  int replies = 0;
  appSide.invoke("twice", {}, [&](const MethodReply& r) {
    ++replies;
    EXPECT_EQ(r.value.toInt(), 1);
  });
  drainEvents();
  EXPECT_EQ(replies, 1);
}

TEST_F(Fixture, MalformedMessagesGetClearErrors) {
  bool reached = false;
  hostSide.setHandler([&](const MethodCall&, MethodResult r) {
    reached = true;
    r.success();
  });
  std::optional<QByteArray> raw;
  // Sent through the raw messenger, since a MethodChannel would encode a proper call. The
  // undecodable bytes must be answered without the handler being run.
  hub.app()->send("velodia/test", QByteArray::fromHex("ff00"), [&](const QByteArray& b) { raw = b; });
  drainEvents();
  EXPECT_FALSE(reached);
  ASSERT_TRUE(raw);
  const MethodReply r = codec::decodeReply(*raw);
  ASSERT_TRUE(r.isError());
  EXPECT_EQ(r.code, "bad_message");

  // A host answering garbage reaches the caller as an error, not a crash.
  hub.host()->setHandler("velodia/garbage", [](const QByteArray&, Messenger::Reply reply) {
    reply(QByteArray::fromHex("0709"));
  });
  std::optional<MethodReply> got;
  MethodChannel(hub.app(), "velodia/garbage").invoke("x", {}, [&](const MethodReply& rr) { got = rr; });
  drainEvents();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->isError());
  EXPECT_EQ(got->code, "bad_reply");
}

}  // namespace

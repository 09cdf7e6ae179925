/*
 * Drives the sync socket at three levels: the parsing of message texts and the socket address, a
 * whole engine connected to a fake cloud, and a bare SyncSocketClient whose opening step is a
 * lambda from the test. Back-off, ping and opening limits run on a manual clock, so a test reaches
 * them by advancing it, while the sockets themselves need the event loop, which waitUntil and
 * drainEvents give time to. The engine tests first wait for realtime, settle, and take
 * passesStarted as a baseline, so that passes from the start-up are not counted as an answer to a
 * message.
 */
#include "app/cloud/sync/sync_engine.h"
#include "app/cloud/sync/sync_socket_client.h"
#include "tests/app/cloud/sync/sync_engine_rig.h"

#include <gtest/gtest.h>

#include <QTcpServer>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;
using velodia::testing::SyncCloudRig;
using velodia::testing::waitUntil;

namespace {

// A message has to carry server_time to count, so it is there by default; passing std::nullopt
// leaves the field out and makes a message that the parser rejects.
QString socketMessage(const QString& type, qint64 seq, std::optional<qint64> serverTime = 1,
                      std::optional<qint64> schema = std::nullopt) {
  QJsonObject o{{"type", type}, {"seq", seq}};
  if (serverTime) o.insert("server_time", *serverTime);
  if (schema) o.insert("max_schema_version", *schema);
  return SyncCloudRig::socketText(o);
}

// Sends `text`, then a media notice, and waits until the engine has seen the
// notice: messages arrive in order, so `text` was handled by then.
void socketSendAndWait(SyncCloudRig& rig, velodia::testing::SyncDevice& device, const QString& text) {
  // Shared by all calls, so each one waits for a number not used before (1001, then 1002) and a
  // late notice from an earlier call cannot end the wait.
  static qint64 mark = 1000;
  qint64 seen = -1;
  auto connection =
      QObject::connect(device.engine.get(), &SyncEngine::mediaChanged, [&](qint64 seq) { seen = seq; });
  const qint64 expected = ++mark;
  rig.families.sendToSockets(SyncCloudRig::kUser, text);
  rig.families.sendToSockets(SyncCloudRig::kUser, socketMessage("media_changed", expected));
  EXPECT_TRUE(waitUntil([&] { return seen == expected; }));
  // The slot writes to the local `seen` by reference, so the connection must be gone before this
  // function returns.
  QObject::disconnect(connection);
  device.settle();
}

}  // namespace

TEST(SyncSocketMessages, OnlyWellFormedMessagesCount) {
  using K = SocketMessage::Kind;
  // The expected values are kind, seq and schema version. A missing max_schema_version reads as 0,
  // but a missing or fractional server_time, or a seq given as a string, rejects the whole text.
  // server_time is required although the result does not hold it. The bare word "pong" is the one
  // accepted text here that is not JSON.
  const struct {
    QString text;
    std::optional<SocketMessage> expected;
  } cases[] = {
      {"pong", SocketMessage{K::pong, 0, 0}},
      {R"({"type":"hello","seq":12,"server_time":5,"max_schema_version":2})", SocketMessage{K::hello, 12, 2}},
      {R"({"type":"hello","seq":12,"server_time":5})", SocketMessage{K::hello, 12, 0}},
      {R"({"type":"changed","seq":3,"server_time":5})", SocketMessage{K::changed, 3, 0}},
      {R"({"type":"media_changed","seq":4,"server_time":5})", SocketMessage{K::mediaChanged, 4, 0}},
      {R"({"type":"changed","seq":3})", std::nullopt},
      {R"({"type":"changed","seq":3,"server_time":1.5})", std::nullopt},
      {R"({"type":"changed","seq":"3","server_time":5})", std::nullopt},
      {R"({"type":"other","seq":3,"server_time":5})", std::nullopt},
      {"ping", std::nullopt},
      {"", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSocketMessage(c.text), c.expected) << c.text.toStdString();
}

TEST(SyncSocketMessages, TheAddressFollowsTheBaseScheme) {
  ManualClock clock;
  // Only the scheme changes, https to wss and http to ws; host and port are kept and the path is
  // added.
  for (const auto& [base, expected] :
       {std::pair<QString, QString>{"https://api.example.org", "wss://api.example.org/v1/sync/velodia/ws"},
        {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/v1/sync/velodia/ws"}}) {
    CloudApiClientOptions options;
    options.baseUrl = base;
    CloudApiClient client(options, clock);
    EXPECT_EQ(syncSocketUrl(client).toString(), expected);
  }
}

TEST(SyncEngineSocket, HelloAndChangedRunAPassOnlyForNews) {
  SyncCloudRig rig;
  auto a = rig.started();
  ASSERT_TRUE(waitUntil([&] { return a->engine->currentStatus().realtime; }));
  a->settle();
  // Read from the server's side of the connection, so it shows what was really sent with the
  // upgrade request.
  const QByteArray authorization =
      rig.families.openSockets().first()->socket->request().rawHeader("Authorization");
  EXPECT_TRUE(authorization.startsWith("Bearer "));
  const qint64 cursor = a->engine->cursor();

  int passes = a->engine->passesStarted();
  // A hello whose seq equals the cursor brings nothing new, so no pass runs.
  socketSendAndWait(rig, *a, socketMessage("hello", cursor));
  EXPECT_EQ(a->engine->passesStarted(), passes);
  // This seq is ahead of the cursor and would be news, but without server_time the message is
  // dropped. The next message differs only in having that field, so the one extra pass is due to
  // it alone.
  socketSendAndWait(rig, *a, socketMessage("changed", cursor + 1, std::nullopt));
  EXPECT_EQ(a->engine->passesStarted(), passes);
  socketSendAndWait(rig, *a, socketMessage("changed", cursor + 1));
  EXPECT_EQ(a->engine->passesStarted(), passes + 1);

  passes = a->engine->passesStarted();
  // The seq is ahead here too, but schema version 2 puts the engine into needsUpdate instead of
  // starting a pass. In that state even an explicit syncNow starts none.
  socketSendAndWait(rig, *a, socketMessage("hello", a->engine->cursor() + 1, 1, 2));
  EXPECT_EQ(a->state(), SyncState::needsUpdate);
  EXPECT_EQ(a->engine->passesStarted(), passes);
  a->syncNow();
  EXPECT_EQ(a->engine->passesStarted(), passes);
}

// A message past the size limit is not read: the socket closes and no pass
// starts for it.
TEST(SyncEngineSocket, AMessagePastTheSizeLimitClosesTheSocket) {
  SyncCloudRig rig;
  auto a = rig.started();
  ASSERT_TRUE(waitUntil([&] { return a->engine->currentStatus().realtime; }));
  a->settle();
  const int passes = a->engine->passesStarted();
  // The padding alone has as many characters as the limit has bytes, so with the other fields the
  // text is surely past it. The seq is ahead of the cursor: if the message were read, a pass would
  // start and the count below would change.
  const QJsonObject big{{"type", "changed"},
                        {"seq", a->engine->cursor() + 1},
                        {"server_time", 1},
                        {"padding", QString(qsizetype(kMaxSocketMessageBytes), u'x')}};
  rig.families.sendToSockets(SyncCloudRig::kUser, SyncCloudRig::socketText(big));
  EXPECT_TRUE(waitUntil([&] { return !a->engine->currentStatus().realtime; }));
  a->settle();
  EXPECT_EQ(a->engine->passesStarted(), passes);
}

TEST(SyncEngineSocket, PingsEveryThirtySecondsWithText) {
  SyncCloudRig rig;
  auto a = rig.started();
  ASSERT_TRUE(waitUntil([&] { return a->engine->currentStatus().realtime; }));
  // Stops one millisecond short of 30'000 and then adds the last one, which pins the interval from
  // both sides. Draining events in between gives a ping sent too early the chance to arrive before
  // the check.
  rig.clock.advance(29'999);
  drainEvents();
  EXPECT_FALSE(rig.families.socketTexts.contains("ping"));
  rig.clock.advance(1);
  EXPECT_TRUE(waitUntil([&] { return rig.families.socketTexts.contains("ping"); }));
  // Signing out closes the socket and realtime goes.
  a->engine->bindCatalogOwner(std::nullopt);
  a->settle();
  EXPECT_FALSE(a->engine->currentStatus().realtime);
  // The server learns of the close through the network, possibly after the client has already
  // dropped its realtime flag, hence a wait and not a plain check.
  EXPECT_TRUE(waitUntil([&] { return rig.families.openSockets().isEmpty(); }));
}

// Back in the foreground the engine does not wait out the socket's back-off:
// it connects at once and runs a pass.
TEST(SyncEngineSocket, AReturnToTheForegroundReconnectsAtOnceAndSyncs) {
  SyncCloudRig rig;
  // The server closes the first three sockets it accepts. The first close leaves a delay of 2'000
  // ms, and advancing by that much brings the second close and a delay of 4'000 ms. The third
  // opening is then the one that resumeSync makes.
  rig.families.closeOnAccept = 3;
  auto a = rig.started();
  SyncSocketClient& socket = a->engine->socket();
  ASSERT_TRUE(waitUntil([&] { return socket.reconnectPending() && socket.backoffMs() == 2'000; }));
  rig.clock.advance(2'000);
  ASSERT_TRUE(waitUntil([&] { return socket.reconnectPending() && socket.backoffMs() == 4'000; }));
  a->settle();
  const int accepted = rig.families.socketsAccepted();
  const int passes = a->engine->passesStarted();

  // The clock stands still from here on, so the 4'000 ms delay cannot have run out: a new accepted
  // socket can only come from resumeSync itself.
  a->engine->resumeSync();
  ASSERT_TRUE(waitUntil([&] { return rig.families.socketsAccepted() == accepted + 1; }));
  EXPECT_EQ(a->engine->passesStarted(), passes + 1);
  // The next opening stands; the server stops closing after the third.
  rig.families.closeOnAccept = 0;
  a->engine->resumeSync();
  ASSERT_TRUE(waitUntil([&] { return a->engine->currentStatus().realtime; }));
  EXPECT_EQ(socket.backoffMs(), 0);
}

TEST(SyncSocketClient, ServerClosesBackOffAndAHelloResetsTheDelay) {
  SyncCloudRig rig;
  auto a = rig.device();
  a->storeSession(SyncCloudRig::kUser);
  await(a->session->restoreSession());
  rig.families.closeOnAccept = 3;
  bool live = false;
  // Only the last callback, which reports going live or not, matters here. `live` is declared
  // before the client, so it is still there when the client is destroyed.
  SyncSocketClient client([&] { return connectSyncSocket(*a->api, rig.clock); }, rig.clock,
                          {{}, {}, {}, [&](bool on) { live = on; }});
  client.startSyncSocket();
  // Each close doubles the delay, and advancing by exactly that delay triggers the next opening.
  // Three closed sockets and the one that stands make the four accepted ones counted at the end.
  for (const qint64 delay : {2'000, 4'000, 8'000}) {
    SCOPED_TRACE(delay);
    ASSERT_TRUE(waitUntil([&] { return client.reconnectPending(); }));
    EXPECT_EQ(client.backoffMs(), delay);
    rig.clock.advance(delay);
  }
  ASSERT_TRUE(waitUntil([&] { return live; }));
  EXPECT_EQ(client.backoffMs(), 0);
  EXPECT_EQ(rig.families.socketsAccepted(), 4);
}

TEST(SyncSocketClient, AStopDuringTheOpeningClosesTheNewSocket) {
  SyncCloudRig rig;
  auto a = rig.device();
  a->storeSession(SyncCloudRig::kUser);
  await(a->session->restoreSession());
  // Lets the test decide when the opening ends: the client stays in its connecting state until
  // setValue is called.
  TaskSource<std::shared_ptr<QWebSocket>> opening;
  bool live = false;
  SyncSocketClient client([&] { return opening.task(); }, rig.clock,
                          {{}, {}, {}, [&](bool on) { live = on; }});
  client.startSyncSocket();
  EXPECT_TRUE(client.connecting());
  client.stopSyncSocket();
  // Hands over a socket that is really connected, but only after the stop. The client has to close
  // it and not adopt it, so the server must have accepted one socket and have none left open.
  opening.setValue(await(connectSyncSocket(*a->api, rig.clock)));
  ASSERT_TRUE(
      waitUntil([&] { return rig.families.socketsAccepted() == 1 && rig.families.openSockets().isEmpty(); }));
  EXPECT_FALSE(client.connected());
  EXPECT_FALSE(live);
}

TEST(SyncSocketClient, SessionFailuresStopAndOthersReconnect) {
  // A lost or missing session cannot be cured by trying again, so the client stops for good; a
  // network failure or a 503 leaves it running with a reconnect pending.
  const struct {
    const char* name;
    std::exception_ptr failure;
    bool reconnects;
  } cases[] = {
      {"session lost", std::make_exception_ptr(SyncSessionLostException("token_revoked")), false},
      {"signed out", std::make_exception_ptr(SyncSignedOutException()), false},
      {"network", std::make_exception_ptr(SyncNetworkException("websocket")), true},
      {"api", std::make_exception_ptr(SyncApiException(503, "unavailable", "later", {}, std::nullopt)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    int attempts = 0;
    std::exception_ptr failure = c.failure;
    SyncSocketClient client(
        [&] {
          ++attempts;
          return Task<std::shared_ptr<QWebSocket>>::fromError(failure);
        },
        clock, {});
    client.startSyncSocket();
    drainEvents();
    EXPECT_EQ(client.running(), c.reconnects);
    EXPECT_EQ(client.reconnectPending(), c.reconnects);
    // The first back-off is 2'000 ms, so this makes a second attempt due where one is pending;
    // after a session failure the count stays at 1.
    clock.advance(2'000);
    drainEvents();
    EXPECT_EQ(attempts, c.reconnects ? 2 : 1);
  }
}

TEST(SyncSocketClient, AnExpiredSessionThatCannotRefreshStopsReconnecting) {
  SyncCloudRig rig;
  auto a = rig.device();
  // The stored session has already expired, so the opening needs a refresh first, and the fault
  // below answers that with a 401. The client must then take the failed opening as the end of the
  // session and not back off.
  a->storeSession(SyncCloudRig::kUser, -1'000);
  await(a->session->restoreSession());
  rig.cloud.server().fault("POST", "/v1/auth/refresh",
                           velodia::testing::FakeFault::error(401, "unauthorized", "refresh_revoked"));
  SyncSocketClient client([&] { return connectSyncSocket(*a->api, rig.clock); }, rig.clock, {});
  client.startSyncSocket();
  ASSERT_TRUE(waitUntil([&] { return !client.connecting(); }));
  EXPECT_FALSE(client.running());
  EXPECT_FALSE(client.reconnectPending());
}

// A server that takes the connection but never answers the upgrade.
TEST(SyncSocketClient, AnOpeningGetsFifteenSecondsOnTheClock) {
  SyncCloudRig rig;
  auto a = rig.device();
  a->storeSession(SyncCloudRig::kUser);
  await(a->session->restoreSession());
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  CloudApiClientOptions options;
  options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
  // The base address is plain http on the loopback interface, which the client's address policy
  // has to be told to accept.
  options.urlPolicy.allowLoopbackHttp = true;
  CloudApiClient client(options, rig.clock);
  SyncApi api(client, *a->session);
  Task<std::shared_ptr<QWebSocket>> opening = connectSyncSocket(api, rig.clock);
  // The connection must be there before the clock moves, so that the opening is under way when its
  // time starts to count.
  ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
  rig.clock.advance(14'999);
  drainEvents();
  EXPECT_FALSE(opening.isDone());
  rig.clock.advance(1);
  // Caught by hand because the kind has to be checked as well as the type of the exception.
  try {
    await(opening);
    ADD_FAILURE() << "the opening did not fail";
  } catch (const SyncNetworkException& e) {
    EXPECT_EQ(e.kind, "timeout");
  }
}

#include "tests/support/fakecloud/fake_http_server.h"
#include "tests/support/fakecloud/test_certificate.h"

#include <gtest/gtest.h>

#include <QNetworkRequest>
#include <QWebSocket>

using namespace velodia;
using velodia::testing::FakeHttpServer;
using velodia::testing::FakeReply;
using velodia::testing::FakeRequest;
using velodia::testing::waitUntil;

// Later areas rely on the notification socket's upgrade reaching its handler
// on the API's own port, with the request's headers.
TEST(FakeHttpServer, UpgradesWebSocketsOnTheSamePort) {
  ManualClock clock;
  FakeHttpServer server(clock);
  QByteArray authorization;
  std::vector<std::unique_ptr<QWebSocket>> accepted;
  server.webSocket(
      "/v1/sync/velodia/ws",
      [&](std::unique_ptr<QWebSocket> socket) {
        authorization = socket->request().rawHeader("Authorization");
        QWebSocket* raw = socket.get();
        QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [raw](const QString& text) {
          raw->sendTextMessage(text == "ping" ? QStringLiteral("pong") : text);
        });
        accepted.push_back(std::move(socket));
      },
      [](const FakeRequest& r) -> std::optional<FakeReply> {
        if (r.bearerToken().isEmpty()) return FakeReply::error(401, "unauthorized", "token_missing");
        return std::nullopt;
      });

  QWebSocket client;
  QString reply;
  QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& text) { reply = text; });
  QObject::connect(&client, &QWebSocket::connected, [&] { client.sendTextMessage("ping"); });
  QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/sync/velodia/ws").arg(server.port())));
  request.setRawHeader("Authorization", "Bearer t1");
  client.open(request);
  ASSERT_TRUE(waitUntil([&] { return reply == "pong"; }));
  EXPECT_EQ(authorization, "Bearer t1");

  // Refused upgrades: another path, no token, a fault.
  const struct {
    QString path;
    QByteArray token;
    bool fault;
  } refused[] = {{"/v1/elsewhere", "Bearer t1", false},
                 {"/v1/sync/velodia/ws", "", false},
                 {"/v1/sync/velodia/ws", "Bearer t1", true}};
  for (const auto& [path, token, fault] : refused) {
    if (fault)
      server.fault("GET", "/v1/sync/velodia/ws",
                   velodia::testing::FakeFault::error(503, "unavailable", "later"));
    QWebSocket stray;
    bool failed = false;
    QObject::connect(&stray, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     [&] { failed = true; });
    QNetworkRequest strayRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server.port()).arg(path)));
    if (!token.isEmpty()) strayRequest.setRawHeader("Authorization", token);
    stray.open(strayRequest);
    EXPECT_TRUE(waitUntil([&] { return failed; })) << path.toStdString();
  }
  EXPECT_EQ(accepted.size(), 1u);
}

TEST(FakeHttpServer, UpgradesOverTlsToo) {
  ManualClock clock;
  const auto cert = velodia::testing::makeTestCertificate();
  FakeHttpServer server(clock, FakeHttpServer::Tls{cert.certificate, cert.key});
  std::vector<std::unique_ptr<QWebSocket>> accepted;
  server.webSocket("/v1/sync/velodia/ws", [&](std::unique_ptr<QWebSocket> socket) {
    socket->sendTextMessage("hello");
    accepted.push_back(std::move(socket));
  });
  QWebSocket client;
  client.setSslConfiguration(velodia::testing::trustingConfiguration(cert.certificate));
  QString reply;
  QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& text) { reply = text; });
  client.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/sync/velodia/ws").arg(server.port())));
  EXPECT_TRUE(waitUntil([&] { return reply == "hello"; }));
}

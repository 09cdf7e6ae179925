#include "app/cloud/cloud_api_client.h"
#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media_api_error.h"
#include "tests/support/fakecloud/failure_of.h"
#include "tests/support/fakecloud/fake_http_server.h"
#include "tests/support/fakecloud/test_certificate.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QNetworkReply>
#include <QTcpServer>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::failureOf;
using velodia::testing::FakeFault;
using velodia::testing::FakeHttpServer;
using velodia::testing::FakeReply;
using velodia::testing::FakeRequest;

namespace {

CloudApiClientOptions loopbackOptions(const QString& base) {
  CloudApiClientOptions o;
  o.baseUrl = base;
  o.urlPolicy.allowLoopbackHttp = true;
  return o;
}

class CloudApiClientTest : public ::testing::Test {
 protected:
  ManualClock clock;
  FakeHttpServer server{clock};
  CloudApiClient client{loopbackOptions(server.origin()), clock};

  CloudRequest get(const QString& path) {
    CloudRequest r;
    r.path = path;
    return r;
  }
};

TEST(CloudApiUri, JoinsTheBaseAndMergesTheQuery) {
  ManualClock clock;
  struct Case {
    QString base, path;
    CloudQuery query;
    QString expected;
  } cases[] = {
      {"https://api.example/", "/v1/me", {}, "https://api.example/v1/me"},
      {"https://api.example//", "/v1/me", {}, "https://api.example//v1/me"},
      {"https://api.example",
       "/v1/pull?since=3",
       {{"limit", {"50"}}},
       "https://api.example/v1/pull?since=3&limit=50"},
      {"https://api.example", "/v1/pull?since=3", {{"since", {"9"}}}, "https://api.example/v1/pull?since=9"},
      {"https://api.example", "/v1/x", {{"k", {"a b&c", "d"}}}, "https://api.example/v1/x?k=a%20b%26c&k=d"},
  };
  for (const Case& c : cases) {
    CloudApiClientOptions o;
    o.baseUrl = c.base;
    CloudApiClient client(o, clock);
    EXPECT_EQ(client.buildApiUri(c.path, c.query).toString(QUrl::FullyEncoded), c.expected)
        << c.path.toStdString();
  }
}

TEST_F(CloudApiClientTest, SendsJsonWithTheTokenAndReadsTheObject) {
  server.route("POST", "/v1/things", [](const FakeRequest& r) {
    return FakeReply::json(200, QJsonObject{{"got", r.json().value("a")}});
  });
  CloudRequest r;
  r.method = "POST";
  r.path = "/v1/things";
  r.json = JsonObjectWriter().add("b", 2).add("a", 1).toJson();
  r.token = "tok-1";
  const CloudApiResponse response = await(client.request(r));
  EXPECT_EQ(response.json.value("got").toInt(), 1);

  const FakeRequest& seen = server.requests().back();
  EXPECT_EQ(seen.header("accept"), "application/json");
  EXPECT_EQ(seen.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(seen.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(seen.body, R"({"b":2,"a":1})");
}

TEST_F(CloudApiClientTest, WithoutABodyNoContentTypeIsSent) {
  server.route("GET", "/v1/me", [](const FakeRequest&) { return FakeReply::empty(200); });
  const CloudApiResponse response = await(client.request(get("/v1/me")));
  EXPECT_TRUE(response.json.isEmpty());
  EXPECT_TRUE(server.requests().back().header("content-type").isEmpty());
  EXPECT_TRUE(server.requests().back().header("authorization").isEmpty());
}

TEST_F(CloudApiClientTest, ErrorRepliesBecomeApiExceptions) {
  struct Case {
    const char* name;
    FakeReply reply;
    int status;
    QString error, message;
    QStringList detailKeys;
    std::optional<qint64> retryAfter;
  };
  const Case cases[] = {
      {"token expired",
       FakeReply::error(401, "unauthorized", "token_expired"),
       401,
       "unauthorized",
       "token_expired",
       {},
       std::nullopt},
      {"details in reply order",
       FakeReply::raw(409, R"({"zeta":1,"error":"conflict","message":"batch_closed","alpha":{"b":1}})"),
       409,
       "conflict",
       "batch_closed",
       {"zeta", "alpha"},
       std::nullopt},
      {"retry-after seconds",
       FakeReply::error(429, "busy", "too_many_requests").withHeader("Retry-After", "120"),
       429,
       "busy",
       "too_many_requests",
       {},
       120},
      {"retry-after word",
       FakeReply::error(429, "busy", "x").withHeader("retry-after", "soon"),
       429,
       "busy",
       "x",
       {},
       std::nullopt},
      {"retry-after date",
       FakeReply::error(503, "busy", "x").withHeader("retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"),
       503,
       "busy",
       "x",
       {},
       std::nullopt},
      {"html body",
       FakeReply::html(502, "<html><body>Bad gateway</body></html>"),
       502,
       "internal",
       "bad_response",
       {},
       std::nullopt},
      {"empty body", FakeReply::empty(500), 500, "internal", "bad_response", {}, std::nullopt},
      {"numbers in error and message",
       FakeReply::raw(400, R"({"error":5,"message":null,"k":true})"),
       400,
       "internal",
       "bad_response",
       {"k"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    server.fault("GET", "/v1/me", FakeFault::reply(c.reply));
    server.route("GET", "/v1/me", [](const FakeRequest&) { return FakeReply::empty(); });
    SCOPED_TRACE(c.name);
    const SyncApiException e = failureOf<SyncApiException>(client.request(get("/v1/me")));
    EXPECT_EQ(e.status, c.status) << c.name;
    EXPECT_EQ(e.error, c.error) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    QStringList keys;
    for (const auto& [k, v] : e.details) keys << k;
    EXPECT_EQ(keys, c.detailKeys) << c.name;
    EXPECT_EQ(e.retryAfterSeconds, c.retryAfter) << c.name;
  }
}

TEST_F(CloudApiClientTest, SuccessBodiesThatAreNotObjectsAreBadResponses) {
  const QByteArray bodies[] = {"[]", "42", "{\"broken\":", "\xff\xfe{}"};
  server.route("GET", "/v1/me", [](const FakeRequest&) { return FakeReply::empty(); });
  for (const QByteArray& body : bodies) {
    server.fault("GET", "/v1/me", FakeFault::reply(FakeReply::raw(200, body)));
    const SyncNetworkException e = failureOf<SyncNetworkException>(client.request(get("/v1/me")));
    EXPECT_EQ(e.kind, "bad_response") << body.toStdString();
  }
}

// A reply is read up to a few MiB: a larger one stops there and is a bad
// response, whatever its status; one within the limit reads whole.
TEST_F(CloudApiClientTest, RepliesPastTheSizeLimitAreBadResponses) {
  const qint64 limit = CloudApiClient::kMaxReplyBytes;
  const auto padded = [](qint64 size) -> QByteArray {
    QByteArray body = "{\"padding\":\"";
    body += QByteArray(size - body.size() - 2, 'x');
    return body + "\"}";
  };
  server.route("GET", "/v1/me", [](const FakeRequest&) { return FakeReply::empty(); });
  server.fault("GET", "/v1/me", FakeFault::reply(FakeReply::raw(200, padded(limit))));
  EXPECT_EQ(await(client.request(get("/v1/me"))).json.value("padding").toString().size(), limit - 14);
  for (int status : {200, 500}) {
    server.fault("GET", "/v1/me", FakeFault::reply(FakeReply::raw(status, padded(limit + 1))));
    EXPECT_EQ(failureOf<SyncNetworkException>(client.request(get("/v1/me"))).kind, "bad_response") << status;
  }
}

TEST_F(CloudApiClientTest, RedirectsAreNotFollowed) {
  server.route("GET", "/v1/moved", [&](const FakeRequest&) {
    return FakeReply::empty(302).withHeader("location", (server.origin() + "/v1/target").toUtf8());
  });
  server.route("GET", "/v1/target", [](const FakeRequest&) { return FakeReply::json(200, {{"x", 1}}); });
  const CloudApiResponse response = await(client.request(get("/v1/moved")));
  EXPECT_TRUE(response.json.isEmpty());
  EXPECT_EQ(server.requestCount("GET", "/v1/target"), 0);
}

TEST_F(CloudApiClientTest, ACutBodyIsASocketFailure) {
  server.route("GET", "/v1/me", [](const FakeRequest&) {
    return FakeReply::json(200, {{"padding", QString(2000, u'x')}});
  });
  server.fault("GET", "/v1/me", FakeFault::cut());
  EXPECT_EQ(failureOf<SyncNetworkException>(client.request(get("/v1/me"))).kind, "socket");
}

TEST_F(CloudApiClientTest, AHeldReplyTimesOutAfterThirtySecondsOfTheClock) {
  server.route("GET", "/v1/me", [](const FakeRequest&) { return FakeReply::json(200, {}); });
  server.fault("GET", "/v1/me", FakeFault::hold());
  const Task<CloudApiResponse> call = client.request(get("/v1/me"));
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return server.heldCount() == 1; }));
  clock.advance(29'999);
  velodia::testing::drainEvents();
  EXPECT_FALSE(call.isDone());
  clock.advance(1);
  EXPECT_EQ(failureOf<SyncNetworkException>(call).kind, "timeout");
}

TEST_F(CloudApiClientTest, EachPhaseHasItsOwnTimeOut) {
  server.route("GET", "/v1/me", [](const FakeRequest&) {
    return FakeReply::json(200, {{"p", QString(64, u'x')}});
  });
  // The headers and half the body arrive after 3 s; the rest never does.
  server.fault("GET", "/v1/me", FakeFault::stall().after(3'000));
  CloudRequest r = get("/v1/me");
  r.timeoutMs = 5'000;
  const Task<CloudApiResponse> call = client.request(r);
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return server.requests().size() == 1; }));
  clock.advance(3'000);
  // The client's reply has its status once the headers are in.
  ASSERT_TRUE(velodia::testing::waitUntil([&] {
    const auto replies = client.findChildren<QNetworkReply*>();
    return !replies.isEmpty() &&
           replies.front()->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  }));
  // Five seconds since sending, but only two since the headers.
  clock.advance(2'000);
  velodia::testing::drainEvents();
  EXPECT_FALSE(call.isDone());
  clock.advance(2'999);
  velodia::testing::drainEvents();
  EXPECT_FALSE(call.isDone());
  clock.advance(1);
  EXPECT_EQ(failureOf<SyncNetworkException>(call).kind, "timeout");
}

TEST_F(CloudApiClientTest, ARefusedConnectionIsASocketFailure) {
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  const quint16 port = closed.serverPort();
  closed.close();
  CloudApiClient other(loopbackOptions(QStringLiteral("http://127.0.0.1:%1").arg(port)), clock);
  EXPECT_EQ(failureOf<SyncNetworkException>(other.request(get("/v1/me"))).kind, "socket");
}

TEST_F(CloudApiClientTest, AddressesOutsideTheRulesAreRefusedBeforeAnyRequest) {
  server.route("GET", "/v1/me", [](const FakeRequest&) { return FakeReply::json(200, {}); });
  CloudApiClientOptions plain;
  plain.baseUrl = server.origin();  // http, without the test setting
  CloudApiClient strict(plain, clock);
  EXPECT_EQ(failureOf<SyncNetworkException>(strict.request(get("/v1/me"))).kind, "client");
  for (const QString& base : {QStringLiteral("file:///tmp"), QStringLiteral("http://example.org"),
                              QStringLiteral("127.0.0.1:1"), QString()}) {
    CloudApiClient other(loopbackOptions(base), clock);
    EXPECT_EQ(failureOf<SyncNetworkException>(other.request(get("/v1/me"))).kind, "client")
        << base.toStdString();
  }
  EXPECT_TRUE(server.requests().empty());
}

// An address a reply names reaches no host of this machine or its network
// and carries no user info, unless the cloud itself is on such a host.
TEST(CloudUrlPolicy, ServerGivenAddressesNameNoPrivateHost) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://objects.example/bucket/key?sig=1", true},
      {"https://93.184.216.34/key", true},
      {"https://[2606:4700::1111]/key", true},
      {"https://127.0.0.1/key", false},
      {"https://127.8.9.1/key", false},
      {"https://localhost/key", false},
      {"https://api.localhost/key", false},
      {"https://[::1]/key", false},
      {"https://[::ffff:127.0.0.1]/key", false},
      {"https://169.254.169.254/latest/meta-data", false},
      {"https://[fe80::1]/key", false},
      {"https://10.1.2.3/key", false},
      {"https://172.16.0.9/key", false},
      {"https://192.168.1.1/key", false},
      {"https://100.64.0.1/key", false},
      {"https://[fd00::1]/key", false},
      {"https://0.0.0.0/key", false},
      {"https://2130706433/key", false},
      {"https://user:secret@objects.example/key", false},
      {"https://user@objects.example/key", false},
  };
  CloudApiClientOptions publicCloud;
  publicCloud.baseUrl = "https://api.example";
  ManualClock clock;
  const CloudUrlPolicy policy = CloudApiClient(publicCloud, clock).urlPolicy();
  CloudApiClientOptions localCloud;
  localCloud.baseUrl = "https://127.0.0.1:8443";
  const CloudUrlPolicy testCloud = CloudApiClient(localCloud, clock).urlPolicy();
  const auto credential = [](const char* endpoint) {
    return QJsonObject{{"prefix", "u/"},          {"access_key_id", "a"}, {"secret_access_key", "s"},
                       {"session_token", "t"},    {"expires_at", 1},      {"bucket", "b"},
                       {"endpoint", endpoint},    {"region", "r"}};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(policy.allowsServerGiven(QUrl(c.url, QUrl::StrictMode)), c.allowed);
    if (c.allowed)
      EXPECT_NO_THROW(readMediaCredential(credential(c.url), policy));
    else
      EXPECT_ANY_THROW(readMediaCredential(credential(c.url), policy));
    if (QUrl(c.url).userInfo().isEmpty()) EXPECT_NO_THROW(readMediaCredential(credential(c.url), testCloud));
  }
}

TEST(CloudApiClientTls, TrustsTheTestCertificateAndRefusesAnUntrustedOne) {
  ManualClock clock;
  const auto cert = velodia::testing::makeTestCertificate();
  FakeHttpServer server(clock, FakeHttpServer::Tls{cert.certificate, cert.key});
  server.route("GET", "/v1/me", [](const FakeRequest&) { return FakeReply::json(200, {{"ok", true}}); });
  CloudRequest r;
  r.path = "/v1/me";

  CloudApiClientOptions trusting;
  trusting.baseUrl = server.origin();
  trusting.ssl = velodia::testing::trustingConfiguration(cert.certificate);
  CloudApiClient good(trusting, clock);
  EXPECT_TRUE(await(good.request(r)).json.value("ok").toBool());

  CloudApiClientOptions untrusting;
  untrusting.baseUrl = server.origin();
  CloudApiClient bad(untrusting, clock);
  try {
    await(bad.request(r));
    ADD_FAILURE() << "an untrusted certificate was accepted";
  } catch (const SyncNetworkException& e) {
    EXPECT_EQ(e.kind, "tls");
  }
}

TEST(RetryAfter, ParsesWholeSecondsOnly) {
  const std::pair<QByteArray, std::optional<qint64>> cases[] = {
      {"120", 120},
      {" 7 ", 7},
      {"+3", 3},
      {"-2", -2},
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"+", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseRetryAfter(text), expected) << text.toStdString();
}

// Qt turns each error status into a different network error (400 into a
// protocol one); every one of them is still the server's answer.
TEST_F(CloudApiClientTest, EveryErrorStatusIsTheServersAnswer) {
  server.route("GET", "/v1/me", [](const FakeRequest&) { return FakeReply::empty(); });
  for (int status :
       {400, 401, 403, 404, 405, 407, 409, 410, 413, 416, 422, 429, 500, 501, 502, 503, 504, 599}) {
    server.fault("GET", "/v1/me", FakeFault::error(status, "e", "m"));
    SCOPED_TRACE(status);
    const SyncApiException e = failureOf<SyncApiException>(client.request(get("/v1/me")));
    EXPECT_EQ(e.status, status);
    EXPECT_EQ(e.message, "m") << status;
  }
}

}  // namespace

/*
 * Runs the HTTP transfer client against servers on the loopback address and checks what goes over
 * the wire, what lands on disk and what the caller is told. A routed fake server covers ordinary
 * exchanges, while small socket peers take over where the exact bytes or their timing matter. A
 * test that needs a transfer in mid-flight starts the task, waits until the server or a report
 * shows it has got there, then moves the manual clock, cancels or sends more. An HTTP status of
 * whatever kind comes back as a result; transport and file failures come out of the task as typed
 * exceptions.
 */
#include "app/cloud/media/transfer_http_client.h"
#include "tests/support/fakecloud/bulk_http_peer.h"
#include "tests/support/fakecloud/failure_of.h"
#include "tests/support/fakecloud/fake_http_server.h"
#include "tests/support/fakecloud/test_certificate.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;
using velodia::testing::failureOf;
using velodia::testing::FakeFault;
using velodia::testing::FakeHttpServer;
using velodia::testing::FakeReply;
using velodia::testing::FakeRequest;
using velodia::testing::waitUntil;

namespace {

TransferHttpClientOptions transferLoopback() {
  TransferHttpClientOptions o;
  o.urlPolicy.allowLoopbackHttp = true;
  return o;
}

// Answers one GET with a body it writes in the chunks it is given, each only
// when the test says so, so every chunk reaches the client on its own.
class TransferChunkPeer : public QObject {
 public:
  // Listens on a port the system picks, which url() then reports. The head goes out as soon as the
  // request's blank line is in, so it must be set before the client connects.
  TransferChunkPeer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      socket_ = server_.nextPendingConnection();
      connect(socket_, &QTcpSocket::readyRead, this, [this] {
        // A request may arrive in several pieces, so they are gathered until the blank line shows.
        // The flag then keeps a later readyRead from writing the head a second time.
        request_ += socket_->readAll();
        if (!answered_ && request_.contains("\r\n\r\n")) {
          answered_ = true;
          socket_->write(head);
        }
      });
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/o").arg(server_.serverPort())); }
  bool answered() const { return answered_; }
  // The socket exists only once a client has connected, so wait for answered() before calling
  // this.
  void send(const QByteArray& bytes) { socket_->write(bytes); }

  // Written as it stands, so it has to carry its own closing blank line.
  QByteArray head;

 private:
  QTcpServer server_;
  QTcpSocket* socket_ = nullptr;
  QByteArray request_;
  bool answered_ = false;
};

// Answers one request with the bytes it is given once the whole request,
// body included, is in; then closes the connection when told to.
class TransferRawAnswerPeer : public QObject {
 public:
  // With close false the connection stays open after the answer, so the client has to find the end
  // of the body from the answer itself.
  TransferRawAnswerPeer(QByteArray answer, bool close) : answer_(std::move(answer)), close_(close) {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        request += socket->readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (answered_ || end < 0) return;
        // A request that names no length counts as having no body, and is answered right after its
        // head.
        qint64 length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off. The name with its colon is 15 characters long, so mid(15) is the value.
        for (const QByteArray& line : request.left(end).split('\n'))
          if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line between head and body: a head of 100 bytes with a length of 1000
        // is complete at 1104 bytes. An earlier answer could let the test compare a request that
        // is still arriving.
        if (request.size() < end + 4 + length) return;
        answered_ = true;
        socket->write(answer_);
        // disconnectFromHost closes only after the pending bytes are written, so the answer still
        // goes out whole.
        if (close_) socket->disconnectFromHost();
      });
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/up?x=1").arg(server_.serverPort())); }

  // The request exactly as received, head and body, for tests that compare it byte by byte.
  QByteArray request;

 private:
  QTcpServer server_;
  QByteArray answer_;
  bool close_;
  bool answered_ = false;
};

// Reads the process's peak resident memory from the Linux status file, or -1 when it can't be had.
// "VmHWM: 5120 kB" gives 5120. Freed memory does not lower the peak, so the difference of two
// readings is the growth beyond the earlier peak.
qint64 transferPeakResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

// The clock is declared first because server and client are both handed it when they are built,
// and members are built in the order of declaration.
class TransferTest : public ::testing::Test {
 protected:
  ManualClock clock;
  FakeHttpServer server{clock};
  TransferHttpClient client{transferLoopback(), clock};
  QTemporaryDir dir;

  QUrl at(const QString& path) const { return QUrl(server.origin() + path); }
  // The file is closed when f goes out of scope, so its bytes are written out by the time the
  // caller has the path.
  QString fileWith(const QString& name, const QByteArray& bytes) const {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }
  // The marker text tells a file that can't be opened from one that is empty.
  QByteArray fileBytes(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
};

TEST_F(TransferTest, PutFileSendsTheRangeWithItsOwnLength) {
  QByteArray bytes(8388608 + 1000, 'a');
  // The tail differs from the filler, so a range that starts too early or too late can't match by
  // chance.
  for (int i = 0; i < 1000; ++i) bytes[8388608 + i] = char('0' + i % 10);
  const QString path = fileWith(QStringLiteral("song"), bytes);
  std::vector<FakeRequest> seen;
  server.route("PUT", QStringLiteral("/up"), [&](const FakeRequest& r) {
    seen.push_back(r);
    return FakeReply::empty(200).withHeader("etag", "\"abc\"");
  });
  // The target's own length, in any letter case, is never sent.
  for (const QByteArray name : {"Content-Length", "content-length", "CONTENT-LENGTH"}) {
    // Without this the count below would also hold the requests of earlier passes.
    seen.clear();
    const MediaPut target{at(QStringLiteral("/up")), {{name, "5"}, {"Content-Type", "audio/flac"}}};
    // No length is given, so the range runs to the end of the file: 8389608 - 8388608 = 1000
    // bytes, not the 5 the target claims.
    const PutResult result = await(client.putFile(target, path, 8388608));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, QString());
    EXPECT_EQ(result.etag, QByteArray("\"abc\""));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, bytes.mid(8388608)) << name.constData();
    EXPECT_EQ(seen[0].header("content-length"), "1000");
    EXPECT_EQ(seen[0].header("content-type"), "audio/flac");
  }
  seen.clear();
  // Offset 10 and length 20 pick bytes 10 to 29, well inside the file.
  await(client.putFile(MediaPut{at(QStringLiteral("/up")), {}}, path, 10, 20));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, bytes.mid(10, 20));
}

TEST_F(TransferTest, PutAnswersStatusBodyAndEtag) {
  const QByteArray document = "<Error><Code>BadDigest</Code></Error>";
  server.route("PUT", QStringLiteral("/bad"),
               [&](const FakeRequest&) { return FakeReply::raw(400, document, "application/xml"); });
  server.route("PUT", QStringLiteral("/ok"), [&](const FakeRequest& r) {
    // The etag echoes the body as it arrived, so the check below shows all three bytes were sent
    // although the target said 1.
    return FakeReply::raw(200, "ignored", "text/plain").withHeader("etag", '"' + r.body + '"');
  });
  // A refusal from the store is no exception: the status and the error document come back for the
  // caller to read.
  const PutResult bad = await(client.putBytes(MediaPut{at(QStringLiteral("/bad")), {}}, "xyz"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, QString::fromUtf8(document));
  // A missing etag header is nullopt, not an empty value.
  EXPECT_EQ(bad.etag, std::nullopt);
  const PutResult ok =
      await(client.putBytes(MediaPut{at(QStringLiteral("/ok")), {{"content-length", "1"}}}, "xyz"));
  EXPECT_EQ(ok.status, 200);
  // The body of a success is dropped; only an answer that reports an error hands its text on.
  EXPECT_EQ(ok.body, QString());
  EXPECT_EQ(ok.etag, QByteArray("\"xyz\""));
}

TEST_F(TransferTest, PutFileOfAMissingOrShortFileFailsBeforeSending) {
  server.route("PUT", QStringLiteral("/up"), [](const FakeRequest&) { return FakeReply::empty(200); });
  const QString path = fileWith(QStringLiteral("short"), "12345");
  failureOf<TransferFileFailure>(
      client.putFile(MediaPut{at(QStringLiteral("/up")), {}}, dir.filePath("none")));
  // The range would end at byte 13 of a 5-byte file.
  failureOf<TransferFileFailure>(client.putFile(MediaPut{at(QStringLiteral("/up")), {}}, path, 3, 10));
  // Here the start alone, byte 6, lies behind the end of the file.
  failureOf<TransferFileFailure>(client.putFile(MediaPut{at(QStringLiteral("/up")), {}}, path, 6));
  // The file is checked before anything is sent, so the store never sees a request it would have
  // to give up on.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(TransferTest, DownloadAppendsChunksAndReportsRunningTotals) {
  TransferChunkPeer peer;
  // The length is the sum of the three chunks, 100 + 200 + 50, so the download ends with the last
  // one and needs no closing of the connection.
  peer.head = "HTTP/1.1 206 Partial Content\r\ncontent-length: 350\r\n\r\n";
  const QString path = fileWith(QStringLiteral("part"), "old");
  QList<qint64> reports;
  // The totals count what this answer brought and leave out the 3 bytes already in the file, so
  // they start at 100 and not at 103.
  const Task<int> download = client.streamDownload(peer.url(), {{"range", "bytes=3-"}}, path,
                                                   [&](qint64 total) { reports.append(total); });
  ASSERT_TRUE(waitUntil([&] { return peer.answered(); }));
  const QByteArray chunks[] = {QByteArray(100, 'a'), QByteArray(200, 'b'), QByteArray(50, 'c')};
  for (int i = 0; i < 3; ++i) {
    peer.send(chunks[i]);
    // Waiting for the report before the next send keeps two chunks from arriving as one. The
    // isDone() part ends the wait early if the download fails.
    ASSERT_TRUE(waitUntil([&] { return reports.size() == i + 1 || download.isDone(); }));
  }
  EXPECT_EQ(await(download), 206);
  EXPECT_EQ(reports, (QList<qint64>{100, 300, 350}));
  EXPECT_EQ(fileBytes(path), "old" + chunks[0] + chunks[1] + chunks[2]);
}

TEST_F(TransferTest, DownloadOfAnotherStatusLeavesTheFileAlone) {
  server.route("GET", QStringLiteral("/o"), [](const FakeRequest&) {
    return FakeReply::raw(416, "<Error><Code>InvalidRange</Code></Error>", "application/xml");
  });
  const QString kept = fileWith(QStringLiteral("kept"), "old");
  // The error document must not be appended to the bytes already there. The status is returned as
  // a plain result, and an empty callback is accepted.
  EXPECT_EQ(await(client.streamDownload(at(QStringLiteral("/o")), {}, kept, {})), 416);
  EXPECT_EQ(fileBytes(kept), "old");
  const QString absent = dir.filePath(QStringLiteral("absent"));
  EXPECT_EQ(await(client.streamDownload(at(QStringLiteral("/o")), {}, absent, {})), 416);
  // A refused download doesn't even create its file.
  EXPECT_FALSE(QFile::exists(absent));
}

TEST_F(TransferTest, AStalledDownloadTimesOutAndKeepsItsBytes) {
  server.route("GET", QStringLiteral("/o"), [](const FakeRequest&) {
    return FakeReply::raw(200, QByteArray(2000, 'x'), "application/octet-stream");
  });
  // The stalled answer delivers 1000 of its 2000 bytes and then goes quiet with the connection
  // still open.
  server.fault("GET", QStringLiteral("/o"), FakeFault::stall());
  const QString path = dir.filePath(QStringLiteral("stalled"));
  qint64 seen = 0;
  TransferTaskOptions options;
  options.waitLimitMs = 30'000;
  const Task<int> download = client.streamDownload(
      at(QStringLiteral("/o")), {}, path, [&](qint64 total) { seen = total; }, options);
  // The clock may move only once these bytes are in, so that the wait being measured is the one
  // after the last byte.
  ASSERT_TRUE(waitUntil([&] { return seen == 1000; }));
  // One millisecond short of the limit. Draining the events gives a timeout that fires too early
  // the chance to show.
  clock.advance(29'999);
  drainEvents();
  EXPECT_FALSE(download.isDone());
  clock.advance(1);
  EXPECT_EQ(failureOf<TransferNetworkException>(download).code, QStringLiteral("timeout"));
  // The bytes received before the timeout stay in the file.
  EXPECT_EQ(fileBytes(path), QByteArray(1000, 'x'));
}

TEST_F(TransferTest, WholeGetAndPutWaitAtMostTheStepLimit) {
  server.route("GET", QStringLiteral("/o"),
               [](const FakeRequest&) { return FakeReply::raw(200, "x", "text/plain"); });
  server.route("PUT", QStringLiteral("/o"), [](const FakeRequest&) { return FakeReply::empty(200); });
  server.fault("GET", QStringLiteral("/o"), FakeFault::hold());
  server.fault("PUT", QStringLiteral("/o"), FakeFault::hold());
  const Task<GetResult> get = client.getBytes(at(QStringLiteral("/o")), {});
  const Task<PutResult> put = client.putBytes(MediaPut{at(QStringLiteral("/o")), {}}, "abc");
  // Both requests must have reached the server first, so that the time runs out while waiting for
  // an answer.
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 2; }));
  // Ten minutes in one step. The test sets an upper bound: a shorter limit would pass as well.
  clock.advance(10 * 60 * 1000);
  EXPECT_EQ(failureOf<TransferNetworkException>(get).code, QStringLiteral("timeout"));
  EXPECT_EQ(failureOf<TransferNetworkException>(put).code, QStringLiteral("timeout"));
}

TEST_F(TransferTest, TransportFailuresHaveTheirCodes) {
  // Listening and closing again yields a port number where nothing answers, so the connection is
  // refused.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost);
  const quint16 port = closed.serverPort();
  closed.close();
  const QUrl refused(QStringLiteral("http://127.0.0.1:%1/o").arg(port));
  // A refused connection is reported as a number in text form, where the other failures here use a
  // word.
  EXPECT_EQ(failureOf<TransferNetworkException>(client.getBytes(refused, {})).code, QStringLiteral("111"));

  server.route("GET", QStringLiteral("/cut"),
               [](const FakeRequest&) { return FakeReply::raw(200, QByteArray(100, 'x'), "text/plain"); });
  // The connection breaks off inside the answer, which counts as a failure even though a status
  // had been promised.
  server.fault("GET", QStringLiteral("/cut"), FakeFault::cut());
  EXPECT_EQ(failureOf<TransferNetworkException>(client.getBytes(at(QStringLiteral("/cut")), {})).code,
            QStringLiteral("socket"));
  EXPECT_EQ(TransferNetworkException(QStringLiteral("111")).what(),
            std::string("TransferNetworkException(111)"));
}

TEST_F(TransferTest, HeadReadsOnlyADecimalLength) {
  struct Case {
    std::optional<QByteArray> header;
    std::optional<qint64> length;
  } cases[] = {{QByteArray("1234"), 1234}, {QByteArray("abc"), std::nullopt}, {std::nullopt, std::nullopt}};
  int n = 0;
  for (const Case& c : cases) {
    // A path of its own for each case keeps the routes apart.
    const QString path = QStringLiteral("/h%1").arg(++n);
    server.route("HEAD", path, [&](const FakeRequest&) {
      FakeReply reply{200, {}, {}, true};
      // Added by hand so that the header holds exactly the case's text, or is missing altogether.
      if (c.header) reply.headers.append({"content-length", *c.header});
      return reply;
    });
    const HeadResult result = await(client.headRequest(at(path), {{"x-test", "1"}}));
    EXPECT_EQ(result.status, 200);
    // A length that isn't a number is no error; it reads the same as no header at all.
    EXPECT_EQ(result.contentLength, c.length);
  }
}

TEST_F(TransferTest, RedirectsAreAnswersNotFollowed) {
  server.route("GET", QStringLiteral("/moved"), [&](const FakeRequest&) {
    return FakeReply::empty(302).withHeader("location",
                                            (server.origin() + QStringLiteral("/elsewhere")).toUtf8());
  });
  EXPECT_EQ(await(client.getBytes(at(QStringLiteral("/moved")), {})).status, 302);
  // The 302 alone wouldn't show that the client stayed put; the count at the new location does.
  EXPECT_EQ(server.requestCount("GET", QStringLiteral("/elsewhere")), 0);
}

TEST_F(TransferTest, AddressesOutsideTheCloudRulesAreRefusedUntouched) {
  const QString local = fileWith(QStringLiteral("local"), "private");
  const QString target = dir.filePath(QStringLiteral("written"));
  // Four ways to miss the rules: a local file, plain http to a host that isn't loopback, an
  // address without scheme or host, and a loopback address with another scheme. The last shows
  // that the exception made for loopback covers http only.
  for (const QString& address :
       {QUrl::fromLocalFile(local).toString(), QStringLiteral("http://example.org/o"), QStringLiteral("/o"),
        QStringLiteral("ftp://127.0.0.1/o")}) {
    const QUrl url(address);
    // All five operations are tried with each address, as every one of them has to apply the
    // check.
    EXPECT_EQ(failureOf<TransferNetworkException>(client.getBytes(url, {})).code, QStringLiteral("client"));
    EXPECT_EQ(failureOf<TransferNetworkException>(client.headRequest(url, {})).code,
              QStringLiteral("client"));
    EXPECT_EQ(failureOf<TransferNetworkException>(client.streamDownload(url, {}, target, {})).code,
              QStringLiteral("client"));
    EXPECT_EQ(failureOf<TransferNetworkException>(client.putBytes(MediaPut{url, {}}, "x")).code,
              QStringLiteral("client"));
    EXPECT_EQ(failureOf<TransferNetworkException>(client.putFile(MediaPut{url, {}}, local)).code,
              QStringLiteral("client"));
  }
  // Neither the file behind the file address nor the download target was touched.
  EXPECT_EQ(fileBytes(local), "private");
  EXPECT_FALSE(QFile::exists(target));
}

TEST_F(TransferTest, CancelAllFailsRunningTransfersAndTheNextOneWorks) {
  const QString path = fileWith(QStringLiteral("song"), QByteArray(64 * 1024, 's'));
  int stored = 0;
  server.route("PUT", QStringLiteral("/up"), [&](const FakeRequest& r) {
    stored += int(r.body.size());
    return FakeReply::empty(200);
  });
  server.route("GET", QStringLiteral("/o"),
               [](const FakeRequest&) { return FakeReply::raw(200, "x", "text/plain"); });
  server.fault("PUT", QStringLiteral("/up"), FakeFault::hold());
  server.fault("GET", QStringLiteral("/o"), FakeFault::hold());
  const Task<PutResult> running = client.putFile(MediaPut{at(QStringLiteral("/up")), {}}, path);
  const Task<int> download = client.streamDownload(at(QStringLiteral("/o")), {}, dir.filePath("d"), {});
  // Both transfers have to be waiting at the server, otherwise the cancel could hit one that
  // hasn't begun.
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 2; }));
  client.cancelAll();
  EXPECT_EQ(failureOf<TransferNetworkException>(running).code, QStringLiteral("canceled"));
  EXPECT_EQ(failureOf<TransferNetworkException>(download).code, QStringLiteral("canceled"));
  // Starts the count afresh, so it covers the second upload alone.
  stored = 0;
  // Cancelling ends the transfers that are running but leaves the client usable, so the same
  // object carries the next one.
  EXPECT_EQ(await(client.putFile(MediaPut{at(QStringLiteral("/up")), {}}, path)).status, 200);
  EXPECT_EQ(stored, 64 * 1024);
}

// A file PUT reads the store's answer itself: every way of ending a body,
// an interim answer before the real one, and answers cut short or not HTTP.
TEST_F(TransferTest, FilePutReadsEveryFormOfAnswer) {
  // One answer and what the client must make of it. In the chunked case the sizes 5 and 3 frame
  // "<Err>" and "or/", and the ";x" behind the 3 is skipped, which gives "<Err>or/". The "ok" of
  // the first case is expected to vanish, as a success has no body for the caller.
  struct Case {
    const char* name;
    QByteArray answer;
    // An answer without a length or chunks ends only when the connection does, so those cases need
    // true.
    bool close;
    int status = 0;  // 0: the transfer fails with `code`
    QString body;
    std::optional<QByteArray> etag;
    // "socket" stands for an answer that broke off, "client" for one that can't be read as HTTP.
    QString code;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nETag: \"e1\"\r\nContent-Length: 2\r\n\r\nok", false, 200, {}, "\"e1\""},
      {"chunked",
       "HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<Err>\r\n3;x\r\nor/\r\n0\r\n\r\n",
       false, 403, "<Err>or/"},
      {"until closed", "HTTP/1.1 500 Internal\r\n\r\n<Error/>", true, 500, "<Error/>"},
      {"interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\netag: \"e2\"\r\n\r\n",
       true,
       200,
       {},
       "\"e2\""},
      {"head cut short", "HTTP/1.1 200 OK\r\nContent-Le", true, 0, {}, {}, "socket"},
      {"body shorter than its length",
       "HTTP/1.1 400 Bad\r\nContent-Length: 10\r\n\r\nabc",
       true,
       0,
       {},
       {},
       "socket"},
      {"chunks cut short",
       "HTTP/1.1 400 Bad\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc",
       true,
       0,
       {},
       {},
       "socket"},
      {"not HTTP", "SPDY nonsense\r\n\r\n", true, 0, {}, {}, "client"},
  };
  const QString path = fileWith(QStringLiteral("song"), QByteArray(700 * 1024, 'p'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferRawAnswerPeer peer(c.answer, c.close);
    // The upload starts 1024 bytes into 700 KiB, so 699 * 1024 = 715776 bytes are due. The length
    // of 1 in the target has to give way to that.
    const Task<PutResult> put =
        client.putFile(MediaPut{peer.url(), {{"Content-MD5", "abc="}, {"Content-Length", "1"}}}, path, 1024);
    if (c.status == 0) {
      EXPECT_EQ(failureOf<TransferNetworkException>(put).code, c.code);
      continue;
    }
    const PutResult result = await(put);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.body);
    EXPECT_EQ(result.etag, c.etag);
    // The request as the store reads it: its target, headers and the range's bytes.
    const qsizetype end = peer.request.indexOf("\r\n\r\n");
    // The last header loses its line ending here, so the checks below, which ask for one, match
    // only a header that has another after it.
    const QByteArray head = peer.request.left(end);
    // The query belongs to the request target and must be sent along with the path.
    EXPECT_TRUE(head.startsWith("PUT /up?x=1 HTTP/1.1\r\n"));
    EXPECT_TRUE(head.contains("\r\nContent-MD5: abc=\r\n"));
    EXPECT_TRUE(head.contains("\r\nContent-Length: 715776\r\n"));
    EXPECT_EQ(peer.request.mid(end + 4), QByteArray(699 * 1024, 'p'));
  }
}

// A body held whole in memory would show here; bench/transfer_memory_bench
// does the same with 1 GiB.
TEST_F(TransferTest, LargeBodiesStreamBothWays) {
  // Larger than the bound, so a body buffered whole cannot pass.
  const qint64 size = qint64(96) << 20;
  velodia::testing::BulkHttpPeer peer;
  peer.getSize = size;
  QFile source(dir.filePath(QStringLiteral("large")));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  // Growing the file by resize fills it with zeros without the test holding 96 MiB itself, which
  // would spoil the measurement.
  source.resize(size);
  source.close();
  // A small upload first, so that what the client and the peer set up once is already part of the
  // baseline.
  await(client.putBytes(MediaPut{peer.url(), {}}, "warm"));
  const qint64 base = transferPeakResidentKiB();
  EXPECT_EQ(await(client.putFile(MediaPut{peer.url(), {}}, source.fileName()), 60000).status, 200);
  // The peer counts across both uploads; the 4 extra bytes are "warm".
  EXPECT_EQ(peer.received, size + 4);
  const QString target = dir.filePath(QStringLiteral("downloaded"));
  EXPECT_EQ(await(client.streamDownload(peer.url(), {}, target, {}), 60000), 200);
  EXPECT_EQ(QFile(target).size(), size);
  // The readings are in KiB, so the bound is 64 MiB. Holding either 96 MiB body whole would go
  // past it.
  EXPECT_LT(transferPeakResidentKiB() - base, 64 * 1024);
}

// A source that shrinks under the upload fails the send instead of sending
// short or hanging.
TEST_F(TransferTest, ASourceThatShrinksFailsTheUpload) {
  const QString path = fileWith(QStringLiteral("shrinking"), QByteArray(4 << 20, 'z'));
  server.route("PUT", QStringLiteral("/up"), [](const FakeRequest&) { return FakeReply::empty(200); });
  const Task<PutResult> put = client.putFile(MediaPut{at(QStringLiteral("/up")), {}}, path);
  // No events are processed between the call and this cut, so the upload meets 1000 bytes where
  // the file had 4194304 when it was asked for.
  QFile(path).resize(1000);
  // The failure is of the file kind, not the network kind, since the source is at fault and not
  // the connection.
  failureOf<TransferFileFailure>(put);
}

// Over https with the program's own rule (no plain http anywhere): the body
// streams through TLS, and a certificate nobody trusts is refused.
TEST(TransferTls, StreamsOverTlsAndRefusesAnUntrustedStore) {
  ManualClock clock;
  const auto cert = velodia::testing::makeTestCertificate();
  FakeHttpServer server(clock, FakeHttpServer::Tls{cert.certificate, cert.key});
  QByteArray received;
  server.route("PUT", QStringLiteral("/up"), [&](const FakeRequest& r) {
    received = r.body;
    return FakeReply::empty(200).withHeader("etag", "\"t\"");
  });
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("song")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(300 * 1024, 't'));
  // Closing writes out what is still buffered, so the upload finds the full 300 KiB.
  file.close();
  const QUrl url(server.origin() + QStringLiteral("/up"));
  // Makes sure the test really runs over TLS.
  ASSERT_EQ(url.scheme(), QStringLiteral("https"));

  TransferHttpClientOptions trusting;
  // The test's own certificate is made known to this client alone; the one further down keeps the
  // defaults.
  trusting.ssl = velodia::testing::trustingConfiguration(cert.certificate);
  TransferHttpClient good(trusting, clock);
  EXPECT_EQ(await(good.putFile(MediaPut{url, {}}, file.fileName(), 1024)).etag, QByteArray("\"t\""));
  // The 300 KiB less the 1024 bytes skipped at the start.
  EXPECT_EQ(received.size(), 299 * 1024);

  TransferHttpClient bad(TransferHttpClientOptions{}, clock);
  // A failed certificate check carries the same code as a refused address.
  EXPECT_EQ(failureOf<TransferNetworkException>(bad.putFile(MediaPut{url, {}}, file.fileName())).code,
            QStringLiteral("client"));
}

}  // namespace

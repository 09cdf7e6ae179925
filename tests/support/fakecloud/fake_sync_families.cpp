/*
 * Serves sync over HTTP and a notification socket from one in-memory map of families, keyed by
 * user id and family name. A push appends to a family's log and raises its counter, a pull reads
 * that log from a cursor, and a snapshot folds it to the newest records. Tests change the same
 * entries through family() and addChange(), so a limit or refusal set there applies from the next
 * request. The three HTTP handlers authorize first, then honour the family's refusal.
 */
#include "tests/support/fakecloud/fake_sync_families.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <map>

namespace velodia::testing {

namespace {

// Pull passes true, since its reader pages by seq; snapshot passes false, and its records carry
// neither seq nor device id.
QJsonObject fakeSyncRecordJson(const FakeSyncFamilies::Record& r, bool withSeq) {
  QJsonObject o{{"entity", r.entity},
                {"uid", r.uid},
                {"hlc", r.hlc},
                {"deleted", r.deleted},
                {"schema_version", r.schemaVersion},
                {"payload", r.payload}};
  if (withSeq) {
    o.insert("seq", r.seq);
    if (!r.deviceId.isEmpty()) o.insert("device_id", r.deviceId);
  }
  return o;
}

// The status goes out as given, but any status other than 404 gets the "forbidden" body.
FakeReply fakeSyncRefusal(int status) {
  return FakeReply::error(status, status == 404 ? "not_found" : "forbidden",
                          status == 404 ? "family_not_found" : "family_forbidden");
}

}  // namespace

// The routes capture this, so the object must stay alive for as long as the server can call them.
FakeSyncFamilies::FakeSyncFamilies(FakeCloud& cloud) : cloud_(&cloud) {
  FakeHttpServer& server = cloud.server();
  server.route("POST", QStringLiteral("/v1/sync/{family}/push"),
               [this](const FakeRequest& r) { return push(r); });
  server.route("GET", QStringLiteral("/v1/sync/{family}/pull"),
               [this](const FakeRequest& r) { return pull(r); });
  server.route("GET", QStringLiteral("/v1/sync/{family}/snapshot"),
               [this](const FakeRequest& r) { return snapshot(r); });
  server.webSocket(
      QStringLiteral("/v1/sync/velodia/ws"),
      [this](std::unique_ptr<QWebSocket> socket) { acceptSocket(std::move(socket)); },
      [this](const FakeRequest& r) -> std::optional<FakeReply> {
        // Runs on the upgrade request: a refusal here is the HTTP answer, and nullopt lets the
        // socket through to acceptSocket().
        const FakeCloud::Authorized who = cloud_->authorize(r);
        if (!who.userId) return who.refusal;
        return std::nullopt;
      });
}

// Drops the signal connections first, because the text handler captures this and must not run
// while the members are being destroyed.
FakeSyncFamilies::~FakeSyncFamilies() {
  for (auto& s : sockets_)
    if (s->socket) s->socket->disconnect();
}

QJsonObject FakeSyncFamilies::helloOf(const QString& userId) const {
  // value() gives a default family when none exists, so a hello before the first push says seq 0
  // and schema 1 and creates nothing.
  const Family f = families_.value(userId + QStringLiteral("/velodia"));
  return {{"type", "hello"},
          {"seq", f.seq},
          {"server_time", cloud_->serverNowMs()},
          {"max_schema_version", f.maxSchemaVersion}};
}

void FakeSyncFamilies::acceptSocket(std::unique_ptr<QWebSocket> socket) {
  // Only the socket arrives here, not the user found during the upgrade, so its Authorization
  // header is authorized again to learn the user and device.
  FakeRequest r;
  r.headers.append({"authorization", socket->request().rawHeader("Authorization")});
  const FakeCloud::Authorized who = cloud_->authorize(r);
  if (!who.userId) {
    socket->close();
    return;
  }
  ++accepted_;
  auto entry = std::make_unique<Socket>(Socket{*who.userId, who.deviceId, std::move(socket)});
  // The pointer stays good when sockets_ grows, since the vector moves only the owning pointers
  // and not the QWebSocket.
  QWebSocket* raw = entry->socket.get();
  QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [this, raw](const QString& text) {
    socketTexts.append(text);
    if (text == QLatin1String("ping")) raw->sendTextMessage(QStringLiteral("pong"));
  });
  // Copied now because entry is empty after the move, and the hello still needs the user.
  const QString userId = entry->userId;
  sockets_.push_back(std::move(entry));
  // Comes before the hello, so a socket closed this way never gets one, though it counts in
  // socketsAccepted().
  if (closeOnAccept > 0) {
    --closeOnAccept;
    raw->close();
    return;
  }
  if (!stallHello)
    raw->sendTextMessage(QString::fromUtf8(QJsonDocument(helloOf(userId)).toJson(QJsonDocument::Compact)));
}

// Closed sockets stay in sockets_ until destruction, so each use has to filter by connection
// state.
QList<const FakeSyncFamilies::Socket*> FakeSyncFamilies::openSockets() const {
  QList<const Socket*> out;
  for (const auto& s : sockets_)
    if (s->socket->state() == QAbstractSocket::ConnectedState) out.append(s.get());
  return out;
}

void FakeSyncFamilies::sendToSockets(const QString& userId, const QString& text) {
  for (const auto& s : sockets_)
    if (s->userId == userId && s->socket->state() == QAbstractSocket::ConnectedState)
      s->socket->sendTextMessage(text);
}

void FakeSyncFamilies::closeSockets(const QString& userId) {
  for (const auto& s : sockets_)
    if (s->userId == userId && s->socket->state() == QAbstractSocket::ConnectedState) s->socket->close();
}

// Overwrites any seq the caller set; the first change of a family gets 1. It sends nothing to the
// sockets: push() does that once per batch.
qint64 FakeSyncFamilies::addChange(const QString& userId, const QString& name, Record record) {
  Family& f = family(userId, name);
  record.seq = ++f.seq;
  f.maxSchemaVersion = std::max(f.maxSchemaVersion, record.schemaVersion);
  f.log.append(record);
  return record.seq;
}

QList<FakeSyncFamilies::Record> FakeSyncFamilies::state(const QString& userId, const QString& name) const {
  std::map<std::pair<QString, QString>, Record> newest;
  // The log is in seq order, so the last write wins, whatever the hlc says. Deleted records are
  // kept as the newest of their key.
  for (const Record& r : families_.value(userId + '/' + name).log) newest[{r.entity, r.uid}] = r;
  QList<Record> out;
  for (const auto& [key, r] : newest) out.append(r);
  return out;
}

// Every check that can refuse the batch comes before the first addChange(), so an error reply
// stores nothing and leaves the batch id unused for a retry.
FakeReply FakeSyncFamilies::push(const FakeRequest& request) {
  const FakeCloud::Authorized who = cloud_->authorize(request);
  if (!who.userId) return who.refusal;
  // addChange() looks up this same entry, so f.seq and f.maxSchemaVersion read after the loop
  // include the new changes.
  Family& f = family(*who.userId, request.param("family"));
  if (f.refusal) return fakeSyncRefusal(*f.refusal);
  const QJsonObject body = request.json();
  if (!body.value("batch_id").isString() || !body.value("cursor").isDouble() ||
      !body.value("changes").isArray())
    return FakeReply::error(400, "bad_request", "invalid_body");
  const QString batchId = body.value("batch_id").toString();
  // Replays are answered before the conflict and refusal settings are looked at, so they use none
  // of them up. Only replayed and server_time differ from the first reply.
  if (f.batches.contains(batchId)) {
    QJsonObject again = f.batches.value(batchId);
    again.insert("replayed", true);
    again.insert("server_time", cloud_->serverNowMs());
    return FakeReply::json(200, again);
  }
  const QJsonArray changes = body.value("changes").toArray();
  const qint64 now = cloud_->serverNowMs();
  if (f.conflicts > 0) {
    --f.conflicts;
    return FakeReply::error(409, "conflict", "batch_conflict");
  }
  // An index beyond this batch leaves the refusal armed: index 2 lets a push of two changes pass
  // and hits the next one with three. It is copied before reset() destroys it.
  if (f.refuseChange && f.refuseChange->index < changes.size()) {
    const Family::Refusal refusal = *f.refuseChange;
    f.refuseChange.reset();
    return FakeReply::error(refusal.status, "bad_request", refusal.message, {{"index", refusal.index}});
  }
  for (const QJsonValue& c : changes) {
    // The first 13 characters of a stamp are read as milliseconds. With the default tolerance, a
    // stamp exactly 60,000 ms ahead passes and one more millisecond refuses the whole batch.
    const qint64 ms = c.toObject().value("hlc").toString().left(13).toLongLong();
    if (ms > now + f.futureToleranceMs)
      return FakeReply::error(400, "bad_request", "hlc_in_future", {{"server_time", now}});
  }
  QJsonArray rejected;
  // With seq at 7 and three changes of which position 1 is rejected, first_seq is 8 and
  // accepted_until_seq is 9. If all are rejected, first stays 8 while seq stays 7, and no
  // "changed" goes out below.
  const qint64 first = f.seq + 1;
  for (int i = 0; i < changes.size(); ++i) {
    if (f.rejectPositions.contains(i)) {
      rejected.append(QJsonObject{{"index", i}, {"reason", "refused"}});
      continue;
    }
    const QJsonObject c = changes[i].toObject();
    // A change without a schema version counts as 1. The seq of 0 is filled in by addChange(), and
    // the device comes from the authorization, not the body.
    Record r{c.value("entity").toString(),
             c.value("uid").toString(),
             c.value("hlc").toString(),
             c.value("deleted").toBool(),
             c.value("schema_version").toInteger(1),
             c.value("payload"),
             0,
             who.deviceId};
    addChange(*who.userId, request.param("family"), r);
  }
  const QJsonObject reply{{"accepted_until_seq", f.seq},
                          {"first_seq", first},
                          {"rejected", rejected},
                          {"server_time", now},
                          {"max_schema_version", f.maxSchemaVersion},
                          {"replayed", false}};
  f.batches.insert(batchId, reply);
  if (request.param("family") == QLatin1String("velodia") && f.seq >= first) {
    const QString changed = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "changed"}, {"seq", f.seq}, {"server_time", now}})
            .toJson(QJsonDocument::Compact));
    for (const auto& s : sockets_)
      if (s->userId == *who.userId && s->deviceId != who.deviceId &&
          s->socket->state() == QAbstractSocket::ConnectedState)
        s->socket->sendTextMessage(changed);
  }
  return FakeReply::json(200, reply);
}

FakeReply FakeSyncFamilies::pull(const FakeRequest& request) {
  const FakeCloud::Authorized who = cloud_->authorize(request);
  if (!who.userId) return who.refusal;
  Family& f = family(*who.userId, request.param("family"));
  if (f.refusal) return fakeSyncRefusal(*f.refusal);
  bool ok = false;
  const qint64 since = request.query.queryItemValue("since").toLongLong(&ok);
  const int limit = request.query.queryItemValue("limit").toInt();
  // A missing since fails to parse and a missing limit reads as 0, so both must be given.
  if (!ok || limit <= 0) return FakeReply::error(400, "bad_request", "invalid_query");
  if (since < f.forgottenBelow) return FakeReply::error(410, "gone", "cursor_expired");
  QJsonArray out;
  // Moves only over records sent. With seqs 1 to 5, since 2 and limit 2, the page holds 3 and 4,
  // next_cursor is 4 and has_more is true. An empty page returns since unchanged.
  qint64 next = since;
  bool more = false;
  for (const Record& r : f.log) {
    if (r.seq <= since) continue;
    if (out.size() >= limit) {
      more = true;
      break;
    }
    out.append(fakeSyncRecordJson(r, true));
    next = r.seq;
  }
  return FakeReply::json(200, {{"changes", out},
                               {"next_cursor", next},
                               {"has_more", more},
                               {"max_schema_version", f.maxSchemaVersion}});
}

FakeReply FakeSyncFamilies::snapshot(const FakeRequest& request) {
  const FakeCloud::Authorized who = cloud_->authorize(request);
  if (!who.userId) return who.refusal;
  const QString name = request.param("family");
  Family& f = family(*who.userId, name);
  if (f.refusal) return fakeSyncRefusal(*f.refusal);
  // The family's page size caps the limit asked for, so a test can force several pages; a missing
  // limit reads as 0 and is refused.
  const int limit = std::min(request.query.queryItemValue("limit").toInt(), f.snapshotPageSize);
  if (limit <= 0) return FakeReply::error(400, "bad_request", "invalid_query");
  const bool hasAfter = request.query.hasQueryItem("after");
  const QString after = request.query.queryItemValue("after", QUrl::FullyDecoded);
  QJsonArray out;
  QString last;
  bool more = false;
  for (const Record& r : state(*who.userId, name)) {
    const QString token = r.entity + '/' + r.uid;
    if (hasAfter && token <= after) continue;
    if (out.size() >= limit) {
      more = true;
      break;
    }
    out.append(fakeSyncRecordJson(r, false));
    last = token;
  }
  // next_after is null on the last page. The cursor is the family's seq as this page is built, so
  // a pull from it returns what is stored later.
  return FakeReply::json(200, {{"state", out},
                               {"next_after", more ? QJsonValue(last) : QJsonValue()},
                               {"has_more", more},
                               {"cursor", f.seq},
                               {"max_schema_version", f.maxSchemaVersion}});
}

}  // namespace velodia::testing

/*
 * Turns the push, pull and snapshot calls of one family into HTTP requests and reads each JSON
 * reply into a typed result. The three methods only fill in the request; call() then has the
 * session supply an access token and sends it through the shared client.
 */
#include "app/cloud/sync/sync_api.h"

namespace velodia {

namespace {

QString syncFamilyPath(const QString& family, const char* leaf) {
  return QStringLiteral("/v1/sync/") + family + QLatin1Char('/') + QLatin1String(leaf);
}

Task<QJsonObject> syncCallWithToken(CloudApiClient* client, CloudRequest request, QString token) {
  request.token = std::move(token);
  Task<CloudApiResponse> sent = client->request(std::move(request));
  CloudApiResponse response = co_await sent;
  co_return response.json;
}

}  // namespace

Task<QJsonObject> SyncApi::call(CloudRequest request) {
  CloudApiClient* client = client_;
  // The lambda holds its own copy of the request, because the coroutine can still be running after
  // call() has returned. Each invocation hands on another copy, so running it again with a
  // different token sends the same path, query and body.
  return session_->withAccessToken<QJsonObject>(
      [client, request](QString token) { return syncCallWithToken(client, request, std::move(token)); });
}

Task<PushResult> SyncApi::pushChanges(QString family, PushRequest request) {
  CloudRequest r;
  r.method = "POST";
  r.path = syncFamilyPath(family, "push");
  r.json = request.toJson();
  Task<QJsonObject> sent = call(std::move(r));
  const QJsonObject reply = co_await sent;
  co_return PushResult::read(reply);
}

Task<PullPage> SyncApi::pullChanges(QString family, qint64 cursor) {
  CloudRequest r;
  r.path = syncFamilyPath(family, "pull");
  r.query = {{QStringLiteral("since"), {QString::number(cursor)}},
             {QStringLiteral("limit"), {QString::number(kPageLimit)}}};
  r.timeoutMs = kReadTimeoutMs;
  Task<QJsonObject> sent = call(std::move(r));
  const QJsonObject reply = co_await sent;
  co_return PullPage::read(reply);
}

Task<SnapshotPage> SyncApi::fetchSnapshot(QString family, std::optional<QString> after) {
  CloudRequest r;
  r.path = syncFamilyPath(family, "snapshot");
  // An absent token leaves the parameter out altogether instead of sending it empty.
  if (after) r.query.append({QStringLiteral("after"), {*after}});
  r.query.append({QStringLiteral("limit"), {QString::number(kPageLimit)}});
  r.timeoutMs = kReadTimeoutMs;
  Task<QJsonObject> sent = call(std::move(r));
  const QJsonObject reply = co_await sent;
  co_return SnapshotPage::read(reply);
}

}  // namespace velodia

#pragma once

#include "app/cloud/account/account_session.h"
#include "app/cloud/cloud_api_client.h"
#include "app/cloud/sync/sync_records.h"

#include <QString>

#include <optional>

namespace velodia {

// The family sync endpoints: push, pull and snapshot of one family
// ("velodia" or "corvelle"), each under the session's token. Replies are
// read strictly: a field missing or of another type fails the call with
// SyncReplyFormatException.
class SyncApi {
 public:
  static constexpr int kPageLimit = 500;
  static constexpr qint64 kReadTimeoutMs = 60'000;

  SyncApi(CloudApiClient& client, AccountSession& session) : client_(&client), session_(&session) {}

  CloudApiClient& client() const { return *client_; }
  AccountSession& session() const { return *session_; }

  Task<PushResult> pushChanges(QString family, PushRequest request);
  Task<PullPage> pullChanges(QString family, qint64 cursor);
  // The first page is asked for without "after".
  Task<SnapshotPage> fetchSnapshot(QString family, std::optional<QString> after);

 private:
  Task<QJsonObject> call(CloudRequest request);

  CloudApiClient* client_;
  AccountSession* session_;
};

}  // namespace velodia

#pragma once

#include "app/cloud/cloud_api_client.h"
#include "app/cloud/media/media_records.h"
#include "app/core/clock.h"
#include "app/core/task.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace velodia {

class AccountSession;

// The object-storage read credential; keys and token never reach a text form.
struct MediaReadCredential {
  QString accessKeyId;
  QString secretAccessKey;
  QString sessionToken;
  QDateTime expiresAt;
  QString bucket;
  QUrl endpoint;
  QString region;
  QString prefix;  // not empty, ends in "/"

  QString toString() const;
};

// The media endpoints of the account's library. Replies are read strictly:
// a missing or mistyped field fails the whole call with "bad_response". API
// errors come as the typed media errors; a change of the signed-in user while
// a call runs gives MediaCanceledException. Nothing is retried or logged here.
class CloudMediaApi {
 public:
  CloudMediaApi(CloudApiClient& api, AccountSession& session, Clock& clock);

  Task<UploadBatch> openUploadBatch(QList<UploadItem> items);
  Task<UploadUrls> requestUploadUrls(QString batchId, QList<UrlRequest> requests);
  Task<BatchCompletion> completeUploadBatch(
      QString batchId, DeltaInfo delta, QMap<QString, QMap<MediaObjectKind, QList<UploadedPart>>> parts = {},
      QStringList failed = {});
  Task<bool> cancelUploadBatch(QString batchId);
  Task<ChangesBatch> openChangesBatch();
  Task<TrashResult> trashMedia(QStringList contentIds, qint64 bytes);
  Task<RestoreResult> restoreMedia(QStringList contentIds);
  Task<PurgeResult> purgeMedia(QStringList contentIds);
  Task<CatalogHead> fetchCatalogHead(qint64 since);
  Task<CompactionPlan> prepareCompaction(qint64 entries, qint64 expectBaseVersion, qint64 uptoSeq);
  Task<CompactionCommit> commitCompaction(QString baseId, qint64 entries, qint64 expectBaseVersion,
                                          qint64 uptoSeq);
  Task<QString> deleteCloudLibrary(QString confirm);
  Task<MediaReadCredential> readCredential();

  int callsInFlight() const { return callsInFlight_; }
  const CloudUrlPolicy& urlPolicy() const { return api_->urlPolicy(); }

  static QString basePath() { return QStringLiteral("/v1/media/velodia"); }

 private:
  Task<QJsonObject> call(QByteArray method, QString path, std::optional<QByteArray> body,
                         CloudQuery query = {});

  CloudApiClient* api_;
  AccountSession* session_;
  Clock* clock_;
  int callsInFlight_ = 0;
};

// The reply readers, apart from the calls so the reply rules can be tested
// on their own.
UploadBatch readUploadBatch(const QJsonObject& reply, const QList<UploadItem>& items,
                            const CloudUrlPolicy& policy);
UploadUrls readUploadUrls(const QJsonObject& reply, const QList<UrlRequest>& requests,
                          const CloudUrlPolicy& policy);
BatchCompletion readBatchCompletion(const QJsonObject& reply);
CatalogHead readCatalogHead(const QJsonObject& reply);
CompactionPlan readCompactionPlan(const QJsonObject& reply, const CloudUrlPolicy& policy);
CompactionCommit readCompactionCommit(const QJsonObject& reply);
MediaReadCredential readMediaCredential(const QJsonObject& reply, const CloudUrlPolicy& policy);

}  // namespace velodia

#include "app/cloud/media_api_error.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonObject>

using namespace velodia;

namespace {

SyncApiException apiError(int status, const QString& message, JsonEntries details = {},
                          std::optional<qint64> retryAfter = std::nullopt, const QString& error = "err") {
  return SyncApiException(status, error, message, std::move(details), retryAfter);
}

template <typename E>
E decodedAs(const SyncApiException& e, qint64 nowMs = 0) {
  try {
    std::rethrow_exception(decodeMediaApiError(e, nowMs));
  } catch (const E& typed) {
    return typed;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "decoded as " << other.what();
  }
  throw std::runtime_error("unexpected");
}

}  // namespace

TEST(MediaApiError, FixedRowsTakeTheirOwnStatusAndTheMessageAsCode) {
  struct Case {
    int status;
    const char* message;
    int expectedStatus;
    const char* debug;
  } cases[] = {
      {403, "media_not_allowed", 403, "MediaApiError(403 media_not_allowed)"},
      {400, "base_changed", 409, "MediaBaseChanged(409 base_changed)"},
      {404, "batch_not_found", 404, "MediaBatchNotFound(404 batch_not_found)"},
      {409, "batch_closed", 409, "MediaBatchConflict(409 batch_closed)"},
      {400, "batch_kind", 409, "MediaBatchConflict(409 batch_kind)"},
      {400, "delta_size_mismatch", 400, "MediaDeltaRejected(400 delta_size_mismatch)"},
      {400, "base_missing", 400, "MediaBaseMissing(400 base_missing)"},
      {500, "credential_unavailable", 503, "MediaUnavailable(503 credential_unavailable)"},
      {422, "app_unknown", 422, "MediaAppRejected(422 app_unknown)"},
      {502, "gateway", 502, "MediaServerFailed(502 gateway)"},
      {404, "nothing_here", 404, "MediaRequestFailed(404 nothing_here)"},
  };
  for (const Case& c : cases) {
    const MediaApiError e = decodedAs<MediaApiError>(apiError(c.status, c.message));
    EXPECT_EQ(e.status, c.expectedStatus) << c.message;
    EXPECT_EQ(e.code, c.message);
    EXPECT_STREQ(e.what(), c.debug);
  }
  EXPECT_EQ(decodedAs<MediaRequestFailed>(apiError(404, "nothing_here", {}, {}, "not_found")).errorText,
            "not_found");
}

TEST(MediaApiError, QuotaReadsItsDetailsAndChecksTheAccount) {
  const JsonEntries details{{"used_bytes", 10}, {"quota_bytes", 100}};
  const auto quota = decodedAs<MediaQuotaExceeded>(apiError(400, "quota_exceeded", details));
  EXPECT_EQ(quota.status, 413);
  EXPECT_EQ(quota.usedBytes, 10);
  EXPECT_EQ(quota.reservedBytes, 0);
  EXPECT_EQ(quota.quotaBytes, 100);

  const QJsonObject account{{"apps", QJsonObject{{"velodia", 5}}}, {"quota_bytes", 9}, {"used_bytes", 5}};
  EXPECT_NO_THROW(decodedAs<MediaQuotaExceeded>(apiError(413, "quota_exceeded", {{"account", account}})));
  const QJsonObject badAccount{
      {"apps", QJsonObject{{"velodia", "5"}}}, {"quota_bytes", 9}, {"used_bytes", 5}};
  EXPECT_THROW(decodeMediaApiError(apiError(413, "quota_exceeded", {{"account", badAccount}}), 0),
               SyncNetworkException);
  EXPECT_THROW(decodeMediaApiError(apiError(413, "quota_exceeded", {{"used_bytes", "10"}}), 0),
               MediaDetailTypeError);
}

TEST(MediaApiError, WaitsAndIndexes) {
  const qint64 at2330 = QDateTime(QDate(2024, 5, 1), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch();
  EXPECT_EQ(decodedAs<MediaBudgetExhausted>(apiError(429, "media_budget_exhausted"), at2330).resumeAtMs,
            at2330 + 30 * 60 * 1000);
  EXPECT_EQ(decodedAs<MediaBudgetExhausted>(apiError(429, "media_budget_exhausted", {{"resume_at", 1234}}))
                .resumeAtMs,
            1234);
  EXPECT_EQ(decodedAs<MediaRateLimited>(apiError(429, "too_many_requests")).retryAfterSeconds, 60);
  EXPECT_EQ(decodedAs<MediaRateLimited>(apiError(429, "too_many_requests", {}, 5)).retryAfterSeconds, 5);
  EXPECT_EQ(decodedAs<MediaObjectTooLarge>(apiError(413, "object_too_large")).index, std::nullopt);
  EXPECT_EQ(decodedAs<MediaObjectTooLarge>(apiError(413, "object_too_large", {{"index", 3}})).index, 3);
}

/*
 * Decides the steps of a push without touching the store, clock or network. planPush() folds
 * outbox rows one at a time into a batch, planPushRefusal() maps an error reply to a next step,
 * and planPushAck() works out what an accepted batch means for the cursor. Records and taken rows
 * are appended together, so one index names both.
 */
#include "app/cloud/sync/push_plan.h"

#include "app/cloud/ordered_json.h"

#include <QJsonValue>

namespace velodia {

PushBatchPlan planPush(PushBatchPlan plan, const PushCandidate& next, bool resumed,
                       const PushLimits& limits) {
  if (plan.full) return plan;
  if (!next.knownEntity) {
    plan.drops.append({next.row, QStringLiteral("entity_unknown")});
    return plan;
  }
  const std::optional<LocalSettingRecord>& local = next.local;
  SyncChange record = local ? SyncChange{next.row.entity,
                                         next.row.uid,
                                         local->hlc,
                                         local->deleted,
                                         1,
                                         local->deleted ? std::nullopt : local->payload}
                            : SyncChange{next.row.entity, next.row.uid, QString(), true, 1, std::nullopt};
  const qint64 size = record.payload ? jsonText(QJsonValue(*record.payload)).size() : 0;
  if (size > limits.maxRecordBytes) {
    plan.drops.append({next.row, QStringLiteral("payload_too_large")});
    return plan;
  }
  // An empty batch accepts its first record whatever the batch limits. Otherwise, with 250,000
  // bytes planned, a record of 20,000 passes 262,144 and waits, neither taken nor dropped.
  if (!resumed && !plan.records.isEmpty() &&
      (plan.records.size() >= limits.maxRecords || plan.bytes + size > limits.maxBatchBytes)) {
    plan.full = true;
    return plan;
  }
  plan.bytes += size;
  if (!local) plan.unstamped.append(int(plan.records.size()));
  plan.records.append(std::move(record));
  plan.taken.append(next.row);
  return plan;
}

PushRefusalPlan planPushRefusal(const PushRefusal& refusal, int corrections, int conflicts, int takenCount) {
  // After two corrections this refusal falls through, and is handled by its index if it has a
  // valid one.
  if (refusal.status == 400 && refusal.message == QLatin1String("hlc_in_future") && corrections < 2)
    return {PushRefusalStep::restamp};
  // A server that keeps answering 409 would hold the pass in its loop.
  if (refusal.status == 409)
    return {conflicts + 1 >= 2 ? PushRefusalStep::releaseAndFail : PushRefusalStep::releaseAndRetry};
  if ((refusal.status == 400 || refusal.status == 413) && refusal.index && *refusal.index >= 0 &&
      *refusal.index < takenCount)
    return {PushRefusalStep::releaseAndReject, int(*refusal.index)};
  return {PushRefusalStep::fail};
}

PushAckPlan planPushAck(const PushResult& result, qint64 cursor, bool restart, int takenCount) {
  PushAckPlan plan;
  for (int index : result.rejected)
    if (index >= 0 && index < takenCount) plan.rejected.append(index);
  plan.snapshotDue = !result.replayed && result.firstSeq <= cursor;
  // With the cursor at 40, a batch starting at 41 can move it to the batch's end. One starting at
  // 44 would skip 41 to 43, so the cursor stays and a restart is asked for.
  if (!restart && result.firstSeq == cursor + 1)
    plan.saveCursor = result.acceptedUntilSeq;
  else
    plan.restart = true;
  plan.schemaTooNew = result.maxSchemaVersion > 1;
  return plan;
}

}  // namespace velodia

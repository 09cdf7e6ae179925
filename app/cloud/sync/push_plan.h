#pragma once

#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_records.h"
#include "app/cloud/sync/sync_store.h"

#include <QList>
#include <QString>

#include <optional>

namespace velodia {

// One outbox row as the push pass read it: whether its entity is one the
// engine syncs and the local record it names (none: the setting is gone).
struct PushCandidate {
  OutboxEntry row;
  bool knownEntity = true;
  std::optional<LocalSettingRecord> local;
};

struct PushDrop {
  OutboxEntry row;
  QString reason;

  bool operator==(const PushDrop&) const = default;
};

struct PushLimits {
  int maxRecords = 100;
  qint64 maxBatchBytes = 262'144;
  qint64 maxRecordBytes = 65'536;
};

// What one round of the push pass sends and drops. Tombstones for settings
// that are gone carry no stamp yet; `unstamped` lists their positions so the
// caller stamps them with the clock as it sends.
struct PushBatchPlan {
  QList<PushDrop> drops;
  QList<SyncChange> records;
  QList<OutboxEntry> taken;
  QList<int> unstamped;
  qint64 bytes = 0;
  // The last row offered did not fit: it and the rows after it wait for the
  // next round, so they need not be read.
  bool full = false;
};

// Adds the next outbox row, in read order, to the batch: taken, dropped, or
// left for the next round. A resumed batch is resent whole, since the server
// matches it by id; a new one stops at the limits.
PushBatchPlan planPush(PushBatchPlan plan, const PushCandidate& next, bool resumed, const PushLimits& limits);

// The server's refusal of a batch, reduced to what decides the next step.
struct PushRefusal {
  int status = 0;
  QString message;
  std::optional<qint64> index;
};

enum class PushRefusalStep {
  restamp,           // the clock ran ahead of the server's: restamp and resend
  releaseAndRetry,   // the cursor moved on: release the batch and go round again
  releaseAndFail,    // conflicts keep coming: release, then give up the pass
  releaseAndReject,  // one record was refused: release and drop that record
  fail,
};

struct PushRefusalPlan {
  PushRefusalStep step = PushRefusalStep::fail;
  int rejectIndex = -1;

  bool operator==(const PushRefusalPlan&) const = default;
};

// `corrections` and `conflicts` count what this pass has already met.
PushRefusalPlan planPushRefusal(const PushRefusal& refusal, int corrections, int conflicts, int takenCount);

// What an accepted batch leaves to do.
struct PushAckPlan {
  QList<int> rejected;  // valid positions in the batch, to drop as "rejected"
  bool snapshotDue = false;
  std::optional<qint64> saveCursor;
  bool restart = false;
  bool schemaTooNew = false;

  bool operator==(const PushAckPlan&) const = default;
};

PushAckPlan planPushAck(const PushResult& result, qint64 cursor, bool restart, int takenCount);

}  // namespace velodia

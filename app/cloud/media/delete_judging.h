#pragma once

#include "app/cloud/sync/catalog.h"
#include "app/storage/play_count_tables.h"

#include <QList>
#include <QString>

#include <optional>

namespace velodia {

// What one open delete request is judged on.
struct DeleteCandidate {
  RemoteDeleteModelData request;
  std::optional<MediaEntry> entry;  // the catalogue's usable media entry
  bool tombstone = false;           // the catalogue's media entry is a deletion
  bool inPendingTrash = false;      // still in a trash request not yet sent
  bool hasSong = false;
  QString songContentId;
  bool hasFile = false;
  bool fromAccount = false;
  qint64 sizeBytes = 0;
  std::optional<qint64> diskLength;  // none when the file is not on the disk
};

// Fixed when the judging starts.
struct DeletePassContext {
  qint64 nowMs = 0;
  bool foreground = false;
  bool caughtUp = false;
  qint64 generation = 0;
  qint64 songsWithFile = 0;
  qint64 done24 = 0;    // remote requests done in the last 24 hours
  qint64 braked24 = 0;  // remote requests braked, seen in the last 24 hours
  std::optional<qint64> limit;
};

enum class DeleteDecisionKind { end, hold, brake, go };

struct DeleteDecision {
  DeleteDecisionKind kind = DeleteDecisionKind::hold;
  QString reason;  // empty for go

  bool operator==(const DeleteDecision&) const = default;
};

inline constexpr qint64 kDeleteDayMs = 86'400'000;
inline constexpr qint64 kDeleteAheadToleranceMs = 3'600'000;
// A request goes only while younger than 29 days: the account keeps trashed
// songs for 30.
inline constexpr qint64 kDeleteGoWindowMs = 2'505'600'000;
inline constexpr qint64 kDeleteRequestKeepMs = 2'678'400'000;

// The rules in their order; the first that matches decides. No brake.
DeleteDecision judgeDeleteRequest(const DeleteCandidate& candidate, const DeletePassContext& context);
// Every candidate judged, then the brake over the remote pending ones that go.
QList<DeleteDecision> judgeDeleteCandidates(const QList<DeleteCandidate>& candidates,
                                            const DeletePassContext& context);
// Whether `n` more remote deletions within the day must wait for the person.
bool deleteBrakeHolds(qint64 n, const DeletePassContext& context);

}  // namespace velodia

/*
 * Decides what happens to delete requests from values alone: nothing here reads the clock, the
 * disk or the tables. judgeDeleteRequest weighs one request on its own; judgeDeleteCandidates then
 * applies the brake, which needs the whole list because it depends on how many remote deletions
 * would go at once.
 */
#include "app/cloud/media/delete_judging.h"

namespace velodia {

namespace {

DeleteDecision endWith(const char* reason) {
  return {DeleteDecisionKind::end, QString::fromLatin1(reason)};
}
DeleteDecision holdWith(const char* reason) {
  return {DeleteDecisionKind::hold, QString::fromLatin1(reason)};
}

bool isRemotePending(const RemoteDeleteModelData& request) {
  return request.origin == remoteDeleteOriginName(RemoteDeleteOrigin::remote) &&
         request.state == remoteDeleteStateName(RemoteDeleteState::pending);
}

}  // namespace

// Rules that end a request come before those that hold it, so a restored song closes its request
// even while the app is not in the foreground. The order also guards the optionals: entry and
// trashedAt are dereferenced only after the tests for them.
DeleteDecision judgeDeleteRequest(const DeleteCandidate& c, const DeletePassContext& context) {
  const RemoteDeleteModelData& r = c.request;
  if (c.tombstone) return endWith("tombstone");
  if (!c.entry) return endWith("no_ficha");
  if (!c.entry->trashedAt) return endWith("restored");
  // A song restored and trashed again carries a new time, so the request for the earlier deletion
  // ends.
  if (*c.entry->trashedAt != r.trashedAt) return endWith("changed");
  if (c.entry->trashedBy != QStringLiteral("user")) return endWith("changed");
  if (r.generation != context.generation) return endWith("generation");
  if (!c.hasSong || !c.hasFile) return endWith("no_file");
  if (c.songContentId != r.contentId) return endWith("changed");
  if (!c.fromAccount && r.state != remoteDeleteStateName(RemoteDeleteState::approved)) return endWith("kept");
  if (!context.foreground) return holdWith("app_closed");
  if (!context.caughtUp) return holdWith("catalog_behind");
  if (r.state == remoteDeleteStateName(RemoteDeleteState::brake)) return holdWith("brake");
  if (r.origin == remoteDeleteOriginName(RemoteDeleteOrigin::own) && c.inPendingTrash)
    return holdWith("not_on_server");
  const qint64 size = c.entry->size;
  // The table, the disk and the catalogue must agree on the size; a missing disk length holds as
  // well.
  if (c.sizeBytes != size || !c.diskLength || *c.diskLength != size) return holdWith("size");
  if (r.trashedAt > context.nowMs + kDeleteAheadToleranceMs) return holdWith("odd_time");
  if (context.nowMs < r.trashedAt + kDeleteGoWindowMs) return {DeleteDecisionKind::go, QString()};
  return holdWith("expiring");
}

// Adds n to the day's done and braked requests. With 40 songs left and 10 done today the base is
// 50, so one more gives 11 and holds (1100 > 1000). Apart from that, a total of 101 holds whatever
// the library's size, and a limit of 0 holds from the first.
bool deleteBrakeHolds(qint64 n, const DeletePassContext& context) {
  const qint64 total = context.done24 + context.braked24 + n;
  if (total > 100) return true;
  // More than a fifth of the songs this computer holds, counting those the
  // day already took.
  if (total * 100 > (context.songsWithFile + context.done24) * 20) return true;
  return context.limit && total > *context.limit;
}

QList<DeleteDecision> judgeDeleteCandidates(const QList<DeleteCandidate>& candidates,
                                            const DeletePassContext& context) {
  QList<DeleteDecision> decisions;
  decisions.reserve(candidates.size());
  QList<int> braking;
  for (int i = 0; i < candidates.size(); ++i) {
    decisions.append(judgeDeleteRequest(candidates[i], context));
    if (decisions.last().kind == DeleteDecisionKind::go && isRemotePending(candidates[i].request))
      braking.append(i);
  }
  // All or none: each of these would have gone on its own. Own and approved requests are not in
  // the list and go regardless.
  if (!braking.isEmpty() && deleteBrakeHolds(braking.size(), context))
    for (int i : braking) decisions[i] = {DeleteDecisionKind::brake, QStringLiteral("brake")};
  return decisions;
}

}  // namespace velodia

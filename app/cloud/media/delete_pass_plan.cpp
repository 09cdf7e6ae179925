/*
 * Works out a delete pass as data: these functions take what the caller read and return what to
 * write, check and remove, without touching the disk, the tables or the cloud themselves.
 * collectDeleteCandidates names the files to look at, planDeletePass turns the disk facts into
 * decisions, and after the cloud checks checkedDeleteRequests and planDeleteRemovals sort out the
 * go list. The steps are linked by positions in lists, so a list must not be reordered between
 * them.
 */
#include "app/cloud/media/delete_pass_plan.h"

#include "app/cloud/media/catalog_media_apply.h"

#include <algorithm>

namespace velodia {

namespace {

QString stateName(RemoteDeleteState state) {
  return remoteDeleteStateName(state);
}

// Identifies a request by content and deletion time: "abc" trashed at 5 and again at 9 gives abc@5
// and abc@9, two separate requests.
QString requestKey(const QString& contentId, qint64 trashedAt) {
  return contentId + QLatin1Char('@') + QString::number(trashedAt);
}

// The values are positions in the given list and hold only for it or a copy in the same order. If
// two songs share a content id, the later one wins.
QHash<QString, int> songIndexByContent(const QList<SongModelData>& songs) {
  QHash<QString, int> byContent;
  for (int i = 0; i < songs.size(); ++i)
    if (songs[i].contentId) byContent.insert(*songs[i].contentId, i);
  return byContent;
}

}  // namespace

// Done and ended requests are closed: collectDeleteCandidates leaves them out of the judging.
bool isOpenDeleteRequest(const RemoteDeleteModelData& r) {
  return r.state == stateName(RemoteDeleteState::pending) || r.state == stateName(RemoteDeleteState::brake) ||
         r.state == stateName(RemoteDeleteState::approved);
}

bool isMediaTombstone(const Catalog& catalog, const QString& contentId) {
  const CatalogEntry* entry = catalog.lookup(QStringLiteral("media"), contentId);
  return entry && entry->op == CatalogOp::del;
}

QSet<QString> pendingTrashContentIds(const CatalogState& state) {
  QSet<QString> ids;
  for (const PendingTrashRequest& request : state.pendingTrash)
    for (const QString& id : request.contentIds) ids.insert(id);
  return ids;
}

QStringList deletePassContentIds(const Catalog& catalog, const QList<RemoteDeleteModelData>& requests) {
  QSet<QString> ids;
  for (const RemoteDeleteModelData& r : requests) ids.insert(r.contentId);
  // A glance at the field, not a decode of every entry: a few more songs read do no harm.
  for (const CatalogEntry& entry : catalog.entityMap(QStringLiteral("media")))
    if (entry.op == CatalogOp::del || entry.data.value(QStringLiteral("trashedAt")).isDouble())
      ids.insert(entry.key);
  // A QSet has no fixed order; sorting gives the same list for the same input.
  QStringList sorted = ids.values();
  sorted.sort();
  return sorted;
}

bool anyCandidateFileGone(const DeletePassFacts& facts) {
  return std::any_of(facts.paths.cbegin(), facts.paths.cend(), [](const QString& p) { return p.isEmpty(); });
}

DeleteCandidates collectDeleteCandidates(const DeletePassReads& reads) {
  const QHash<QString, int> songByContent = songIndexByContent(reads.songs);
  QSet<QString> keys;
  // Closed requests count too, so a deletion already done or ended isn't opened a second time for
  // the same trashedAt.
  for (const RemoteDeleteModelData& r : reads.stored) keys.insert(requestKey(r.contentId, r.trashedAt));

  // Deletions ordered elsewhere that no request follows yet.
  QList<RemoteDeleteModelData> created;
  for (const SongModelData& song : reads.songs) {
    // Only files that are here and belong to the account get a request. cloudTrashedAt serves as
    // the first sign, while the time itself comes from the catalogue entry below.
    if (!song.contentId || !song.hasFile || !song.fromAccount || !song.cloudTrashedAt) continue;
    const std::optional<MediaEntry> entry = mediaEntryOf(reads.catalog, *song.contentId);
    if (!entry || !entry->trashedAt) continue;
    const QString key = requestKey(*song.contentId, *entry->trashedAt);
    if (keys.contains(key)) continue;
    // Two songs with the same content id get one request between them.
    keys.insert(key);
    RemoteDeleteModelData r;
    r.contentId = *song.contentId;
    r.trashedAt = *entry->trashedAt;
    r.origin = remoteDeleteOriginName(RemoteDeleteOrigin::remote);
    r.state = stateName(RemoteDeleteState::pending);
    r.generation = reads.state.generation;
    r.seenAt = reads.nowMs;
    r.fromDevice = entry->trashedFrom;
    created.append(r);
  }

  QList<RemoteDeleteModelData> requests;
  for (const RemoteDeleteModelData& r : reads.stored)
    if (isOpenDeleteRequest(r)) requests.append(r);
  DeleteCandidates out;
  // Taken before the new requests are appended: 3 open and 2 created give 3, so candidates 3 and 4
  // are the new ones.
  out.firstCreated = int(requests.size());
  requests += created;

  const QSet<QString> pendingTrash = pendingTrashContentIds(reads.state);
  for (int i = 0; i < requests.size(); ++i) {
    DeleteCandidate c;
    c.request = requests[i];
    c.entry = mediaEntryOf(reads.catalog, c.request.contentId);
    c.tombstone = isMediaTombstone(reads.catalog, c.request.contentId);
    c.inPendingTrash = pendingTrash.contains(c.request.contentId);
    const auto found = songByContent.constFind(c.request.contentId);
    // Without a song the fields keep their defaults, and hasSong being false ends the request if
    // no earlier rule does.
    if (found != songByContent.cend()) {
      const SongModelData& song = reads.songs[*found];
      c.hasSong = true;
      c.songContentId = *song.contentId;
      c.hasFile = song.hasFile;
      c.fromAccount = song.fromAccount;
      c.sizeBytes = song.sizeBytes;
      if (song.hasFile) {
        // Both lists grow together, only for songs with a file: if candidates 0 and 2 have one,
        // fileOf is {0, 2}, and the disk answers are matched by that same order.
        out.fileNames.append(song.fileName);
        out.fileOf.append(i);
      }
    }
    out.candidates.append(c);
  }
  return out;
}

// The order matters: disk facts are put onto the candidates, recovered ones are taken out, the
// brake's counts are made, then the rest is judged. Positions in decisions and go refer to the
// list after the removal, and fileOf is out of date from there on.
DeletePassPlan planDeletePass(const DeletePassReads& reads, const DeleteCandidates& collected,
                              const DeletePassFacts& facts) {
  DeletePassPlan plan;
  plan.songs = reads.songs;
  QList<DeleteCandidate> candidates = collected.candidates;
  int firstCreated = collected.firstCreated;
  const QList<int>& fileOf = collected.fileOf;
  const QHash<QString, int> songByContent = songIndexByContent(reads.songs);

  QList<int> gone;  // candidates whose song has no file on the disk any more
  // A candidate that gets no length here keeps none, which judging holds as "size" if no earlier
  // rule matches.
  for (int k = 0; k < fileOf.size() && k < facts.lengths.size(); ++k)
    candidates[fileOf[k]].diskLength = facts.lengths[k];
  for (int k = 0; k < fileOf.size() && k < facts.paths.size(); ++k)
    if (facts.paths[k].isEmpty()) gone.append(fileOf[k]);

  // Files that left on a remote order while no pass recorded it (the process
  // ended between the move and its record): their requests are done.
  QList<int> recovered;
  // A gone file counts as recovered only if the Trash holds it on a remote order; one that
  // vanished otherwise stays a candidate and is judged.
  for (int i : gone) {
    const int s = songByContent.value(candidates[i].request.contentId, -1);
    if (s >= 0 && facts.remoteOrderTrashedKeys.contains(plan.songs[s].fileName)) recovered.append(i);
  }
  std::sort(recovered.begin(), recovered.end());
  qint64 songsWithFile = reads.songsWithFile;
  // From the highest position down, so a removal doesn't shift those still to come: for 1 and 4, 4
  // goes first. plan.recovered therefore runs in descending order of position.
  for (int k = int(recovered.size()) - 1; k >= 0; --k) {
    const int i = recovered[k];
    RemoteDeleteModelData r = candidates[i].request;
    r.state = stateName(RemoteDeleteState::done);
    r.doneAt = reads.nowMs;
    r.reason.reset();
    const int s = songByContent.value(r.contentId);
    plan.recovered.append(SongTrashed{plan.songs[s].id, r});
    // Two requests may concern the same song with different deletion times; the test keeps it from
    // being subtracted twice.
    if (plan.songs[s].hasFile) --songsWithFile;
    plan.songs[s].hasFile = false;
    candidates.removeAt(i);
    // With firstCreated at 3, removing candidate 1 moves the first new request to 2.
    if (i < firstCreated) --firstCreated;
  }

  DeletePassContext context;
  context.nowMs = reads.nowMs;
  context.foreground = facts.foreground;
  context.caughtUp = facts.caughtUp;
  context.generation = reads.state.generation;
  context.songsWithFile = std::max<qint64>(songsWithFile, 0);
  const QString remote = remoteDeleteOriginName(RemoteDeleteOrigin::remote);
  // Done requests are dated by doneAt, braked ones by seenAt, and both count only within the last
  // 24 hours. Own deletions don't weigh on the brake.
  for (const RemoteDeleteModelData& r : reads.stored) {
    if (r.origin != remote) continue;
    if (r.state == stateName(RemoteDeleteState::done) && r.doneAt && *r.doneAt > reads.nowMs - kDeleteDayMs)
      ++context.done24;
    if (r.state == stateName(RemoteDeleteState::brake) && r.seenAt > reads.nowMs - kDeleteDayMs)
      ++context.braked24;
  }
  // A limit of 0 makes the brake hold from the first remote pending request that would go;
  // approved and own ones still pass.
  if (!facts.remoteDeleteHere) context.limit = 0;

  plan.decisions = judgeDeleteCandidates(candidates, context);
  for (int i = 0; i < candidates.size(); ++i) {
    RemoteDeleteModelData r = candidates[i].request;
    const DeleteDecision& d = plan.decisions[i];
    // New requests aren't in the table yet, so they are written whatever the decision.
    const bool isNew = i >= firstCreated;
    switch (d.kind) {
      case DeleteDecisionKind::end:
        r.state = stateName(RemoteDeleteState::ended);
        r.reason = d.reason;
        r.doneAt = reads.nowMs;
        plan.writes.append(r);
        break;
      case DeleteDecisionKind::hold:
        // A stored request held for the same reason as last time needs no write.
        if (isNew || r.reason != d.reason) {
          r.reason = d.reason;
          plan.writes.append(r);
        }
        break;
      case DeleteDecisionKind::brake:
        r.state = stateName(RemoteDeleteState::brake);
        r.reason = d.reason;
        plan.writes.append(r);
        ++plan.braked;
        break;
      case DeleteDecisionKind::go:
        if (isNew) plan.writes.append(r);
        plan.go.append(i);
        break;
    }
  }
  plan.candidates = std::move(candidates);
  return plan;
}

// Picks the requests a check objected to. The keys of checkReasons are candidate positions, as in
// plan.go. Only the reason changes; the state stays, so the request is still open for a later
// pass.
QList<RemoteDeleteModelData> checkedDeleteRequests(const DeletePassPlan& plan,
                                                   const QHash<int, QString>& checkReasons) {
  QList<RemoteDeleteModelData> checked;
  for (int i : plan.go)
    if (checkReasons.contains(i)) {
      RemoteDeleteModelData r = plan.candidates[i].request;
      r.reason = checkReasons.value(i);
      checked.append(r);
    }
  return checked;
}

DeleteRemovals planDeleteRemovals(const DeletePassPlan& plan, const QHash<int, QString>& checkReasons,
                                  const Catalog& latest) {
  DeleteRemovals out;
  const QHash<QString, int> songByContent = songIndexByContent(plan.songs);
  for (int i : plan.go) {
    if (checkReasons.contains(i)) continue;
    const RemoteDeleteModelData& r = plan.candidates[i].request;
    const std::optional<MediaEntry> entry = mediaEntryOf(latest, r.contentId);
    // The entry is looked up again because it may have changed since the plan: a restored song has
    // no trashedAt, or another one if it was trashed again, and is left alone. Its request isn't
    // closed here.
    if (!entry || entry->trashedAt != r.trashedAt) continue;
    out.requests.append(r);
    const int s = songByContent.value(r.contentId, -1);
    if (s >= 0) {
      out.songs.append(plan.songs[s]);
      out.songIds.insert(plan.songs[s].id);
    } else {
      // Keeps songs in step with requests, position by position.
      out.songs.append(std::nullopt);
    }
  }
  return out;
}

// A part stops being wanted once the file is here or the account has trashed the song.
QSet<QString> wantedDownloadParts(const QList<SongModelData>& songs) {
  QSet<QString> wanted;
  for (const SongModelData& song : songs)
    if (!song.hasFile && !song.cloudTrashedAt && song.contentId) wanted.insert(*song.contentId);
  return wanted;
}

}  // namespace velodia

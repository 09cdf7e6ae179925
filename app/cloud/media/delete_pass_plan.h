#pragma once

#include "app/cloud/media/delete_judging.h"
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_state.h"
#include "app/storage/play_count_tables.h"
#include "app/storage/song_model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

// What a delete pass reads from the tables and the catalogue first.
struct DeletePassReads {
  qint64 nowMs = 0;
  // The songs of deletePassContentIds, in ascending id: the only ones the pass decides on.
  QList<SongModelData> songs;
  // Every song with its file, which the brake weighs the removals against.
  qint64 songsWithFile = 0;
  QList<RemoteDeleteModelData> stored;  // every usable request, in table order
  Catalog catalog;
  CatalogState state;
};

// The open requests and the ones new remote orders add, to be judged.
struct DeleteCandidates {
  QList<DeleteCandidate> candidates;
  int firstCreated = 0;   // candidates from here on are new requests
  QStringList fileNames;  // the song files to look at on the disk
  QList<int> fileOf;      // candidate index per file name
};

// What the pass learns from the disk and the machine before it judges.
struct DeletePassFacts {
  QStringList paths;  // per file name; empty when the file is gone
  QList<std::optional<qint64>> lengths;
  // Keys of files the Trash holds on a remote order (read only when a file is gone).
  QSet<QString> remoteOrderTrashedKeys;
  bool foreground = false;
  bool caughtUp = false;
  bool remoteDeleteHere = true;
};

struct SongTrashed {
  qint64 songId = 0;
  RemoteDeleteModelData request;  // done

  bool operator==(const SongTrashed&) const = default;
};

struct DeletePassPlan {
  // Files that left on a remote order no pass recorded: recorded first, in this order.
  QList<SongTrashed> recovered;
  QList<SongModelData> songs;  // the songs as after those records
  QList<DeleteCandidate> candidates;
  QList<DeleteDecision> decisions;      // per candidate
  QList<RemoteDeleteModelData> writes;  // requests saved before the cloud checks
  QList<int> go;                        // candidates whose cloud copy is checked next
  int braked = 0;
};

bool isOpenDeleteRequest(const RemoteDeleteModelData& request);
// The catalogue's media entry for the content is a deletion.
bool isMediaTombstone(const Catalog& catalog, const QString& contentId);
QSet<QString> pendingTrashContentIds(const CatalogState& state);
// The contents a delete pass or its notices look at: the requests', and the
// catalogue's deletions and trashed media. Sorted, each once.
QStringList deletePassContentIds(const Catalog& catalog, const QList<RemoteDeleteModelData>& requests);

// Whether any file the candidates name is gone from the disk.
bool anyCandidateFileGone(const DeletePassFacts& facts);
DeleteCandidates collectDeleteCandidates(const DeletePassReads& reads);
DeletePassPlan planDeletePass(const DeletePassReads& reads, const DeleteCandidates& collected,
                              const DeletePassFacts& facts);

// After the cloud checks: the requests with the reason a check set.
QList<RemoteDeleteModelData> checkedDeleteRequests(const DeletePassPlan& plan,
                                                   const QHash<int, QString>& checkReasons);

// The songs to move to the Trash: checked well, their entry unchanged in `latest`.
struct DeleteRemovals {
  QList<RemoteDeleteModelData> requests;      // to finish, in order
  QList<std::optional<SongModelData>> songs;  // per request; none when no song has it
  QSet<qint64> songIds;
};
DeleteRemovals planDeleteRemovals(const DeletePassPlan& plan, const QHash<int, QString>& checkReasons,
                                  const Catalog& latest);

// The content ids whose partial downloads are still wanted.
QSet<QString> wantedDownloadParts(const QList<SongModelData>& songs);

}  // namespace velodia

#pragma once

#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_library_rows.h"
#include "app/cloud/sync/exclusive_runner.h"
#include "app/core/task.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

class CatalogClient;

// What a pass reads of one song of the account.
struct CatalogSongView {
  qint64 id = 0;
  QString contentId;
  SongTags tags;
  bool tagsEdited = false;
  qint64 addedAtMs = 0;
  std::optional<qint64> favoritedAtMs;
  qint64 playCount = 0;
  std::optional<qint64> lastPlayedAtMs;
};
CatalogSongView catalogSongViewOf(const SongModelData& row);
SongTags songTagsOfRow(const SongModelData& row);

// The pure decisions of a pass, values in and out, so they can run on a worker.
QList<RemoteSongUpdate> applyRemoteEntries(const CatalogPlays& plays,
                                           const QHash<QString, PlayOwnModelData>& ownPlays,
                                           const QString& deviceId, const QSet<QString>& pendingJournal,
                                           const QList<CatalogSongView>& songs, const Catalog& catalog);
struct CatalogLocalItem {
  qint64 playlistId = 0;
  qint64 songId = 0;
  std::optional<QString> sortKey;
  qint64 addedAtMs = 0;
};
PlaylistPlan applyRemotePlaylists(const QList<CatalogLocalItem>& localItems,
                                  const QSet<QString>& pendingJournal,
                                  const QList<PlaylistModelData>& localPlaylists,
                                  const QHash<QString, qint64>& songIdByContentId, const Catalog& catalog);
// The trimmed name when its folded form is free, else the name cut to make
// room for " (n)", n from 2, whose folded form is free.
QString uniquePlaylistName(const QString& name, const QSet<QString>& takenFolded);
// The row of a song that lives only in the account. With `forceContentIdHash`
// (the sha1 is already another row's file hash) the hash is "cid:" + id.
SongModelCompanion songRowFromMediaEntry(const MediaEntry& entry, bool forceContentIdHash);

// Brings the library in line with the catalogue, in passes that write only
// differences and never a part whose local change still waits in the journal.
// Its exclusive chain also carries the builder's runs.
class CatalogApplier {
 public:
  explicit CatalogApplier(CatalogClient& client) : client_(&client) {}

  template <typename T>
  Task<T> runExclusive(std::function<Task<T>(ExclusiveRun)> task,
                       std::optional<ExclusiveRun> inside = std::nullopt) {
    return runner_.runExclusive<T>(std::move(task), std::move(inside));
  }
  Task<void> idle() const { return runner_.idle(); }

  // None: every song. A pass after start or after a failure is full anyway.
  Task<void> applyCatalogToLibrary(std::optional<QStringList> contentIds,
                                   std::optional<ExclusiveRun> inside = std::nullopt);
  bool appliedOnce() const { return appliedOnce_; }

 private:
  Task<void> applyCatalogPass(std::optional<QStringList> contentIds);
  Task<void> runPass(std::optional<QStringList> contentIds);

  CatalogClient* client_;
  ExclusiveRunner runner_;
  QHash<QString, Catalog::EntityMap> lastApplied_;
  bool appliedOnce_ = false;
};

}  // namespace velodia

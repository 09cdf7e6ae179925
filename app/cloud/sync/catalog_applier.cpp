/*
 * Brings the local library in line with the catalogue: it works out which songs and playlists
 * differ and writes those. applyCatalogToLibrary runs a pass through runExclusive; runPass
 * compares the catalogue with the maps in lastApplied_, reads the rows concerned, and hands them
 * to applyRemoteEntries and then applyRemotePlaylists, which decide without touching the database.
 * Favorites, edits and playlist entries whose keys are still in the outbox are skipped, so a
 * queued local change is not overwritten. Song updates are written before playlists are planned,
 * and a pass that throws clears what was remembered.
 */
#include "app/cloud/sync/catalog_applier.h"

#include "app/cloud/sync/catalog_client.h"
#include "app/model/fold_key.h"
#include "app/storage/app_database.h"

#include <QRegularExpression>

#include <algorithm>

namespace velodia {

namespace {

// The entities whose maps a pass compares with the previous ones. "media" is not among them, so a
// change to a media entry alone reaches an incremental pass through the caller's contentIds.
const QString kApplierOrder[] = {QStringLiteral("favorite"),     QStringLiteral("song_edit"),
                                 QStringLiteral("added"),        QStringLiteral("play"),
                                 QStringLiteral("play_reset"),   QStringLiteral("playlist"),
                                 QStringLiteral("playlist_item")};

std::optional<qint64> applierMs(const std::optional<QDateTime>& t) {
  if (!t || !t->isValid()) return std::nullopt;
  return t->toMSecsSinceEpoch();
}

// Times are compared by whole second so that a difference in milliseconds alone causes no write:
// 1000 and 1999 match, 1999 and 2000 do not.
bool applierSameSecond(qint64 a, qint64 b) {
  return a / 1000 == b / 1000;
}

bool applierIsUid(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
  return pattern.match(text).hasMatch();
}

QString applierChopEnd(QString text) {
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

// The keys whose entries differ from the ones applied last.
QSet<QString> applierChangedKeys(const Catalog::EntityMap& current, const Catalog::EntityMap& last) {
  QSet<QString> out;
  // Walks the current map alone, which is enough after a fold, since folding adds or replaces keys
  // and removes none. Comparing hlc and op spares a comparison of the data.
  for (auto it = current.cbegin(); it != current.cend(); ++it) {
    auto old = last.constFind(it.key());
    if (old == last.cend() || old->hlc != it->hlc || old->op != it->op) out.insert(it.key());
  }
  return out;
}

}  // namespace

SongTags songTagsOfRow(const SongModelData& row) {
  SongTags tags;
  copySongTags(row, tags);
  return tags;
}

CatalogSongView catalogSongViewOf(const SongModelData& row) {
  CatalogSongView view;
  view.id = row.id;
  view.contentId = row.contentId.value_or(QString());
  view.tags = songTagsOfRow(row);
  view.tagsEdited = row.tagsEdited;
  view.addedAtMs = row.addedAt.toMSecsSinceEpoch();
  view.favoritedAtMs = applierMs(row.favoritedAt);
  view.playCount = row.playCount;
  view.lastPlayedAtMs = applierMs(row.lastPlayedAt);
  return view;
}

QList<RemoteSongUpdate> applyRemoteEntries(const CatalogPlays& plays,
                                           const QHash<QString, PlayOwnModelData>& ownPlays,
                                           const QString& deviceId, const QSet<QString>& pending,
                                           const QList<CatalogSongView>& songs, const Catalog& catalog) {
  QList<RemoteSongUpdate> out;
  const QString favoriteEntity = QStringLiteral("favorite");
  const QString editEntity = QStringLiteral("song_edit");
  for (const CatalogSongView& song : songs) {
    const QString& c = song.contentId;
    // While a merge for this content id is in the outbox the song is left out altogether, its
    // added time and plays included.
    if (pending.contains(catalogJoinKey(QStringLiteral("merge"), c))) continue;
    RemoteSongUpdate u;
    u.songId = song.id;
    u.contentId = c;
    bool any = false;

    if (const CatalogEntry* fav = catalog.lookup(favoriteEntity, c);
        fav && !pending.contains(catalogJoinKey(favoriteEntity, c))) {
      const std::optional<qint64> remote =
          fav->op == CatalogOp::put ? std::optional(favoriteAtOf(*fav)) : std::nullopt;
      if (remote.has_value() != song.favoritedAtMs.has_value() ||
          (remote && !applierSameSecond(*remote, *song.favoritedAtMs))) {
        u.favoriteAtMs = remote;
        any = true;
      }
    }

    if (const CatalogEntry* edit = catalog.lookup(editEntity, c);
        edit && !pending.contains(catalogJoinKey(editEntity, c))) {
      if (edit->op == CatalogOp::put && entryPutData(edit)) {
        const std::optional<SongTags> tags = songEditTagsOf(*edit);
        // An edit equal to the row's tags still counts when tagsEdited is false, because the flag
        // has to change as well. A put whose title is empty gives no tags and changes nothing.
        if (tags && !(song.tagsEdited && *tags == song.tags)) {
          u.edit = RemoteSongUpdate::Edit{true, *tags};
          any = true;
        }
      } else if (song.tagsEdited) {
        // The edit was undone elsewhere: the file's own tags as the account has them.
        if (const std::optional<MediaEntry> media = mediaEntryOf(catalog, c)) {
          u.edit = RemoteSongUpdate::Edit{false, media->tags};
          any = true;
        }
      }
    }

    if (const std::optional<qint64> added = catalogAddedAt(catalog, c);
        added && !applierSameSecond(*added, song.addedAtMs)) {
      u.addedAtMs = added;
      any = true;
    }

    const auto [othersCount, othersLast] = othersPlays(plays, c, deviceId);
    qint64 ownCount = 0;
    std::optional<qint64> ownLast;
    if (auto own = ownPlays.constFind(c); own != ownPlays.cend() && own->epoch >= plays.epoch) {
      ownCount = own->count;
      ownLast = own->lastAt;
    }
    std::optional<qint64> last = othersLast;
    if (ownLast) last = std::max(last.value_or(*ownLast), *ownLast);
    const bool sameLast = (!last && !song.lastPlayedAtMs) ||
                          (last && song.lastPlayedAtMs && applierSameSecond(*last, *song.lastPlayedAtMs));
    // The row holds the sum over devices: 3 own plays and 4 from others match a playCount of 7.
    // The update carries the others' share and the epoch but not the own count, which serves here
    // just to see whether the row is out of date.
    if (ownCount + othersCount != song.playCount || !sameLast) {
      u.plays = RemoteSongUpdate::Plays{plays.epoch, othersCount, othersLast};
      any = true;
    }
    if (any) out.append(std::move(u));
  }
  return out;
}

QString uniquePlaylistName(const QString& name, const QSet<QString>& takenFolded) {
  const QString trimmed = name.trimmed();
  if (!takenFolded.contains(foldForCompare(trimmed))) return trimmed;
  for (int n = 2;; ++n) {
    // The suffix has to fit within 60 characters: for a 60-character name " (2)" takes 4, so the
    // first 56 are kept, less any blanks at the cut. The number goes up until the folded candidate
    // is free.
    const QString suffix = QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
    const qsizetype room = 60 - suffix.size();
    const QString base = trimmed.size() > room ? applierChopEnd(trimmed.left(room)) : trimmed;
    const QString candidate = base + suffix;
    if (!takenFolded.contains(foldForCompare(candidate))) return candidate;
  }
}

PlaylistPlan applyRemotePlaylists(const QList<CatalogLocalItem>& localItems, const QSet<QString>& pending,
                                  const QList<PlaylistModelData>& localPlaylists,
                                  const QHash<QString, qint64>& songIdByContentId, const Catalog& catalog) {
  PlaylistPlan plan;
  QHash<QString, const PlaylistModelData*> localByUid;
  for (const PlaylistModelData& p : localPlaylists)
    if (p.uid) localByUid.insert(*p.uid, &p);

  struct Remote {
    qint64 created;
    QString name;
    QString uid;
  };
  QList<Remote> remotes;
  QSet<QString> removed;
  const Catalog::EntityMap playlists = catalog.entityMap(QStringLiteral("playlist"));
  for (auto it = playlists.cbegin(); it != playlists.cend(); ++it) {
    const QString& uid = it.key();
    // A playlist skipped here does not get into remoteUids either, so its items are passed over
    // below and its local name stays taken.
    if (!applierIsUid(uid) || pending.contains(catalogJoinKey(QStringLiteral("playlist"), uid))) continue;
    // A del for a playlist that is not here needs no action. Noting just the local ones also lets
    // the deletes loop use localByUid.value(uid) without a null test.
    if (!entryPutData(&*it)) {
      if (localByUid.contains(uid)) removed.insert(uid);
      continue;
    }
    const std::optional<CatalogPlaylistData> data = playlistDataOf(*it);
    if (!data) continue;
    remotes.append({data->createdAt, data->name, uid});
  }
  // Names are given out in this order, so of two playlists called Mix the one created first keeps
  // the name and the other becomes Mix (2). The uid settles equal times, so the entries alone
  // determine the order.
  std::sort(remotes.begin(), remotes.end(), [](const Remote& a, const Remote& b) {
    return a.created != b.created ? a.created < b.created : a.uid < b.uid;
  });
  QSet<QString> remoteUids;
  for (const Remote& r : remotes) remoteUids.insert(r.uid);
  QSet<QString> taken;
  // Names of playlists about to be deleted are free again, and those with a remote entry get their
  // name in the loop below. Reserving their old names here would make a playlist clash with itself
  // and turn Mix into Mix (2).
  for (const PlaylistModelData& p : localPlaylists)
    if (!p.uid || (!remoteUids.contains(*p.uid) && !removed.contains(*p.uid)))
      taken.insert(foldForCompare(p.name.trimmed()));
  for (const Remote& r : remotes) {
    const QString name = uniquePlaylistName(r.name, taken);
    const QString folded = foldForCompare(name);
    taken.insert(folded);
    const PlaylistModelData* local = localByUid.value(r.uid);
    if (!local) {
      plan.creates.append({r.created, name, r.uid});
      plan.touchedUids.insert(r.uid);
    } else if (local->name != name || (!local->nameKey.isEmpty() && local->nameKey != folded)) {
      plan.renames.insert(local->id, name);
    }
  }
  for (const QString& uid : removed) plan.deletes.append(localByUid.value(uid)->id);

  QHash<QPair<qint64, qint64>, const CatalogLocalItem*> itemAt;
  for (const CatalogLocalItem& item : localItems) itemAt.insert({item.playlistId, item.songId}, &item);
  const Catalog::EntityMap items = catalog.entityMap(QStringLiteral("playlist_item"));
  // Walks the catalogue's items and not the local ones: a local item without an entry is left
  // alone, and it takes a del entry to remove one.
  for (auto it = items.cbegin(); it != items.cend(); ++it) {
    const qsizetype colon = it.key().indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const QString uid = it.key().left(colon);
    const QString contentId = it.key().mid(colon + 1);
    if (!applierIsUid(uid) || !isContentId(contentId) || !remoteUids.contains(uid) ||
        pending.contains(catalogJoinKey(QStringLiteral("playlist_item"), it.key())) ||
        pending.contains(catalogJoinKey(QStringLiteral("merge"), contentId)))
      continue;
    // Without an account row for the song there is nothing to point the item at. runPass plans
    // playlists again when it is given content ids, which lets the item in once the row exists.
    const auto songId = songIdByContentId.constFind(contentId);
    if (songId == songIdByContentId.cend()) continue;
    const CatalogLocalItem* local = nullptr;
    const PlaylistModelData* playlist = localByUid.value(uid);
    if (playlist) local = itemAt.value({playlist->id, *songId});
    const std::optional<QJsonObject> data = entryPutData(&*it);
    if (!data) {
      if (local) {
        plan.itemRemovals.append({local->playlistId, local->songId});
        plan.touchedUids.insert(uid);
      }
      continue;
    }
    const QJsonValue sortValue = data->value(QStringLiteral("sort"));
    if (!sortValue.isString() || sortValue.toString().size() > 200 || !isValidSortKey(sortValue.toString()))
      continue;
    const QString sort = sortValue.toString();
    const QJsonValue addedValue = data->value(QStringLiteral("addedAt"));
    // A usable addedAt is a whole number of at least 1. Otherwise the local time is kept, which
    // makes the comparison below depend on the sort key alone, and a new item gets 0.
    qint64 added = 0;
    if (addedValue.isDouble() && addedValue.toDouble() >= 1 &&
        addedValue.toDouble() == double(qint64(addedValue.toDouble())))
      added = qint64(addedValue.toDouble());
    else if (local)
      added = local->addedAtMs;
    if (local && local->sortKey == sort && applierSameSecond(local->addedAtMs, added)) continue;
    plan.itemUpserts.append({added, *songId, sort, uid});
    plan.touchedUids.insert(uid);
  }
  return plan;
}

SongModelCompanion songRowFromMediaEntry(const MediaEntry& entry, bool forceContentIdHash) {
  QString title = entry.tags.title;
  // "My_Song.mp3" gives "My Song". A dot in first place does not start a suffix, so ".mp3" stays
  // whole, and a name that leaves nothing, such as "_.mp3", is used as it is.
  if (title.isEmpty()) {
    QString base = entry.name;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) base = base.left(dot);
    title = base.replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    if (title.isEmpty()) title = entry.name;
  }
  const QString fileHash =
      entry.sha1 && !forceContentIdHash ? *entry.sha1 : QStringLiteral("cid:") + entry.contentId;
  NewSongOptions o;
  copySongTags(entry.tags, o);  // the title is the one worked out above
  o.artworkKey = entry.art;
  o.contentId = std::optional<QString>(entry.contentId);
  o.hasFile = false;
  o.fromAccount = true;
  return newSongCompanion(entry.contentId.left(32) + QLatin1Char('.') + entry.format, fileHash, entry.name,
                          entry.format, entry.size, entry.durationMs, title,
                          QDateTime::fromMSecsSinceEpoch(entry.addedAt), o);
}

Task<void> CatalogApplier::applyCatalogToLibrary(std::optional<QStringList> contentIds,
                                                 std::optional<ExclusiveRun> inside) {
  // Passes share lastApplied_ and appliedOnce_ across their awaits, so two of them must not
  // overlap.
  return runExclusive<void>([this, contentIds](ExclusiveRun) { return applyCatalogPass(contentIds); },
                            std::move(inside));
}

Task<void> CatalogApplier::applyCatalogPass(std::optional<QStringList> contentIds) {
  try {
    Task<void> pass = runPass(std::move(contentIds));
    co_await pass;
  } catch (...) {
    // The next pass starts over with everything.
    lastApplied_.clear();
    appliedOnce_ = false;
    throw;
  }
}

Task<void> CatalogApplier::runPass(std::optional<QStringList> contentIds) {
  if (!client_->owner()) co_return;
  AppDatabase& db = client_->database();
  // A Catalog is immutable, so this copy stays the same across the awaits below even if the
  // client's catalogue is replaced meanwhile.
  const Catalog catalog = client_->catalog();
  // A null contentIds asks for a full pass, and the first pass is full whatever was asked. The
  // code below relies on contentIds being set when full is false.
  const bool full = !contentIds || !appliedOnce_;

  // Maps the fold did not touch are the very maps applied last.
  QHash<QString, Catalog::EntityMap> current;
  QHash<QString, Catalog::EntityMap> last;
  QSet<QString> changedEntities;
  for (const QString& entity : kApplierOrder) {
    const Catalog::EntityMap map = catalog.entityMap(entity);
    const Catalog::EntityMap previous = lastApplied_.value(entity);
    // isSharedWith compares the data pointers and not the contents, so an untouched map is ruled
    // out at no cost. The second test covers two empty maps that are not shared.
    if (!map.isSharedWith(previous) && !(map.isEmpty() && previous.isEmpty())) {
      changedEntities.insert(entity);
      current.insert(entity, map);
      last.insert(entity, previous);
    }
    lastApplied_.insert(entity, map);
  }
  appliedOnce_ = true;
  QHash<QString, QSet<QString>> changed;
  if (!full && !changedEntities.isEmpty()) {
    Task<QHash<QString, QSet<QString>>> diffing = runInBackground([current, last] {
      QHash<QString, QSet<QString>> out;
      for (auto it = current.cbegin(); it != current.cend(); ++it)
        out.insert(it.key(), applierChangedKeys(*it, last.value(it.key())));
      return out;
    });
    changed = co_await diffing;
  }

  Task<QString> readingDevice = client_->catalogDeviceId();
  const QString deviceId = co_await readingDevice;
  Task<CatalogJournalRows> readingJournal = selectLibraryOutboxRows(db);
  const CatalogJournalRows journal = co_await readingJournal;
  QSet<QString> pending;
  for (const LibraryOutboxModelData& row : journal) pending.insert(catalogJoinKey(row.entity, row.entryKey));

  Task<CatalogPlayState> readingPlays = readPlayState(db);
  const CatalogPlayState playState = co_await readingPlays;
  const qint64 epoch = std::max(playState.epoch, playResetEpoch(catalog));
  Task<QList<PlayOwnModelData>> readingOwn = selectPlayOwnRows(db);
  QList<PlayOwnModelData> ownRows = co_await readingOwn;
  const bool stale = std::any_of(ownRows.cbegin(), ownRows.cend(),
                                 [epoch](const PlayOwnModelData& r) { return r.epoch < epoch; });
  // A reset seen in the catalogue raises the epoch, say from 1 to 2. The own rows are read again
  // after adopting it, so that the decisions below work from what the database then holds.
  if (epoch > playState.epoch || stale) {
    Task<void> adopting = adoptPlayEpoch(db, epoch);
    co_await adopting;
    Task<QList<PlayOwnModelData>> rereading = selectPlayOwnRows(db);
    ownRows = co_await rereading;
  }

  // A full apply or a play reset can change any account song, so those read them all.
  const bool allSongs = full || !changed.value(QStringLiteral("play_reset")).isEmpty();
  QSet<QString> involved;
  // An incremental pass reads the songs the caller named and those whose entries changed. A play
  // key is cut at its last colon, as the device follows it.
  if (!allSongs) {
    for (const QString& id : *contentIds) involved.insert(id);
    for (const QString& entity :
         {QStringLiteral("favorite"), QStringLiteral("song_edit"), QStringLiteral("added")})
      involved.unite(changed.value(entity));
    for (const QString& key : changed.value(QStringLiteral("play"))) {
      const qsizetype colon = key.lastIndexOf(QLatin1Char(':'));
      if (colon > 0) involved.insert(key.left(colon));
    }
  }
  QList<SongModelData> songs;
  if (allSongs) {
    Task<QList<SongModelData>> loading = selectAccountSongs(db);
    songs = co_await loading;
  } else if (!involved.isEmpty()) {
    Task<QList<SongModelData>> loading =
        selectAccountSongs(db, QStringList(involved.begin(), involved.end()));
    songs = co_await loading;
  }

  if (!songs.isEmpty()) {
    const qint64 localEpoch = std::max(playState.epoch, epoch);
    // The rows go to the worker, which also frees them: at 100,000 songs
    // neither the decisions nor the freeing belong on the UI thread.
    Task<QList<RemoteSongUpdate>> deciding = runInBackground(
        [songs = std::move(songs), ownRows = std::move(ownRows), deviceId, pending, catalog, localEpoch] {
          QHash<QString, PlayOwnModelData> own;
          for (const PlayOwnModelData& r : ownRows) own.insert(r.contentId, r);
          QList<CatalogSongView> views;
          views.reserve(songs.size());
          for (const SongModelData& row : songs) views.append(catalogSongViewOf(row));
          return applyRemoteEntries(catalogPlays(catalog, localEpoch), own, deviceId, pending, views,
                                    catalog);
        });
    const QList<RemoteSongUpdate> updates = co_await deciding;
    if (!updates.isEmpty()) {
      Task<void> writing = writeRemoteSongUpdates(db, updates);
      co_await writing;
    }
  }

  const bool playlistsChanged = changedEntities.contains(QStringLiteral("playlist")) ||
                                changedEntities.contains(QStringLiteral("playlist_item"));
  // Content ids force the playlist part even when no playlist entry changed, because items skipped
  // for want of a song row may fit now. With neither there is nothing to plan.
  if (!full && !playlistsChanged && contentIds && contentIds->isEmpty()) co_return;

  Task<QHash<QString, qint64>> indexing = db.run([](SqliteConnection& c) {
    QHash<QString, qint64> out;
    SqliteStatement& s = c.prepare(QStringLiteral(
        "SELECT id, content_id FROM song_model WHERE from_account = 1 AND content_id IS NOT NULL"));
    while (s.step()) out.insert(s.columnText(1), s.columnInt(0));
    return out;
  });
  const QHash<QString, qint64> songIdByContentId = co_await indexing;
  Task<QList<PlaylistModelData>> loadingPlaylists = selectAllPlaylists(db);
  const QList<PlaylistModelData> playlists = co_await loadingPlaylists;
  Task<QList<PlaylistSongModelData>> loadingItems = selectAllPlaylistItems(db);
  const QList<PlaylistSongModelData> itemRows = co_await loadingItems;
  QList<CatalogLocalItem> items;
  items.reserve(itemRows.size());
  for (const PlaylistSongModelData& r : itemRows)
    items.append({r.playlistId, r.songId, r.sortKey, r.addedAt.toMSecsSinceEpoch()});
  Task<PlaylistPlan> planning = runInBackground([items, pending, playlists, songIdByContentId, catalog] {
    return applyRemotePlaylists(items, pending, playlists, songIdByContentId, catalog);
  });
  const PlaylistPlan plan = co_await planning;
  if (!plan.isEmpty()) {
    Task<void> writing = writePlaylistPlan(db, plan);
    co_await writing;
  }
}

}  // namespace velodia

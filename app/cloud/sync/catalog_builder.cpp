/*
 * Turns the local changes waiting in the journal into catalogue entries, commits them through the
 * client and then deletes the journal rows. A scheduled run is posted to the event loop and takes
 * its turn in the applier's exclusive chain. The journal says only what to look at; the values
 * come from the current library rows. Playlists are handled first, because items are published
 * only under playlists known to be live, then merged songs, single changes, a play reset and the
 * play counts. The journal is cleared after the commit, so a failed run leaves its rows for the
 * next one.
 */
#include "app/cloud/sync/catalog_builder.h"

#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/cloud/sync/catalog_library_rows.h"
#include "app/core/log.h"
#include "app/model/fold_key.h"
#include "app/storage/app_database.h"
#include "app/storage/fractional_index.h"

#include <QJsonArray>
#include <QMetaObject>
#include <QRegularExpression>

namespace velodia {

namespace {

// An absent value is written as an explicit null, so the key stays in the object.
QJsonValue builderText(const std::optional<QString>& v) {
  return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue builderInt(const std::optional<qint64>& v) {
  return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
// An invalid date counts as absent, so its meaningless millisecond value never reaches an entry.
std::optional<qint64> builderMs(const std::optional<QDateTime>& t) {
  if (!t || !t->isValid()) return std::nullopt;
  return t->toMSecsSinceEpoch();
}
// A pair the catalogue has never held and a pair it holds as deleted both count as not live.
bool builderIsLive(const CatalogEntry* entry) {
  return entry && entry->op == CatalogOp::put;
}

// A row without a sort key gets one derived from its position.
QString builderItemSort(const PlaylistSongModelData& item) {
  return item.sortKey ? *item.sortKey : sortKeyFromPosition(item.position);
}

// What one run gathers: the catalogue it started from, the local playlists,
// the changes in order of emission and the pairs emitted.
struct BuildRun {
  BuildRun(CatalogClient* client, Catalog catalog) : client(client), catalog(std::move(catalog)) {}
  CatalogClient* client;
  // The run's own view of the catalogue, used for the comparisons. Stamps are taken against the
  // client's current catalogue instead, see stampFor.
  Catalog catalog;
  QList<PlaylistModelData> playlists;
  QList<PlaylistSongModelData> items;
  // Playlists live in the account at the start, plus those published in this run. A uid stays here
  // even when the run deletes its playlist.
  QSet<QString> liveUids;
  // Playlists already dealt with through the journal, which the backup loop then skips.
  QSet<QString> handledUids;
  // Set on a first publication, to ask for an applier pass at the end.
  bool publishedInFull = false;
  QList<CatalogEntry> changes;
  // Outlives the clearing of changes after a commit, so a pair goes out at most once per run.
  QSet<QString> emitted;
  int emittedTotal = 0;

  // Stamped above the entry it replaces, so a clock set back by the server
  // cannot make this change lose to this device's own earlier one.
  QString stampFor(const QString& entity, const QString& key) {
    const CatalogEntry* current = client->catalog().lookup(entity, key);
    return current ? client->nextCatalogHlcAbove(current->hlc) : client->nextCatalogHlc();
  }
  // The first entry for a pair wins and later ones are dropped. When a merge has already put a
  // song's favourite, that song's own favourite row adds nothing more.
  void add(CatalogEntry entry) {
    const QString join = catalogJoinKey(entry.entity, entry.key);
    if (emitted.contains(join)) return;
    emitted.insert(join);
    changes.append(std::move(entry));
    ++emittedTotal;
  }
  // The check comes before stampFor, so no stamp is drawn for an entry that add would drop.
  void put(const QString& entity, const QString& key, QJsonObject data) {
    if (emitted.contains(catalogJoinKey(entity, key))) return;
    add(putEntry(std::move(data), entity, stampFor(entity, key), key));
  }
  void del(const QString& entity, const QString& key) {
    if (emitted.contains(catalogJoinKey(entity, key))) return;
    add(delEntry(entity, stampFor(entity, key), key));
  }
  const CatalogEntry* lookup(const QString& entity, const QString& key) const {
    return catalog.lookup(entity, key);
  }
  // Indexes over the loaded rows, so a large journal stays linear.
  QHash<QString, qsizetype> playlistByUid;
  // The indexes hold positions, not pointers, so playlists and items must not be reordered or
  // shortened once index() has run.
  QHash<qint64, qsizetype> playlistById;
  QHash<QPair<qint64, qint64>, qsizetype> itemAt;
  QMultiHash<qint64, qsizetype> itemsBySong;
  QMultiHash<qint64, qsizetype> itemsByPlaylist;
  // Runs once, after both lists are loaded. In a run that needs no playlists it is not called, and
  // the lookups below find nothing.
  void index() {
    for (qsizetype i = 0; i < playlists.size(); ++i) {
      // A playlist without a uid can be found by id only.
      playlistById.insert(playlists[i].id, i);
      if (playlists[i].uid) playlistByUid.insert(*playlists[i].uid, i);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
      itemAt.insert({items[i].playlistId, items[i].songId}, i);
      itemsBySong.insert(items[i].songId, i);
      itemsByPlaylist.insert(items[i].playlistId, i);
    }
  }
  PlaylistModelData* playlistOfUid(const QString& uid) {
    auto it = playlistByUid.constFind(uid);
    return it == playlistByUid.cend() ? nullptr : &playlists[*it];
  }
  PlaylistModelData* playlistOfId(qint64 id) {
    auto it = playlistById.constFind(id);
    return it == playlistById.cend() ? nullptr : &playlists[*it];
  }
  const PlaylistSongModelData* itemOf(qint64 playlistId, qint64 songId) const {
    auto it = itemAt.constFind({playlistId, songId});
    return it == itemAt.cend() ? nullptr : &items[*it];
  }
  // In the order of the items list.
  QList<qsizetype> itemIndexes(const QMultiHash<qint64, qsizetype>& by, qint64 id) const {
    // QMultiHash does not give the values of a key in insertion order; sorting the positions
    // restores the order of the list.
    QList<qsizetype> out = by.values(id);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// One playlist published: on first publication its name is made unique among
// the account's and all its items go along.
Task<void> builderEmitPlaylist(BuildRun* run, AppDatabase* db, PlaylistModelData playlist, bool first) {
  // The playlist must have a uid; both callers see to that. It is taken by value, since the row in
  // the run may be renamed while this coroutine is suspended.
  const QString uid = *playlist.uid;
  run->handledUids.insert(uid);
  if (first) {
    QSet<QString> accountNames;
    const Catalog::EntityMap all = run->catalog.entityMap(QStringLiteral("playlist"));
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
      // A deleted playlist does not reserve its name, and neither does this playlist's own entry.
      if (it.key() == uid || it->op != CatalogOp::put) continue;
      if (const std::optional<CatalogPlaylistData> data = playlistDataOf(*it))
        accountNames.insert(foldForCompare(data->name));
    }
    // The trimmed form serves the comparison and the search for a free name. Without a clash the
    // name is published as it stands.
    const QString trimmed = playlist.name.trimmed();
    if (accountNames.contains(foldForCompare(trimmed))) {
      // Only after a clash are the names of local playlists not live in the account added, so the
      // new name avoids them too. With "Rock" taken the result is "Rock (2)", or "Rock (3)" when
      // that is taken as well.
      for (const PlaylistModelData& other : run->playlists)
        if (other.id != playlist.id && (!other.uid || !run->liveUids.contains(*other.uid)))
          accountNames.insert(other.nameKey);
      const QString name = uniquePlaylistName(trimmed, accountNames);
      const qint64 id = playlist.id;
      Task<void> renaming =
          db->run([id, name](SqliteConnection& c) { renamePlaylistForAccountIn(c, id, name); });
      co_await renaming;
      // Both copies change: this one feeds the put below, the one in the run serves later lookups.
      playlist.name = name;
      if (PlaylistModelData* held = run->playlistOfId(id)) held->name = name;
    }
    run->publishedInFull = true;
  }
  run->put(QStringLiteral("playlist"), uid,
           playlistData(playlist.createdAt.toMSecsSinceEpoch(), playlist.name));
  // From here on the merge and item steps accept items of this playlist.
  run->liveUids.insert(uid);
  // For a playlist already live only the name and creation time go out; its item changes have
  // journal rows of their own.
  if (!first) co_return;
  const QList<qsizetype> mine = run->itemIndexes(run->itemsByPlaylist, playlist.id);
  if (mine.isEmpty()) co_return;
  QList<qint64> songIds;
  for (qsizetype i : mine) songIds.append(run->items[i].songId);
  Task<QHash<qint64, QString>> resolving =
      db->run([songIds](SqliteConnection& c) { return accountSongContentIdsIn(c, songIds); });
  const QHash<qint64, QString> contentIds = co_await resolving;
  for (qsizetype i : mine) {
    const PlaylistSongModelData& item = run->items[i];
    const auto c = contentIds.constFind(item.songId);
    // A song for which the query gave no content id is left out of the published playlist.
    if (c == contentIds.cend()) continue;
    run->put(QStringLiteral("playlist_item"), itemKey(uid, *c),
             itemData(item.addedAt.toMSecsSinceEpoch(), builderItemSort(item)));
  }
}

// The song must have a content id. Times are compared in whole seconds: 5100 and 5900 ms both give
// 5, so nothing is sent, while 4900 against 5100 is a change. A song that is no favourite emits a
// deletion only if the account still has one.
void favoriteChange(BuildRun& run, const SongModelData& song) {
  const QString& c = *song.contentId;
  const CatalogEntry* current = run.lookup(QStringLiteral("favorite"), c);
  if (const std::optional<qint64> at = builderMs(song.favoritedAt)) {
    if (builderIsLive(current) && entryAtMillis(*current) / 1000 == *at / 1000) return;
    run.put(QStringLiteral("favorite"), c, favoriteData(*at));
  } else if (builderIsLive(current)) {
    run.del(QStringLiteral("favorite"), c);
  }
}

// Clearing the edited flag withdraws the account's edit. Otherwise the whole set of tags is
// compared and sent, not just the tag that changed.
void songEditChange(BuildRun& run, const SongModelData& song) {
  const QString& c = *song.contentId;
  const CatalogEntry* current = run.lookup(QStringLiteral("song_edit"), c);
  if (!song.tagsEdited) {
    if (builderIsLive(current)) run.del(QStringLiteral("song_edit"), c);
    return;
  }
  const QJsonObject data = songEditTagsToJson(songTagsOfRow(song));
  if (builderIsLive(current) && !mapsDiffer(entryPutData(current), data)) return;
  run.put(QStringLiteral("song_edit"), c, data);
}

}  // namespace

QJsonObject favoriteData(qint64 ms) {
  return QJsonObject{{"at", ms}};
}
QJsonObject resetData(qint64 epoch) {
  return QJsonObject{{"epoch", epoch}};
}
QJsonObject playlistData(qint64 createdAtMs, const QString& name) {
  return QJsonObject{{"name", name}, {"createdAt", createdAtMs}};
}
QJsonObject itemData(qint64 addedAtMs, const QString& sortKey) {
  return QJsonObject{{"sort", sortKey}, {"addedAt", addedAtMs}};
}
// Absent tags are sent as null rather than left out, so the entry states the full set.
QJsonObject songEditTagsToJson(const SongTags& t) {
  return QJsonObject{{"title", t.title},
                     {"artist", builderText(t.artist)},
                     {"album", builderText(t.album)},
                     {"albumArtist", builderText(t.albumArtist)},
                     {"track", builderInt(t.trackNumber)},
                     {"disc", builderInt(t.discNumber)},
                     {"year", builderInt(t.year)},
                     {"genre", builderText(t.genre)}};
}
QString itemKey(const QString& uid, const QString& contentId) {
  return uid + QLatin1Char(':') + contentId;
}
// Splits at the first colon, which ends the uid because a uid holds only hex digits. A malformed
// uid or content id gives nothing.
std::optional<std::pair<QString, QString>> splitItemKey(const QString& key) {
  static const QRegularExpression uidPattern(QStringLiteral("^[0-9a-f]{32}$"));
  const qsizetype colon = key.indexOf(QLatin1Char(':'));
  if (colon < 0) return std::nullopt;
  const QString uid = key.left(colon);
  const QString contentId = key.mid(colon + 1);
  if (!uidPattern.match(uid).hasMatch() || !isContentId(contentId)) return std::nullopt;
  // The content id comes first in the pair, the reverse of the order in the key.
  return std::pair{contentId, uid};
}
// Uses "at" only when it is a whole number of at least 1. When it is missing, 0, 12.5 or text, the
// time in the entry's stamp stands in.
qint64 entryAtMillis(const CatalogEntry& entry) {
  const QJsonValue at = entry.data.value(QStringLiteral("at"));
  if (at.isDouble() && at.toDouble() >= 1 && at.toDouble() == double(qint64(at.toDouble())))
    return qint64(at.toDouble());
  return hlcMillis(entry.hlc);
}
// Compares over the keys of both sides, so {"title":"A","year":null} equals {"title":"A"}. An
// absent object on either side counts as a difference, even when both are absent.
bool mapsDiffer(const std::optional<QJsonObject>& a, const std::optional<QJsonObject>& b) {
  if (!a || !b) return true;
  QSet<QString> keys;
  for (const QString& k : a->keys()) keys.insert(k);
  for (const QString& k : b->keys()) keys.insert(k);
  for (const QString& k : keys)
    if (a->value(k) != b->value(k)) {
      // A missing key reads as null.
      const QJsonValue x = a->contains(k) ? a->value(k) : QJsonValue(QJsonValue::Null);
      const QJsonValue y = b->contains(k) ? b->value(k) : QJsonValue(QJsonValue::Null);
      if (x != y) return true;
    }
  return false;
}

CatalogBuilder::CatalogBuilder(CatalogClient& client, CatalogApplier& applier, BackupEnabled backupEnabled,
                               QObject* parent)
    : QObject(parent), client_(&client), applier_(&applier), backupEnabled_(std::move(backupEnabled)) {}

// Requests made before the posted call runs collapse into one run.
void CatalogBuilder::scheduleCatalogSync() {
  if (scheduled_ || !client_->isCatalogSyncDue()) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the run starts, so a change made while it is under way can schedule
        // another.
        scheduled_ = false;
        runCatalogSync().then(
            this, [] {},
            [](std::exception_ptr e) {
              logLine(QStringLiteral("backup"),
                      QStringLiteral("a subida da biblioteca falhou: ") + errorTypeName(e));
            });
      },
      Qt::QueuedConnection);
}

// A caller that already holds the exclusive chain passes its run as inside.
Task<void> CatalogBuilder::runCatalogSync(std::optional<ExclusiveRun> inside) {
  return applier_->runExclusive<void>([this](ExclusiveRun run) { return buildCatalogChanges(run); },
                                      std::move(inside));
}

Task<void> CatalogBuilder::buildCatalogChanges(ExclusiveRun exclusive) {
  // Stays 0 if the run stops early or fails; the real count is set at the very end.
  lastEmitted_ = 0;
  // Checked again although scheduling checked it, since the answer can change while the run waits
  // its turn.
  if (!client_->isCatalogSyncDue()) co_return;
  AppDatabase& db = client_->database();
  BuildRun run(client_, client_->catalog());
  Task<CatalogJournalRows> reading = selectLibraryOutboxRows(db);
  // This same list is handed to the deletion at the end, so the run clears what it has read and
  // not rows added meanwhile.
  const CatalogJournalRows journal = co_await reading;
  bool backupOn = false;
  // Without a callback the backup counts as off. When it is on, local playlists the account has
  // never seen are published even without a journal row.
  if (backupEnabled_) {
    Task<bool> asking = backupEnabled_(*client_->owner());
    backupOn = co_await asking;
  }

  QStringList wanted;
  bool needPlaylists = backupOn;
  bool hasReset = false;
  for (const LibraryOutboxModelData& row : journal) {
    // For these three kinds the entry key is the content id itself; an item key has to be split.
    if (row.entity == QLatin1String("merge") || row.entity == QLatin1String("favorite") ||
        row.entity == QLatin1String("song_edit")) {
      wanted.append(row.entryKey);
    } else if (row.entity == QLatin1String("playlist_item")) {
      if (const auto split = splitItemKey(row.entryKey)) wanted.append(split->first);
    }
    // A merge needs the playlists too, because the song's items in live playlists are published
    // with it.
    if (row.entity == QLatin1String("playlist") || row.entity == QLatin1String("playlist_item") ||
        row.entity == QLatin1String("merge"))
      needPlaylists = true;
    if (row.entity == QLatin1String("play_reset")) hasReset = true;
  }
  QHash<QString, SongModelData> songs;
  if (!wanted.isEmpty()) {
    Task<QList<SongModelData>> loading = db.songsByContentIds(wanted);
    const QList<SongModelData> loaded = co_await loading;
    // Only songs of the account are kept. Journal rows about other songs are passed over below and
    // still deleted at the end.
    for (const SongModelData& s : loaded)
      if (s.contentId && s.fromAccount) songs.insert(*s.contentId, s);
  }
  if (needPlaylists) {
    Task<QList<PlaylistModelData>> loadingPlaylists = selectAllPlaylists(db);
    run.playlists = co_await loadingPlaylists;
    Task<QList<PlaylistSongModelData>> loadingItems = selectAllPlaylistItems(db);
    run.items = co_await loadingItems;
    run.index();
  }
  const Catalog::EntityMap catalogPlaylists = run.catalog.entityMap(QStringLiteral("playlist"));
  for (auto it = catalogPlaylists.cbegin(); it != catalogPlaylists.cend(); ++it)
    if (it->op == CatalogOp::put) run.liveUids.insert(it.key());

  for (const LibraryOutboxModelData& row : journal) {
    if (row.entity != QLatin1String("playlist")) continue;
    const QString& uid = row.entryKey;
    const PlaylistModelData* local = run.playlistOfUid(uid);
    // A journal row whose playlist is gone locally means a deletion, sent only if the account has
    // it live. Its uid stays in liveUids, so its item rows can still become deletions further
    // down.
    if (!local) {
      if (builderIsLive(run.lookup(QStringLiteral("playlist"), uid)))
        run.del(QStringLiteral("playlist"), uid);
      run.handledUids.insert(uid);
      continue;
    }
    Task<void> emitting =
        builderEmitPlaylist(&run, &db, *local, !builderIsLive(run.lookup(QStringLiteral("playlist"), uid)));
    co_await emitting;
  }
  if (backupOn) {
    // Walks a copy, since publishing can rename rows in run.playlists.
    const QList<PlaylistModelData> playlists = run.playlists;
    for (const PlaylistModelData& p : playlists) {
      // A lookup that finds even a deleted entry skips the playlist, so the backup does not bring
      // back what the account deleted. A journal row for it does republish it.
      if (!p.uid || run.handledUids.contains(*p.uid) || run.lookup(QStringLiteral("playlist"), *p.uid))
        continue;
      Task<void> emitting = builderEmitPlaylist(&run, &db, p, true);
      co_await emitting;
    }
  }

  Task<CatalogPlayState> readingPlays = readPlayState(db);
  const CatalogPlayState playState = co_await readingPlays;

  QStringList merged;
  for (const LibraryOutboxModelData& row : journal) {
    if (row.entity != QLatin1String("merge") || !songs.contains(row.entryKey)) continue;
    const SongModelData song = songs.value(row.entryKey);
    const QString& c = *song.contentId;
    // Remembered for the applier pass at the end.
    merged.append(c);
    // In a merge the account's live favourite and tag edit win; the local ones only fill gaps.
    const CatalogEntry* fav = run.lookup(QStringLiteral("favorite"), c);
    if (song.favoritedAt && !builderIsLive(fav))
      run.put(QStringLiteral("favorite"), c, favoriteData(song.favoritedAt->toMSecsSinceEpoch()));
    const CatalogEntry* edit = run.lookup(QStringLiteral("song_edit"), c);
    if (song.tagsEdited && !builderIsLive(edit))
      run.put(QStringLiteral("song_edit"), c, songEditTagsToJson(songTagsOfRow(song)));
    // The earlier date wins, in whole seconds: local 3000 against 5000 ms is sent, 5100 against
    // 5900 is not. Without a date in the catalogue nothing is sent.
    if (const std::optional<qint64> added = catalogAddedAt(run.catalog, c);
        added && song.addedAt.toMSecsSinceEpoch() / 1000 < *added / 1000)
      run.put(QStringLiteral("added"), c, QJsonObject{{"at", song.addedAt.toMSecsSinceEpoch()}});
    if (song.playCount > 0 || song.lastPlayedAt) {
      const qint64 count = song.playCount;
      const qint64 epoch = playState.epoch;
      const std::optional<qint64> lastMs = builderMs(song.lastPlayedAt);
      // Must come before the own play rows are read below, so that read sees the seeded counts.
      Task<void> seeding = db.run(
          [c, count, epoch, lastMs](SqliteConnection& sql) { seedOwnPlaysIn(sql, c, count, epoch, lastMs); });
      co_await seeding;
    }
    for (qsizetype i : run.itemIndexes(run.itemsBySong, song.id)) {
      const PlaylistSongModelData& item = run.items[i];
      const PlaylistModelData* playlist = run.playlistOfId(item.playlistId);
      // Items of a playlist that is not live stay local.
      if (!playlist || !playlist->uid || !run.liveUids.contains(*playlist->uid)) continue;
      const QString key = itemKey(*playlist->uid, c);
      if (builderIsLive(run.lookup(QStringLiteral("playlist_item"), key))) continue;
      run.put(QStringLiteral("playlist_item"), key,
              itemData(item.addedAt.toMSecsSinceEpoch(), builderItemSort(item)));
    }
  }

  // Runs after the merges, whose entries therefore win for a pair both would emit.
  for (const LibraryOutboxModelData& row : journal) {
    if (row.entity == QLatin1String("favorite") && songs.contains(row.entryKey)) {
      favoriteChange(run, songs.value(row.entryKey));
    } else if (row.entity == QLatin1String("song_edit") && songs.contains(row.entryKey)) {
      songEditChange(run, songs.value(row.entryKey));
    } else if (row.entity == QLatin1String("playlist_item")) {
      const auto split = splitItemKey(row.entryKey);
      if (!split || !songs.contains(split->first) || !run.liveUids.contains(split->second)) continue;
      const SongModelData& song = songs[split->first];
      const PlaylistModelData* playlist = run.playlistOfUid(split->second);
      const PlaylistSongModelData* item = playlist ? run.itemOf(playlist->id, song.id) : nullptr;
      const CatalogEntry* current = run.lookup(QStringLiteral("playlist_item"), row.entryKey);
      // Reached when the song left the playlist and also when the whole playlist is gone.
      if (!item) {
        if (builderIsLive(current)) run.del(QStringLiteral("playlist_item"), row.entryKey);
        continue;
      }
      const QJsonObject data = itemData(item->addedAt.toMSecsSinceEpoch(), builderItemSort(*item));
      if (builderIsLive(current) && !mapsDiffer(entryPutData(current), data)) continue;
      run.put(QStringLiteral("playlist_item"), itemKey(split->second, split->first), data);
    }
  }

  bool resetEmitted = false;
  if (hasReset) {
    Task<CatalogPlayState> rereading = readPlayState(db);
    const CatalogPlayState again = co_await rereading;
    const qint64 local = again.epoch;
    const qint64 remote = playResetEpoch(run.catalog);
    // The new epoch is above the account's in either case: local 5 and remote 3 give 5, local 3
    // and remote 3 give 4, local 3 and remote 7 give 8. If the commit fails once 4 is stored
    // locally, the next run finds 4 above 3 and keeps it.
    const qint64 epoch = remote < local ? local : remote + 1;
    run.put(QStringLiteral("play_reset"), QStringLiteral("all"), resetData(epoch));
    // Adopted before the own play rows are read, so the counts sent below are those held after the
    // reset.
    Task<void> adopting = adoptPlayEpoch(db, epoch);
    co_await adopting;
    resetEmitted = true;
  }

  Task<QList<PlayOwnModelData>> readingOwn = selectPlayOwnRows(db);
  const QList<PlayOwnModelData> ownRows = co_await readingOwn;
  QList<PlayOwnModelData> dirty;
  for (const PlayOwnModelData& r : ownRows)
    if (r.dirty) dirty.append(r);
  if (!dirty.isEmpty()) {
    const qint64 now = client_->wallClock().nowMs();
    Task<CatalogPlayState> rereading = readPlayState(db);
    const CatalogPlayState again = co_await rereading;
    const std::optional<qint64> sent = again.sentAtMs;
    // Play counts alone wait until kPlaysQuietMs has passed since the last sending. They go at
    // once when other changes are leaving or pending, when none were ever sent, or when the clock
    // now reads earlier than the last sending, which would otherwise stretch the wait. Held-back
    // rows stay dirty.
    if (!run.changes.isEmpty() || !client_->state().pendingChanges.isEmpty() || !sent ||
        now - *sent >= kPlaysQuietMs || now < *sent) {
      Task<QString> readingDevice = client_->catalogDeviceId();
      const QString device = co_await readingDevice;
      // The key includes the device, so each device writes its own entry. The count is the row's
      // total, not an increment.
      for (const PlayOwnModelData& r : dirty)
        run.put(QStringLiteral("play"), r.contentId + QLatin1Char(':') + device,
                QJsonObject{{"epoch", r.epoch}, {"count", r.count}, {"lastAt", builderInt(r.lastAt)}});
      if (!run.changes.isEmpty()) {
        Task<void> committing = client_->commitCatalogEntries(run.changes);
        co_await committing;
      }
      // Marked only after the commit; the other way round, a failed commit would leave unsent
      // counts looking sent.
      Task<void> marking = markPlaysSent(db, dirty, now);
      co_await marking;
      // Keeps the commit below from sending the same entries twice; the total for the log is
      // counted separately.
      run.changes.clear();
    }
  }
  // Has entries only when no play row was dirty, since waiting changes are enough to open the
  // branch above.
  if (!run.changes.isEmpty()) {
    Task<void> committing = client_->commitCatalogEntries(run.changes);
    co_await committing;
  }
  // Comes before the applier pass, which leaves alone any part whose change still waits in the
  // journal.
  Task<void> deleting = deleteSentJournalRows(db, journal);
  co_await deleting;

  if (!merged.isEmpty() || resetEmitted || run.publishedInFull) {
    std::optional<QStringList> ids;
    // After a reset ids stays unset, which means every song. After a first publication without
    // merges it is an empty list, not an unset one.
    if (!resetEmitted) ids = merged;
    // Passes on the run it already holds; queueing for a new turn would wait for this very run to
    // end.
    Task<void> applying = applier_->applyCatalogToLibrary(ids, exclusive);
    co_await applying;
  }
  lastEmitted_ = run.emittedTotal;
  if (run.emittedTotal > 0)
    logLine(QStringLiteral("backup"),
            QString::number(run.emittedTotal) + QStringLiteral(" mudanças da biblioteca para a conta"));
}

}  // namespace velodia

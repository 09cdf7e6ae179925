/*
 * Moves an account song's row onto the new content of its file, then gives the old content a row
 * of its own, marked as offloaded. switchSongFile does the first part in one transaction and hands
 * the old content id to switchInRun, which finds that id's media entry in the catalogue, inserts a
 * row from it and has the applier fill in the account's values. Both parts share one exclusive run
 * of the applier. The order matters: were the second row made first, the lookup by the old content
 * id could find the row still being switched.
 */
#include "app/cloud/sync/catalog_content_switch.h"

#include "app/cloud/sync/catalog_applier.h"
#include "app/cloud/sync/catalog_client.h"
#include "app/core/log.h"
#include "app/library/tag_reader.h"
#include "app/storage/app_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/row_writer.h"

namespace velodia {

namespace {

SqlValue switchText(const std::optional<QString>& v) {
  return v ? SqlValue(*v) : SqlValue();
}
SqlValue switchInt(const std::optional<qint64>& v) {
  return v ? SqlValue(*v) : SqlValue();
}

// Steps 1 to 5 in one transaction: answers the old content id when the song
// now follows its new file.
std::optional<QString> switchSongFile(SqliteConnection& c, const ContentSwitch& change) {
  return c.transaction([&]() -> std::optional<QString> {
    const std::optional<SongModelData> song = selectFirstRow<SongModelData>(
        c, QStringLiteral("SELECT * FROM song_model WHERE id = ?"), {change.songId});
    if (!song || !song->contentId || !song->fromAccount || song->cloudTrashedAt) return std::nullopt;
    const QString old = *song->contentId;
    if (old == change.newContentId) return std::nullopt;
    // The hash is searched only when no row holds the new content id, because a row can have the
    // hash and no content id yet. A match on this song's own row is no conflict, since its
    // file_hash may already be the new one.
    std::optional<SqlRow> other =
        c.selectOne(QStringLiteral("SELECT id FROM song_model WHERE content_id = ?"), {change.newContentId});
    if (!other)
      other = c.selectOne(QStringLiteral("SELECT id FROM song_model WHERE file_hash = ?"), {change.newSha1});
    if (other && other->at(0).toInt() != change.songId) return std::nullopt;

    // No longer the account's, so it takes the new content id; the user's
    // edits win over the file's tags.
    SongModelData next = *song;
    next.fileHash = change.newSha1;
    next.contentId = change.newContentId;
    next.sizeBytes = change.sizeBytes;
    // A duration below 1 or a missing artwork key counts as unknown and keeps the former value:
    // with 0 here, a stored 215'000 stays.
    if (change.durationMs >= 1) next.durationMs = change.durationMs;
    if (change.artworkKey) next.artworkKey = change.artworkKey;
    if (change.tags && !song->tagsEdited) copySongTags(*change.tags, next);
    c.execute(
        QStringLiteral("UPDATE song_model SET from_account = 0, cloud_trashed_at = NULL, file_hash = ?, "
                       "size_bytes = ?, duration_ms = ?, artwork_key = ?, content_id = ?, title = ?, artist "
                       "= ?, album = ?, album_artist = ?, track_number = ?, disc_number = ?, year = ?, genre "
                       "= ? WHERE id = ?"),
        {next.fileHash, next.sizeBytes, next.durationMs, switchText(next.artworkKey),
         switchText(next.contentId), next.title, switchText(next.artist), switchText(next.album),
         switchText(next.albumArtist), switchInt(next.trackNumber), switchInt(next.discNumber),
         switchInt(next.year), switchText(next.genre), change.songId});
    return old;
  });
}

// An empty answer means no row was changed. A ContentSwitched without a recreated id means the
// switch is committed, but the old content has no row from here.
Task<std::optional<ContentSwitched>> switchInRun(CatalogClient* client, CatalogApplier* applier,
                                                 ContentSwitch change, ExclusiveRun run) {
  AppDatabase& db = client->database();
  Task<std::optional<QString>> switching =
      db.run([change](SqliteConnection& c) { return switchSongFile(c, change); });
  const std::optional<QString> old = co_await switching;
  if (!old) co_return std::nullopt;

  std::optional<MediaEntry> media;
  const CatalogEntry* entry = client->catalog().lookup(QStringLiteral("media"), *old);
  // A deleted media entry, an unbound client or a trashed entry ends with the switch alone. The
  // entry pointer is used before the next co_await, so the catalogue cannot change under it here.
  if (client->isBound() && !(entry && entry->op == CatalogOp::del))
    media = mediaEntryOf(client->catalog(), *old);
  if (!media || media->trashedAt) co_return ContentSwitched{std::nullopt, *old};

  const MediaEntry m = *media;
  const QDateTime now = change.now;
  Task<std::optional<qint64>> inserting = db.run([m, now](SqliteConnection& c) -> std::optional<qint64> {
    const bool hashTaken =
        m.sha1 && c.selectOne(QStringLiteral("SELECT 1 AS x FROM song_model WHERE file_hash = ?"), {*m.sha1});
    SongModelCompanion row = songRowFromMediaEntry(m, hashTaken);
    row.offloadedAt = std::optional<QDateTime>(now);
    // A conflict inserts nothing, so the id is read back by content id: this finds the new row or
    // one that already held the old content.
    insertCompanion(c, row, OnConflict::ignore);
    const std::optional<SqlRow> created =
        c.selectOne(QStringLiteral("SELECT id FROM song_model WHERE content_id = ?"), {m.contentId});
    if (!created) return std::nullopt;
    return created->at(0).toInt();
  });
  const std::optional<qint64> recreated = co_await inserting;
  // Both rows are committed by now, so an error here is only logged; letting it out would cost the
  // caller the result of a switch that did happen.
  try {
    Task<void> applying = applier->applyCatalogToLibrary(QStringList{*old}, run);
    co_await applying;
  } catch (const std::exception& e) {
    // The next full pass brings the account's values.
    logLine(QStringLiteral("backup"),
            QStringLiteral("a música antiga não recebeu os dados da conta: ") + errorTypeName(e));
  }
  co_return ContentSwitched{recreated, *old};
}

}  // namespace

Task<std::optional<ContentSwitched>> replaceAccountSongContent(CatalogClient& client, CatalogApplier& applier,
                                                               ContentSwitch change,
                                                               std::optional<ExclusiveRun> inside) {
  CatalogClient* c = &client;
  CatalogApplier* a = &applier;
  // The lambda holds plain pointers and its own copy of the change, so the client and the applier
  // must outlive the returned task.
  return applier.runExclusive<std::optional<ContentSwitched>>(
      [c, a, change](ExclusiveRun run) { return switchInRun(c, a, change, run); }, std::move(inside));
}

}  // namespace velodia

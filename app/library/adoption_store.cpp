#include "app/library/adoption_store.h"

#include "app/model/song.h"

namespace velodia {

namespace {

enum class Lookup { fileHash, contentId };

Task<QList<SongModelData>> lookUpInSlices(AdoptionStore* store, QStringList values, Lookup lookup) {
  QList<SongModelData> rows;
  for (const QStringList& slice : chunked(values, kLookupSlice)) {
    // Bound first: GCC destroys a task chosen by ?: inside co_await twice.
    Task<QList<SongModelData>> query =
        lookup == Lookup::fileHash ? store->songsWithFileHashes(slice) : store->songsWithContentIds(slice);
    QList<SongModelData> found = co_await query;
    rows.append(std::move(found));
  }
  co_return rows;
}

}  // namespace

// One slice (an import's batch is one) is the store's own answer, with no
// step of the UI thread after it.
Task<QList<SongModelData>> songsByFileHash(AdoptionStore* store, QStringList hashes) {
  if (!hashes.isEmpty() && hashes.size() <= kLookupSlice)
    return store->songsWithFileHashes(std::move(hashes));
  return lookUpInSlices(store, std::move(hashes), Lookup::fileHash);
}

Task<QList<SongModelData>> songsByContentIds(AdoptionStore* store, QStringList contentIds) {
  if (!contentIds.isEmpty() && contentIds.size() <= kLookupSlice)
    return store->songsWithContentIds(std::move(contentIds));
  return lookUpInSlices(store, std::move(contentIds), Lookup::contentId);
}

SongModelData songAfterFileUpdate(const SongModelData& song, const SongFileUpdate& update) {
  SongModelData out = song;
  out.fileHash = update.sha1;
  if (!song.fromAccount) out.contentId = update.sha256;
  out.sizeBytes = update.sizeBytes;
  if (update.durationMs >= 1) out.durationMs = update.durationMs;
  if (update.artworkKey) out.artworkKey = update.artworkKey;
  if (update.tags && !song.tagsEdited) copySongTags(*update.tags, out);
  return out;
}

}  // namespace velodia

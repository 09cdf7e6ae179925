/*
 * Turns audio files into library songs in batches. A batch narrows its candidates step by step: a
 * known format, a readable file, both digests, then a match against stored songs. Only new content
 * and songs lacking their file go on to tag and cover reading, and one write inserts or reattaches
 * them. Results go back by candidate position, so a file dropped at any step stays skipped. The
 * read-ahead part starts tag and cover work for later chunks, steered by what each batch reports,
 * and hands its tags to the batch that asks for them.
 */
#include "app/library/file_adopter.h"

#include "app/core/file_name_bytes.h"

#include "app/library/artwork_store.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>

#include <openssl/rand.h>

namespace velodia {

namespace {

using Services = FileAdopter::Services;

[[noreturn]] void throwWrongIdCount() {
  throw std::logic_error("adoption write answered a wrong id count");
}

// Takes what follows the last dot, so "Song.Live.FLAC" gives "flac". A name without a dot, or
// ending in one, gives an empty format, which the supported set does not hold.
QString formatOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// A candidate that passed the checks of step 1: both digests and the length are known. `index` is
// its position in the caller's list, which is where its result must go.
struct WorkItem {
  qsizetype index = 0;
  FileCandidate candidate;
  QString format;
  QString sha1;
  QString sha256;
  qint64 size = 0;
};

// The length of each path, none for anything that is not a readable regular file.
QList<std::optional<qint64>> fileLengths(const QStringList& paths) {
  QList<std::optional<qint64>> out;
  for (const QString& path : paths) {
    out.append(regularFileSize(path));
  }
  return out;
}

// The lambda captures its own copy of the list, so the worker does not depend on the caller's.
Task<QList<std::optional<qint64>>> fileLengthsOnWorker(QStringList paths) {
  return runInBackground([paths] { return fileLengths(paths); });
}

// Tags of each path; a failed read of the whole step answers no tags.
Task<QList<std::optional<TagRecord>>> tagsOrNone(Services s, QStringList paths) {
  QList<std::optional<TagRecord>> tags;
  try {
    tags = co_await s.readTags(paths);
  } catch (...) {
  }
  // Callers pair tags with paths by position. This pads a failed or short answer with empty
  // entries and cuts a long one, so there is exactly one per path.
  tags.resize(paths.size());
  co_return tags;
}

// The stored cover's key; none when there is no cover or it cannot be stored.
struct StoredCover {
  std::optional<QString> key;
  bool failed = false;   // a cover that can be shown, not stored (the disk, not the picture)
  bool noSpace = false;  // ... for a full disk
};

// The error arrives as a stored exception and is rethrown here only to sort it by type. A full
// disk sets both flags, so testing `failed` alone covers it too.
StoredCover storedCoverOf(const ArtworkWritten& written) {
  StoredCover out;
  if (!written.error) {
    out.key = written.key;
    return out;
  }
  try {
    std::rethrow_exception(written.error);
  } catch (const ArtworkNoSpaceException&) {
    out.failed = out.noSpace = true;
  } catch (const ArtworkException&) {
    // A picture that cannot be decoded stays without a cover; nothing to retry.
  } catch (...) {
    out.failed = true;
  }
  return out;
}

// The cover each of the tags holds, one answer per tag; the pictures are
// stored in one trip to a worker.
Task<QList<StoredCover>> coversOf(ArtworkStore* artwork, QList<std::optional<TagRecord>> tags) {
  // Answers start with neither a key nor a failure, which is what tags without a picture keep.
  // With no artwork store the loop below does not run, so nothing counts as failed.
  QList<StoredCover> out(tags.size());
  QList<ArtworkPicture> pictures;
  // Maps each picture back to its tag, as tags without one are left out. For tags with cover,
  // none, cover it holds 0 and 2, so the second written answer goes to out[2].
  QList<qsizetype> tagOf;
  for (qsizetype t = 0; artwork && t < tags.size(); ++t) {
    const std::optional<TagRecord>& tag = tags[t];
    if (!tag || !tag->pictureBytes || tag->pictureBytes->isEmpty()) continue;
    pictures.append({*tag->pictureBytes, tag->pictureMime.value_or(QStringLiteral("image/jpeg"))});
    tagOf.append(t);
  }
  if (pictures.isEmpty()) co_return out;
  QList<ArtworkWritten> written;
  try {
    Task<QList<ArtworkWritten>> writing = artwork->writeArtworkCovers(std::move(pictures));
    written = co_await writing;
  } catch (...) {
    // Nothing answered: every cover counts as not stored.
  }
  // Runs over the pictures sent rather than the answers received, so a short or failed write marks
  // the remaining covers as failed instead of leaving them looking absent.
  for (qsizetype p = 0; p < tagOf.size(); ++p) {
    if (p < written.size())
      out[tagOf[p]] = storedCoverOf(written[p]);
    else
      out[tagOf[p]].failed = true;
  }
  co_return out;
}

Task<StoredCover> coverOf(ArtworkStore* artwork, std::optional<TagRecord> tags) {
  QList<std::optional<TagRecord>> one{std::move(tags)};
  Task<QList<StoredCover>> storing = coversOf(artwork, std::move(one));
  const QList<StoredCover> covers = co_await storing;
  co_return covers.value(0);
}

// Keeps only the key: a cover that could not be stored looks the same here as no cover. `tags` is
// a reference and must live until the task is awaited.
Task<std::optional<QString>> artworkOf(ArtworkStore* artwork, const std::optional<TagRecord>& tags) {
  const StoredCover cover = co_await coverOf(artwork, tags);
  co_return cover.key;
}

SongModelCompanion newSongRow(const WorkItem& item, const std::optional<TagRecord>& tags,
                              const std::optional<QString>& artworkKey, const QDateTime& now) {
  // Without tags an empty record is normalized together with the candidate's name, and the
  // duration becomes 0, so an unreadable tag does not keep a file out of the library.
  const TagRecord normalized = normalizeTags(tags.value_or(TagRecord{}), item.candidate.name);
  NewSongOptions o;
  copySongTags(normalized, o);
  o.artworkKey = artworkKey;
  o.contentId = std::optional<QString>(item.sha256);
  o.tagsEdited = false;
  o.playCount = qint64(0);
  return newSongCompanion(newSongFileName(item.format), item.sha1, item.candidate.name, item.format,
                          item.size, tags ? tags->durationMs : 0, normalized.title, now, o);
}

// Where a result of the insert step comes from: a row that exists, or the
// k-th insert of the batch, whose id the write answers.
struct Planned {
  std::optional<AdoptedFile> known;
  // Index into both the planned inserts and the ids the write answers; -1 when `known` is set.
  qsizetype insert = -1;
  QString fileName;
  QString sha1;
};

Task<void> ignoreFailure(Task<void> task) {
  try {
    co_await task;
  } catch (...) {
  }
}

// The same for writes that answer a bool; the answer is dropped along with any failure.
Task<void> ignoreFailure(Task<bool> task) {
  try {
    co_await task;
  } catch (...) {
  }
}

Task<QList<AdoptionResult>> adoptBatch(Services s, QList<FileCandidate> candidates, QDateTime now,
                                       bool explicitImport, FileAdopter::ReadAhead* ahead) {
  // Each slot starts as skipped and only adopted items overwrite theirs, so every early exit below
  // still answers one result per candidate, in order.
  QList<AdoptionResult> results(candidates.size(), SkippedFile{});

  // 1. Prepare: a supported format, an existing file and both digests.
  QList<qsizetype> accepted;
  QStringList acceptedPaths;
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    // The format comes from the name, not the path, since a file may be offered under another name
    // than it has on disk.
    if (!supportedAudioExtensions().contains(formatOf(candidates[i].name))) continue;
    accepted.append(i);
    acceptedPaths.append(candidates[i].path);
  }
  QList<std::optional<qint64>> lengths;
  try {
    lengths = co_await fileLengthsOnWorker(acceptedPaths);
  } catch (...) {
  }
  // If the worker failed the list is empty; resizing fills it with "no length", so the whole batch
  // ends as skipped.
  lengths.resize(accepted.size());

  // Positions in `accepted`, not in `candidates`. With a.txt, b.mp3, a missing c.flac and d.wav,
  // `accepted` is 1, 2, 3 and `toHash` is 0, 2. Digests the caller supplied are not computed
  // again.
  QList<qsizetype> toHash;
  QStringList toHashPaths;
  for (qsizetype a = 0; a < accepted.size(); ++a) {
    const FileCandidate& c = candidates[accepted[a]];
    if (lengths[a] && !c.digests) {
      toHash.append(a);
      toHashPaths.append(c.path);
    }
  }
  QList<std::optional<FileDigests>> hashed;
  if (!toHashPaths.isEmpty()) hashed = co_await hashNewFiles(s.hasher, toHashPaths);
  QHash<qsizetype, FileDigests> digestsOf;
  for (qsizetype h = 0; h < toHash.size(); ++h)
    if (h < hashed.size() && hashed[h]) digestsOf.insert(toHash[h], *hashed[h]);

  // From here on k counts items. In the example above, items 0 and 1 carry candidate indexes 1 and
  // 3, which step 6 uses to place their results.
  QList<WorkItem> items;
  for (qsizetype a = 0; a < accepted.size(); ++a) {
    if (!lengths[a]) continue;
    const FileCandidate& c = candidates[accepted[a]];
    const std::optional<FileDigests> d = c.digests               ? c.digests
                                         : digestsOf.contains(a) ? std::optional(digestsOf.value(a))
                                                                 : std::nullopt;
    // Must come before the next line, which dereferences both digests.
    if (!d || !d->complete()) continue;
    items.append({accepted[a], c, formatOf(c.name), *d->sha1, *d->sha256, *lengths[a]});
  }
  if (items.isEmpty()) co_return results;

  // 2. Known content, by two set queries.
  QStringList sha1s, sha256s;
  for (const WorkItem& item : items) {
    sha1s.append(item.sha1);
    sha256s.append(item.sha256);
  }
  const QList<SongModelData> byHash = co_await songsByFileHash(s.store, sha1s);
  const QList<SongModelData> byContent = co_await songsByContentIds(s.store, sha256s);
  // Lookup tables, because the queries answer rows rather than one entry per requested digest.
  QHash<QString, SongModelData> songByHash, songByContent;
  for (const SongModelData& row : byHash) songByHash.insert(row.fileHash, row);
  for (const SongModelData& row : byContent)
    if (row.contentId) songByContent.insert(*row.contentId, row);
  QList<std::optional<SongModelData>> existing;
  for (const WorkItem& item : items) {
    // A SHA-256 match wins over a SHA-1 match when the two lead to different songs.
    if (songByContent.contains(item.sha256))
      existing.append(songByContent.value(item.sha256));
    else if (songByHash.contains(item.sha1))
      existing.append(songByHash.value(item.sha1));
    else
      existing.append(std::nullopt);
  }

  // 3. Only new content (once per SHA-1) and songs getting their file back
  // need tags.
  QList<qsizetype> needTags;
  // A second new file with the same SHA-1 takes the first one's result in step 6, so reading its
  // tags would be wasted.
  QSet<QString> seen;
  for (qsizetype k = 0; k < items.size(); ++k)
    if (!existing[k] && !seen.contains(items[k].sha1)) {
      seen.insert(items[k].sha1);
      needTags.append(k);
    }
  // Appended after the new ones, so `needTags` is not in item order. Tags and covers are matched
  // to items through it, never by k directly.
  for (qsizetype k = 0; k < items.size(); ++k)
    if (existing[k] && !existing[k]->hasFile) needTags.append(k);
  QStringList tagPaths;
  for (qsizetype k : needTags) tagPaths.append(items[k].candidate.path);
  // Must run before the tags are requested and on every batch that gets this far. Four items of
  // which two are identical new files need three tag reads, 3 is not 4, and reading ahead stops
  // until a later batch needs tags for all its items.
  if (ahead) ahead->learn(needTags.size() == items.size());

  // 4 and 5. Tags and artwork.
  QHash<qsizetype, std::optional<TagRecord>> tagsOf;
  QHash<qsizetype, QString> artworkKeyOf;
  QHash<QString, bool> coverMissedBySha1;  // -> for a full disk
  if (!tagPaths.isEmpty()) {
    Task<QList<std::optional<TagRecord>>> reading = ahead ? ahead->tags(tagPaths) : tagsOrNone(s, tagPaths);
    const QList<std::optional<TagRecord>> tags = co_await reading;
    Task<QList<StoredCover>> storing = coversOf(s.artwork, tags);
    const QList<StoredCover> covers = co_await storing;
    for (qsizetype t = 0; t < needTags.size(); ++t) {
      tagsOf.insert(needTags[t], tags[t]);
      const StoredCover& cover = covers[t];
      if (cover.key) artworkKeyOf.insert(needTags[t], *cover.key);
      // Keyed by SHA-1 rather than by item, so identical files that share one result also share
      // the missed cover.
      if (cover.failed) coverMissedBySha1.insert(items[needTags[t]].sha1, cover.noSpace);
    }
  }
  auto keyOf = [&](qsizetype k) {
    return artworkKeyOf.contains(k) ? std::optional(artworkKeyOf.value(k)) : std::nullopt;
  };

  // 6. The insert step, planned here and written in one transaction.
  AdoptionWrite write;
  // An entry left empty means the item is not adopted and its result stays skipped.
  QList<std::optional<Planned>> planned(items.size());
  QHash<QString, qsizetype> firstOfHash;  // SHA-1 -> item whose result it takes
  QList<SongModelData> revived;           // existing songs, for explicit imports
  QStringList newContent;
  for (qsizetype k = 0; k < items.size(); ++k) {
    const WorkItem& item = items[k];
    // Identical files in a batch make one song. If items 0 and 2 are the same new content, item 0
    // plans insert 0, item 2 copies that plan, and both answer ids[0].
    if (firstOfHash.contains(item.sha1)) {
      planned[k] = planned[firstOfHash.value(item.sha1)];
      continue;
    }
    if (!existing[k]) {
      SongModelCompanion row = newSongRow(item, tagsOf.value(k), keyOf(k), now);
      // The insert's index is the list size before the append below, so the order of these two
      // lines matters.
      planned[k] = Planned{std::nullopt, write.inserts.size(), row.fileName.value(), item.sha1};
      write.inserts.append(std::move(row));
      if (explicitImport) newContent.append(item.sha256);
    } else {
      const SongModelData& song = *existing[k];
      if (!song.hasFile) {
        // The song was matched by SHA-1 but records a different SHA-256, so this file is not
        // attached to it. The check applies only to songs lacking their file. The hash is not
        // registered in `firstOfHash`, so later items with it are judged on their own.
        if (song.contentId && *song.contentId != item.sha256) continue;
        const std::optional<QString> key = keyOf(k);
        // A cover found now replaces the song's key; otherwise the old key is kept.
        write.reattaches.append({song.id, key ? key : song.artworkKey, item.size});
      }
      planned[k] = Planned{AdoptedFile{song.id, song.fileName, item.sha1}, -1, song.fileName, item.sha1};
      if (explicitImport) revived.append(song);
    }
    firstOfHash.insert(item.sha1, k);
  }

  QList<qint64> ids;
  // A batch of songs that all have their file writes nothing. Ids are expected for inserts only,
  // not for reattached songs.
  if (!write.inserts.isEmpty() || !write.reattaches.isEmpty()) ids = co_await s.store->writeAdoption(write);
  // Ids are taken by position, so a different count could tie files to the wrong songs.
  if (ids.size() != write.inserts.size()) throwWrongIdCount();

  for (qsizetype k = 0; k < items.size(); ++k) {
    if (!planned[k]) continue;
    const Planned& p = *planned[k];
    AdoptedFile adopted = p.known ? AdoptedFile{p.known->songId, p.known->fileName, items[k].sha1}
                                  : AdoptedFile{ids[p.insert], p.fileName, items[k].sha1};
    const auto missed = coverMissedBySha1.constFind(items[k].sha1);
    if (missed != coverMissedBySha1.constEnd()) {
      adopted.coverMissed = true;
      adopted.coverNoSpace = *missed;
    }
    results[items[k].index] = adopted;
  }

  // 7. Account follow-ups of explicit imports; their failures never matter.
  for (const SongModelData& song : revived) {
    if (song.cloudTrashedAt) co_await ignoreFailure(s.store->clearCloudTrashOnImport(song.id));
    // A known song is queued with its original added time, while new content below is queued with
    // `now`.
    if (song.contentId) {
      const qint64 added = song.addedAt.toMSecsSinceEpoch();
      co_await ignoreFailure(s.store->queueTransfer(*song.contentId, song.sizeBytes, added, added));
    }
  }
  // Looked up again after the write, because the queue entry takes its size from the stored row. A
  // failed or empty lookup skips just that entry.
  for (const QString& contentId : newContent) {
    std::optional<SongModelData> song;
    try {
      song = co_await s.store->findSongByContentId(contentId);
    } catch (...) {
    }
    if (song) {
      const qint64 nowMs = now.toMSecsSinceEpoch();
      co_await ignoreFailure(s.store->queueTransfer(contentId, song->sizeBytes, nowMs, nowMs));
    }
  }
  co_return results;
}

// Updates the song in place, keeping its id and file name. Nothing is written before the checks
// pass: the song exists, the file has a length and both digests, and no other song owns the new
// content.
Task<std::optional<AdoptedFile>> refreshSong(Services s, qint64 songId, FileCandidate candidate) {
  std::optional<SongModelData> song = co_await s.store->findSongById(songId);
  if (!song) co_return std::nullopt;

  std::optional<FileDigests> digests = candidate.digests;
  std::optional<qint64> length;
  try {
    const QStringList paths(candidate.path);
    const QList<std::optional<qint64>> lengths = co_await fileLengthsOnWorker(paths);
    length = lengths.value(0);
    if (!digests) digests = co_await s.hasher->fileDigests(candidate.path, true, true);
  } catch (...) {
    co_return std::nullopt;
  }
  if (!length || !digests || !digests->complete()) co_return std::nullopt;
  const QString sha1 = *digests->sha1;
  const QString sha256 = *digests->sha256;
  // Unchanged content ends here, before any tags are read or anything is written.
  if (sha1 == song->fileHash) co_return AdoptedFile{song->id, song->fileName, sha1};

  std::optional<SongModelData> owner = co_await s.store->findSongByContentId(sha256);
  if (!owner) owner = co_await s.store->findSongByFileHash(sha1);
  // Finding the song itself is fine, for instance when only its recorded SHA-1 differs. Another
  // owner stops the update, which would otherwise give two songs the same content.
  if (owner && owner->id != song->id) co_return std::nullopt;

  const QStringList tagPaths(candidate.path);
  const QList<std::optional<TagRecord>> tags = co_await tagsOrNone(s, tagPaths);
  const std::optional<TagRecord> first = tags.isEmpty() ? std::nullopt : tags.front();
  const std::optional<QString> key = co_await artworkOf(s.artwork, first);

  SongFileUpdate update;
  update.songId = song->id;
  update.artworkKey = key;
  update.sha256 = sha256;
  update.durationMs = first ? first->durationMs : 0;
  update.sha1 = sha1;
  update.sizeBytes = *length;
  // Left unset when no tags could be read, rather than filled with values made from the file name.
  if (first) update.tags = normalizeTags(*first, candidate.name);
  co_await s.store->updateSongFromTags(update);
  co_return AdoptedFile{song->id, song->fileName, sha1};
}

}  // namespace

const QSet<QString>& supportedAudioExtensions() {
  // Built once, on first use. The lists overlap, and the set keeps one of each: 8 from the first,
  // 3 more from the second and 7 from the third give 18.
  static const QSet<QString> extensions = [] {
    QSet<QString> set{"mp3", "m4a", "aac", "flac", "wav", "ogg", "oga", "opus"};
    set.unite({"mp3", "m4a", "aac", "flac", "wav", "aif", "aiff", "caf"});
    set.unite({"aifc", "m4b", "wma", "ape", "wv", "mka", "amr"});
    return set;
  }();
  return extensions;
}

QString newSongFileName(const QString& format) {
  unsigned char bytes[16];
  // RAND_bytes answers 1 only on success. Failing here keeps a name from being built out of
  // uninitialized bytes.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("secure random source failed");
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex()) + u'.' +
         format;
}

FileAdopter::FileAdopter(MediaHasher* hasher, ArtworkStore* artwork, AdoptionStore* store, TagReader readTags)
    : services_{hasher, artwork, store, std::move(readTags)} {}

// The batch works on its own copy of the services, so it does not reach back into this object.
// `ahead` stays a plain pointer and must live until the task ends.
Task<QList<AdoptionResult>> FileAdopter::adopt(QList<FileCandidate> candidates, QDateTime now,
                                               bool explicitImport, ReadAhead* ahead) {
  return adoptBatch(services_, std::move(candidates), std::move(now), explicitImport, ahead);
}

namespace {

Task<FileAdopter::ReadAhead::Read> readAheadGroup(Services s, QPointer<QObject> owner, QStringList paths,
                                                 FileAdopter::ReadAhead::Digests digesting) {
  // A QPointer turns null when its object is destroyed, so the task is bound only to an owner that
  // still exists.
  if (owner) co_await bindTo(owner.data());
  const QList<std::optional<FileDigests>> digests = co_await digesting;
  // As the adopt: a file without both digests is not adopted.
  FileAdopter::ReadAhead::Read read;
  // Kept paths and their tags stay parallel, which the lookup by position in tagsFromGroup relies
  // on.
  for (qsizetype i = 0; i < paths.size() && i < digests.size(); ++i)
    if (digests[i] && digests[i]->complete()) read.paths.append(paths[i]);
  if (read.paths.isEmpty()) co_return read;
  read.tags = co_await tagsOrNone(s, read.paths);
  // Stored now, so the adopt finds them there; one that fails is tried again,
  // and told, by the adopt.
  Task<QList<StoredCover>> storing = coversOf(s.artwork, read.tags);
  co_await storing;
  co_return read;
}

// All or nothing: if the group failed, or dropped one of the paths for lack of digests, every path
// is read afresh, including those already found in the group.
Task<QList<std::optional<TagRecord>>> tagsFromGroup(Services s, Task<FileAdopter::ReadAhead::Read> group,
                                                    QStringList paths) {
  std::optional<FileAdopter::ReadAhead::Read> read;
  try {
    read = co_await group;
  } catch (...) {
  }
  QList<std::optional<TagRecord>> out;
  for (const QString& path : paths) {
    const qsizetype i = read ? read->paths.indexOf(path) : -1;
    if (i < 0) co_return co_await tagsOrNone(s, paths);
    out.append(read->tags.value(i));
  }
  co_return out;
}

}  // namespace

// A chunk below 1 is raised to 1, since readBefore advances by it and would not end with 0.
FileAdopter::ReadAhead::ReadAhead(const FileAdopter& adopter, QObject* owner, QStringList paths,
                                  DigestsOf digestsOf, int chunk)
    : services_(adopter.services_),
      owner_(owner),
      paths_(std::move(paths)),
      digestsOf_(std::move(digestsOf)),
      chunk_(std::max(1, chunk)) {}

void FileAdopter::ReadAhead::readBefore(qsizetype current, qsizetype end) {
  if (!reading_) return;
  // Moves forward only, so no chunk starts twice and those already adopted are passed over.
  next_ = std::max(next_, current);
  end = std::min(end, paths_.size());
  // With 10 paths in chunks of 4, a call for 4 to 10 starts a group of 4 at path 4 and one of 2 at
  // path 8, leaving `next_` at 12. `end` limits where a group begins, not where it stops.
  for (; reading_ && next_ < end; next_ += chunk_) {
    const qsizetype count = std::min<qsizetype>(chunk_, paths_.size() - next_);
    groups_.append({paths_.mid(next_, count),
                    readAheadGroup(services_, owner_, paths_.mid(next_, count), digestsOf_(next_, count))});
  }
}

// A group fits when it was started with all the paths asked for; it may hold more, as the adopt
// asks only for files that need tags.
Task<QList<std::optional<TagRecord>>> FileAdopter::ReadAhead::tags(QStringList paths) {
  for (qsizetype g = 0; g < groups_.size(); ++g) {
    const QStringList& started = groups_[g].paths;
    if (!std::all_of(paths.begin(), paths.end(), [&started](const QString& p) { return started.contains(p); }))
      continue;
    // Groups are started in the order of the chunks: the ones before this
    // belong to chunks that had nothing to adopt.
    Group group = groups_.takeAt(g);
    // The match has already been taken out, so with g = 2 this drops the two groups before it and
    // keeps the later ones.
    groups_.remove(0, g);
    return tagsFromGroup(services_, std::move(group.read), std::move(paths));
  }
  return tagsOrNone(services_, std::move(paths));
}

Task<std::optional<AdoptedFile>> FileAdopter::refreshSongFromFile(qint64 songId, FileCandidate candidate) {
  return refreshSong(services_, songId, std::move(candidate));
}

// Calls the reader directly instead of tagsOrNone, so a failed read reaches the caller rather than
// passing for a file without a cover. It uses the members after waiting, so the adopter must
// outlive the task.
Task<std::optional<QString>> FileAdopter::restoreCover(QString path) {
  QStringList paths{path};
  Task<QList<std::optional<TagRecord>>> reading = services_.readTags(paths);
  const QList<std::optional<TagRecord>> tags = co_await reading;
  const StoredCover cover = co_await coverOf(services_.artwork, tags.value(0));
  // Tested before `failed`, which is also set for a full disk and would hide the more specific
  // error.
  if (cover.noSpace) throw ArtworkNoSpaceException("o disco está cheio");
  if (cover.failed) throw ArtworkException("a capa não foi gravada");
  co_return cover.key;
}

}  // namespace velodia

/*
 * Answers song lookups by scanning a list of rows once per call and keeping those whose key is in
 * the wanted set. The task-returning methods fetch the rows anew on each call and finish the whole
 * scan before they return.
 */
#include "app/model/song_lookup.h"

#include <QSet>

#include <algorithm>

namespace velodia {

namespace {

template <typename Match>
QList<SongModelData> pick(const QList<SongModelData>& rows, Match match) {
  QList<SongModelData> out;
  for (const SongModelData& row : rows)
    if (match(row)) out.append(row);
  // The scan leaves matches in the order of the rows, so the ascending ids are made here.
  std::stable_sort(out.begin(), out.end(),
                   [](const SongModelData& a, const SongModelData& b) { return a.id < b.id; });
  return out;
}

}  // namespace

QList<SongModelData> pickSongsByIds(const QList<SongModelData>& rows, const QList<qint64>& ids) {
  // The set makes repeated ids harmless and each row's test cheap: asking for 7, 7, 3 gives song
  // 3, then song 7.
  const QSet<qint64> wanted(ids.cbegin(), ids.cend());
  return pick(rows, [&](const SongModelData& row) { return wanted.contains(row.id); });
}

QList<SongModelData> pickSongsByContentIds(const QList<SongModelData>& rows, const QStringList& contentIds) {
  const QSet<QString> wanted(contentIds.cbegin(), contentIds.cend());
  // A row without a content id never matches, and testing that first guards the dereference.
  return pick(rows,
              [&](const SongModelData& row) { return row.contentId && wanted.contains(*row.contentId); });
}

QList<SongModelData> pickSongsByFileNames(const QList<SongModelData>& rows, const QStringList& fileNames) {
  const QSet<QString> wanted(fileNames.cbegin(), fileNames.cend());
  return pick(rows, [&](const SongModelData& row) { return wanted.contains(row.fileName); });
}

Task<QList<SongModelData>> RowsSongLookup::songsByIds(QList<qint64> ids) const {
  return readyTask(pickSongsByIds(rows_(), ids));
}

Task<QList<SongModelData>> RowsSongLookup::songsByContentIds(QStringList contentIds) const {
  return readyTask(pickSongsByContentIds(rows_(), contentIds));
}

Task<QList<SongModelData>> RowsSongLookup::songsByFileNames(QStringList fileNames) const {
  return readyTask(pickSongsByFileNames(rows_(), fileNames));
}

}  // namespace velodia

/*
 * Answers song lookups by id, content id or file name from rows that a callback supplies. Each
 * lookup turns its keys into a set and hands a match test to one shared scan, which filters and
 * then sorts. Keys that match nothing add nothing to the answer.
 */
#pragma once

#include "app/model/song_lookup.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace velodia {

// The repository's reads by key over rows a test holds in memory, with the
// same answers: each matching song once, in ascending id.
class RowsSongLookup : public SongLookup {
 public:
  // The callback is asked again on each lookup, so changes to the test's rows show in the next
  // answer.
  explicit RowsSongLookup(std::function<QList<SongModelData>()> rows) : rows_(std::move(rows)) {}

  Task<QList<SongModelData>> songsByIds(QList<qint64> ids) const override {
    // The scan walks the rows, not the keys: asking for 3, 1, 3 gives song 1 and then song 3.
    const QSet<qint64> wanted(ids.cbegin(), ids.cend());
    return readyTask(pick([&](const SongModelData& row) { return wanted.contains(row.id); }));
  }
  Task<QList<SongModelData>> songsByContentIds(QStringList contentIds) const override {
    const QSet<QString> wanted(contentIds.cbegin(), contentIds.cend());
    return readyTask(
        pick([&](const SongModelData& row) { return row.contentId && wanted.contains(*row.contentId); }));
  }
  Task<QList<SongModelData>> songsByFileNames(QStringList fileNames) const override {
    const QSet<QString> wanted(fileNames.cbegin(), fileNames.cend());
    return readyTask(pick([&](const SongModelData& row) { return wanted.contains(row.fileName); }));
  }

 private:
  template <typename Match>
  QList<SongModelData> pick(Match match) const {
    QList<SongModelData> out;
    for (const SongModelData& row : rows_())
      if (match(row)) out.append(row);
    std::stable_sort(out.begin(), out.end(),
                     [](const SongModelData& a, const SongModelData& b) { return a.id < b.id; });
    return out;
  }

  std::function<QList<SongModelData>()> rows_;
};

}  // namespace velodia

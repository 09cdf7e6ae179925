#pragma once

#include "app/core/task.h"
#include "app/storage/song_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velodia {

// Reads of the few songs a step works on, so that no step reads the whole
// library to use some of it. Each answer holds every matching song once, in
// ascending id; keys without a song are left out.
class SongLookup {
 public:
  virtual ~SongLookup() = default;
  virtual Task<QList<SongModelData>> songsByIds(QList<qint64> ids) const = 0;
  virtual Task<QList<SongModelData>> songsByContentIds(QStringList contentIds) const = 0;
  virtual Task<QList<SongModelData>> songsByFileNames(QStringList fileNames) const = 0;
};

// The same picks over rows already in memory (a held snapshot's, a test's).
QList<SongModelData> pickSongsByIds(const QList<SongModelData>& rows, const QList<qint64>& ids);
QList<SongModelData> pickSongsByContentIds(const QList<SongModelData>& rows, const QStringList& contentIds);
QList<SongModelData> pickSongsByFileNames(const QList<SongModelData>& rows, const QStringList& fileNames);

// A lookup over the rows `rows` gives at each read.
class RowsSongLookup : public SongLookup {
 public:
  explicit RowsSongLookup(std::function<QList<SongModelData>()> rows) : rows_(std::move(rows)) {}
  Task<QList<SongModelData>> songsByIds(QList<qint64> ids) const override;
  Task<QList<SongModelData>> songsByContentIds(QStringList contentIds) const override;
  Task<QList<SongModelData>> songsByFileNames(QStringList fileNames) const override;

 private:
  std::function<QList<SongModelData>()> rows_;
};

}  // namespace velodia

#pragma once

#include "app/core/task.h"
#include "app/storage/song_model.h"

#include <QList>
#include <QString>
#include <QStringList>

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

}  // namespace velodia

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace velodia {

// A playlist as the screens see it: only the songs that resolve in the
// current snapshot, in item order.
struct Playlist {
  qint64 id = 0;
  QString name;
  QList<qint64> songIds;
  QStringList artworkKeys;   // up to four, distinct, not empty
  qint64 totalDuration = 0;  // ms
  QDateTime createdAt;
  QDateTime updatedAt;

  bool operator==(const Playlist&) const = default;
};

}  // namespace velodia

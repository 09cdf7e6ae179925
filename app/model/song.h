#pragma once

#include "app/storage/song_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velodia {

// The library's song as every screen and service sees it: an immutable value
// made from one row of song_model, with the row's fields but the account's
// state.
struct Song {
  VELODIA_SONG_SHOWN_FIELDS(VELODIA_SONG_FIELD)

  // A song made here has its file, as a new row has.
  Song() { hasFile = true; }

  bool isFavorite() const { return favoritedAt.has_value(); }
  // Only such songs are journalled for the other devices.
  bool inAccountLibrary() const { return fromAccount && contentId.has_value(); }

  bool operator==(const Song&) const = default;
};

// Songs are shared, never copied, between the snapshot's lists and groups.
using SongPtr = std::shared_ptr<const Song>;
using SongList = QList<SongPtr>;

bool sameSongs(const SongList& a, const SongList& b);

// Consecutive slices of at most `size` items, in order.
template <typename T>
QList<QList<T>> chunked(const QList<T>& items, qsizetype size = 500) {
  QList<QList<T>> slices;
  for (qsizetype i = 0; i < items.size(); i += size) slices.append(items.mid(i, size));
  return slices;
}

}  // namespace velodia

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velodia {

// The library's song as every screen and service sees it: an immutable value
// made from one row of song_model.
struct Song {
  qint64 id = 0;
  QString fileName;
  QString fileHash;
  QString sourceName;
  QString format;
  qint64 sizeBytes = 0;
  qint64 durationMs = 0;
  QString title;
  std::optional<QString> artist;
  std::optional<QString> album;
  std::optional<QString> albumArtist;
  std::optional<qint64> trackNumber;
  std::optional<qint64> discNumber;
  std::optional<qint64> year;
  std::optional<QString> genre;
  std::optional<QString> artworkKey;
  bool tagsEdited = false;
  QDateTime addedAt;
  std::optional<QDateTime> favoritedAt;
  qint64 playCount = 0;
  std::optional<QDateTime> lastPlayedAt;
  std::optional<QString> contentId;
  bool hasFile = true;
  bool fromAccount = false;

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

/*
 * Builds Song values for tests through chained setters that change a held Song and return the
 * builder. The constructor already sets an id, a title and an added time, so a test names just the
 * fields it cares about. The chain ends in a SongPtr, either through build() or by implicit
 * conversion.
 */
#pragma once

#include "app/model/song.h"

namespace velodia::testing {

// A song with just what a test sets.
struct SongBuilder {
  Song s;
  explicit SongBuilder(qint64 id, QString title = {}) {
    s.id = id;
    // An empty title counts as not given and becomes the numbered one.
    s.title = title.isEmpty() ? QStringLiteral("Song %1").arg(id) : title;
    // The added time grows with the id, so id 5 is added one second after id 4.
    s.addedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + id, Qt::UTC);
  }
  SongBuilder& artist(std::optional<QString> v) {
    s.artist = v;
    return *this;
  }
  SongBuilder& album(std::optional<QString> v) {
    s.album = v;
    return *this;
  }
  SongBuilder& albumArtist(std::optional<QString> v) {
    s.albumArtist = v;
    return *this;
  }
  SongBuilder& track(std::optional<qint64> v) {
    s.trackNumber = v;
    return *this;
  }
  SongBuilder& disc(std::optional<qint64> v) {
    s.discNumber = v;
    return *this;
  }
  SongBuilder& year(std::optional<qint64> v) {
    s.year = v;
    return *this;
  }
  SongBuilder& artwork(std::optional<QString> v) {
    s.artworkKey = v;
    return *this;
  }
  SongBuilder& duration(qint64 ms) {
    s.durationMs = ms;
    return *this;
  }
  SongBuilder& plays(qint64 n, std::optional<qint64> lastSecs = std::nullopt) {
    s.playCount = n;
    // Without lastSecs an earlier lastPlayedAt stays as it was.
    if (lastSecs) s.lastPlayedAt = QDateTime::fromSecsSinceEpoch(*lastSecs, Qt::UTC);
    return *this;
  }
  SongBuilder& favorited(qint64 secs) {
    s.favoritedAt = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    return *this;
  }
  SongBuilder& added(qint64 secs) {
    s.addedAt = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    return *this;
  }
  // Copies the Song, so later setter calls don't reach a pointer already handed out.
  SongPtr build() const { return std::make_shared<const Song>(s); }
  operator SongPtr() const { return build(); }
};

}  // namespace velodia::testing

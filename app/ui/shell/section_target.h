#pragma once

#include "app/model/library_search.h"

#include <QString>

#include <optional>

namespace velodia {

enum class SectionKind { songs, albums, artists, folder, album, artist, collection, playlist };

// One place the centre of the library window shows. Targets are equal when
// kind and value are; the fields a kind does not use stay at their defaults.
struct SectionTarget {
  SectionKind kind = SectionKind::songs;
  QString key;  // root id, album key or artist key
  LibraryCollection collection = LibraryCollection::favorites;
  qint64 playlistId = 0;

  // Every section but the albums and artists overviews lists songs.
  bool showsSongsTable() const { return kind != SectionKind::albums && kind != SectionKind::artists; }
  bool operator==(const SectionTarget&) const = default;
};

SectionTarget songsSection();
SectionTarget albumsSection();
SectionTarget artistsSection();
SectionTarget folderSection(const QString& rootId);
SectionTarget albumSection(const QString& albumKey);
SectionTarget artistSection(const QString& artistKey);
SectionTarget collectionSection(LibraryCollection collection);
SectionTarget playlistSection(qint64 playlistId);

// "songs", "folder:<root id>", "playlist:<id>", ...
QString sectionId(const SectionTarget& target);
// Never fails: anything unknown opens all songs.
SectionTarget parseSectionId(const std::optional<QString>& text);

}  // namespace velodia

#pragma once

#include "app/model/library_search.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <variant>

namespace velodia {

const QStringList& songSortNames();

struct SingleSource {
  bool operator==(const SingleSource&) const = default;
};
struct AllSongsSource {
  SongSort sort = SongSort::title;
  bool operator==(const AllSongsSource&) const = default;
};
struct AlbumSource {
  QString key;
  bool operator==(const AlbumSource&) const = default;
};
struct ArtistSource {
  QString key;
  bool operator==(const ArtistSource&) const = default;
};
struct PlaylistSource {
  qint64 id = 0;
  bool operator==(const PlaylistSource&) const = default;
};
struct FavoritesSource {
  bool operator==(const FavoritesSource&) const = default;
};
struct MostPlayedSource {
  bool operator==(const MostPlayedSource&) const = default;
};
struct RecentlyPlayedSource {
  bool operator==(const RecentlyPlayedSource&) const = default;
};
struct RecentlyAddedSource {
  bool operator==(const RecentlyAddedSource&) const = default;
};
struct SearchSource {
  QString query;
  bool operator==(const SearchSource&) const = default;
};
struct SelectionSource {
  bool operator==(const SelectionSource&) const = default;
};

// Where a queue came from. A default value is SingleSource.
using PlaySource =
    std::variant<SingleSource, AllSongsSource, AlbumSource, ArtistSource, PlaylistSource, FavoritesSource,
                 MostPlayedSource, RecentlyPlayedSource, RecentlyAddedSource, SearchSource, SelectionSource>;

// A stored source whose keys hold values of the wrong kind.
class PlaySourceFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

QJsonObject playSourceToJson(const PlaySource& source);
// An unknown or missing "type" gives SingleSource; throws PlaySourceFormatException
// when a key holds a value of the wrong kind.
PlaySource playSourceFromJson(const QJsonObject& json);

}  // namespace velodia

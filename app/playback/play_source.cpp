/*
 * Converts a PlaySource to a small JSON object and back. The "type" key names the variant's
 * alternative, and at most one further key holds its value. Both directions must use the same
 * strings, or a stored source comes back as SingleSource. Reading is lenient about missing or
 * unknown values but throws when a value has the wrong JSON kind.
 */
#include "app/playback/play_source.h"

#include <QJsonValue>

#include <cmath>
#include <optional>

namespace velodia {

// The position in this list is the number of the SongSort value, in both directions. Reordering
// either one alone would give stored sorts another meaning.
const QStringList& songSortNames() {
  static const QStringList names{QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("album"),
                                 QStringLiteral("recentlyAdded")};
  return names;
}

namespace {

// Joins several lambdas into one callable for std::visit. An alternative of the variant without a
// matching lambda fails to compile, so a new source cannot be forgotten in playSourceToJson.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

QJsonObject typed(const char* type) {
  return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)}};
}

QJsonObject typed(const char* type, const char* key, QJsonValue value) {
  QJsonObject json = typed(type);
  json.insert(QString::fromLatin1(key), value);
  return json;
}

// A missing key and a JSON null both read as absent.
std::optional<QString> textAt(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QString::fromLatin1(key));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isString()) throw PlaySourceFormatException("wrong kind");
  return value.toString();
}

// Absent reads as 0, the default id of PlaylistSource.
qint64 integerAt(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QString::fromLatin1(key));
  if (value.isUndefined() || value.isNull()) return 0;
  if (!value.isDouble()) throw PlaySourceFormatException("wrong kind");
  const double number = value.toDouble();
  // JSON numbers are doubles here, exact for whole numbers up to 2^53, about 9.007e15; the limit
  // stays just below. So 12 passes and 12.5 throws, and the cast cannot overflow.
  if (number != std::floor(number) || std::abs(number) > 9.0e15)
    throw PlaySourceFormatException("wrong kind");
  return qint64(number);
}

}  // namespace

QJsonObject playSourceToJson(const PlaySource& source) {
  return std::visit(
      Overload{
          [](const SingleSource&) { return typed("single"); },
          [](const AllSongsSource& s) { return typed("allSongs", "sort", songSortNames().at(int(s.sort))); },
          [](const AlbumSource& s) { return typed("album", "key", s.key); },
          [](const ArtistSource& s) { return typed("artist", "key", s.key); },
          [](const PlaylistSource& s) { return typed("playlist", "id", double(s.id)); },
          [](const FavoritesSource&) { return typed("favorites"); },
          [](const MostPlayedSource&) { return typed("mostPlayed"); },
          [](const RecentlyPlayedSource&) { return typed("recentlyPlayed"); },
          [](const RecentlyAddedSource&) { return typed("recentlyAdded"); },
          [](const SearchSource& s) { return typed("search", "query", s.query); },
          [](const SelectionSource&) { return typed("selection"); },
      },
      source);
}

PlaySource playSourceFromJson(const QJsonObject& json) {
  const QString type = textAt(json, "type").value_or(QString());
  if (type == QLatin1String("allSongs")) {
    const int sort = songSortNames().indexOf(textAt(json, "sort").value_or(QStringLiteral("title")));
    // An unknown name gives index -1 and falls back to title; "album" gives 2.
    return AllSongsSource{sort < 0 ? SongSort::title : SongSort(sort)};
  }
  if (type == QLatin1String("album")) return AlbumSource{textAt(json, "key").value_or(QString())};
  if (type == QLatin1String("artist")) return ArtistSource{textAt(json, "key").value_or(QString())};
  if (type == QLatin1String("playlist")) return PlaylistSource{integerAt(json, "id")};
  if (type == QLatin1String("favorites")) return FavoritesSource{};
  if (type == QLatin1String("mostPlayed")) return MostPlayedSource{};
  if (type == QLatin1String("recentlyPlayed")) return RecentlyPlayedSource{};
  if (type == QLatin1String("recentlyAdded")) return RecentlyAddedSource{};
  if (type == QLatin1String("search")) return SearchSource{textAt(json, "query").value_or(QString())};
  if (type == QLatin1String("selection")) return SelectionSource{};
  // Reached for "single" as well as for a missing or unknown type.
  return SingleSource{};
}

}  // namespace velodia

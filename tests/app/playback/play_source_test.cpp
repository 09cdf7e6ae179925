/*
 * Pins down the JSON in which a playback source is written and read back. Each source in a list
 * must survive a trip through text, and the exact bytes of two are fixed. Reading is lenient
 * towards what is absent or unknown, which takes a default, and strict towards a value of the
 * wrong JSON kind, which throws.
 */
#include "app/playback/play_source.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace velodia;

namespace {

// Text that does not parse gives an empty object, so a typo in a case would read like the `{}`
// case and yield a SingleSource instead of an error.
QJsonObject parse(const char* text) {
  return QJsonDocument::fromJson(QByteArray(text)).object();
}

}  // namespace

TEST(PlaySource, EveryVariantRoundTrips) {
  const PlaySource sources[] = {
      SingleSource{},
      AllSongsSource{SongSort::recentlyAdded},
      AllSongsSource{},
      AlbumSource{QStringLiteral("abbey road:::the beatles")},
      ArtistSource{QStringLiteral("björk")},
      PlaylistSource{42},
      FavoritesSource{},
      MostPlayedSource{},
      RecentlyPlayedSource{},
      RecentlyAddedSource{},
      SearchSource{QStringLiteral("\"quoted\" text")},
      SelectionSource{},
  };
  for (const PlaySource& source : sources) {
    // Going through bytes, not just the object, also exercises the escaping of quotes and the
    // encoding of letters such as ö.
    const QByteArray text = QJsonDocument(playSourceToJson(source)).toJson(QJsonDocument::Compact);
    EXPECT_EQ(playSourceFromJson(QJsonDocument::fromJson(text).object()), source) << text.constData();
  }
  // QJsonObject keeps its keys sorted, hence "id" before "type".
  EXPECT_EQ(QJsonDocument(playSourceToJson(PlaylistSource{7})).toJson(QJsonDocument::Compact),
            QByteArray(R"({"id":7,"type":"playlist"})"));
  EXPECT_EQ(QJsonDocument(playSourceToJson(AllSongsSource{SongSort::artist})).toJson(QJsonDocument::Compact),
            QByteArray(R"({"sort":"artist","type":"allSongs"})"));
}

TEST(PlaySource, MissingAndUnknownValuesTakeTheirDefaults) {
  struct Case {
    const char* json;
    PlaySource expected;
  };
  const Case cases[] = {
      {R"({"type":"playlist"})", PlaylistSource{0}},
      {R"({"type":"allSongs","sort":"loudness"})", AllSongsSource{SongSort::title}},
      {R"({"type":"allSongs"})", AllSongsSource{SongSort::title}},
      {R"({"type":"album"})", AlbumSource{}},
      {R"({"type":"search"})", SearchSource{}},
      {R"({"type":"radio","key":"x"})", SingleSource{}},
      {R"({})", SingleSource{}},
      {R"({"type":null})", SingleSource{}},
  };
  for (const Case& c : cases) EXPECT_EQ(playSourceFromJson(parse(c.json)), c.expected) << c.json;
}

TEST(PlaySource, ValuesOfTheWrongKindFail) {
  // Nothing is converted: the string "7" is no id, and 1.5 is not rounded to one.
  const char* cases[] = {
      R"({"type":3})",
      R"({"type":"playlist","id":"7"})",
      R"({"type":"playlist","id":1.5})",
      R"({"type":"album","key":12})",
      R"({"type":"allSongs","sort":true})",
  };
  for (const char* json : cases)
    EXPECT_THROW(playSourceFromJson(parse(json)), PlaySourceFormatException) << json;
}

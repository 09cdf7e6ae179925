/*
 * Pins down the catalogue's file format and its merge rules without a database or a client. Slices
 * are encoded, compressed and read back, including damaged and oversized ones, and spread over
 * shards by key. Entry data goes through readers that repair small faults and refuse what they
 * cannot use. Folding then merges entries by stamp, and added times and play counts are worked out
 * from the folded result.
 */
#include "app/cloud/sync/catalog.h"
#include "app/cloud/sync/catalog_slice.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <zlib.h>

using namespace velodia;

namespace {

const QString kCatDevA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kCatDevB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString kCatSong = QString(64, QLatin1Char('c'));

// Pads the milliseconds to 13 digits, so that comparing stamps as text also orders them by time:
// catStamp(9) sorts below catStamp(10).
QString catStamp(qint64 ms, const QString& device = kCatDevA) {
  return QStringLiteral("%1-0000-%2").arg(ms, 13, 10, QLatin1Char('0')).arg(device);
}

// Builds gzip data from any text, so tests can feed the reader content that the slice encoder
// would not write.
QByteArray catGzip(const QByteArray& raw) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case plus some spare, so one deflate call with Z_FINISH can write
  // everything.
  QByteArray out(qsizetype(deflateBound(&z, uLong(raw.size()))) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized for the worst case; keep only the bytes written.
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

// Returns the message of a format failure, or "no failure" when the slice decodes. Another kind of
// exception is not caught and fails the test.
QString catSliceFailure(const QByteArray& bytes, qint64 limit = kCatalogSliceInflateLimit) {
  try {
    decodeCatalogSlice(bytes, limit);
  } catch (const CatalogFormatException& e) {
    return e.message;
  }
  return QStringLiteral("no failure");
}

QJsonObject catMediaData() {
  return QJsonObject{{"kind", "audio"}, {"format", "mp3"}, {"mime", "audio/mpeg"},
                     {"name", "a.mp3"}, {"size", 1234},    {"addedAt", 50}};
}

}  // namespace

TEST(CatalogSlice, ReadsWhatItWritesInTheEntriesOrder) {
  const CatalogEntry media = putEntry(catMediaData(), "media", catStamp(1), kCatSong);
  const CatalogEntry gone = delEntry("favorite", catStamp(2), kCatSong);
  // A field this code does not know has to survive reading and writing, or passing an entry on
  // would strip it.
  QJsonObject unknown = media.json;
  unknown.insert("zz_future", true);
  const CatalogSlice slice{kCatDevA, 77, {unknown, gone.json}};
  const QByteArray bytes = encodeCatalogSlice(slice);
  const CatalogSlice read = decodeCatalogSlice(bytes);
  EXPECT_EQ(read.device, kCatDevA);
  EXPECT_EQ(read.createdAt, 77);
  EXPECT_EQ(read.entries, slice.entries);
  EXPECT_EQ(sliceSizeOf(read, bytes), (SliceSummary{2, bytes.size()}));
  // Compares the text because the order of fields is part of the format. QJsonObject sorts its
  // keys, so the writer has to set this order itself.
  EXPECT_TRUE(catalogSliceToJson(slice).startsWith(
      QByteArray("{\"v\":1,\"device\":\"" + kCatDevA.toUtf8() +
                 "\",\"created_at\":77,\"entries\":[{\"op\":\"put\",\"entity\":\"media\",\"key\":\"" +
                 kCatSong.toUtf8() + "\",\"hlc\":\"" + catStamp(1).toUtf8() +
                 "\",\"data\":{\"kind\":\"audio\",\"format\":\"mp3\",\"mime\"")));
  // Unknown fields follow the known ones.
  EXPECT_TRUE(catalogSliceToJson(slice).contains("},\"zz_future\":true}"));
}

TEST(CatalogSlice, FailuresCarryTheirMessages) {
  struct Case {
    QByteArray json;
    QString message;
  };
  // A higher version gets a message of its own, while 0, a version given as text and none at all
  // count as missing.
  const Case cases[] = {
      {R"({"v":2,"entries":[]})", "a fatia é da versão 2; este pacote lê até a 1"},
      {R"({"v":0,"entries":[]})", "a fatia sem a versão"},
      {R"({"v":"1","entries":[]})", "a fatia sem a versão"},
      {R"({"entries":[]})", "a fatia sem a versão"},
      {R"({"v":1,"entries":{}})", "a fatia sem entries"},
      {R"({"v":1,"entries":[3]})", "uma entrada da fatia não é um objeto"},
      {R"([1,2])", "a fatia não é um objeto JSON"},
  };
  for (const Case& c : cases) EXPECT_EQ(catSliceFailure(catGzip(c.json)), c.message) << c.json.constData();
  // For bytes that are not gzip, a file cut in half and broken JSON, only the kind of failure
  // matters, not its words.
  EXPECT_NE(catSliceFailure("not gzip at all"), "no failure");
  const QByteArray whole = catGzip(R"({"v":1,"entries":[]})");
  EXPECT_NE(catSliceFailure(whole.left(whole.size() / 2)), "no failure");
  EXPECT_NE(catSliceFailure(catGzip("{\"v\":1,")), "no failure");

  // A device or time of the wrong type reads as absent; only the version and the entries can make
  // the slice fail.
  const CatalogSlice odd = decodeCatalogSlice(catGzip(R"({"v":1,"device":5,"created_at":"x","entries":[]})"));
  EXPECT_EQ(odd.device, std::nullopt);
  EXPECT_EQ(odd.createdAt, std::nullopt);
  EXPECT_TRUE(odd.entries.isEmpty());
}

// A small slice may inflate to far more than memory holds: the reader stops.
TEST(CatalogSlice, InflatingStopsAtTheLimit) {
  // 64 KiB of one letter pack into less than 1 KiB, so the packed size says little about the
  // memory needed. A limit of 16 KiB stops the reader, while 128 KiB lets the same bytes through.
  const QByteArray padded = "{\"v\":1,\"entries\":[],\"pad\":\"" + QByteArray(64 * 1024, 'x') + "\"}";
  const QByteArray bytes = catGzip(padded);
  EXPECT_LT(bytes.size(), 1024);
  EXPECT_EQ(catSliceFailure(bytes, 16 * 1024), "a fatia descomprimida passa do limite");
  EXPECT_NO_THROW(decodeCatalogSlice(bytes, 128 * 1024));
}

TEST(CatalogSlice, ShardsByTheKeysFirstHexDigit) {
  // The digit counts in either case: "all" starts with a, so 10, and "F00" gives 15. An empty key
  // or another first letter goes to shard 0, so every key has a place.
  const std::pair<QString, int> cases[] = {{"all", 10}, {"F00", 15}, {"", 0}, {"zeta", 0}, {"3abc", 3}};
  for (const auto& [key, shard] : cases) EXPECT_EQ(catalogShardOf(key), shard) << key.toStdString();
  EXPECT_EQ(shardPath("p/", "base1", 10), "p/c/b/base1/a.json.gz");
  // Shards run from 0 to 15, so 16 is already out of range.
  EXPECT_THROW(shardPath("p/", "base1", 16), std::out_of_range);
  EXPECT_EQ(deltaSlicePath("p/", "d1"), "p/c/d/d1.json.gz");

  const QList<QByteArray> shards =
      buildBaseShards({putEntry({{"epoch", 1}}, "play_reset", catStamp(1), "all").json,
                       putEntry({{"at", 1}}, "favorite", catStamp(1), kCatSong).json},
                      kCatDevA, 5);
  // There are always 16 shards, and one without entries is still a readable slice. "all" lands in
  // shard 10 and the song of c's in shard 12.
  ASSERT_EQ(shards.size(), 16);
  EXPECT_EQ(decodeCatalogSlice(shards[10]).entries.size(), 1);
  EXPECT_EQ(decodeCatalogSlice(shards[12]).entries.size(), 1);
  EXPECT_TRUE(decodeCatalogSlice(shards[0]).entries.isEmpty());
}

TEST(CatalogEntries, OnlyWellFormedObjectsAreEntries) {
  const QJsonObject good = putEntry({{"at", 1}}, "favorite", catStamp(1), kCatSong).json;
  EXPECT_TRUE(decodeOutboxEntry(good));
  QJsonObject capital = good;
  capital["op"] = "PUT";
  QJsonObject emptyKey = good;
  emptyKey["key"] = "";
  QJsonObject upperStamp = good;
  upperStamp["hlc"] = catStamp(1, kCatDevA.toUpper());
  QJsonObject nullData = good;
  nullData["data"] = QJsonValue();
  // Each of these differs from the good entry in one field, so each refusal has a single cause.
  for (const QJsonObject& bad : {capital, emptyKey, upperStamp, nullData})
    EXPECT_FALSE(decodeOutboxEntry(bad));
  // A deletion needs no data, but having some does not make it invalid.
  QJsonObject delWithData = delEntry("favorite", catStamp(1), kCatSong).json;
  delWithData["data"] = QJsonObject{{"at", 1}};
  EXPECT_TRUE(decodeOutboxEntry(delWithData));
  // The debug text gives the operation, entity and stamp but leaves out the key.
  EXPECT_EQ(catalogEntryDebugText(*decodeOutboxEntry(good)),
            "CatalogEntry(put favorite, hlc: " + catStamp(1) + ")");

  // Elements are judged one by one: text that is not JSON, a list and the bad entry are dropped,
  // and the good one stays.
  const QStringList stored{QString::fromUtf8(catalogEntryObjectText(good)), "not json", "[1]",
                           QString::fromUtf8(catalogEntryObjectText(capital))};
  EXPECT_EQ(decodeCatalogEntryList(stored).size(), 1);
  EXPECT_TRUE(decodeCatalogEntriesJson("{}").isEmpty());
}

TEST(CatalogEntries, MediaDataIsReadLeniently) {
  QJsonObject data = catMediaData();
  data["name"] = QString(300, QLatin1Char('n'));
  // Some faults are repaired and others dropped. The name is cut from 300 to 255 characters and
  // the format lowercased, but a sha1 in capitals is left out while the rest of the entry stays
  // usable.
  data["format"] = "MP3";
  data["sha1"] = QString(40, QLatin1Char('A'));
  data["art"] = QString(40, QLatin1Char('a'));
  // Tags are trimmed, and a blank artist or a track of 0 counts as not set, which leaves only
  // "Song" and 1999.
  data["tags"] = QJsonObject{{"title", "  Song "}, {"artist", " "}, {"track", 0}, {"year", 1999}};
  const std::optional<MediaEntry> m = decodeMediaEntry(kCatSong, data);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name.size(), 255);
  EXPECT_EQ(m->format, "mp3");
  EXPECT_EQ(m->sha1, std::nullopt);
  EXPECT_EQ(m->art, QString(40, QLatin1Char('a')));
  EXPECT_EQ(m->tags, (SongTags{"Song", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               1999, std::nullopt}));

  // Without a usable format, kind, size or name the whole entry is refused.
  const std::pair<const char*, QJsonValue> unusable[] = {
      {"format", "mp-3"}, {"format", "abcdefghi"}, {"kind", "video"}, {"size", 0}, {"name", ""}};
  for (const auto& [key, value] : unusable) {
    QJsonObject bad = catMediaData();
    bad[key] = value;
    EXPECT_FALSE(decodeMediaEntry(kCatSong, bad)) << key;
  }

  MediaEntry back = *decodeMediaEntry(kCatSong, catMediaData());
  const QJsonObject encoded = encodeMediaEntry(back);
  EXPECT_FALSE(encoded.contains("trashedFrom"));
  // The two unset fields are written as explicit nulls: a missing key would read as undefined, for
  // which isNull() is false. trashedFrom is left out instead.
  EXPECT_TRUE(encoded.value("trashedAt").isNull() && encoded.value("trashedBy").isNull());
  EXPECT_EQ(decodeMediaEntry(kCatSong, encoded), back);
}

TEST(CatalogEntries, OtherEntitiesData) {
  // The first 61 characters are 59 p's, a space and an x. Cutting to 60 leaves the space at the
  // end and trimming removes it, hence 59 p's: the cut has to come before the trim.
  const QString name61 = QString(59, QLatin1Char('p')) + QStringLiteral(" xy");
  ASSERT_EQ(name61.size(), 62);
  const auto playlist =
      playlistDataOf(putEntry({{"name", name61.left(61)}}, "playlist", catStamp(9), kCatDevA));
  ASSERT_TRUE(playlist);
  EXPECT_EQ(playlist->name, QString(59, QLatin1Char('p')));
  // Without a createdAt, the time of the entry's stamp is used. The favourite below falls back the
  // same way when its time is 0.
  EXPECT_EQ(playlist->createdAt, 9);
  EXPECT_FALSE(playlistDataOf(putEntry({{"name", "  "}}, "playlist", catStamp(9), kCatDevA)));

  EXPECT_EQ(favoriteAtOf(putEntry({{"at", 0}}, "favorite", catStamp(7), kCatSong)), 7);
  // An edit whose only tag is blank holds nothing to apply, so there is no result.
  EXPECT_FALSE(songEditTagsOf(putEntry({{"title", " "}}, "song_edit", catStamp(7), kCatSong)));
  EXPECT_EQ(songEditTagsOf(putEntry({{"title", QString(1200, 't')}}, "song_edit", catStamp(7), kCatSong))
                ->title.size(),
            1000);
  // An item's key joins the playlist's uid and the song's content id. A key without the first part
  // names no playlist and is refused.
  const QString itemKey = kCatDevA + ":" + kCatSong;
  EXPECT_TRUE(playlistItemOf(putEntry({{"sort", "a0"}}, "playlist_item", catStamp(1), itemKey)));
  EXPECT_FALSE(playlistItemOf(putEntry({{"sort", "a0"}}, "playlist_item", catStamp(1), kCatSong)));
  // A sort key that is too long is refused, not cut, since a shortened key could sort elsewhere.
  EXPECT_FALSE(
      playlistItemOf(putEntry({{"sort", QString(201, 'a')}}, "playlist_item", catStamp(1), itemKey)));
}

TEST(Catalog, FoldsByTheLaterStampOnce) {
  const CatalogEntry first = putEntry({{"at", 1}}, "favorite", catStamp(10), kCatSong);
  // Same key and same stamp but other data: the entry already held wins, so a tie changes nothing.
  const CatalogEntry same = putEntry({{"at", 2}}, "favorite", catStamp(10), kCatSong);
  const CatalogEntry later = delEntry("favorite", catStamp(11), kCatSong);
  const Catalog one = catalogFromEntries({first});
  const CatalogFold tie = foldCatalogEntries(one, {same});
  EXPECT_TRUE(tie.accepted.isEmpty());
  EXPECT_TRUE(tie.catalog.isSameValue(one));

  const QList<CatalogEntry> list{later, putEntry(catMediaData(), "media", catStamp(3), kCatSong)};
  const CatalogFold once = foldCatalogEntries(one, list);
  EXPECT_EQ(once.accepted.size(), 2);
  EXPECT_EQ(once.catalog.lookup("favorite", kCatSong)->op, CatalogOp::del);
  // A fold returns a new catalogue, so code still reading the old one sees no change.
  EXPECT_EQ(one.lookup("favorite", kCatSong)->op, CatalogOp::put);  // the old value is untouched
  // Folding the same list again accepts nothing, so a slice that arrives twice does no harm.
  const CatalogFold twice = foldCatalogEntries(once.catalog, list);
  EXPECT_TRUE(twice.accepted.isEmpty());
  EXPECT_TRUE(twice.catalog.isSameValue(once.catalog));
}

// A slice written by device A cannot change B's play count or capabilities.
TEST(Catalog, ADevicesFoldSkipsOtherDevicesOwnEntries) {
  // Of the five, A's own play count and the media entry pass. B's two entries are refused, and so
  // is the play entry whose key names no device.
  const QList<CatalogEntry> entries{
      putEntry({{"epoch", 0}, {"count", 3}}, "play", catStamp(5), kCatSong + ":" + kCatDevB),
      putEntry({{"caps", 1}}, "device_caps", catStamp(5), kCatDevB),
      putEntry({{"epoch", 0}, {"count", 1}}, "play", catStamp(5), kCatSong),
      putEntry({{"epoch", 0}, {"count", 2}}, "play", catStamp(5), kCatSong + ":" + kCatDevA),
      putEntry(catMediaData(), "media", catStamp(5), kCatSong)};
  const CatalogFold fold = foldCatalogEntries(Catalog(), entries, kCatDevA);
  EXPECT_EQ(fold.accepted.size(), 2);
  EXPECT_EQ(fold.catalog.lookup("device_caps", kCatDevB), nullptr);
  EXPECT_NE(fold.catalog.lookup("play", kCatSong + ":" + kCatDevA), nullptr);
  EXPECT_NE(fold.catalog.lookup("media", kCatSong), nullptr);
  // Without a device to check against, ownership is not tested and all five pass.
  EXPECT_EQ(foldCatalogEntries(Catalog(), entries).accepted.size(), 5);
}

TEST(Catalog, AddedTimesAndPlayTally) {
  QJsonObject media = catMediaData();
  media["addedAt"] = 100;
  Catalog c = catalogFromEntries({putEntry(media, "media", catStamp(1), kCatSong),
                                  putEntry({{"at", 150}}, "added", catStamp(1), kCatSong)});
  // The earlier of the two times wins, here 100 from the media entry over 150 from the "added"
  // entry. Once the latter moves to 60, it wins instead.
  EXPECT_EQ(catalogAddedAt(c, kCatSong), 100);
  c = foldCatalogEntries(c, {putEntry({{"at", 60}}, "added", catStamp(2), kCatSong)}).catalog;
  EXPECT_EQ(catalogAddedAt(c, kCatSong), 60);

  c = foldCatalogEntries(c,
                         {putEntry({{"epoch", 2}, {"count", 4}, {"lastAt", 9}}, "play", catStamp(1),
                                   kCatSong + ":" + kCatDevB),
                          putEntry({{"epoch", 1}, {"count", 5}}, "play", catStamp(1), kCatSong + ":" + "cc"),
                          putEntry({{"epoch", 2}, {"count", -1}}, "play", catStamp(1), kCatSong + ":" + "dd"),
                          putEntry({{"epoch", 2}}, "play_reset", catStamp(1), "all")})
          .catalog;
  const CatalogPlays plays = catalogPlays(c, 0);
  EXPECT_EQ(plays.epoch, 2);
  EXPECT_EQ(plays.byContentId.value(kCatSong).size(), 2);
  // Only B's 4 plays count. The 5 from "cc" belong to epoch 1, before the reset to 2, and the
  // negative count from "dd" adds nothing.
  EXPECT_EQ(othersPlays(plays, kCatSong, kCatDevA), (std::pair<qint64, std::optional<qint64>>{4, 9}));
  // With B's own plays left out, nothing remains to add up.
  EXPECT_EQ(othersPlays(plays, kCatSong, kCatDevB).first, 0);
}

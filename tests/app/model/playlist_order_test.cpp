/*
 * Checks the pure rules behind playlists, with no database: which names are accepted, where moved
 * songs land, and which songs can keep their sort keys in a reorder. The last two belong together,
 * since a wanted order is turned into few key changes by keeping the longest run whose keys
 * already rise.
 */
#include "app/model/playlist_order.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace velodia;

TEST(PlaylistNames, Rules) {
  // Existing names are given folded, while the names under test are trimmed and folded by the
  // check itself.
  const QSet<QString> existing{"rock", "jazz"};
  struct Case {
    QString name;
    std::optional<QString> renaming;
    std::optional<PlaylistNameError> expected;
  };
  QString emoji60;
  for (int i = 0; i < 60; ++i) emoji60 += QString::fromUtf8("🎵");
  const Case cases[] = {
      {"   ", std::nullopt, PlaylistNameError::empty},
      {QString(60, 'a'), std::nullopt, std::nullopt},
      {QString(61, 'a'), std::nullopt, PlaylistNameError::tooLong},
      {"  " + QString(60, 'a') + "  ", std::nullopt, std::nullopt},
      // Counted as the table counts: 60 emoji take 120 units.
      {emoji60, std::nullopt, PlaylistNameError::tooLong},
      {"Rock", std::nullopt, PlaylistNameError::duplicate},
      {QString::fromUtf8("Röck"), QString("rock"), std::nullopt},
      {"rock", QString("rock"), std::nullopt},
      {"Jazz ", QString("rock"), PlaylistNameError::duplicate},
      {"Blues", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validatePlaylistName(c.name, existing, c.renaming), c.expected) << c.name.toStdString();
  EXPECT_EQ(toString(PlaylistNameError::tooLong), "PlaylistNameError.tooLong");
}

TEST(PlaylistOrder, MoveSongs) {
  const QList<qint64> abcd{1, 2, 3, 4};
  struct Case {
    QSet<qint64> moved;
    qsizetype target;
    QList<qint64> expected;
  };
  // The target is a gap in the order before the move: {2} to 3 lands between 3 and 4. Moved songs
  // keep their relative order, and targets out of range go to the nearest end.
  const Case cases[] = {
      {{2}, 0, {2, 1, 3, 4}},     {{2}, 3, {1, 3, 2, 4}},  {{1, 3}, 4, {2, 4, 1, 3}},
      {{1, 3}, 99, {2, 4, 1, 3}}, {{4}, -5, {4, 1, 2, 3}}, {{2}, 1, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(moveSongsInOrder(abcd, c.moved, c.target), c.expected);
  EXPECT_TRUE(sameOrder(moveSongsInOrder({7}, {7}, 0), {7}));
}

TEST(PlaylistOrder, LongestIncreasingKeyRun) {
  const QHash<qint64, QString> keys{{1, "a0"}, {2, "a1"}, {3, "a2"}, {4, "a3"}};
  EXPECT_EQ(longestIncreasingKeyRun({4, 1, 2, 3}, keys), (QSet<qint64>{1, 2, 3}));
  // The run may skip songs. 1, 3, 4 would be just as long here, and the test fixes which of the
  // two wins.
  EXPECT_EQ(longestIncreasingKeyRun({1, 3, 2, 4}, keys), (QSet<qint64>{1, 2, 4}));
  const QHash<qint64, QString> equal{{1, "a0"}, {2, "a0"}};
  EXPECT_EQ(longestIncreasingKeyRun({1, 2}, equal).size(), 1);  // strictly increasing
  EXPECT_TRUE(longestIncreasingKeyRun({}, keys).isEmpty());
}

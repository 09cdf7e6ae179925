/*
 * Pins down the text keys that order playlist entries, by exact values and by a long run of
 * insertions. A key is an integer part, whose first letter sets its length (a has one digit, b
 * two), and an optional fraction. Plain text comparison has to agree with the intended order
 * throughout.
 */
#include "app/storage/fractional_index.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

std::optional<QString> key(const char* text) {
  if (!text) return std::nullopt;
  return QString::fromUtf8(text);
}

// The letter A takes 26 digits, the longest integer part below zero.
const QString kSmallest = QStringLiteral("A") + QString(26, QLatin1Char('0'));

}  // namespace

TEST(SortKeys, Between) {
  struct Case {
    const char* before;
    const char* after;
    const char* expected;
  };
  // Digits run 0-9, A-Z, a-z, so V is 31, half of 62. Between a0V and a1 the middle of 31 and 62
  // is 46.5, rounded up to 47, which is l. V and W are neighbours, so V stays and a further V
  // follows.
  const Case cases[] = {
      {nullptr, nullptr, "a0"}, {"a0", nullptr, "a1"},  {nullptr, "a0", "Zz"}, {"az", nullptr, "b00"},
      {"a0", "a1", "a0V"},      {"a0V", "a1", "a0l"},   {"a0", "a0V", "a0G"},  {"a0V", "a0W", "a0VV"},
      {"Zz", "a0", "ZzV"},      {nullptr, "a0V", "a0"}, {"a1", "a0", "a1V"},  // wrong order, other integer
                                                                              // parts
  };
  for (const Case& c : cases)
    EXPECT_EQ(sortKeyBetween(key(c.before), key(c.after)), QString::fromUtf8(c.expected))
        << (c.before ? c.before : "none") << " / " << (c.after ? c.after : "none");
  EXPECT_EQ(sortKeysAfter(3, std::nullopt), (QStringList{"a0", "a1", "a2"}));
  EXPECT_TRUE(sortKeysAfter(0, key("a0")).isEmpty());
}

TEST(SortKeys, FromPosition) {
  struct Case {
    qint64 n;
    QString expected;
  };
  // One digit covers 0 to 61 and two digits the next 3844 positions, up to 3905. Below zero, Z
  // covers -1 to -62.
  const Case cases[] = {
      {0, "a0"},     {1, "a1"},
      {61, "az"},    {62, "b00"},
      {3905, "bzz"}, {3906, "c000"},
      {-1, "Zz"},    {-62, "Z0"},
      {-63, "Yzz"},  {853058371866181865LL, QStringLiteral("j") + QString(10, QLatin1Char('z'))},
  };
  for (const Case& c : cases) EXPECT_EQ(sortKeyFromPosition(c.n), c.expected) << c.n;

  // A position's key is the one reached from "a0" by that many steps.
  QString stepped = QStringLiteral("a0");
  // 4000 steps cross both changes of length, at 62 and 3906. The assertion stops at the first
  // mismatch, as each later key builds on it.
  for (int i = 1; i <= 4000; ++i) {
    stepped = *incrementIntegerKey(stepped);
    ASSERT_EQ(sortKeyFromPosition(i), stepped) << i;
  }
  stepped = QStringLiteral("a0");
  for (int i = 1; i <= 4000; ++i) {
    stepped = *decrementIntegerKey(stepped);
    ASSERT_EQ(sortKeyFromPosition(-i), stepped) << -i;
  }

  for (qint64 n : {853058371866181866LL, -853058371866181867LL}) {
    try {
      sortKeyFromPosition(n);
      ADD_FAILURE() << n;
    } catch (const SortKeyArgumentException& e) {
      EXPECT_EQ(e.name(), "n");
      EXPECT_EQ(e.value(), n);
      EXPECT_EQ(e.message(), n > 0 ? QStringLiteral("grande demais") : QStringLiteral("pequeno demais"));
    }
  }
}

TEST(SortKeys, Validation) {
  for (const char* valid : {"a0", "a1", "b00", "Zz", "a0V", "a0G"})
    EXPECT_NO_THROW(validateSortKey(valid)) << valid;

  struct Case {
    QString key;
    QString message;
  };
  // A final zero is refused because no text sorts between a0V and a0V0, and the smallest integer
  // part because nothing could be placed before it.
  const Case cases[] = {
      {"", "chave vazia"},
      {"a", "parte inteira incompleta: a"},
      {"b0", "parte inteira incompleta: b0"},
      {"a0V0", "zero no fim: a0V0"},
      {"a_0", "caractere inválido: a_0"},
      {"5", "cabeça inválida: 5"},
      {kSmallest, "a menor parte inteira não é chave"},
  };
  for (const Case& c : cases) {
    try {
      validateSortKey(c.key);
      ADD_FAILURE() << c.key.toStdString();
    } catch (const SortKeyFormatException& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(SortKeys, Errors) {
  auto messageOf = [](auto call) {
    try {
      call();
    } catch (const SortKeyFormatException& e) {
      return e.message();
    }
    return QStringLiteral("no failure");
  };
  EXPECT_EQ(messageOf([] { sortKeyBetween(QStringLiteral("a0V"), QStringLiteral("a0G")); }), "V >= G");
  EXPECT_EQ(messageOf([] { midpointDigits(QStringLiteral("V0"), std::nullopt); }), "zero no fim");
  // Before a key on the smallest integer part comes a longer fraction.
  EXPECT_EQ(sortKeyBetween(std::nullopt, kSmallest + "1"), kSmallest + "0V");

  // Nothing is larger than the largest integer part: the next key gets a fraction.
  const QString largest = QStringLiteral("z") + QString(26, QLatin1Char('z'));
  EXPECT_EQ(incrementIntegerKey(largest), std::nullopt);
  EXPECT_EQ(sortKeyBetween(largest, std::nullopt), largest + "V");
  EXPECT_EQ(decrementIntegerKey(kSmallest), std::nullopt);
}

TEST(SortKeys, KeysBetweenAlwaysSortBetween) {
  // Repeatedly inserting before, after and in between keeps the text order.
  QStringList keys{QStringLiteral("a0")};
  for (int i = 0; i < 300; ++i) {
    // The list holds i + 1 keys here, so the modulus is i + 2. The new key goes to the front at i
    // = 0, 5 and 12, to the end at i = 11, and between two keys otherwise.
    const int at = (i * 7) % (keys.size() + 1);
    const auto before = at == 0 ? std::nullopt : std::optional<QString>(keys[at - 1]);
    const auto after = at == keys.size() ? std::nullopt : std::optional<QString>(keys[at]);
    const QString k = sortKeyBetween(before, after);
    ASSERT_NO_THROW(validateSortKey(k)) << k.toStdString();
    if (before) {
      ASSERT_LT(*before, k);
    }
    if (after) {
      ASSERT_LT(k, *after);
    }
    keys.insert(at, k);
  }
}

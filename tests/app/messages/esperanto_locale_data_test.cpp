/*
 * Checks Esperanto number and date formatting from data registered at run time, next to locales
 * whose patterns come from the library. The fixture registers the Esperanto patterns and number
 * symbols before each of its tests, so none of them depends on another having run. Those tests
 * format fixed UTC moments by skeleton and compare the results with expected strings. The plain
 * tests at the end do without the fixture: they check refused input and the library's own English
 * and German patterns.
 */
#include "app/messages/esperanto_locale_data.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace velodia;

namespace {

// Monday 5 August 2024, 14:07:09 UTC.
QDateTime moment() {
  return QDateTime(QDate(2024, 8, 5), QTime(14, 7, 9), QTimeZone::utc());
}

class Esperanto : public ::testing::Test {
 protected:
  void SetUp() override {
    registerEsperantoDatePatterns();
    registerEsperantoNumberSymbols();
  }
};

TEST_F(Esperanto, NumberSymbols) {
  EXPECT_EQ(formatDecimalInteger(1234, "eo"), QString::fromUtf8("1\u00A0234"));
  EXPECT_EQ(formatDecimalInteger(1234567, "eo"), QString::fromUtf8("1\u00A0234\u00A0567"));
  EXPECT_EQ(formatDecimalNumber(1234.5, "eo"), QString::fromUtf8("1\u00A0234,5"));
  EXPECT_EQ(formatDecimalNumber(-0.25, "eo"), "-0,25");

  // A second registration leaves the first entry in place.
  NumberSymbols other = esperantoNumberSymbols();
  // With this separator 1234 would come out as 1.234, so the last check of the test tells which
  // entry won.
  other.groupingSeparator = ".";
  EXPECT_FALSE(registerNumberSymbols(other));
  registerEsperantoNumberSymbols();
  EXPECT_EQ(formatDecimalInteger(1234, "eo"), QString::fromUtf8("1\u00A0234"));
}

TEST_F(Esperanto, DateSkeletons) {
  struct Case {
    const char* skeleton;
    const char* expected;
  };
  const Case cases[] = {
      {"yMMMd", "5 aŭg 2024"},
      {"yMMMMEEEEd", "lundo, la 5-a de aŭgusto 2024"},
      {"MMMMd", "la 5-a de aŭgusto"},
      {"yMd", "2024-08-05"},
      {"yMEd", "lu, 2024-08-05"},
      {"Md", "08-05"},
      {"hm", "14:07"},
      {"Hm", "14:07"},
      {"jms", "14:07:09"},
      {"Ehm", "lu 14:07"},
      {"E", "lu"},
      {"MMMM", "aŭgusto"},
      {"yQQQQ", "3-a kvaronjaro 2024"},
      {"yQQQ", "K3 2024"},
      {"GyMMMd", "5 aŭg 2024 pK"},
      {"ms", "07:09"},
      {"ZZZZ", "GMT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDateSkeleton(moment(), c.skeleton, "eo"), QString::fromUtf8(c.expected)) << c.skeleton;
  }
  const QDateTime morning(QDate(2024, 1, 7), QTime(8, 0), QTimeZone::utc());
  EXPECT_EQ(formatDateSkeleton(morning, "hm", "eo"), "08:00");  // no AM or PM marker
  EXPECT_EQ(formatDateSkeleton(morning, "MMMEd", "eo"), QString::fromUtf8("di, 7 jan"));
}

TEST_F(Esperanto, EveryPatternFormats) {
  for (auto it = esperantoDatePatterns().begin(); it != esperantoDatePatterns().end(); ++it) {
    const QString text = formatDateSkeleton(moment(), it.key(), "eo");
    EXPECT_FALSE(text.isEmpty()) << it.key().toStdString();
    // Apostrophes mark literal words in a date pattern, so one left in the output means quoted
    // text was not unwrapped.
    EXPECT_FALSE(text.contains(u'\'')) << it.key().toStdString();
  }
  // Pins the table's size, which also keeps the loop above from passing on an empty table; adding
  // a pattern means changing this number.
  EXPECT_EQ(esperantoDatePatterns().size(), 58);
}

TEST(CustomDateLocale, RejectsBadInput) {
  try {
    initializeCustomDateLocale("eo", {}, esperantoDateSymbols());
    // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
    FAIL();
  } catch (const DateFormatError& e) {
    EXPECT_STREQ(e.what(), "Missing DateTime formatting patterns");
  }
  try {
    initializeCustomDateLocale("de", esperantoDatePatterns(), esperantoDateSymbols());
    FAIL();
  } catch (const DateFormatError& e) {
    EXPECT_STREQ(e.what(), "Locale does not match symbols.NAME");
  }
  // The refused call must leave no entry for de behind.
  EXPECT_FALSE(hasCustomDateLocale("de"));
}

TEST(DateFormat, LibraryLocalesUseTheirOwnPatterns) {
  EXPECT_EQ(formatDateSkeleton(moment(), "yMMMd", "en"), "Aug 5, 2024");
  EXPECT_EQ(formatDateSkeleton(moment(), "Hm", "en"), "14:07");
  EXPECT_EQ(formatDateSkeleton(moment(), "yMd", "de"), "5.8.2024");
  EXPECT_THROW(formatDateSkeleton(moment(), "yMd", "xx"), InvalidLocaleError);
}

}  // namespace

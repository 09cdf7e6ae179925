/*
 * Exercises the catalogue classes generated from the fixture data, through the lookup that picks a
 * class for a locale. The tests follow a request from language and region to the chosen class,
 * then to its texts, plural forms and reported locale name. They cover two fallbacks: Brazilian
 * Portuguese to Portuguese for single entries, and a language without data to English as a whole.
 */
#include "app/messages/fixture_localizations.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

std::unique_ptr<FixtureLocalizations> lookup(const char* language, const char* region = "") {
  return lookupFixtureLocalizations(Locale{QString::fromLatin1(language), {}, QString::fromLatin1(region)});
}

}  // namespace

TEST(GeneratedCatalogue, BrazilianClassFallsBackToPortuguese) {
  auto brazilian = lookup("pt", "BR");
  // The cast shows which class was chosen; ASSERT ends the test on failure, before the pointer is
  // dereferenced.
  ASSERT_NE(dynamic_cast<FixtureLocalizationsPtBr*>(brazilian.get()), nullptr);
  EXPECT_EQ(brazilian->localeName(), "pt_BR");
  EXPECT_EQ(brazilian->playingFrom("Rádio"), QString::fromUtf8("Tocando de Rádio"));
  EXPECT_EQ(brazilian->albums(), QString::fromUtf8("Álbuns"));  // inherited
  EXPECT_EQ(brazilian->songCount(1234), QString::fromUtf8("1.234 músicas"));

  auto portuguese = lookup("pt", "PT");
  EXPECT_EQ(dynamic_cast<FixtureLocalizationsPtBr*>(portuguese.get()), nullptr);
  EXPECT_EQ(portuguese->localeName(), "pt");
  EXPECT_EQ(portuguese->playingFrom("Rádio"), QString::fromUtf8("A reproduzir de Rádio"));
  // The region is compared with case, so br does not select the Brazilian class.
  EXPECT_EQ(lookup("pt", "br")->localeName(), "pt");
}

TEST(GeneratedCatalogue, CountsChooseTheLanguagesForms) {
  struct Case {
    const char* language;
    qint64 count;
    const char* songs;
    const char* queued;
  };
  // Russian goes by the last digits: 21 takes one, 22 and 1234 take few, 25 takes many, and 11
  // takes many although it ends in 1. songCount has a zero form and groups digits;
  // songsAddedToQueue does neither, so its 1234 stays ungrouped.
  const Case cases[] = {
      {"en", 0, "No songs", "0 songs added to queue"},
      {"en", 1, "1 song", "Added to queue"},
      {"en", 1234, "1,234 songs", "1234 songs added to queue"},
      // 0 without a zero form takes the one form in Portuguese, which therefore shows the count.
      {"pt", 0, "Nenhuma música", "0 música adicionada à fila"},
      {"pt", 2, "2 músicas", "2 músicas adicionadas à fila"},
      {"ru", 1, "1 песня", "1 песня добавлена в очередь"},
      {"ru", 21, "21 песня", "21 песня добавлена в очередь"},
      {"ru", 22, "22 песни", "22 песни добавлены в очередь"},
      {"ru", 25, "25 песен", "25 песен добавлено в очередь"},
      {"ru", 11, "11 песен", "11 песен добавлено в очередь"},
      {"ru", 0, "Нет песен", "0 песен добавлено в очередь"},
      {"ru", 1234, "1\u00A0234 песни", "1234 песни добавлены в очередь"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
    auto catalogue = lookup(c.language);
    EXPECT_EQ(catalogue->songCount(c.count).toStdString(), c.songs);
    EXPECT_EQ(catalogue->songsAddedToQueue(c.count).toStdString(), c.queued);
  }
}

TEST(GeneratedCatalogue, FixedTextsAndMissingLanguages) {
  EXPECT_EQ(lookup("ru")->joinWithDot("a", "b"), QString::fromUtf8("a · b"));
  // Empty arguments still leave the separator with both its spaces.
  EXPECT_EQ(lookup("pt", "BR")->joinWithDot("", ""), QString::fromUtf8(" · "));
  // A supported language without a data file reads English.
  EXPECT_EQ(lookup("de", "AT")->albums(), "Albums");
  EXPECT_EQ(lookup("de", "AT")->localeName(), "en");
}

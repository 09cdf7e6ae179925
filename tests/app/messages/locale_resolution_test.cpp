/*
 * Follows a locale from its subtags to the texts a widget sees. The first tests resolve locales to
 * a catalogue language, check the error for unsupported ones, and pin the mapping of deprecated
 * codes and the spelling of locale names. The next ones go through the lookup functions and
 * delegates, which must agree on what is supported. The last test installs scopes on a widget tree
 * and checks which one a lookup finds, including after a refused install.
 */
#include "app/messages/localization_scope.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace velodia;

namespace {

// The region comes before the script here, while Locale itself is filled as language, script,
// region. A call such as locale("zh", "TW", "Hant") therefore gives zh_Hant_TW.
Locale locale(const char* language, const char* region = "", const char* script = "") {
  return Locale{QString::fromLatin1(language), QString::fromLatin1(script), QString::fromLatin1(region)};
}

}  // namespace

TEST(LocaleResolution, ChoosesTheLanguageClass) {
  struct Case {
    Locale locale;
    CatalogueLanguage language;
    const char* localeName;
  };
  // Only the exact region BR leads to the Brazilian class, with or without a script. Other
  // regions, even the unassigned-looking FX, fall back to the class of the language alone.
  const Case cases[] = {
      {locale("pt", "BR"), CatalogueLanguage::ptBr, "pt_BR"},
      {locale("pt", "PT"), CatalogueLanguage::pt, "pt"},
      {locale("pt"), CatalogueLanguage::pt, "pt"},
      {locale("pt", "br"), CatalogueLanguage::pt, "pt"},  // comparisons are case-sensitive
      {locale("pt", "BR", "Latn"), CatalogueLanguage::ptBr, "pt_BR"},
      {locale("de", "AT"), CatalogueLanguage::de, "de"},
      {locale("en", "US"), CatalogueLanguage::en, "en"},
      {locale("en", "GB"), CatalogueLanguage::en, "en"},
      {locale("fr", "FX"), CatalogueLanguage::fr, "fr"},
      {locale("eo"), CatalogueLanguage::eo, "eo"},
      {locale("uk", "UA"), CatalogueLanguage::uk, "uk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.toString().toStdString());
    EXPECT_TRUE(isSupportedLocale(c.locale));
    const CatalogueLanguage language = resolveCatalogueLanguage(c.locale, u"AppLocalizations");
    EXPECT_EQ(language, c.language);
    // Goes the whole way round: pt with BR resolves to ptBr, whose code must come out in canonical
    // form as pt_BR.
    EXPECT_EQ(canonicalLocaleName(catalogueLanguageCode(language)), QString::fromLatin1(c.localeName));
  }
}

TEST(LocaleResolution, UnsupportedLocalesFailWithTheCatalogueName) {
  // Both the old code iw and its replacement he are refused, because Hebrew is not among the
  // supported languages; an empty language is refused too.
  const Locale unsupported[] = {locale("iw"), locale("he"), locale("zh", "TW", "Hant"), locale("in"),
                                locale("")};
  // Same order as the lookups in messages below, since the final loop pairs the two arrays by
  // index.
  const char* catalogues[] = {"AppLocalizations", "VelodiaCoreLocalizations", "CorvelleSyncLocalizations",
                              "HarbeckLocalizations", "QuillonLocalizations"};
  for (const Locale& l : unsupported) {
    EXPECT_FALSE(isSupportedLocale(l)) << l.toString().toStdString();
  }
  try {
    lookupAppLocalizations(locale("iw"));
    FAIL() << "iw must be refused";
  } catch (const UnsupportedLocaleError& e) {
    // Compares the complete message, so a change to its wording has to be made here as well.
    EXPECT_STREQ(
        e.what(),
        "AppLocalizations.delegate failed to load unsupported locale \"iw\". This is likely an issue with "
        "the localizations generation tool. Please file an issue on the tool's issue tracker with a "
        "reproducible sample app and the generation configuration that was used.");
  }
  // Generic because each lookup returns a different catalogue type. If nothing is thrown it gives
  // an empty string, which then fails the prefix check in the loop.
  const auto messageFor = [](auto lookup) {
    try {
      lookup(locale("zh", "TW", "Hant"));
    } catch (const UnsupportedLocaleError& e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  };
  const QString messages[] = {
      messageFor(lookupAppLocalizations),          messageFor(lookupVelodiaCoreLocalizations),
      messageFor(lookupCorvelleSyncLocalizations), messageFor(lookupHarbeckLocalizations),
      messageFor(lookupQuillonLocalizations),
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(messages[i].startsWith(QString::fromLatin1(catalogues[i]) +
                                       ".delegate failed to load unsupported locale \"zh_Hant_TW\"."))
        << messages[i].toStdString();
  }
}

// Codes without a replacement come back unchanged, as de and BR do here.
TEST(LocaleResolution, DeprecatedSubtagsAreMappedFirst) {
  EXPECT_EQ(preferredLanguageCode("iw"), "he");
  EXPECT_EQ(preferredLanguageCode("mo"), "ro");
  EXPECT_EQ(preferredLanguageCode("de"), "de");
  EXPECT_EQ(preferredRegionCode("ZR"), "CD");
  EXPECT_EQ(preferredRegionCode("BR"), "BR");
}

TEST(LocaleResolution, EveryDeprecatedLanguageOfTheRegistryHasItsPreferredValue) {
  // From each end and the middle of the registry's list, the ones that were
  // missing, and Piru, which points at Luhu (never the other way round).
  const std::pair<const char*, const char*> cases[] = {
      {"in", "id"},   {"ji", "yi"},   {"jw", "jv"},   {"aam", "aas"}, {"bgm", "bcg"}, {"coy", "pij"},
      {"cqu", "quh"}, {"gfx", "vaj"}, {"ilw", "gal"}, {"kzj", "dtp"}, {"meg", "cir"}, {"ncp", "kdz"},
      {"nts", "pij"}, {"ppr", "lcq"}, {"lcq", "lcq"}, {"skk", "oyb"}, {"tsf", "taj"}, {"xsj", "suj"},
      {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"}, {"he", "he"},
  };
  for (const auto& [deprecated, preferred] : cases)
    EXPECT_EQ(preferredLanguageCode(deprecated), preferred) << deprecated;
  // Our own codes stay themselves, and a deprecated code never lands on one.
  for (const char* ours :
       {"de", "en", "eo", "es", "fi", "fr", "it", "ja", "nl", "pl", "pt", "ru", "tr", "uk"})
    EXPECT_EQ(preferredLanguageCode(ours), ours);
  // mo maps to ro, which is not a supported language either, so mapping a deprecated code does not
  // make it acceptable.
  EXPECT_FALSE(AppLocalizations::delegate().isSupportedLocale(locale("mo")));
  EXPECT_FALSE(AppLocalizations::delegate().isSupportedLocale(locale("tmp")));
}

// The name may use a hyphen or an underscore and comes back with an underscore. A two-letter
// region is raised to capitals, so fil-ph becomes fil_PH, while the script in zh_Hant keeps its
// mixed case.
TEST(LocaleResolution, CanonicalLocaleName) {
  EXPECT_EQ(canonicalLocaleName("pt_BR"), "pt_BR");
  EXPECT_EQ(canonicalLocaleName("pt-br"), "pt_BR");
  EXPECT_EQ(canonicalLocaleName("de"), "de");
  EXPECT_EQ(canonicalLocaleName("zh_Hant"), "zh_Hant");
  EXPECT_EQ(canonicalLocaleName("fil-ph"), "fil_PH");
}

TEST(LocaleResolution, SupportedLocaleListInItsOrder) {
  QStringList names;
  for (const Locale& l : supportedLocales()) names << l.toString();
  // Pins the order as well as the content, so a new language must be added here at its place in
  // the list.
  EXPECT_EQ(names.join(' '), "de en eo es fi fr it ja nl pl pt pt_BR ru tr uk");
}

TEST(Catalogues, LookupGivesTheLocaleNameOfTheClass) {
  EXPECT_EQ(lookupAppLocalizations(locale("en", "US"))->localeName(), "en");
  EXPECT_EQ(lookupVelodiaCoreLocalizations(locale("en", "GB"))->localeName(), "en");
  EXPECT_EQ(lookupCorvelleSyncLocalizations(locale("en"))->localeName(), "en");
  for (const Locale& supported : supportedLocales()) {
    EXPECT_TRUE(lookupAppLocalizations(supported)) << supported.toString().toStdString();
    EXPECT_TRUE(lookupQuillonLocalizations(supported)) << supported.toString().toStdString();
  }
  // Two separate keys that happen to share one English text.
  EXPECT_EQ(lookupHarbeckLocalizations(locale("en"))->close(), "Close");
  EXPECT_EQ(lookupHarbeckLocalizations(locale("en"))->closeNotice(), "Close");
}

TEST(Catalogues, DelegatesAreSynchronousAndShareTheSupportedTest) {
  const auto& delegate = AppLocalizations::delegate();
  EXPECT_TRUE(delegate.isSupportedLocale(locale("pt", "BR")));
  EXPECT_FALSE(delegate.isSupportedLocale(locale("iw")));
  EXPECT_TRUE(QuillonLocalizations::delegate().isSupportedLocale(locale("ja")));
  // The exception comes out of load itself, so a caller has to be ready for it at the call and not
  // at some later point.
  EXPECT_THROW(delegate.load(locale("zh")), UnsupportedLocaleError);
}

TEST(Catalogues, ContextLookupsFindTheNearestScope) {
  QWidget root;
  // Each child is declared after its parent and so destroyed first, which takes it off the
  // parent's child list before the parent would delete it.
  QWidget child(&root);
  QWidget grandChild(&child);
  // Without a scope these two give null, unlike the cloud-sync lookup below, so callers must check
  // the result.
  EXPECT_EQ(appLocalizationsOf(&grandChild), nullptr);
  EXPECT_EQ(coreLocalizationsOf(&grandChild), nullptr);
  // Without a scope the cloud-sync texts still come, in English.
  auto fallback = corvelleSyncStringsOf(&grandChild);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->localeName(), "en");
  EXPECT_EQ(fallback->googleProviderName(), "Google");

  LocalizationScope::install(&root, locale("en", "US"));
  ASSERT_NE(appLocalizationsOf(&grandChild), nullptr);
  EXPECT_EQ(appLocalizationsOf(&grandChild)->albums(), "Albums");
  EXPECT_EQ(coreLocalizationsOf(&child)->songCount(3), "3 songs");
  // Compares addresses: inside a scope the caller gets the scope's own catalogue, not an equal
  // copy or the English fallback.
  EXPECT_EQ(corvelleSyncStringsOf(&grandChild).get(), &LocalizationScope::find(&child)->corvelleSync());

  // A refused locale leaves the installed set as it was.
  EXPECT_THROW(LocalizationScope::install(&root, locale("zh")), UnsupportedLocaleError);
  EXPECT_EQ(LocalizationScope::find(&root)->locale(), locale("en", "US"));

  // Nor does a refused first install leave an empty scope behind.
  QWidget other;
  EXPECT_THROW(LocalizationScope::install(&other, locale("zh")), UnsupportedLocaleError);
  EXPECT_EQ(LocalizationScope::find(&other), nullptr);

  // A dialog in a layer beside the window's scoped content takes the window's scope.
  QWidget window;
  // The scope will sit on content, which is not an ancestor of dialog: the parents of dialog are
  // layer and window. A walk up the parents alone would miss it, so this covers the wider search
  // within the window.
  QWidget content(&window);
  QWidget layer(&window);
  QWidget dialog(&layer);
  EXPECT_EQ(appLocalizationsOf(&dialog), nullptr);
  LocalizationScope::install(&content, locale("de"));
  ASSERT_NE(appLocalizationsOf(&dialog), nullptr);
  EXPECT_EQ(LocalizationScope::find(&dialog)->locale(), locale("de"));
}

/*
 * Checks that messages with a count pick the right wording and write the number in the right
 * style. The English tests go through the generated lookups of the three catalogues. The plural
 * tests below them call the selection directly: a language gives a category for a count, and the
 * forms an entry really has decide which text is used. The last test covers the number and percent
 * formats that the localized style depends on. Expected texts are compared whole, so spaces and
 * punctuation count too.
 */
#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/esperanto_locale_data.h"
#include "app/messages/number_format.h"
#include "app/messages/velodia_core_localizations.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

const Locale kEnglish{QStringLiteral("en"), {}, {}};

// Only for failure messages. The names are indexed by the enum's value, so they have to stay in
// the order of PluralForm.
const char* formName(PluralForm form) {
  static const char* names[] = {"zero", "one", "two", "few", "many", "other"};
  return names[int(form)];
}

// Sets of the forms an entry offers, one bit for each. Selection depends on them: the same count
// can give a different form when the set lacks one.
constexpr unsigned kUsual =
    pluralFormBit(PluralForm::zero) | pluralFormBit(PluralForm::one) | pluralFormBit(PluralForm::other);
constexpr unsigned kSlavic = kUsual | pluralFormBit(PluralForm::few) | pluralFormBit(PluralForm::many);
constexpr unsigned kOneOther = pluralFormBit(PluralForm::one) | pluralFormBit(PluralForm::other);
// Takes out the zero form, so that a count of 0 has to go by the language's own rule.
constexpr unsigned kSlavicNoZero = kSlavic & ~pluralFormBit(PluralForm::zero);
constexpr unsigned kOtherOnly = pluralFormBit(PluralForm::other);

}  // namespace

TEST(CountedMessages, EnglishAppCountsUseTheDecimalFormat) {
  auto app = lookupAppLocalizations(kEnglish);
  struct Case {
    qint64 count;
    const char* copied;
    const char* movedToTrash;
  };
  // 0 has a wording of its own and 1 takes the singular. 21 takes the plural in English although
  // it ends in 1, and 1234 is the row that shows the thousands separator.
  const Case cases[] = {
      {0, "No songs copied", "Nothing was moved to the Trash"},
      {1, "1 song copied to the Velodia folder", "1 song was moved to the Trash"},
      {2, "2 songs copied to the Velodia folder", "2 songs were moved to the Trash"},
      {5, "5 songs copied to the Velodia folder", "5 songs were moved to the Trash"},
      {21, "21 songs copied to the Velodia folder", "21 songs were moved to the Trash"},
      {1234, "1,234 songs copied to the Velodia folder", "1,234 songs were moved to the Trash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app->songsCopiedToFolder(c.count), QString::fromUtf8(c.copied));
    EXPECT_EQ(app->songsMovedToTrash(c.count), QString::fromUtf8(c.movedToTrash));
  }
  // The App messages that write bare digits.
  EXPECT_EQ(app->songCount(1234), "1234 songs");
  EXPECT_EQ(app->songsLeavePlaylistsAndFavorites(1234),
            "The files stay where they are. 1234 songs leave your playlists and Favorites.");
  // The same message has words for 0 and grouped digits for 12345 below, so the zero form goes
  // before any number formatting.
  EXPECT_EQ(app->selectedCount(0), "None selected");
  EXPECT_EQ(app->selectedSongCount(1), "1 selected");
  EXPECT_EQ(app->selectedCount(12345), "12,345 selected");
  // Both numbers are grouped, not just the first.
  EXPECT_EQ(app->readingFolderProgress("Music", 1500, 12000),
            QString::fromUtf8("Reading Music… 1,500 of 12,000"));
}

TEST(CountedMessages, EnglishCoreAndSyncCountsArePlainDigits) {
  auto core = lookupVelodiaCoreLocalizations(kEnglish);
  auto sync = lookupCorvelleSyncLocalizations(kEnglish);
  struct Case {
    qint64 count;
    const char* albums;
    const char* queue;
    const char* changes;
  };
  // The columns treat small counts differently: albums have words for 0 while the other two print
  // the digit, and the queue message leaves the number out for 1. No column groups 1234.
  const Case cases[] = {
      {0, "No albums", "0 songs added to queue", "0 changes to send"},
      {1, "1 album", "Added to queue", "1 change to send"},
      {2, "2 albums", "2 songs added to queue", "2 changes to send"},
      {5, "5 albums", "5 songs added to queue", "5 changes to send"},
      {21, "21 albums", "21 songs added to queue", "21 changes to send"},
      {1234, "1234 albums", "1234 songs added to queue", "1234 changes to send"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core->albumCount(c.count), QString::fromUtf8(c.albums));
    EXPECT_EQ(core->songsAddedToQueue(c.count), QString::fromUtf8(c.queue));
    EXPECT_EQ(sync->changesToSend(c.count), QString::fromUtf8(c.changes));
  }
  EXPECT_EQ(core->newInPlaylistRestThere(1, "Mix"),
            QString::fromUtf8("1 new in “Mix”; the rest were already there"));
  // Here 0 selects words and no digit is shown.
  EXPECT_EQ(core->leavesInDays(0), "leaves today");
  EXPECT_EQ(core->downloadingPercent(100), "Downloading · 100%");
}

TEST(CountedMessages, FixedPartsAndEmptyForms) {
  auto app = lookupAppLocalizations(kEnglish);
  // The expected text ends in a space, which belongs to the message; trimming it would fail the
  // comparison.
  EXPECT_EQ(app->onesInCloudLeave(0),
            "The ones in the cloud leave all your devices and stay in the cloud Trash for 30 days. ");
  // The first sentence is fixed and only the second carries the count.
  EXPECT_EQ(
      app->theyLeaveCloudNow(2),
      "They leave the cloud now: there's no undo. 2 of them are still on this computer and stay on it.");
  EXPECT_EQ(app->moveSongsToRecycleBinQuestion(0),
            "Move to the Recycle Bin? On Windows, a file too large for the Recycle Bin may be deleted "
            "permanently.");
  // For 0 the last sentence says that all songs are on this computer instead of counting none.
  EXPECT_EQ(
      app->deleteAllSongsFromAccount(0),
      "Velodia deletes all songs from your account, the cloud Trash included. The songs on your devices stay "
      "on them. All of the account's songs are on this computer.");
  // At 0 the size is passed in but does not appear in the text.
  EXPECT_EQ(app->songsToFolderWithSize(0, "3 GB"), "Nothing to download.");
  // The zero form still fills in the name, so other arguments are not lost when the count is not
  // shown.
  EXPECT_EQ(app->songsDownloadedFromNamedAccount(0, "Ana"),
            "This computer has no songs downloaded from Ana's account.");
  // The count is accepted but not written in this message, in neither style: it only steers the
  // wording, if anything.
  EXPECT_EQ(app->theyLeaveAllDevices(1234).contains("1234"), false);
}

TEST(CountedMessages, UnitsAndJoinsAreTheSameEverywhere) {
  auto core = lookupVelodiaCoreLocalizations(kEnglish);
  EXPECT_EQ(core->sizeInMegabytes("1.5"), "1.5 MB");
  EXPECT_EQ(core->sizeInBytes("999"), "999 B");
  EXPECT_EQ(core->durationMinutes(7), "7 min");
  // Hours are not grouped even above a thousand.
  EXPECT_EQ(core->durationHoursMinutes(1234, 5), "1234 h 5 min");
  // The separator stays when both parts are empty, so leaving out empty parts is up to the caller.
  EXPECT_EQ(core->joinWithDot("", ""), QString::fromUtf8(" · "));
  EXPECT_EQ(core->joinWithDot("a", "b"), QString::fromUtf8("a · b"));
  EXPECT_EQ(core->joinThreeWithDots("a", "b", "c"), QString::fromUtf8("a · b · c"));
  EXPECT_EQ(core->joinThreeWithCommas("a", "b", "c"), "a, b, c");
  EXPECT_EQ(core->albumHeading(""), QString::fromUtf8("Album · "));
  EXPECT_EQ(core->onlyInTheCloudSuffix(""), ", only in the cloud");
  // Placeholder-like text in an argument is not filled again.
  EXPECT_EQ(core->playlistHeading("{name}"), QString::fromUtf8("Playlist · {name}"));
}

// The table goes through selectPluralForm, which weighs the forms at hand; the two lines after the
// loop ask for the bare category, to show where the two differ.
TEST(PluralSelection, CategoryByLanguage) {
  struct Case {
    const char* locale;
    qint64 count;
    unsigned forms;
    PluralForm expected;
  };
  // In Russian 21 ends in 1 and takes one, 22 and 1234 end in 2 and 4 and take few, but 11 to 14
  // take many. Polish keeps one for 1 alone, so 21 is many there. A count of 0 takes the zero form
  // if the entry has it; without it Russian gives many and French one.
  const Case cases[] = {
      // Russian and Ukrainian
      {"ru", 1, kSlavic, PluralForm::one},
      {"ru", 21, kSlavic, PluralForm::one},
      {"ru", 101, kSlavic, PluralForm::one},
      {"ru", 11, kSlavic, PluralForm::many},
      {"ru", 22, kSlavic, PluralForm::few},
      {"ru", 12, kSlavic, PluralForm::many},
      {"ru", 25, kSlavic, PluralForm::many},
      {"ru", 1234, kSlavic, PluralForm::few},
      {"ru", 0, kSlavic, PluralForm::zero},
      {"ru", 0, kSlavicNoZero, PluralForm::many},
      {"uk", 31, kSlavic, PluralForm::one},
      {"uk", 14, kSlavic, PluralForm::many},
      // Polish
      {"pl", 1, kSlavic, PluralForm::one},
      {"pl", 21, kSlavic, PluralForm::many},
      {"pl", 22, kSlavic, PluralForm::few},
      {"pl", 12, kSlavic, PluralForm::many},
      {"pl", 25, kSlavic, PluralForm::many},
      {"pl", 104, kSlavic, PluralForm::few},
      // 0 falls into one where the rule says so, and only when no zero form exists
      {"fr", 0, kOneOther, PluralForm::one},
      {"pt", 0, kOneOther, PluralForm::one},
      {"pt_BR", 0, kOneOther, PluralForm::one},
      {"en", 0, kOneOther, PluralForm::other},
      {"de", 0, kOneOther, PluralForm::other},
      {"fr", 0, kUsual, PluralForm::zero},
      // exact matches before the category
      {"ja", 1, kOtherOnly, PluralForm::other},
      {"ja", 1, kOneOther, PluralForm::one},
      {"tr", 1, kOtherOnly, PluralForm::other},
      {"eo", 1, kUsual, PluralForm::one},
      {"eo", 21, kUsual, PluralForm::other},
      {"es", 1000000, kUsual, PluralForm::other},
      {"it", 1000000, kUsual, PluralForm::other},
  };
  for (const Case& c : cases) {
    const PluralForm got = selectPluralForm(c.count, QString::fromLatin1(c.locale), c.forms);
    EXPECT_EQ(got, c.expected) << c.locale << " " << c.count << ": got " << formName(got);
  }
  // The rule for Spanish says many for a million, yet the table expects other, because kUsual has
  // no many form to use.
  EXPECT_EQ(pluralCategory(1000000, "es"), PluralForm::many);
  // Esperanto as a bare category gives other even for 1. The table still expects one, since an
  // exact match for 1 is tried before the category.
  EXPECT_EQ(pluralCategory(1, "eo"), PluralForm::other);
}

TEST(PluralSelection, CountedTextFillsTheChosenForm) {
  // A Russian entry as a translator would write it: the one form serves 21 too, so it shows the count.
  const MessageEntry restored{
      nullptr,
      nullptr,
      {u"Ничего не восстановлено", u"{count} песня восстановлена", nullptr, u"{count} песни восстановлены",
       u"{count} песен восстановлено", u"{count} песни восстановлено"}};
  // The six texts of the entry follow the order of PluralForm: zero, one, two, few, many, other. A
  // null marks a form the entry does not have, like two here.
  const auto ru = QStringLiteral("ru");
  EXPECT_EQ(countedText(restored, ru, 0, NumberStyle::plainDigits, {}),
            QString::fromUtf8("Ничего не восстановлено"));
  // 21 lands on the same form as 1, so that text needs the {count} placeholder; a written-out "1"
  // would be wrong here.
  EXPECT_EQ(countedText(restored, ru, 21, NumberStyle::plainDigits, {}),
            QString::fromUtf8("21 песня восстановлена"));
  EXPECT_EQ(countedText(restored, ru, 1234, NumberStyle::plainDigits, {}),
            QString::fromUtf8("1234 песни восстановлены"));
  // Same form as the line before, as the style changes only the digits: Russian groups thousands
  // with a no-break space, which a plain space in the expected text would not match.
  EXPECT_EQ(countedText(restored, ru, 1234, NumberStyle::localeDecimal, {}),
            QString::fromUtf8("1\u00A0234 песни восстановлены"));

  // No zero form, so 0 goes by the French rule and takes the singular with its digit, "0 morceau
  // ajouté".
  const MessageEntry frToast{
      nullptr,
      nullptr,
      {nullptr, u"{count} morceau ajouté", nullptr, nullptr, nullptr, u"{count} morceaux ajoutés"}};
  EXPECT_EQ(countedText(frToast, "fr", 0, NumberStyle::plainDigits, {}),
            QString::fromUtf8("0 morceau ajouté"));
  EXPECT_EQ(countedText(frToast, "fr", 2, NumberStyle::plainDigits, {}),
            QString::fromUtf8("2 morceaux ajoutés"));
}

TEST(NumberFormat, DecimalByLocaleName) {
  EXPECT_EQ(formatDecimalInteger(1234, "en"), "1,234");
  // German groups with points where English uses commas, and a number of seven digits is split
  // twice.
  EXPECT_EQ(formatDecimalInteger(1234567, "de"), "1.234.567");
  EXPECT_EQ(formatDecimalInteger(999, "en"), "999");
  EXPECT_EQ(formatDecimalNumber(1.5, "en"), "1.5");
  // Every catalogue locale name has symbols (Esperanto once its own are installed).
  registerEsperantoNumberSymbols();
  // Asks for the symbols and then formats with them, so a name that is known but yields no text is
  // caught too.
  for (const char* name :
       {"de", "en", "eo", "es", "fi", "fr", "it", "ja", "nl", "pl", "pt", "pt_BR", "ru", "tr", "uk"}) {
    EXPECT_TRUE(hasNumberSymbols(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(formatDecimalInteger(1234, QString::fromLatin1(name)).isEmpty()) << name;
  }
  // The name with an underscore is understood as it stands, so callers can pass catalogue names
  // straight on.
  EXPECT_EQ(formatDecimalInteger(1234567, "pt_BR"), "1.234.567");
  // Percents in the locale's own pattern, whole numbers only.
  EXPECT_EQ(formatPercent(0.426, "en"), "43%");
  // 0.3 percent rounds down to 0, and no decimals are added to show that something is there.
  EXPECT_EQ(formatPercent(0.003, "en"), "0%");
  // German puts a no-break space before the sign, which keeps number and sign on one line.
  EXPECT_EQ(formatPercent(0.5, "de"), QString::fromUtf8("50\u00A0%"));
  EXPECT_EQ(formatPercent(1.0, "eo"), QString::fromUtf8("100\u00A0%"));
  // Written as a try block because the text of the error is compared as well. FAIL ends the test
  // if the call returns, so a silent fallback to another locale would not pass.
  try {
    formatDecimalInteger(1, "xx");
    FAIL() << "a locale without symbols must fail";
  } catch (const InvalidLocaleError& e) {
    EXPECT_STREQ(e.what(), "Invalid locale \"xx\"");
  }
}

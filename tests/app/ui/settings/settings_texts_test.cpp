/*
 * Checks the text side of the settings without building a page: release notes from JSON to the
 * items a locale gets, mail and community links, byte sizes, and the list of licences. Most tests
 * run a table of inputs and expected results, with a trace that names the failing row. The parsing
 * tests work on literals, while the loading tests go through files and wait for the task. The log
 * sink is shared by the whole process, so the test that replaces it also resets it. The licence
 * test fills a registry of its own.
 */
#include "app/core/log.h"
#include "app/messages/byte_size.h"
#include "app/messages/localization_scope.h"
#include "app/ui/settings/licences_page.h"
#include "app/ui/settings/release_notes.h"
#include "app/ui/settings/settings_launcher.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

using namespace velodia;
using velodia::testing::await;

namespace {

// Reduces entries to their versions in order, so one comparison shows both what was skipped and
// how the rest is arranged.
QStringList releaseVersions(const std::vector<ReleaseNotesEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.version;
  return out;
}

// Damage costs only the smallest part it touches: an item, a language or a version. Valid JSON of
// the wrong shape gives an empty list; only text that is not JSON throws.
TEST(ReleaseNotesParse, SkipsWhatIsMalformedAndKeepsTheRest) {
  struct Case {
    const char* name;
    const char* json;
    QStringList versions;
  };
  // In "element not an object" the 3 is passed over and version 1 after it survives. In the last
  // row en is a list, the items of pt are a string and those of de hold a number and blanks, so no
  // language is left and the version goes too.
  const Case cases[] = {
      {"top level not an object", R"([1, 2])", {}},
      {"versions is an object", R"({"versions": {"version": "1"}})", {}},
      {"versions missing", R"({"other": []})", {}},
      {"element not an object",
       R"({"versions": [3, {"version": "1", "date": "2024-01-02",
          "notes": {"en": {"items": ["a"]}}}]})",
       {"1"}},
      {"version not a string",
       R"({"versions": [{"version": 2, "date": "2024-01-02",
          "notes": {"en": {"items": ["a"]}}}]})",
       {}},
      {"date is a word",
       R"({"versions": [{"version": "1", "date": "yesterday",
          "notes": {"en": {"items": ["a"]}}}]})",
       {}},
      {"date missing", R"({"versions": [{"version": "1", "notes": {"en": {"items": ["a"]}}}]})", {}},
      {"date-time in UTC",
       R"({"versions": [{"version": "1", "date": "2025-02-10T08:30:00Z",
          "notes": {"en": {"items": ["a"]}}}]})",
       {"1"}},
      {"notes not an object", R"({"versions": [{"version": "1", "date": "2024-01-02", "notes": []}]})", {}},
      {"every key ignored",
       R"({"versions": [{"version": "1", "date": "2024-01-02",
          "notes": {"en": [], "pt": {"items": "x"}, "de": {"items": [1, "   ", ""]}}}]})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(releaseVersions(parseReleaseNotes(c.json)), c.versions);
  }
  EXPECT_ANY_THROW(parseReleaseNotes("{ not json"));
}

TEST(ReleaseNotesParse, KeepsItemsAsWrittenAndDropsBlankOnes) {
  const auto entries = parseReleaseNotes(R"({"versions": [{"version": "1", "date": "2024-01-02",
      "notes": {"en": {"items": ["   ", " padded ", 7, "", "plain"]}, "fr": {"items": ["  "]}}}]})");
  ASSERT_EQ(entries.size(), 1u);
  // French had only a blank item, so the language itself is missing and not present with an empty
  // list.
  EXPECT_EQ(entries[0].notes.keys(), QStringList{"en"});
  // Blankness is judged without the surrounding spaces, but an item that is kept keeps them.
  EXPECT_EQ(entries[0].notes["en"], (QStringList{" padded ", "plain"}));
}

TEST(ReleaseNotesParse, NewestFirstAndTheLocaleChoosesItsItems) {
  auto entries = parseReleaseNotes(R"({"versions": [
      {"version": "old", "date": "2024-12-01", "notes": {"pt": {"items": ["pt old"]}, "pt_BR": {"items": ["br old"]}}},
      {"version": "new", "date": "2025-02-10", "notes": {"pt": {"items": ["pt new"]}}},
      {"version": "en", "date": "2024-06-01", "notes": {"en": {"items": ["english"]}}},
      {"version": "de", "date": "2024-05-01", "notes": {"de": {"items": ["deutsch"]}}}]})");
  sortReleaseNotes(entries);
  // The order follows the dates from 2025-02-10 down to 2024-05-01. The input has "old" before
  // "new", so the sort has something to move.
  EXPECT_EQ(releaseVersions(entries), (QStringList{"new", "old", "en", "de"}));
  struct Case {
    const char* version;
    const char* language;
    const char* country;
    std::optional<QStringList> items;
  };
  // The search goes from language with country to language alone and then to English. For pt_BR,
  // "old" has its own items, "new" falls back to pt and "en" to English, while "de" has none of
  // the three and gives no value.
  const Case cases[] = {
      {"old", "pt", "BR", QStringList{"br old"}}, {"new", "pt", "BR", QStringList{"pt new"}},
      {"en", "pt", "BR", QStringList{"english"}}, {"de", "pt", "BR", std::nullopt},
      {"old", "pt", "", QStringList{"pt old"}},   {"de", "de", "AT", QStringList{"deutsch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.language + "_" + c.country);
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.version == c.version; });
    EXPECT_EQ(notesForLocale(*it, c.language, c.country), c.items);
  }
}

TEST(ReleaseNotesLoad, AMissingOrBrokenAssetGivesNoEntriesAndALogLine) {
  QStringList lines;
  // The sink writes into a local list, so it has to be reset before the test returns. That is why
  // the reset stands ahead of the ASSERT on the number of lines, which may leave early.
  setLogSink([&](const QString& line) { lines << line; });
  QTemporaryDir dir;
  const QString broken = dir.filePath("notes.json");
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{ nope");
  // Closing writes the buffered text out, so the loader finds the broken content and not an empty
  // file.
  f.close();
  EXPECT_TRUE(await(loadReleaseNotes(dir.filePath("missing.json"))).empty());
  EXPECT_TRUE(await(loadReleaseNotes(broken)).empty());
  setLogSink({});
  // One line for the missing file and one for the broken one, both with the same prefix.
  ASSERT_EQ(lines.size(), 2);
  for (const QString& line : lines)
    EXPECT_TRUE(line.startsWith("notas de versão: falha ao ler: ")) << line.toStdString();
}

TEST(ReleaseNotesLoad, TheShippedNotesParse) {
  const auto entries = await(loadReleaseNotes());
  ASSERT_FALSE(entries.empty());
  // Tied to the shipped asset: a newer entry there changes the first version and this expectation
  // with it.
  EXPECT_EQ(entries.front().version, "0.1.1");
  EXPECT_TRUE(notesForLocale(entries.front(), "en", "").has_value());
}

TEST(SettingsLinks, MailAddressesAndTheCommunityLabel) {
  EXPECT_EQ(mailAddress("hello@example.org"), "mailto:hello@example.org") << "no query without a subject";
  EXPECT_EQ(mailAddress("hello@example.org", QString("Report an issue on version 0.1.1")),
            "mailto:hello@example.org?subject=Report%20an%20issue%20on%20version%200.1.1");
  // An unescaped & would end the subject and begin another field of the query, so it becomes %26,
  // and the question mark %3F.
  EXPECT_EQ(mailAddress("a@b.c", QString("Relatar & mais?")), "mailto:a@b.c?subject=Relatar%20%26%20mais%3F");
  EXPECT_EQ(communityPathLabel("https://www.reddit.com/r/velodia/"), "r/velodia");
  // Empty path segments are dropped, so doubled slashes leave no gap in the label.
  EXPECT_EQ(communityPathLabel("https://example.org//a//b"), "a/b");
}

TEST(FormatByteSize, ThresholdsAndLocales) {
  const auto en = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
  const auto de = lookupVelodiaCoreLocalizations(Locale{"de", {}, {}});
  const auto eo = lookupVelodiaCoreLocalizations(Locale{"eo", {}, {}});
  struct Case {
    qint64 bytes;
    const char* text;
  };
  // Units step by 1000, and a value moves up as soon as rounding would show 1000. 999,499 bytes
  // round to 999 KB, but 999,500 would round to 1000 KB and so read 1.0 MB; likewise 999,950,000
  // would be 1000.0 MB and reads 1.0 GB. GB is the largest unit in the table, and a negative size
  // reads as zero.
  for (const Case& c : {Case{-5, "0 B"}, Case{999, "999 B"}, Case{1000, "1 KB"}, Case{999'499, "999 KB"},
                        Case{999'500, "1.0 MB"}, Case{999'949'999, "999.9 MB"}, Case{999'950'000, "1.0 GB"},
                        Case{1'234'567'890'123, "1,234.6 GB"}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatByteSize(c.bytes, *en), c.text);
  }
  // German swaps the marks: a point groups the thousands and a comma starts the decimals.
  EXPECT_EQ(formatByteSize(1'234'567'890'123, *de), "1.234,6 GB");
  EXPECT_EQ(formatByteSize(1'234'567'890'123, *eo), "1,234.6 GB") << "Esperanto writes sizes the English way";
}

TEST(LicencesPage, ListsTheShippedIconsAndFfmpegTwice) {
  // A local registry keeps the counts below exact whatever other tests have put into the shared
  // one.
  LicenceRegistry registry;
  registerMediaLicenses(registry);
  registerFontLicenses(registry);
  const auto entries = licencePageEntries(registry);
  QStringList packages;
  for (const auto& e : entries) {
    packages << e.package;
    EXPECT_FALSE(e.text.trimmed().isEmpty()) << e.package.toStdString();
  }
  EXPECT_EQ(packages.count("FFmpeg"), 2);
  EXPECT_EQ(packages.count("libmpv"), 1);
  EXPECT_EQ(packages.count("mbed TLS"), 1);
  EXPECT_EQ(packages.count("Noto Sans"), 1);
  EXPECT_EQ(packages.first(), "Velodia icons");
  // The entries list FFmpeg twice, while the package list built from them names it once.
  EXPECT_EQ(licencePackages(entries).count("FFmpeg"), 1);
  // Every library the program links with, each with the text of its own licence.
  const std::pair<const char*, const char*> linked[] = {
      {"Qt", "GNU LESSER GENERAL PUBLIC LICENSE"},
      {"QtKeychain", "BSD-2-Clause"},
      {"SQLite", "public domain"},
      {"TagLib", "Mozilla Public License Version 1.1"},
      {"OpenSSL", "Apache License"},
      {"zlib", "Jean-loup Gailly and Mark Adler"},
      {"ICU", "Unicode, Inc."},
  };
  for (const auto& pair : linked) {
    const QString package = QString::fromUtf8(pair.first), text = QString::fromUtf8(pair.second);
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const LicenceEntry& e) {
      // The name alone would also match an entry with the wrong text, so a phrase from the licence
      // must occur in the same entry. Where a package has several entries, one that matches is
      // enough.
      return e.package == package && e.text.contains(text, Qt::CaseInsensitive);
    });
    EXPECT_NE(found, entries.end()) << pair.first;
  }
  // Where a notice only points at a licence the system keeps, its text comes along.
  EXPECT_EQ(packages.count("TagLib"), 2);
  EXPECT_EQ(packages.count("OpenSSL"), 2);
}

}  // namespace

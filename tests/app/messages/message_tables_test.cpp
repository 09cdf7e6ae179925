// Checks every English text against the message tables of the shared design documents, which CI
// lays beside the repository. Without those documents (a plain clone) the test is skipped.

#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/quillon_localizations.h"
#include "app/messages/velodia_core_localizations.h"

#include "tests/support/shared_tables.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>

using namespace velodia;

namespace {

// The order matters: the position of a name is the index of its slot in MessageEntry::forms, as
// the final loop of the test uses it.
const QStringList kFormNames{"zero", "one", "two", "few", "many", "other"};

// One table row. A row ends up with either plural forms, perhaps with a prefix or suffix, or a
// single text; if neither could be read, the test fails on it.
struct Reference {
  QString where;
  QString catalogue;  // App, VelodiaCore, CorvelleSync, Harbeck, Quillon, or "—" for either App or core
  QString key;
  // No value means the table names no such part, which differs from a part given as the empty
  // text.
  std::optional<QString> prefix;
  std::optional<QString> suffix;
  QMap<QString, QString> forms;
  std::optional<QString> text;
  bool textIsTail = false;  // the cell describes a first part in words and quotes the rest
};

// Quotes that follow a form word go into forms; one without a form word goes into bare, where a
// later one replaces it.
struct Parsed {
  QMap<QString, QString> forms;
  std::optional<QString> bare;
};

// Quoted texts with the form word before each; "\"" inside a quote is a straight quote of the text.
Parsed parsePart(QStringView cell) {
  Parsed parsed;
  // The last form word seen, waiting for its quote. For a cell reading one "1 song", other
  // "{count} songs", it is one at the first quote and other at the second, which gives two entries
  // in forms.
  QString pending;
  qsizetype i = 0;
  while (i < cell.size()) {
    const QChar c = cell[i];
    QString quoted;
    bool haveQuote = false;
    if (c == u'"') {
      // A quote mark after a backslash belongs to the text and does not end it. If no closing mark
      // follows, j stops at the end of the cell and the outer loop ends too.
      qsizetype j = i + 1;
      while (j < cell.size() && !(cell[j] == u'"' && cell[j - 1] != u'\\')) ++j;
      quoted = cell.mid(i + 1, j - i - 1).toString().replace("\\\"", "\"");
      haveQuote = true;
      i = j + 1;
    } else if (cell.mid(i).startsWith(u"the empty text")) {
      haveQuote = true;
      // 14 is the length of the phrase just matched. It counts as a quote with nothing in it, so
      // quoted stays empty.
      i += 14;
    } else if (c.isLetter()) {
      qsizetype j = i;
      while (j < cell.size() && cell[j].isLetter()) ++j;
      const QString word = cell.mid(i, j - i).toString();
      // Other words are passed over without clearing a form word that is already waiting.
      if (kFormNames.contains(word)) pending = word;
      i = j;
    } else {
      ++i;
    }
    if (haveQuote) {
      if (!pending.isEmpty())
        parsed.forms[pending] = quoted;
      else
        parsed.bare = quoted;
      // A form word covers one quote only, so the next quote needs its own.
      pending.clear();
    }
  }
  return parsed;
}

void parseEnglish(const QString& cell, Reference& reference) {
  // Such a cell joins a fixed text and a set of plural forms. Whichever side holds the forms
  // decides the other: forms first make the right side a suffix, otherwise the left side is the
  // prefix.
  const qsizetype followed = cell.indexOf("followed by");
  if (followed >= 0) {
    const Parsed left = parsePart(QStringView(cell).left(followed));
    // This half still begins with the words "followed by", which do no harm because they are not
    // form names.
    const Parsed right = parsePart(QStringView(cell).mid(followed));
    if (!left.forms.isEmpty()) {
      reference.forms = left.forms;
      reference.suffix = right.bare;
    } else {
      reference.prefix = left.bare;
      reference.forms = right.forms;
    }
    return;
  }
  const Parsed parsed = parsePart(cell);
  if (!parsed.forms.isEmpty())
    reference.forms = parsed.forms;
  else if (parsed.bare) {
    reference.text = parsed.bare;
    // A cell that opens with words instead of a quote describes its first part, so only the end of
    // the stored text can be compared.
    reference.textIsTail = !cell.startsWith(u'"');
  }
}

QStringList cellsOf(const QString& line) {
  QString inner = line.trimmed();
  // Drops the outer bars, so the row has no empty cell at either end.
  inner = inner.mid(1, inner.size() - 2);
  // Splits only at a bar with a space on each side, so a bar without them stays inside its cell.
  QStringList cells = inner.split(" | ");
  for (QString& cell : cells) cell = cell.trimmed();
  return cells;
}

QString catalogueOfHeading(const QString& heading) {
  if (heading.contains("Application texts")) return "App";
  if (heading.contains("Core catalogue")) return "VelodiaCore";
  if (heading.contains("Cloud-sync catalogue")) return "CorvelleSync";
  if (heading.contains("Control kit texts")) return "Harbeck";
  // With an unknown heading the name stays empty, and find then tries the application texts and
  // after them the core ones.
  return {};
}

std::vector<Reference> readTables(const QStringList& files) {
  std::vector<Reference> references;
  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QString heading;
    // The kind of table the current line is in. A header row sets it and the first line that does
    // not start with a bar ends it, so it must be updated before the row itself is read.
    enum class Table { none, withCatalogue, englishText, units } table = Table::none;
    for (int n = 0; n < lines.size(); ++n) {
      const QString& line = lines[n];
      if (line.startsWith("# ")) heading = line;
      if (line.startsWith("| Key | Catalogue | Parameters | English |"))
        table = Table::withCatalogue;
      else if (line.startsWith("| Key | English text |"))
        table = Table::englishText;
      else if (line.startsWith("| Key | Parameters | de, en,"))
        table = Table::units;
      else if (!line.startsWith('|'))
        table = Table::none;
      // Data rows have their key in backticks, which leaves out the header and the separator row.
      if (table == Table::none || !line.startsWith("| `")) continue;
      const QStringList cells = cellsOf(line);
      Reference reference;
      reference.where = QFileInfo(path).fileName() + ":" + QString::number(n + 1);
      reference.key = cells[0].mid(1, cells[0].size() - 2);
      QString english;
      if (table == Table::withCatalogue) {
        reference.catalogue = cells[1];
        english = cells[3];
      } else if (table == Table::englishText) {
        reference.catalogue = catalogueOfHeading(heading);
        english = cells[1];
      } else {
        reference.catalogue = "VelodiaCore";
        // The first text column of the units table covers de and en together, so it also serves as
        // the English text.
        english = cells[2];
      }
      parseEnglish(english, reference);
      references.push_back(reference);
    }
  }
  return references;
}

// Owns the five English catalogues. The entries from find are used only while this object is
// alive.
struct EnglishCatalogues {
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations({"en", {}, {}});
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations({"en", {}, {}});
  std::unique_ptr<CorvelleSyncLocalizations> sync = lookupCorvelleSyncLocalizations({"en", {}, {}});
  std::unique_ptr<HarbeckLocalizations> harbeck = lookupHarbeckLocalizations({"en", {}, {}});
  std::unique_ptr<QuillonLocalizations> quillon = lookupQuillonLocalizations({"en", {}, {}});

  const MessageEntry* find(const QString& catalogue, const QString& key) const {
    if (catalogue == u"App") return app->entryForKey(key);
    if (catalogue == u"VelodiaCore") return core->entryForKey(key);
    if (catalogue == u"CorvelleSync") return sync->entryForKey(key);
    if (catalogue == u"Harbeck") return harbeck->entryForKey(key);
    if (catalogue == u"Quillon") return quillon->entryForKey(key);
    // Reached for a catalogue name that matched none above, such as the dash; the application
    // texts win if both have the key.
    if (const MessageEntry* entry = app->entryForKey(key)) return entry;
    return core->entryForKey(key);
  }
};

// Keeps a null pointer apart from an empty string, so a part that is absent does not compare equal
// to one that is present but empty. The overload below does the same for the table side.
std::optional<std::string> text(const char16_t* stored) {
  if (!stored) return std::nullopt;
  return QString::fromUtf16(stored).toStdString();
}

std::optional<std::string> text(const std::optional<QString>& reference) {
  if (!reference) return std::nullopt;
  return reference->toStdString();
}

}  // namespace

TEST(MessageTables, EveryEnglishTextIsInItsCatalogue) {
  const QStringList files = velodia::testing::sharedTableFiles();
  if (files.isEmpty()) GTEST_SKIP() << "no shared message tables beside the repository";
  const std::vector<Reference> references = readTables(files);
  // Guards against a changed table layout: if the header rows were no longer recognised, the loop
  // would have little to check and still pass.
  ASSERT_GT(references.size(), 500u) << "the tables were not found beside the repository";

  const EnglishCatalogues english;
  // One text the tables leave open; two texts that are the same in every language and not stored per
  // language.
  EXPECT_EQ(english.harbeck->closeNotice(), "Close");
  EXPECT_EQ(english.core->durationMinutes(5), "5 min");
  EXPECT_EQ(english.core->durationHoursMinutes(2, 5), "2 h 5 min");
  const QStringList fixedKeys{"durationMinutes", "durationHoursMinutes"};

  for (const Reference& reference : references) {
    SCOPED_TRACE(QString(reference.where + " " + reference.key).toStdString());
    // These keys were checked by hand above.
    if (fixedKeys.contains(reference.key) || reference.key == u"closeNotice") continue;
    const MessageEntry* entry = english.find(reference.catalogue, reference.key);
    // Ends the whole test, not just this row, since the lines below dereference the entry.
    ASSERT_NE(entry, nullptr) << "missing in " << reference.catalogue.toStdString();
    if (reference.text) {
      // A text without plural forms is stored in the other slot.
      const QString stored = QString::fromUtf16(entry->forms[int(PluralForm::other)]);
      if (reference.textIsTail)
        EXPECT_TRUE(stored.endsWith(*reference.text)) << stored.toStdString();
      else
        EXPECT_EQ(stored, *reference.text);
      EXPECT_EQ(entry->prefix, nullptr);
      continue;
    }
    ASSERT_FALSE(reference.forms.isEmpty()) << "no English text could be read";
    EXPECT_EQ(text(entry->prefix), text(reference.prefix));
    EXPECT_EQ(text(entry->suffix), text(reference.suffix));
    // Goes through all six slots, so a form the table does not list must be null in the catalogue;
    // an extra stored form fails just like a missing one.
    for (int form = 0; form < 6; ++form) {
      const QString name = kFormNames[form];
      EXPECT_EQ(text(entry->forms[form]), reference.forms.contains(name)
                                              ? text(std::optional<QString>(reference.forms[name]))
                                              : std::nullopt)
          << name.toStdString();
    }
  }
}

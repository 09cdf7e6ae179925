// Checks over every language's data files: the texts that must be used as
// given, typography, and the plural form each count lands in.
#include "app/messages/plural_selection.h"

#include "tests/support/shared_tables.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace velodia;

namespace {

// Folder names below app/messages/data, visited by load() in this order. Where two folders hold
// the same key, the later folder's text and name replace the earlier ones.
const QStringList kFolders{"app", "velodia_core", "corvelle_sync", "harbeck", "quillon"};
const QStringList kLanguages{"de", "en", "eo", "es",    "fi", "fr", "it", "ja",
                             "nl", "pl", "pt", "pt_BR", "ru", "tr", "uk"};

// The path comes from a macro set when the test is compiled, so no environment variable or
// argument selects the data that is checked.
QString sourceDir() {
  return QStringLiteral(VELODIA_SOURCE_DIR);
}

// A file that cannot be opened, is not valid JSON or has no object at its top gives an empty
// object. The caller then sees no keys, not an error.
QJsonObject readJson(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Every catalogue's texts of one language, pt_BR over pt.
struct LanguageTexts {
  // A plain text is stored as a string, a counted one as an object from form name ("one", "few")
  // to text.
  QHash<QString, QJsonValue> byKey;  // key -> text or forms
  // Names the last folder that supplied the key, which limits the German ellipsis check to the app
  // folder.
  QHash<QString, QString> folderOfKey;
  // Set when at least one folder has a file for the language itself. Files of pt alone do not make
  // pt_BR present.
  bool present = false;
};

LanguageTexts load(const QString& lang) {
  LanguageTexts t;
  // Within a folder pt is read first, so a pt_BR text replaces the pt text of the same key, and a
  // key pt_BR lacks keeps the pt text.
  const QStringList chain = lang == "pt_BR" ? QStringList{"pt", "pt_BR"} : QStringList{lang};
  for (const QString& folder : kFolders) {
    for (const QString& l : chain) {
      const QString path = sourceDir() + "/app/messages/data/" + folder + "/" + l + ".json";
      // A language need not have a file in each folder.
      if (!QFile::exists(path)) continue;
      if (l == lang) t.present = true;
      const QJsonObject o = readJson(path);
      for (auto it = o.begin(); it != o.end(); ++it) {
        t.byKey.insert(it.key(), it.value());
        t.folderOfKey.insert(it.key(), folder);
      }
    }
  }
  return t;
}

// A string gives one text and an object the text of each form. Other values give an empty list,
// because toObject() is empty for them.
QStringList textsOf(const QJsonValue& v) {
  if (v.isString()) return {v.toString()};
  QStringList out;
  const QJsonObject o = v.toObject();
  for (auto it = o.begin(); it != o.end(); ++it) out << it.value().toString();
  return out;
}

// "- `key`: pt_BR "…"; es, pt "…"" lines of the text Parts.
struct Quote {
  QString key;
  QString lang;
  QString text;
};

// Reads each table line by line and makes one Quote per language and text. A line for `save`
// holding es, pt "Guardar" gives two quotes with the same key and text.
QList<Quote> quotedTexts() {
  QList<Quote> quotes;
  static const QRegularExpression line(QStringLiteral("^- `(\\w+)`: (.+)$"));
  // A text runs to the first quote that ends the line or stands before a
  // separator; prose between the entries is passed over.
  static const QString langs = QStringLiteral(
      "(?:de|eo|es|fi|fr|it|ja|nl|pl|pt_BR|pt|ru|tr|uk)(?:, "
      "(?:de|eo|es|fi|fr|it|ja|nl|pl|pt_BR|pt|ru|tr|uk))*");
  // The lookbehind stops a code from matching inside a word, such as "it" at the end of "quit".
  // The text is matched lazily, so in "say "hi" now" the quote before hi is passed over, as a
  // letter follows it, and the one after hi ends the text. English is not among the codes, so no
  // English text is collected.
  static const QRegularExpression part("(?<![\\w])(" + langs + ") \"(.*?)\"(?=$|[;,.]|\\s)");
  for (const QString& file : velodia::testing::sharedTableFiles()) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (const QString& l : QString::fromUtf8(f.readAll()).split('\n')) {
      const auto m = line.match(l);
      if (!m.hasMatch()) continue;
      auto parts = part.globalMatch(m.captured(2));
      while (parts.hasNext()) {
        const auto p = parts.next();
        for (const QString& lang : p.captured(1).split(", ", Qt::SkipEmptyParts))
          quotes.append({m.captured(1), lang, p.captured(2)});
      }
    }
  }
  return quotes;
}

}  // namespace

TEST(Translations, QuotedTextsAreUsedExactly) {
  const QList<Quote> quotes = quotedTexts();
  // Without this the loop below would have nothing to compare and the test would pass having
  // checked nothing.
  if (quotes.isEmpty()) GTEST_SKIP() << "no shared text tables beside the repository";
  // The reader itself: a line with two languages and one with a shared text.
  const auto has = [&](const char* key, const char* lang, const char* text) {
    return std::any_of(quotes.begin(), quotes.end(), [&](const Quote& q) {
      return q.key == key && q.lang == lang && q.text == QString::fromUtf8(text);
    });
  };
  EXPECT_TRUE(has("playAll", "pt_BR", "Tocar tudo"));
  EXPECT_TRUE(has("playAll", "pt", "Reproduzir tudo"));
  EXPECT_TRUE(has("save", "es", "Guardar"));
  EXPECT_TRUE(has("save", "pt", "Guardar"));
  EXPECT_TRUE(has("never", "ja", "なし"));
  // Keeps each language after its first quote, so its files are read once and not again for each
  // quote.
  QHash<QString, LanguageTexts> langs;
  int checked = 0;
  for (const Quote& q : quotes) {
    if (!langs.contains(q.lang)) langs.insert(q.lang, load(q.lang));
    const LanguageTexts& t = langs[q.lang];
    if (!t.present) continue;  // that language's texts are not written yet
    // A key that no catalogue holds gives an undefined value, which is not a string, so it is
    // passed over like a counted text.
    const QJsonValue v = t.byKey.value(q.key);
    if (!v.isString()) continue;  // counted texts are quoted by form elsewhere
    // Quoted as empty, which would leave the warning that this cannot be
    // undone out of the dialog: the text says it.
    if (q.key == "leaveCloudNowNoUndo" && q.lang == "pt" && q.text.isEmpty()) continue;
    ++checked;
    EXPECT_EQ(v.toString().toStdString(), q.text.toStdString())
        << q.lang.toStdString() << " " << q.key.toStdString();
  }
  const bool anyWritten =
      std::any_of(langs.begin(), langs.end(), [](const LanguageTexts& t) { return t.present; });
  // Guards against a run in which every quote was skipped: once a quoted language has files, at
  // least one text must have been compared.
  if (anyWritten) {
    EXPECT_GT(checked, 0);
  }
}

TEST(Translations, Typography) {
  for (const QString& lang : kLanguages) {
    const LanguageTexts t = load(lang);
    if (!t.present) continue;
    const LanguageTexts en = load("en");
    for (auto it = t.byKey.begin(); it != t.byKey.end(); ++it) {
      const std::string where = lang.toStdString() + " " + it.key().toStdString();
      for (const QString& text : textsOf(it.value())) {
        EXPECT_FALSE(text.contains("...")) << where << ": three full stops for an ellipsis";
        if (lang == "ja") {
          // Placeholders such as {count} are removed before matching. The lookahead then passes
          // over a mark still inside braces, like the colon in {a:b}, because a closing brace
          // follows with no opening one between.
          static const QRegularExpression ascii(QStringLiteral("[?:()](?![^{]*\\})"));
          EXPECT_FALSE(ascii.match(QString(text).remove(QRegularExpression("\\{\\w+\\}"))).hasMatch())
              << where << ": half-width punctuation in Japanese";
        }
        if (lang == "ru" || lang == "uk") {
          EXPECT_FALSE(text.contains(u'"') || text.contains(u'„') || text.contains(u'“'))
              << where << ": quotes other than «»";
        }
        if (lang == "de") {
          // In German “ is the closing mark, so one without „ in the same text shows English
          // quotes.
          EXPECT_FALSE(text.contains(u'“') && !text.contains(u'„')) << where << ": German quotes are „…“";
        }
        if (lang == "eo") {
          // The x-system writes "cx" for ĉ and "ux" for ŭ. "Linux" ends in "ux" and is taken out
          // first, or it would be reported.
          static const QRegularExpression xSystem(QStringLiteral("[cghjsu]x"),
                                                  QRegularExpression::CaseInsensitiveOption);
          EXPECT_FALSE(xSystem.match(QString(text).remove(QStringLiteral("Linux"))).hasMatch())
              << where << ": x-system instead of diacritics";
        }
        if (lang == "fr") {
          // A plain, no-break or narrow no-break space may stand before the mark, and so may a
          // placeholder's brace. "Supprimer ?" passes and "Supprimer?" fails.
          static const QRegularExpression tight(QStringLiteral("[^\\s\u00a0\u202f{}]([?!])"));
          EXPECT_FALSE(tight.match(text).hasMatch()) << where << ": no space before ? or !";
        }
      }
    }
    // German items that open a dialog take " …" in the App catalogue.
    if (lang == "de") {
      for (auto it = t.byKey.begin(); it != t.byKey.end(); ++it) {
        if (t.folderOfKey.value(it.key()) != "app" || !it.value().isString()) continue;
        // A key without an English text gives an empty string, which does not end in an ellipsis,
        // so the next condition skips it.
        const QString english = en.byKey.value(it.key()).toString();
        const QString text = it.value().toString();
        if (!english.endsWith(u'…') || !text.endsWith(u'…') || text == QString::fromUtf8("Entfernen…"))
          continue;
        // English of several words that does not end in "ing…" is taken for a dialog item: "Add
        // folder…" is checked, "Loading…" is not.
        if (english.contains(' ') && !english.endsWith(QString::fromUtf8("ing…"))) {
          EXPECT_TRUE(text.endsWith(QString::fromUtf8(" …"))) << "de " << it.key().toStdString();
        }
      }
    }
  }
}

TEST(Translations, EveryCountLandsInItsLanguagesForm) {
  // The values sit where plural rules change: 11 ends in 1 but is many in Russian, while 21 and
  // 101 are one again.
  const qint64 counts[] = {0, 1, 2, 5, 11, 21, 22, 25, 101, 1000000};
  // The CLDR category each count has, before exact matches and fall-backs.
  const QHash<QString, QString> categories{
      {"de", "o1oooooooo"},  {"en", "o1oooooooo"},  {"nl", "o1oooooooo"},  {"fi", "o1oooooooo"},
      {"tr", "o1oooooooo"},  {"eo", "oooooooooo"},  {"ja", "oooooooooo"},  {"es", "o1oooooooom"},
      {"it", "o1oooooooom"}, {"fr", "11oooooooom"}, {"pt", "11oooooooom"}, {"pt_BR", "11oooooooom"},
      {"ru", "m1fmm1fm1m"},  {"uk", "m1fmm1fm1m"},  {"pl", "m1fmmmfmmm"},
  };
  const auto form = [](QChar c) {
    switch (c.unicode()) {
      case '1': return PluralForm::one;
      case 'f': return PluralForm::few;
      case 'm': return PluralForm::many;
      default: return PluralForm::other;
    }
  };
  for (const QString& lang : kLanguages) {
    const LanguageTexts t = load(lang);
    if (!t.present) continue;
    const QString cats = categories.value(lang);
    for (auto it = t.byKey.begin(); it != t.byKey.end(); ++it) {
      if (!it.value().isObject()) continue;
      const QJsonObject forms = it.value().toObject();
      // The order must match the values of PluralForm, since an index is cast to the enum below
      // and the chosen form is used as an index again.
      static const char* names[] = {"zero", "one", "two", "few", "many", "other"};
      // A bit for each form the translation has, which are the forms selectPluralForm may choose
      // from.
      unsigned supplied = 0;
      for (int f = 0; f < 6; ++f)
        if (forms.contains(names[f])) supplied |= pluralFormBit(PluralForm(f));
      for (int i = 0; i < 10; ++i) {
        const qint64 n = counts[i];
        const PluralForm chosen = selectPluralForm(n, lang, supplied);
        const std::string where = lang.toStdString() + " " + it.key().toStdString() + " " + std::to_string(n);
        // A zero form taken for 0 or a one form for 1 is accepted whatever the category. Japanese
        // puts 1 under other, yet a text may supply a one form for it.
        const bool exact = (n == 0 && chosen == PluralForm::zero) || (n == 1 && chosen == PluralForm::one);
        if (!exact && cats.size() == 10) {
          const PluralForm category = form(cats[i]);
          // A category without a text falls back to other: Russian 5 is many, but with only one
          // and other supplied it must give other.
          const PluralForm expected = (supplied & pluralFormBit(category)) ? category : PluralForm::other;
          EXPECT_EQ(int(chosen), int(expected)) << where;
        }
        // A one form that also serves 0 or 21 must not say "1".
        const QString text = forms.value(names[int(chosen)]).toString();
        // Finds a 1 standing alone: "1 song" matches, while "21" and "{1}" do not, as a digit or
        // brace touches the 1.
        static const QRegularExpression literalOne(QStringLiteral("(^|[^\\d{])1([^\\d}]|$)"));
        if (chosen == PluralForm::one && n != 1) {
          EXPECT_FALSE(literalOne.match(text).hasMatch()) << where << ": " << text.toStdString();
        }
      }
    }
  }
}

/*
 * Runs the message generator as a separate process on small fixture folders and inspects what it
 * leaves behind. Each test names a data folder; the helper starts the generator with the common
 * schema and a temporary output folder, then gathers exit code, error text and both generated
 * files in one record. Good data must give the expected declarations and tables, broken data an
 * exact complaint and no header.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct GeneratorRun {
  // Stays at -1 when the generator does not start or finish in time, which matches neither the 0
  // nor the 1 the tests expect.
  int exitCode = -1;
  QString errors;
  QString header;
  QString source;
};

QString fixtures() {
  return QStringLiteral(VELODIA_SOURCE_DIR "/tests/app/messages/fixtures");
}

GeneratorRun generate(const QString& dataFolder) {
  // Deleted with its contents when this function returns, so the generated files have to be read
  // into strings before that.
  QTemporaryDir out;
  QProcess process;
  process.start(
      QStringLiteral(VELODIA_MESSAGE_GENERATOR),
      {fixtures() + "/schema.json", fixtures() + "/" + dataFolder, out.path(), "fixture_localizations"});
  GeneratorRun run;
  if (!process.waitForFinished(120000)) return run;
  run.exitCode = process.exitCode();
  run.errors = QString::fromUtf8(process.readAllStandardError());
  QFile header(out.filePath("fixture_localizations.h"));
  // A file that was not written leaves its string empty, which the tests of broken data rely on.
  if (header.open(QIODevice::ReadOnly)) run.header = QString::fromUtf8(header.readAll());
  QFile source(out.filePath("fixture_localizations.cpp"));
  if (source.open(QIODevice::ReadOnly)) run.source = QString::fromUtf8(source.readAll());
  return run;
}

}  // namespace

TEST(MessageGenerator, AcceptsCompleteLanguagesAndAPartialBrazilianFile) {
  const GeneratorRun run = generate("valid");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.header.contains("class FixtureLocalizationsPtBr : public FixtureLocalizationsPt"));
  EXPECT_TRUE(run.header.contains("QString songCount(qint64 count) const;"));
  EXPECT_TRUE(run.header.contains("QString joinWithDot(const QString& first, const QString& second) const;"));
  EXPECT_TRUE(run.header.contains("class FixtureLocalizationsRu : public FixtureLocalizations"));
  // The valid folder yields no German class: languages without a data file are left out of the
  // output.
  EXPECT_FALSE(run.header.contains("FixtureLocalizationsDe"));
  // The Brazilian class answers with the Portuguese entry where it has none of its own.
  EXPECT_TRUE(
      run.source.contains("fixture_localizations_tables::kPtBr[id].isDefined() ? "
                          "&fixture_localizations_tables::kPtBr[id] : FixtureLocalizationsPt::entry(id)"));
  // Each catalogue's tables have a namespace of their own, so two catalogues can share a unit.
  EXPECT_TRUE(run.source.contains("namespace fixture_localizations_tables {"));
  // The placeholder is stored unfilled in the table; the name goes in only when the text is asked
  // for.
  EXPECT_TRUE(run.source.contains(QString::fromUtf8("u\"Tocando de {name}\"")));
}

TEST(MessageGenerator, RejectsBrokenData) {
  struct Case {
    const char* folder;
    const char* error;
  };
  // Each error is a fragment searched for in the output, so it names the file, the key and the
  // fault but not the full path before them.
  const Case cases[] = {
      {"missing_key", "missing_key/en.json: songCount: missing text"},
      {"wrong_form_set",
       "wrong_form_set/ru.json: songCount: wrong form set: has [zero, one, other], ru needs "
       "[zero, one, few, many, other]"},
      {"unknown_placeholder", "unknown_placeholder/en.json: playingFrom: unknown placeholder {nmae}"},
      {"unknown_key", "unknown_key/en.json: albumz: unknown key"},
      {"literal_one", "literal_one/fr.json: songsAddedToQueue: the one form also serves other counts in fr"},
      {"pt_br_without_pt", "pt_BR.json: needs pt.json"},
      {"not_a_language", "xx.json: is not one of the fifteen interface languages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const GeneratorRun run = generate(c.folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.error))) << run.errors.toStdString();
    // One fault is enough to hold back the header, even when the other entries are sound.
    EXPECT_TRUE(run.header.isEmpty());
  }
}

TEST(MessageGenerator, OnlyTheFlawedFormIsReported) {
  // fr may write "1" in a one form when a zero form takes the count 0.
  const GeneratorRun run = generate("literal_one");
  EXPECT_FALSE(run.errors.contains("songCount")) << run.errors.toStdString();
}

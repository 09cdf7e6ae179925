/*
 * Drives the import of dropped and picked files, from the paths handed in to the copies in the app
 * folder, the adopted songs and the toasts shown. The importer, app folder, hasher and adopter are
 * real; the window, roots, panels and store are in-memory doubles that record calls and give
 * prepared answers. One import runs at a time, and the tests hold a question open to see what
 * other calls do meanwhile. A separate test at the end sets environment variables to check how the
 * default music folder is chosen.
 */
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/action_window.h"
#include "app/library/app_folder.h"
#include "app/library/app_folder_names.h"
#include "app/library/artwork_store.h"
#include "app/library/drop_importer.h"
#include "app/library/file_adopter.h"
#include "app/library/media_hasher.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "host/channels/hash_channel.h"
#include "seam/messenger.h"
#include "tests/app/library/id3_builder.h"
#include "tests/app/library/memory_adoption_store.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt = velodia::testing;
using velodia::DropImportResult;
using velodia::HbDroppedFile;
using velodia::LibraryRootKind;
using velodia::LibraryRootRow;
using velodia::LibraryToastKind;
using velodia::RootAddAnswer;
using velodia::Task;
using velodia::TaskSource;
using DropImporter = velodia::DropImporter;

namespace {

// Equality covers text and kind, so a whole list of toasts can be compared, order included.
struct Toast {
  QString text;
  LibraryToastKind kind;
  bool operator==(const Toast&) const = default;
};

// Uses the English catalogues, which is why the tests can compare toasts and titles with literal
// English text.
class FakeWindow : public velodia::ActionWindow {
 public:
  bool shownFlag = true;
  QList<Toast> toasts;
  QStringList confirmTitles;
  QList<TaskSource<bool>> heldConfirms;  // filled instead of answering when holdConfirms
  bool holdConfirms = false;
  bool answer = true;
  std::unique_ptr<velodia::AppLocalizations> catalogue = velodia::lookupAppLocalizations({"en"});

  bool isShown() const override { return shownFlag; }
  std::unique_ptr<velodia::VelodiaCoreLocalizations> core = velodia::lookupVelodiaCoreLocalizations({"en"});
  const velodia::AppLocalizations& texts() const override { return *catalogue; }
  const velodia::VelodiaCoreLocalizations& coreTexts() const override { return *core; }
  // Agrees without recording anything, so confirmTitles holds just the titles passed to
  // confirmDialog.
  velodia::Task<bool> confirmDestructiveDialog(QString, QString, QString) override {
    return velodia::readyTask(true);
  }
  void showToast(const QString& text, LibraryToastKind kind, const QString&, std::function<void()>) override {
    toasts.append({text, kind});
  }
  // The title is recorded before the answer is given or held, so a test can see that a question
  // was asked even while it is still open.
  Task<bool> confirmDialog(QString, QString, QString title) override {
    confirmTitles.append(title);
    if (!holdConfirms) return velodia::readyTask(answer);
    // The copy kept in heldConfirms shares its result with the returned task: calling setValue on
    // it later lets the waiting import go on.
    TaskSource<bool> source;
    heldConfirms.append(source);
    return source.task();
  }
};

class FakeRoots : public velodia::AppFolderRoots {
 public:
  std::optional<LibraryRootRow> appRoot;
  vt::MemoryAdoptionStore* store = nullptr;
  QList<QPair<QString, LibraryRootKind>> added;
  RootAddAnswer addAnswer;
  QStringList rereads;

  Task<std::optional<LibraryRootRow>> appFolderRoot() override { return velodia::readyTask(appRoot); }
  // Records the request and answers with addAnswer. A test may set just the kind to added; the row
  // is then made up from the path, with the last path component as display name.
  Task<RootAddAnswer> addRoot(QString path, LibraryRootKind kind) override {
    added.append({path, kind});
    // Filling in a copy leaves addAnswer without a root, so a further call gets a row for its own
    // path.
    RootAddAnswer answer = addAnswer;
    if (answer.kind == RootAddAnswer::Kind::added && !answer.root) {
      LibraryRootRow row;
      row.id = "new";
      row.path = path;
      row.displayName = QFileInfo(path).fileName();
      row.kind = kind;
      row.available = true;
      answer.root = row;
      // A root of kind velodia becomes the app folder that later calls of appFolderRoot() return;
      // an ordinary folder leaves the app folder as it was.
      if (kind == LibraryRootKind::velodia) appRoot = row;
    }
    return velodia::readyTask(answer);
  }
  Task<void> rereadRoot(QString rootId) override {
    rereads.append(rootId);
    return velodia::readyTask();
  }
  // A key counts as available as soon as the store has a file row for it, with no reread of the
  // root. The store pointer starts out null, so SetUp has to set it first.
  QSet<QString> availableFileKeys() const override {
    QSet<QString> keys;
    for (const auto& row : store->fileRows) keys.insert(row.fileKey);
    return keys;
  }
};

class FakePanels : public velodia::AppFolderPanels {
 public:
  // Left without a value, it plays the user cancelling the save panel.
  std::optional<QString> savePath;
  QList<std::optional<QString>> saveStarts;
  // The pick stays open until a test sets the value, so other calls can be made while the Add
  // Files dialog is up.
  TaskSource<QStringList> picked;
  int pickCalls = 0;

  // The start folder is recorded even when the panel is cancelled, so the size of saveStarts tells
  // whether the panel was opened.
  Task<std::optional<QString>> pickSavePath(std::optional<QString> start, QString) override {
    saveStarts.append(start);
    return velodia::readyTask(savePath);
  }
  Task<QStringList> pickAudioFiles(std::optional<QString>) override {
    ++pickCalls;
    return picked.task();
  }
};

struct DropImportTest : ::testing::Test {
  QTemporaryDir dir;
  QString sources = dir.filePath("sources");
  QString appPath = dir.filePath("Velodia");
  velodia::seam::MessageHub hub;
  velodia::MediaHasher hasher{hub.app()};
  velodia::ArtworkStore artwork{dir.filePath("artwork")};
  vt::MemoryAdoptionStore store;
  velodia::FileAdopter adopter{&hasher, &artwork, &store};
  velodia::ManualClock clock{1'750'000'000'000};
  velodia::PreferencesStore preferences{std::make_shared<velodia::IniPreferences>(dir.filePath("prefs.ini"))};
  FakeRoots roots;
  FakePanels panels;
  velodia::AppFolder appFolder{&roots, &panels};
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  QStringList logs;
  DropImporter::CopyFile copy;  // empty: the real copy
  std::unique_ptr<velodia::DropImporter> importer;

  // The makeImporter() call comes last because the services it passes on use the hash channel, the
  // store pointer and the root set up above it.
  void SetUp() override {
    velodia::host::installChannel(hub.host(), "velodia/hash", std::make_shared<velodia::host::HashChannel>());
    QDir().mkpath(sources);
    QDir().mkpath(appPath);
    roots.store = &store;
    LibraryRootRow root;
    root.id = "app";
    root.path = appPath;
    root.displayName = "Velodia";
    root.kind = LibraryRootKind::velodia;
    root.available = true;
    roots.appRoot = root;
    velodia::setLogSink([this](const QString& line) { logs.append(line); });
    makeImporter();
  }
  // The sink captures the fixture, so it has to be taken out before the fixture is destroyed, or
  // the next log line would write to a dead list.
  void TearDown() override { velodia::setLogSink({}); }
  // The copy function goes in when the importer is built, so a test that sets copy must call this
  // again afterwards.
  void makeImporter() {
    importer = std::make_unique<DropImporter>(
        DropImporter::Services{&roots, &appFolder, &panels, &hasher, &store, &adopter,
                               velodia::SettingsStore(preferences), &clock, copy});
  }

  // QFile::copy doesn't overwrite, so an earlier file of that name is removed first. Two names
  // made from one fixture hold the same bytes and count as duplicates.
  QString source(const QString& name, const QString& fixture = "tone.mp3") {
    const QString path = sources + "/" + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(vt::audioFixture(fixture), path));
    return path;
  }
  QString other(const QString& name, const QByteArray& bytes) {
    const QString path = sources + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // The last field tells folders from files. It is false here, so the folder test builds its
  // folder item by hand with true.
  static QList<HbDroppedFile> files(const QStringList& paths) {
    QList<HbDroppedFile> out;
    for (const QString& p : paths) out.append({p, QFileInfo(p).fileName(), false});
    return out;
  }
  // Waits for the whole import, so disk, store and toasts can be checked at once. The four counts
  // of the result are files copied, duplicates, files left out as not audio, and failed copies, in
  // that order.
  DropImportResult drop(const QStringList& paths) {
    return vt::await(importer->importDroppedPaths(window, files(paths)), 60000);
  }
  // QDir sorts by name unless told otherwise, so expected lists have to be in name order.
  QStringList appFiles() const { return QDir(appPath).entryList(QDir::Files); }
};

// The copy's extension is lower-cased: Song.MP3 arrives as Song.mp3, and the file row carries the
// new name.
TEST_F(DropImportTest, AudioIsCopiedAndAdoptedAndTheRestLeftOut) {
  const DropImportResult result = drop({source("Song.MP3"), other("cover.jpg", "jpeg")});
  EXPECT_EQ(result, (DropImportResult{1, 0, 1, 0}));
  EXPECT_EQ(appFiles(), QStringList{"Song.mp3"});
  ASSERT_EQ(store.fileRows.size(), 1);
  const velodia::FileRowRecord& row = store.fileRows.first();
  EXPECT_EQ(row.rootId, "app");
  EXPECT_EQ(row.relativePath, "Song.mp3");
  EXPECT_EQ(row.origin, "dropped");
  EXPECT_EQ(row.seenAt, clock.nowMs());
  EXPECT_EQ(row.size, QFileInfo(appPath + "/Song.mp3").size());
  ASSERT_EQ(store.songs.size(), 1);
  // The row refers to its song by the song's fileName, which isn't the name of the file on disk.
  EXPECT_EQ(row.fileKey, store.songs.first().fileName);
  EXPECT_EQ(row.sha1, store.songs.first().fileHash);
  EXPECT_EQ(window->toasts, (QList<Toast>{{"1 song copied to the Velodia folder", LibraryToastKind::success},
                                          {"1 file was left out: it isn't audio.", LibraryToastKind::info}}));
  EXPECT_EQ(window->confirmTitles, QStringList{"Copy to the Velodia folder?"});
  EXPECT_EQ(roots.rereads, QStringList{"app"});
  // The dropped file is copied and not moved, so the user's own file must still be there.
  EXPECT_TRUE(QFile::exists(sources + "/Song.MP3"));

  // The explanation is asked once; the same file again is a duplicate.
  window->toasts.clear();
  EXPECT_EQ(drop({sources + "/Song.MP3"}), (DropImportResult{0, 1, 0, 0}));
  EXPECT_EQ(window->confirmTitles.size(), 1);
  // A drop with nothing but duplicates ends silently, with neither a success nor an error toast.
  EXPECT_TRUE(window->toasts.isEmpty());
  EXPECT_EQ(appFiles().size(), 1);
}

// None of these files is known when the drop starts, so duplicates must also be found within a
// single drop: the first path is copied and the other 999 are counted as duplicates.
TEST_F(DropImportTest, AThousandCopiesOfOneFileInOneDropAreCopiedOnce) {
  QStringList paths;
  const QString first = source("song.mp3");
  for (int i = 0; i < 1000; ++i) paths.append(first);
  EXPECT_EQ(drop(paths), (DropImportResult{1, 999, 0, 0}));
  EXPECT_EQ(appFiles(), QStringList{"song.mp3"});
  EXPECT_EQ(store.fileRows.size(), 1);
}

TEST_F(DropImportTest, AFailedCopyLeavesNothingBehind) {
  // The disk fills up half-way through the copy.
  copy = [](QString, QString target) -> Task<void> {
    // Leaves a partial target on disk before failing. Without it, the check for an empty app
    // folder would pass even if the importer removed nothing.
    QFile f(target);
    if (f.open(QIODevice::WriteOnly)) f.write("half");
    return Task<void>::fromException(velodia::AppFolderFileException("sem espaço", target, 28));
  };
  makeImporter();
  const QString a = source("a.mp3");
  const QString b = source("b.flac", "tone.flac");
  // Both files are counted as failed, which shows that the first failure doesn't stop the import.
  EXPECT_EQ(drop({a, b}), (DropImportResult{0, 0, 0, 2}));
  EXPECT_TRUE(appFiles().isEmpty());
  EXPECT_TRUE(store.fileRows.isEmpty());
  EXPECT_TRUE(store.songs.isEmpty());
  EXPECT_TRUE(QFile::exists(a));
  EXPECT_TRUE(QFile::exists(b));
  EXPECT_EQ(window->toasts, (QList<Toast>{{"Couldn't copy 2 files.", LibraryToastKind::error}}));
  EXPECT_EQ(logs.count("soltar: um arquivo não copiou (AppFolderFileException)"), 2);
  // Log lines give the type of the exception but no path. Sources and targets both lie under dir,
  // so looking for its path covers both.
  for (const QString& line : logs) EXPECT_FALSE(line.contains(dir.path()));
}

TEST_F(DropImportTest, AFolderIsOfferedBeforeTheFilesAreCopied) {
  QDir(sources).mkdir("Box");
  // Just the kind is set, so the fake makes the row itself and the toast gets its name "Box" from
  // the path.
  roots.addAnswer.kind = RootAddAnswer::Kind::added;
  const QList<HbDroppedFile> items{{sources + "/Box", "Box", true}, files({source("s.mp3")}).first()};
  const DropImportResult result = vt::await(importer->importDroppedPaths(window, items));
  EXPECT_EQ(result.copied, 1);
  EXPECT_EQ(window->confirmTitles,
            (QStringList{"Add \"Box\" to the library?", "Copy to the Velodia folder?"}));
  ASSERT_EQ(roots.added.size(), 1);
  // The folder is added as a kind of its own and isn't taken for the app folder, so s.mp3 still
  // goes to the existing one.
  EXPECT_EQ(roots.added.first().second, LibraryRootKind::folder);
  EXPECT_EQ(window->toasts.first(), (Toast{"Box added to the library.", LibraryToastKind::success}));
}

TEST_F(DropImportTest, AnUnavailableAppFolderEndsTheImportBeforeAnyFile) {
  roots.appRoot->available = false;
  // The text file is counted as left out even though the import stops, while a.mp3 appears in none
  // of the counts because no copy was tried.
  EXPECT_EQ(drop({source("a.mp3"), other("x.txt", "x")}), (DropImportResult{0, 0, 1, 0}));
  EXPECT_EQ(window->toasts, (QList<Toast>{{"The Velodia folder is unavailable.", LibraryToastKind::error}}));
  EXPECT_TRUE(appFiles().isEmpty());

  // No folder chosen, and the user cancels the choice: nothing is shown.
  roots.appRoot.reset();
  window->toasts.clear();
  EXPECT_EQ(drop({source("a.mp3")}), (DropImportResult{0, 0, 0, 0}));
  EXPECT_TRUE(window->toasts.isEmpty());
  // One recorded start shows that the panel did open, so the empty result comes from the cancelled
  // choice.
  EXPECT_EQ(panels.saveStarts.size(), 1);
}

TEST_F(DropImportTest, ADropDuringAnImportDoesNothingAndAPickWaitsForIt) {
  window->holdConfirms = true;
  // The Add Files dialog is open while a drop starts and asks its question.
  Task<DropImportResult> picked = importer->importPickedFiles(window);
  // An open dialog must not count as a running import, or the drop below would be turned away.
  EXPECT_FALSE(importer->busy());
  Task<DropImportResult> dropped = importer->importDroppedPaths(window, files({source("d.mp3")}));
  // The drop reaches its question asynchronously, so events have to run until it is held.
  ASSERT_TRUE(vt::waitUntil([&] { return window->heldConfirms.size() == 1; }));
  EXPECT_TRUE(importer->busy());
  // A second drop is answered at once with zero counts. If it queued instead, this await could not
  // finish, as the first drop's question is still unanswered.
  EXPECT_EQ(vt::await(importer->importDroppedPaths(window, files({source("e.mp3")}))), DropImportResult{});
  EXPECT_EQ(vt::await(importer->chooseAppFolder(window)), std::nullopt);

  // The dialog closes while the drop runs: the pick waits for it.
  panels.picked.setValue(QStringList{source("p.flac", "tone.flac")});
  // Gives the pick a chance to run on. The count below staying at one shows that it asked no
  // question of its own while the drop was active.
  vt::drainEvents();
  EXPECT_EQ(window->heldConfirms.size(), 1);
  // This one answer serves both imports. The window still holds questions, so if the pick asked
  // the explanation again, nobody would answer and awaiting it would never succeed.
  window->heldConfirms.takeFirst().setValue(true);
  EXPECT_EQ(vt::await(dropped), (DropImportResult{1, 0, 0, 0}));
  EXPECT_EQ(vt::await(picked), (DropImportResult{1, 0, 0, 0}));
  EXPECT_FALSE(importer->busy());
  EXPECT_EQ(appFiles(), (QStringList{"d.mp3", "p.flac"}));
  // While an import runs the Add Files dialog is not even opened.
  EXPECT_EQ(panels.pickCalls, 1);
}

TEST_F(DropImportTest, ChoosingTheAppFolderAddsItOnce) {
  roots.appRoot.reset();
  roots.addAnswer.kind = RootAddAnswer::Kind::added;
  // Neither "Chosen" nor the folder below it exists yet, so choosing the path has to create both
  // levels.
  panels.savePath = dir.filePath("Chosen/Velodia");
  const auto root = vt::await(importer->chooseAppFolder(window));
  ASSERT_TRUE(root);
  EXPECT_TRUE(QFileInfo(dir.filePath("Chosen/Velodia")).isDir());
  EXPECT_EQ(roots.added.value(0).second, LibraryRootKind::velodia);
  EXPECT_EQ(window->toasts, (QList<Toast>{{"Velodia added to the library.", LibraryToastKind::success}}));
  EXPECT_FALSE(importer->busy());
}

// A missing value means the variable is unset and an empty string means it is set to nothing; the
// cases below depend on the difference.
struct EnvCase {
  const char* name;
  std::optional<QString> xdg, userProfile, home;
  QString expected;  // relative to the temporary folder; empty for none
};

TEST(DefaultMusicFolder, FollowsTheEnvironment) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("home/Music");
  QDir(dir.path()).mkpath("profile/Music");
  QDir(dir.path()).mkpath("xdg");
  QDir(dir.path()).mkpath("bare");
  const auto p = [&](const char* rel) { return dir.filePath(rel); };
  // An empty or missing XDG folder falls through to the next variable, but an empty USERPROFILE
  // ends the search: home/Music exists in that case and the answer is still none. The XDG folder
  // is used as it stands, while the other two get "Music" appended.
  const EnvCase cases[] = {
      {"xdg first", p("xdg"), std::nullopt, p("home"), "xdg"},
      {"empty xdg", QString(), std::nullopt, p("home"), "home/Music"},
      {"xdg missing", p("nowhere"), std::nullopt, p("home"), "home/Music"},
      {"profile over home", std::nullopt, p("profile"), p("home"), "profile/Music"},
      {"empty profile hides home", std::nullopt, QString(), p("home"), ""},
      {"home without Music", std::nullopt, std::nullopt, p("bare"), ""},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, ""},
  };
  // The variables belong to the whole process, so HOME is saved here and put back for the tests
  // that run afterwards.
  const QByteArray savedHome = qgetenv("HOME");
  for (const EnvCase& c : cases) {
    // Removing a variable that has no value keeps the setting of an earlier case, or of the
    // machine, from deciding this one.
    const auto set = [](const char* name, const std::optional<QString>& v) {
      if (v)
        qputenv(name, QFile::encodeName(*v));
      else
        qunsetenv(name);
    };
    set("XDG_MUSIC_DIR", c.xdg);
    set("USERPROFILE", c.userProfile);
    set("HOME", c.home);
    const auto got = velodia::defaultMusicFolder();
    EXPECT_EQ(got, c.expected.isEmpty() ? std::nullopt : std::optional(dir.filePath(c.expected))) << c.name;
  }
  qunsetenv("XDG_MUSIC_DIR");
  qunsetenv("USERPROFILE");
  qputenv("HOME", savedHome);
}

}  // namespace

// Paints every settings page and view in the light, dark and high-contrast
// schemes. With VELODIA_SHOTS set it writes them there as PNGs to look at;
// with VELODIA_SETTINGS_HOLD_MS it also keeps each view up that long so a
// screen reader (AT-SPI) can read it.

#include "app/messages/localization_scope.h"
#include "app/ui/settings/backup_page.h"
#include "app/ui/settings/before_start_dialog.h"
#include "app/ui/settings/licences_page.h"
#include "app/ui/settings/more_page.h"
#include "app/ui/settings/release_notes_view.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/shell/app_state.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/app/ui/settings/settings_fixtures.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"
#include "tests/support/ui/screen_schemes.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QScrollBar>

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::FakeSettingsLibrary;
using velodia::testing::findByKey;

namespace {

// Stands in for the signed-in account behind the backup page. Every command returns a task that is
// already finished, so a page under test never waits on a network and no action leaves a trace.
class ScreensBackupSources : public BackupPageSources {
 public:
  // Null until a test fills it, which has to happen before the page is built on these sources.
  BackupSnapshotPtr overview;
  BackupSnapshotPtr currentOverview() const override { return overview; }
  std::optional<QString> signedInEmail() const override { return QString("ana@example.com"); }
  Task<void> setBackupPaused(bool) override { return readyTask(); }
  Task<void> resumeBackup() override { return readyTask(); }
  Task<void> requestBackupCycle() override { return readyTask(); }
  Task<std::optional<DeleteBackupFailure>> deleteAllCloudMedia(QString) override {
    // An empty optional carries no failure, so a deletion asked of this fake counts as having
    // worked.
    return readyTask(std::optional<DeleteBackupFailure>());
  }
};

class ScreensAccountId : public AccountIdNotifier {
 public:
  std::optional<QString> accountId() const override { return QString("u1"); }
};

// Prepares one window with a language, a library of two folders and a song snapshot, and offers
// the steps both tests repeat: choose a scheme, collect the dialog's services, paint and judge.
// The lambdas from services() point into the fixture, so a dialog opened with them has to be
// closed before the test ends.
class SettingsScreens : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1100, 720);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    appState = std::make_unique<AppStateHolder>(settings.access(), clock);
    library = std::make_shared<FakeSettingsLibrary>();
    ImportState s;
    s.ready = true;
    LibraryRoot music{"r1", "/home/ana/Music", "Music", std::nullopt, {}, LibraryRootKind::folder, true, {}};
    // Beside the short, plain first root this one has a long path and name and the opposite flag,
    // so the folder rows are painted in both states and with text that needs room.
    LibraryRoot disk{"r2",
                     "/media/ana/Old disk/Songs from the nineties",
                     "Songs from the nineties",
                     std::nullopt,
                     {},
                     LibraryRootKind::folder,
                     false,
                     {}};
    s.roots = {music, disk};
    s.rootIdsByFileKey = {{"a", {"r1"}}, {"b", {"r1"}}, {"c", {"r2"}}};
    // A read in progress is set together with ready, so the pages are painted with their content
    // and a running import at once.
    s.progress = ReadProgress{"Music", 418, 1250};
    library->state = s;
    // The snapshot comes back as const. The cast lets the two figures be written before the
    // library hands it to any page; from then on it is only read.
    auto snap = std::const_pointer_cast<LibrarySnapshot>(velodia::testing::shellSnapshot(
        {velodia::testing::shellSong(1, "a"), velodia::testing::shellSong(2, "b"),
         velodia::testing::shellSong(3, "c")}));
    snap->storedBytes = 31'400'000;
    snap->songsWithoutFile = 1;
    library->snapshot = snap;
    // Unset variables give an empty string and 0, and then shoot() neither writes a file nor
    // waits.
    shots = qEnvironmentVariable("VELODIA_SHOTS");
    holdMs = qEnvironmentVariableIntValue("VELODIA_SETTINGS_HOLD_MS");
    // Shown last, so the window's first appearance already has its size, language and data.
    showWindow();
  }
  void TearDown() override {
    // The tests end in the contrast or the dark scheme. The window goes back to light, and the
    // events this causes are handled, while the rig still has it.
    applyScheme("light");
    drainEvents();
    KitUiRig::TearDown();
  }

  // Takes the scheme names used in the tests' loops. Any name other than "contrast" and "dark"
  // gives the light scheme.
  void applyScheme(const QString& scheme) {
    if (scheme == "contrast")
      velodia::testing::applyContrastScheme(window());
    else
      velodia::testing::applyStandardScheme(window(), scheme == "dark");
  }

  // Paints the window; true when it holds more than its background.
  bool shoot(const QString& name) {
    // The first drain lets a dialog just opened lay itself out and start its transitions,
    // advancing the rig's time carries them forward, and the second drain handles what that set
    // off. Without this the picture could show a view halfway in.
    drainEvents();
    advance(600);
    drainEvents();
    if (holdMs > 0) {
      // Measured in real time, not the rig's, because a person or a screen reader is on the other
      // end. Events keep running in slices of up to 20 ms, since accessibility requests are
      // answered from the event loop and a plain sleep would block them.
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < holdMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QImage image = window()->grab().toImage();
    // QImage::save makes no folders, so the one named in VELODIA_SHOTS has to exist beforehand.
    if (!shots.isEmpty()) image.save(shots + "/" + name + ".png");
    // The colour to compare with is the pixel in the middle of the image.
    const QRgb corner = image.pixel(image.width() / 2, image.height() / 2);
    int differing = 0;
    // Looks at one pixel in 49. A window of 1100 by 720 at scale 1 gives 158 × 103 = 16274
    // samples, of which more than 50 must differ; a window painted in a single colour gives 0.
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) differing += image.pixel(x, y) != corner;
    return differing > 50;
  }

  SettingsDialogServices services() {
    SettingsDialogServices s;
    s.appState = appState.get();
    s.appearanceWriter = [](QString, QString) { return readyTask(); };
    // The library is looked up when the dialog asks, not when the services are made, so state and
    // snapshot set in between are seen.
    s.library = [this] { return std::static_pointer_cast<SettingsLibrarySources>(library); };
    s.toaster = &toaster;
    s.launcher.openUrl = [](QString) { return readyTask(true); };
    s.launcher.openFolder = [](QString) { return readyTask(true); };
    s.launcher.dataFolder = [] { return QStringLiteral("/home/ana/.local/share/velodia"); };
    return s;
  }

  // Declared before appState, which is built on its access. Members are destroyed in reverse
  // order, so the settings outlive their user.
  velodia::testing::FakeShellSettings settings;
  std::unique_ptr<AppStateHolder> appState;
  std::shared_ptr<FakeSettingsLibrary> library;
  harbeck::HbToaster toaster;
  QString shots;
  int holdMs = 0;
};

TEST_F(SettingsScreens, EveryPageAndViewPaintsInEachScheme) {
  // What start-up registers.
  if (LicenceRegistry::instance().entries().empty()) {
    registerMediaLicenses();
    registerFontLicenses();
  }
  for (const QString scheme : {"light", "dark", "contrast"}) {
    SCOPED_TRACE(scheme.toStdString());
    applyScheme(scheme);
    for (SettingsSectionId section :
         {SettingsSectionId::appearance, SettingsSectionId::library, SettingsSectionId::account,
          SettingsSectionId::backup, SettingsSectionId::more}) {
      SettingsDialogView* view = nullptr;
      // The task stands for the open dialog and finishes when it closes, so it is kept until the
      // check at the end of the round.
      Task<void> shown = openSettingsDialog(window(), services(), {}, {}, section, &view);
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(shoot("settings-" + settingsSectionName(section) + "-" + scheme));
      if (section == SettingsSectionId::more) {
        // Closes the layer that holds the widget with this key. Deferred deletions are sent by
        // hand so that the closed widgets are really gone before the next search by key. A failed
        // ASSERT in here leaves only the lambda, and the test goes on.
        auto popOf = [&](const char* key) {
          harbeck::HbModalLayer* layer = harbeck::HbModalLayer::of(findByKey(window(), key));
          ASSERT_NE(layer, nullptr) << key;
          layer->pop();
          drainEvents();
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        click(findByKey(window(), "settings-more-about"));
        EXPECT_TRUE(shoot("settings-about-" + scheme));
        popOf("about-dialog");
        click(findByKey(window(), "settings-more-credits"));
        EXPECT_TRUE(shoot("settings-credits-" + scheme));
        click(findByKey(window(), "credits-licenses"));
        EXPECT_TRUE(shoot("settings-licences-" + scheme));
        window()->findChild<LicencesPage*>()->choosePackage("FFmpeg");
        EXPECT_TRUE(shoot("settings-licences-ffmpeg-" + scheme));
        // The licences were opened from the credits and lie above them, so they are closed first.
        popOf("licences-page");
        popOf("credits-dialog");
        click(findByKey(window(), "settings-more-release-notes"));
        // The notes arrive asynchronously, so the picture waits for the widget of a known version.
        // That version has to stay in the shipped notes.
        ASSERT_TRUE(velodia::testing::waitUntil(
            [&] { return !window()->findChildren<QWidget*>("release-notes-version-0.1.1").isEmpty(); }));
        EXPECT_TRUE(shoot("settings-release-notes-" + scheme));
        popOf("release-notes-dialog");
      }
      harbeck::HbModalLayer::of(view)->pop();
      drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_TRUE(shown.isDone());
    }
  }
}

// The backup page with everything on it and the first-run question, in
// both themes and in the languages with the longest and the widest texts.
TEST_F(SettingsScreens, BackupPageAndFirstRunPaintInEachThemeAndLanguage) {
  auto sources = std::make_shared<ScreensBackupSources>();
  BackupSnapshot o;
  o.binding = BackupBinding::bound;
  o.settings.enabled = true;
  o.status.usage = MediaUsage{0, 0, 0, AccountQuota{50'000'000'000, 31'400'000'000}};
  o.status.waiting = 12;
  o.status.active = true;
  o.status.pendingBytes = 96'300'000;
  o.songsInAccount = 1843;
  o.cloudOnlySongs = 41;
  o.pendingSongs = 12;
  // Copies the snapshot, so every field has to be set before this line. The local one is still
  // read below for its usage figures.
  sources->overview = std::make_shared<const BackupSnapshot>(o);
  BackupOptionsDraft draft;
  draft.enabled = true;
  // The same folder is excluded here and in the first-run question, so both show a chosen folder
  // beside one left out.
  draft.excludedRoots = {"r2"};
  BeforeStartSummary summary;
  for (const auto& [id, name, songs, bytes] :
       {std::tuple<QString, QString, int, qint64>{"r1", "Music", 1204, 6'420'000'000},
        {"r2", "Songs from the nineties", 87, 512'300'000}}) {
    BeforeStartFolder f;
    f.root = LibraryRoot{id, "/home/ana/" + name, name, std::nullopt, {}, LibraryRootKind::folder, true, {}};
    f.songCount = songs;
    f.bytes = bytes;
    summary.folders << f;
  }
  summary.download = {41, 290'000'000, o.status.usage, 120'000'000'000};
  // Songs under the two roots, so the folder rows have figures.
  ImportState withFiles = library->state;
  // The middle file lies under both roots, so each root has two of the three files.
  withFiles.rootIdsByFileKey = {{"file-1.mp3", {"r1"}}, {"file-2.mp3", {"r1", "r2"}}, {"file-3.mp3", {"r2"}}};
  // Starts from a copy of the state made in SetUp, so roots and progress stay. No change is
  // announced because no page is open yet.
  library->state = withFiles;
  SongList sized;
  for (qint64 id : {1, 2, 3}) {
    Song song = *velodia::testing::shellSong(id, "t");
    // The songs get 4.2, 8.4 and 12.6 million bytes, so their sizes can be told apart.
    song.sizeBytes = 4'200'000 * id;
    sized << std::make_shared<const Song>(song);
  }
  library->snapshot = velodia::testing::shellSnapshot(sized);
  for (const QString lang : {"en", "de", "ja"}) {
    LocalizationScope::install(window(), Locale{lang, {}, {}});
    for (const QString scheme : {"light", "dark"}) {
      SCOPED_TRACE(QString(lang + " " + scheme).toStdString());
      applyScheme(scheme);
      SettingsDialogServices s = services();
      s.accountId = std::make_shared<ScreensAccountId>();
      // The draft is captured by value and the writer drops what it is given, so each round starts
      // from the same options whatever the one before did.
      s.backupEditor = [draft] {
        return std::make_shared<BackupEditor>(
            [draft] { return readyTask(draft); },
            [](BackupOptionsDraft, BackupOptionsDraft) { return readyTask(); });
      };
      s.backupPage = [this, sources](std::shared_ptr<BackupEditor> editor,
                                     SettingsBackupActions actions) -> QWidget* {
        return new BackupPage(sources, library, std::move(editor), std::move(actions), &clock, &toaster,
                              nullptr);
      };
      SettingsDialogView* view = nullptr;
      Task<void> shown = openSettingsDialog(window(), s, {}, {}, SettingsSectionId::backup, &view);
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(shoot("backup-page-" + lang + "-" + scheme));
      // Comes after the first picture, when the layout is settled and the scroll ranges are known.
      // An area with nothing to scroll has a maximum equal to its start and stays put.
      for (auto* scroll : view->findChildren<QAbstractScrollArea*>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      EXPECT_TRUE(shoot("backup-page-end-" + lang + "-" + scheme));
      click(findByKey(window(), "settings-backup-delete"));
      EXPECT_TRUE(shoot("backup-delete-" + lang + "-" + scheme));
      // The delete question is the topmost layer and is closed unanswered; only then is the
      // settings dialog beneath it closed.
      harbeck::HbModalLayer::topOf(window())->pop();
      drainEvents();
      harbeck::HbModalLayer::of(view)->pop();
      drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_TRUE(shown.isDone());

      Task<std::optional<BeforeStartAnswer>> asked = showBeforeStartDialog(window(), summary, {"r2"});
      EXPECT_TRUE(shoot("first-run-" + lang + "-" + scheme));
      harbeck::HbModalLayer::topOf(window())->pop();
      drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_TRUE(asked.isDone());
    }
  }
  // The last round leaves the window in Japanese.
  LocalizationScope::install(window(), Locale{"en", {}, {}});
}

}  // namespace

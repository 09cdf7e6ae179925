// Paints every settings page and view in the light, dark and high-contrast
// schemes. With VELODIA_SHOTS set it writes them there as PNGs to look at;
// with VELODIA_SETTINGS_HOLD_MS it also keeps each view up that long so a
// screen reader (AT-SPI) can read it.

#include "app/messages/localization_scope.h"
#include "app/ui/settings/licences_page.h"
#include "app/ui/settings/more_page.h"
#include "app/ui/settings/release_notes_view.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/shell/app_state.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QElapsedTimer>

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;

namespace {

class ScreensLibrarySources : public SettingsLibrarySources {
 public:
  ImportState state;
  LibrarySnapshotPtr snapshot;
  ImportState currentImportState() const override { return state; }
  LibrarySnapshotPtr currentSnapshot() const override { return snapshot; }
};

class SettingsScreens : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1100, 720);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    appState = std::make_unique<AppStateHolder>(settings.access(), clock);
    library = std::make_shared<ScreensLibrarySources>();
    ImportState s;
    s.ready = true;
    LibraryRoot music{"r1", "/home/ana/Music", "Music", std::nullopt, {}, LibraryRootKind::folder, true, {}};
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
    s.progress = ReadProgress{"Music", 418, 1250};
    library->state = s;
    auto snap = std::const_pointer_cast<LibrarySnapshot>(velodia::testing::shellSnapshot(
        {velodia::testing::shellSong(1, "a"), velodia::testing::shellSong(2, "b"),
         velodia::testing::shellSong(3, "c")}));
    snap->storedBytes = 31'400'000;
    snap->songsWithoutFile = 1;
    library->snapshot = snap;
    shots = qEnvironmentVariable("VELODIA_SHOTS");
    holdMs = qEnvironmentVariableIntValue("VELODIA_SETTINGS_HOLD_MS");
    showWindow();
  }
  void TearDown() override {
    applyScheme("light");
    drainEvents();
    KitUiRig::TearDown();
  }

  void applyScheme(const QString& scheme) {
    using namespace quillon;
    if (scheme == "contrast") {
      setDefaultSchemes(highContrastScheme(), highContrastScheme());
      applyApplicationTheme(defaultThemeForFont(QlFontFamily::notoSans));
      setSchemeOf(window(), std::make_shared<const QlColorScheme>(highContrastScheme()));
    } else {
      const bool dark = scheme == "dark";
      setDefaultSchemes(standardLightScheme(), standardDarkScheme());
      const QlColorScheme& s = dark ? standardDarkScheme() : standardLightScheme();
      applyApplicationTheme(
          themeForFont(dark ? QlBrightness::dark : QlBrightness::light, QlFontFamily::notoSans, s));
      setSchemeOf(window(), std::make_shared<const QlColorScheme>(s));
    }
    window()->update();
  }

  // Paints the window; true when it holds more than its background.
  bool shoot(const QString& name) {
    drainEvents();
    advance(600);
    drainEvents();
    if (holdMs > 0) {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < holdMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QImage image = window()->grab().toImage();
    if (!shots.isEmpty()) image.save(shots + "/" + name + ".png");
    const QRgb corner = image.pixel(image.width() / 2, image.height() / 2);
    int differing = 0;
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) differing += image.pixel(x, y) != corner;
    return differing > 50;
  }

  SettingsDialogServices services() {
    SettingsDialogServices s;
    s.appState = appState.get();
    s.appearanceWriter = [](QString, QString) { return readyTask(); };
    s.library = [this] { return std::static_pointer_cast<SettingsLibrarySources>(library); };
    s.toaster = &toaster;
    s.launcher.openUrl = [](QString) { return readyTask(true); };
    s.launcher.openFolder = [](QString) { return readyTask(true); };
    s.launcher.dataFolder = [] { return QStringLiteral("/home/ana/.local/share/velodia"); };
    return s;
  }

  velodia::testing::FakeShellSettings settings;
  std::unique_ptr<AppStateHolder> appState;
  std::shared_ptr<ScreensLibrarySources> library;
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
      Task<void> shown = openSettingsDialog(window(), services(), {}, {}, section, &view);
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(shoot("settings-" + settingsSectionName(section) + "-" + scheme));
      if (section == SettingsSectionId::more) {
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
        popOf("licences-page");
        popOf("credits-dialog");
        click(findByKey(window(), "settings-more-release-notes"));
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

}  // namespace

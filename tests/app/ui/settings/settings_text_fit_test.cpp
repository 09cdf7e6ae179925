// The layout check of the settings dialog in every interface language over
// the window's default size: each section, the credits and the about dialog
// fit their texts and leave none in English.

#include "app/messages/locale_resolution.h"
#include "app/messages/localization_scope.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/shell/app_state.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_settings_layout.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_motion.h"
#include "tests/app/ui/settings/settings_fixtures.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"
#include "tests/support/ui/screen_schemes.h"
#include "tests/support/ui/text_fit_check.h"

using namespace velodia;
using velodia::testing::drainEvents;

namespace {

// Both tests switch animations off, which is not tied to a window. Switching them on again in
// TearDown also covers a test that an ASSERT ends early, so the setting does not leak into the
// tests that follow.
class SettingsTextFitTest : public velodia::testing::KitUiRig {
 protected:
  void TearDown() override {
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }
};

// The id also serves as the display name and the end of the path: "Music" gives /home/ana/Music.
LibraryRoot settingsTextFitRoot(const QString& id, LibraryRootKind kind) {
  LibraryRoot r;
  r.id = id;
  r.path = "/home/ana/" + id;
  r.displayName = id;
  r.kind = kind;
  r.available = true;
  return r;
}

// A language chosen in the dialog switches the interface while the dialog
// stays open: nothing of it goes on in the old language.
TEST_F(SettingsTextFitTest, AnOpenDialogFollowsALanguageSwitch) {
  quillon::setAnimationsOff(true);
  const Locale german{"de", {}, {}};
  // The expected words come from the same German tables the interface uses, so rewording a
  // translation does not break the test.
  const std::unique_ptr<HarbeckLocalizations> kit = lookupHarbeckLocalizations(german);
  const std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(german);
  for (SettingsSectionId section :
       {SettingsSectionId::appearance, SettingsSectionId::library, SettingsSectionId::account,
        SettingsSectionId::backup, SettingsSectionId::more}) {
    SCOPED_TRACE(settingsSectionName(section).toStdString());
    // Each section gets a fresh host that starts in English again, because the round before ended
    // in German.
    QWidget host;
    host.resize(1280, 820);
    LocalizationScope::install(&host, Locale{"en", {}, {}});
    velodia::testing::applyStandardScheme(&host, false);
    host.show();
    velodia::testing::FakeShellSettings settings;
    AppStateHolder appState(settings.access(), clock);
    auto library = std::make_shared<velodia::testing::FakeSettingsLibrary>();
    library->state.ready = true;
    library->state.roots = {settingsTextFitRoot("Music", LibraryRootKind::folder)};
    harbeck::HbToaster toaster;
    SettingsDialogServices services;
    services.appState = &appState;
    services.appearanceWriter = [](QString, QString) { return readyTask(); };
    services.library = [library] { return std::static_pointer_cast<SettingsLibrarySources>(library); };
    services.toaster = &toaster;
    // Answers at once, so a question about unsaved changes can't hold up the test.
    services.askDiscard = [](QWidget*) { return readyTask(std::optional<bool>(false)); };
    services.launcher.dataFolder = [] { return QStringLiteral("/home/ana/.local/share/velodia"); };
    services.launcher.toaster = &toaster;
    SettingsDialogView* view = nullptr;
    Task<void> shown = openSettingsDialog(&host, services, {}, {}, section, &view);
    ASSERT_NE(view, nullptr);
    drainEvents();
    // Lets the dialog settle in English first; the switch below then meets texts that already
    // exist and have to be replaced.
    advance(400);

    LocalizationScope::install(&host, german);
    drainEvents();
    advance(400);
    // Created only after the switch, so the English texts from before are not among those it
    // judges.
    velodia::testing::TextFitCheck check(german.toString());
    check.look(&host, settingsSectionName(section));
    // An empty dialog would have no findings and pass, so a minimum of texts must have been seen.
    EXPECT_GT(check.seen().size(), 5u) << "the dialog was painted";
    EXPECT_TRUE(check.findings().isEmpty()) << check.report().toStdString();
    auto* frame = qobject_cast<harbeck::HbSettingsDialog*>(view->parentWidget());
    ASSERT_NE(frame, nullptr);
    // An accessible name is not painted, so the look at the window can't judge it. It and the
    // close button's label are compared directly.
    EXPECT_EQ(velodia::testing::accessibleOf(frame)->text(QAccessible::Name), app->settings());
    EXPECT_EQ(view->layout()->closeButton()->label(), kit->close());
    // Closed while everything it points to is alive: the toaster and the app state are declared
    // after the host and so are destroyed before it.
    if (auto* layer = harbeck::HbModalLayer::of(view)) layer->pop();
    drainEvents();
  }
}

TEST_F(SettingsTextFitTest, EverySectionFitsInEveryLanguage) {
  quillon::setAnimationsOff(true);
  // Gathered over all languages and judged once at the end, so a single run reports every text
  // that needs work and not just the first language's.
  QStringList findings;
  for (const Locale& locale : supportedLocales()) {
    const QString language = locale.toString();
    SCOPED_TRACE(language.toStdString());
    // One check serves all sections of a language, so its texts and findings add up until the end
    // of the round.
    velodia::testing::TextFitCheck check(language);
    QWidget host;
    host.resize(1280, 820);
    LocalizationScope::install(&host, locale);
    // As the program paints: the standard light scheme and its fonts.
    velodia::testing::applyStandardScheme(&host, false);
    host.show();
    velodia::testing::FakeShellSettings settings;
    AppStateHolder appState(settings.access(), clock);
    auto library = std::make_shared<velodia::testing::FakeSettingsLibrary>();
    library->state.ready = true;
    // One root of each kind used here, so the rows of both are measured.
    library->state.roots = {settingsTextFitRoot("Music", LibraryRootKind::folder),
                            settingsTextFitRoot("Velodia", LibraryRootKind::velodia)};
    harbeck::HbToaster toaster;
    SettingsDialogServices services;
    services.appState = &appState;
    services.appearanceWriter = [](QString, QString) { return readyTask(); };
    services.library = [library] { return std::static_pointer_cast<SettingsLibrarySources>(library); };
    services.toaster = &toaster;
    services.askDiscard = [](QWidget*) { return readyTask(std::optional<bool>(false)); };
    // The launcher reports failure and opens nothing, so no browser or file manager appears during
    // the run.
    services.launcher.openUrl = [](QString) { return readyTask(false); };
    services.launcher.openFolder = [](QString) { return readyTask(false); };
    services.launcher.dataFolder = [] { return QStringLiteral("/home/ana/.local/share/velodia"); };
    services.launcher.toaster = &toaster;

    for (SettingsSectionId section :
         {SettingsSectionId::appearance, SettingsSectionId::library, SettingsSectionId::account,
          SettingsSectionId::backup, SettingsSectionId::more}) {
      // The dialog is opened anew for each section, on the same host and services.
      SettingsDialogView* view = nullptr;
      Task<void> shown = openSettingsDialog(&host, services, {}, {}, section, &view);
      ASSERT_NE(view, nullptr);
      drainEvents();
      advance(400);
      check.look(&host, settingsSectionName(section));
      check.shoot(&host, settingsSectionName(section));
      if (section == SettingsSectionId::more) {
        // Both rows open a dialog above the settings. It is measured there and closed again, so
        // the second row can be clicked.
        for (const char* row : {"settings-more-credits", "settings-more-about"}) {
          velodia::testing::click(velodia::testing::findKey(&host, row));
          drainEvents();
          advance(400);
          check.look(&host, row);
          check.shoot(&host, row);
          // If the click opened nothing, the topmost layer is the settings dialog itself. Popping
          // that would take away the view which the next row and the lines below still need.
          if (harbeck::HbModalLayer* top = harbeck::HbModalLayer::topOf(&host);
              top && top != harbeck::HbModalLayer::of(view))
            top->pop();
          drainEvents();
        }
      }
      if (auto* layer = harbeck::HbModalLayer::of(view)) layer->pop();
      drainEvents();
    }
    // The count covers five sections and two dialogs, hence a higher minimum than for a single
    // section.
    EXPECT_GT(check.seen().size(), 50u) << "the dialog was painted";
    if (!check.findings().isEmpty()) findings << check.report();
  }
  EXPECT_TRUE(findings.isEmpty()) << "texts that do not fit or are not translated:\n"
                                  << findings.join('\n').toStdString();
}

}  // namespace

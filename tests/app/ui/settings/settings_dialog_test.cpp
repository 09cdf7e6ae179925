/*
 * Opens the settings dialog in a test window, drives it with clicks, keys and published library
 * states, and checks widgets, accessibility data and recorded calls. The fixture replaces what the
 * dialog reaches outside itself: appearance writes land in a list and a fake settings map,
 * launches are recorded, and the discard question stays open until the test answers it. A test
 * opens the dialog, acts, drains the event queue so that queued work runs, and then looks. The
 * release notes spinner has a small fixture of its own at the end.
 */
#include "app/ui/settings/settings_dialog.h"
#include "app/cloud/media/backup_settings.h"
#include "app/messages/date_format.h"
#include "app/messages/localization_scope.h"
#include "app/ui/settings/appearance_page.h"
#include "app/ui/settings/licences_page.h"
#include "app/ui/settings/release_notes_view.h"
#include "app/ui/shell/app_state.h"
#include "kits/harbeck/hb_action_tile.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_settings_layout.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_made_in_badge.h"
#include "kits/quillon/ql_motion.h"
#include "tests/app/ui/settings/settings_fixtures.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/accessibility_tree_check.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QTest>

using namespace velodia;
using velodia::testing::accessibleOf;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::FakeSettingsLibrary;
using velodia::testing::findByKey;
using velodia::testing::key;

namespace {

// Carries the text of a refused write. The failure test compares the whole toast list with one
// fixed sentence, so this message showing up in a toast would fail it.
class DialogWriteFault : public std::runtime_error {
 public:
  DialogWriteFault() : std::runtime_error("settings.ini: read-only") {}
};

// The name serves both as the shown name and as the last part of the path. The id is what
// rootIdsByFileKey and the removed list refer to, so it has to be unique within one state.
LibraryRoot dialogRoot(const QString& id, const QString& name, LibraryRootKind kind = LibraryRootKind::folder,
                       bool available = true) {
  LibraryRoot r;
  r.id = id;
  r.path = "/home/ana/" + name;
  r.displayName = name;
  r.kind = kind;
  r.available = available;
  return r;
}

class SettingsDialogTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1280, 800);
    // The tests compare literal English sentences, so the window's language is fixed before a
    // dialog is opened in it.
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    appState = std::make_unique<AppStateHolder>(settings.access(), clock);
    library = std::make_shared<FakeSettingsLibrary>();
    showWindow();
  }
  // Closes a dialog that a test left open. It reaches the modal layer through view, so a test
  // whose dialog has already closed must set view to null first.
  void TearDown() override {
    if (view) {
      if (auto* layer = harbeck::HbModalLayer::of(view)) layer->pop();
    }
    // The services hand the dialog a raw pointer to the state holder, so the queued end of the
    // close has to run before appState is reset.
    drainEvents();
    appState.reset();
    KitUiRig::TearDown();
  }

  // Builds a fresh set of services on each call, but the callbacks all work on the fixture's own
  // fields. Two dialogs opened in one test therefore share the same writes, answer and toaster.
  SettingsDialogServices services() {
    SettingsDialogServices s;
    s.appState = appState.get();
    // Stands in for storing one appearance key. The attempt is recorded before the outcome is
    // chosen, so refused writes are in the list too, and holdWrites wins over failWrites when both
    // are set.
    s.appearanceWriter = [this](QString k, QString v) -> Task<void> {
      writes.emplace_back(k, v);
      if (holdWrites) {
        held.emplace();
        // The value is stored at once while the task stays pending. When the test completes the
        // task, a reload of the application state therefore finds the new value.
        settings.values[k] = v;
        return held->task();
      }
      if (failWrites) return Task<void>::fromException(DialogWriteFault());
      settings.values[k] = v;
      return readyTask();
    };
    s.library = [this] { return std::static_pointer_cast<SettingsLibrarySources>(library); };
    s.toaster = &toaster;
    // Counts the question and leaves it unanswered, so a test can act while it is showing. Each
    // new question replaces the source, so an earlier one has to be answered before the next is
    // asked.
    s.askDiscard = [this](QWidget*) -> Task<std::optional<bool>> {
      ++asked;
      answer.emplace();
      return answer->task();
    };
    // Links and folders go into the same list, in call order. The address is noted before the
    // result is given, so a failed launch is recorded as well.
    s.launcher.openUrl = [this](QString address) {
      opened << address;
      return readyTask(launchWorks);
    };
    s.launcher.openFolder = [this](QString path) {
      opened << path;
      return readyTask(launchWorks);
    };
    s.launcher.dataFolder = [] { return QStringLiteral("/home/ana/.local/share/velodia"); };
    s.launcher.toaster = &toaster;
    return s;
  }

  // Opens the dialog and keeps its task, which completes once the dialog has closed. The view
  // comes back through the out parameter during the call itself, which is why it can be checked
  // before events are drained.
  void open(SettingsSectionId initial = SettingsSectionId::appearance) {
    SettingsFolderActions folders;
    folders.removeRoot = [this](QWidget*, LibraryRoot root) { removed << root.id; };
    folders.rescanAll = [this](QWidget*) { ++rescans; };
    dialogTask = openSettingsDialog(window(), services(), folders, {}, initial, &view);
    // A fatal assertion returns from this helper and not from the test that called it, and it
    // compiles only in functions that return void.
    ASSERT_NE(view, nullptr);
    drainEvents();
    advance(400);
  }

  // Looks a widget up by key in the whole window, so dialogs stacked above the settings are found
  // too. Tests for absence use findChildren and expect an empty list instead.
  template <typename T = QWidget>
  T* byKey(const QString& k) {
    return findByKey<T>(window(), k);
  }
  QStringList toastTexts() const {
    QStringList out;
    for (const auto& t : toaster.toasts()) out << t.message;
    return out;
  }
  // Picks an entry as a user would, by opening the menu and clicking. The index is the entry's
  // position counted from zero, so a change in the menu's order changes what the callers choose:
  // for the theme, 0 is light, 1 is dark and 3 is the scheduled mode.
  void chooseInSelect(const QString& selectKey, int index) {
    auto* select = byKey<harbeck::HbSelect>(selectKey);
    ASSERT_NE(select, nullptr);
    select->toggle();
    advance(300);
    ASSERT_TRUE(select->menu());
    click(reinterpret_cast<QWidget*>(select->menu()->items().at(index)));
    drainEvents();
    advance(300);
  }
  // False has two meanings here: the button exists but is disabled, or the section shown has no
  // such button at all.
  bool updateEnabled() {
    auto* update = byKey<harbeck::HbButton>("settings-update");
    return update && update->isActionEnabled();
  }

  // Declared before appState, which is built on its access object. Members are destroyed in
  // reverse order, so the settings outlive the holder.
  velodia::testing::FakeShellSettings settings;
  std::unique_ptr<AppStateHolder> appState;
  std::shared_ptr<FakeSettingsLibrary> library;
  harbeck::HbToaster toaster;
  std::vector<std::pair<QString, QString>> writes;
  // These are read when a callback runs and not when the services are built, so a test can change
  // them while the dialog is open, as the retry test does.
  bool failWrites = false, holdWrites = false, launchWorks = true;
  // Holds the latest held write alone. Tests that use it change a single field, so one save leads
  // to one pending write.
  std::optional<TaskSource<void>> held;
  int asked = 0;
  // The inner optional tells a dismissed question (no value) from an explicit answer, where true
  // means leave and false means stay.
  std::optional<TaskSource<std::optional<bool>>> answer;
  QStringList opened, removed;
  int rescans = 0;
  SettingsDialogView* view = nullptr;
  Task<void> dialogTask;
};

// While one dialog is open, another call returns a finished task, leaves the out pointer null and
// does not move the open dialog to the section asked for.
TEST_F(SettingsDialogTest, ASecondOpenDoesNothing) {
  open(SettingsSectionId::library);
  EXPECT_EQ(openSettingsDialogCount(), 1);
  SettingsDialogView* second = nullptr;
  Task<void> again = openSettingsDialog(window(), services(), {}, {}, SettingsSectionId::more, &second);
  EXPECT_TRUE(again.isDone());
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(view->currentSection(), SettingsSectionId::library);
  EXPECT_EQ(window()->findChildren<SettingsDialogView*>().size(), 1);

  // Closed, it opens again at once: not only once the close has run its course.
  key(Qt::Key_Escape, Qt::NoModifier, view);
  // Events are deliberately not drained yet: the count has to fall with the key press itself, or
  // the reopening below would be turned away as a second open.
  EXPECT_EQ(openSettingsDialogCount(), 0);
  Task<void> reopened = openSettingsDialog(window(), services(), {}, {}, SettingsSectionId::more, &second);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->currentSection(), SettingsSectionId::more);
  EXPECT_EQ(openSettingsDialogCount(), 1);
  // The first dialog's close finishes here, after the second has opened. If that late end cleared
  // the open count without checking whose it was, the second dialog would no longer be counted.
  drainEvents();
  EXPECT_TRUE(dialogTask.isDone());
  EXPECT_EQ(openSettingsDialogCount(), 1) << "the first one's end leaves the second open";
  EXPECT_TRUE(harbeck::HbModalLayer::of(second));
  key(Qt::Key_Escape, Qt::NoModifier, second);
  drainEvents();
  EXPECT_EQ(openSettingsDialogCount(), 0);
  // The first view is gone by now, so TearDown must not look for its layer.
  view = nullptr;
}

// The expected list fixes both which sections exist and their order. The selection is checked
// three ways, in the layout's configuration, in the accessible state and in the heading, because
// these could drift apart.
TEST_F(SettingsDialogTest, OpensAtTheGivenSectionInTheFixedOrder) {
  open(SettingsSectionId::backup);
  QStringList ids;
  for (const auto& s : view->layout()->config().sections) ids << s.id;
  EXPECT_EQ(ids, (QStringList{"appearance", "library", "account", "backup", "more"}));
  EXPECT_EQ(view->layout()->config().selectedId, "backup");
  EXPECT_EQ(accessibleOf(view->layout()->itemFor("backup"))->state().selected, 1u);
  EXPECT_EQ(view->layout()->heading()->text(), "Backup");
  EXPECT_TRUE(window()->findChildren<harbeck::HbButton*>("settings-update").isEmpty())
      << "without an account the backup section has no save row";
}

TEST_F(SettingsDialogTest, AutomaticShowsBothGridsAndTheTwoTimes) {
  open();
  // Both tiles are fetched once, before the mode changes, and looked at again after each change.
  // The grids therefore have to be shown and hidden, not rebuilt, when the theme mode changes.
  auto* light = byKey("settings-variant-light-standard");
  auto* dark = byKey("settings-variant-dark-standard");
  chooseInSelect("settings-theme", 3);
  EXPECT_EQ(view->appearanceEditor()->state().draft->themeMode, quillon::QlThemeMode::scheduled);
  EXPECT_TRUE(light->isVisibleTo(window()));
  EXPECT_TRUE(dark->isVisibleTo(window()));
  // The expected sentence is put together from formatted times, so the test does not pin the kind
  // of space before AM or PM. The date is arbitrary, since the jm skeleton yields just hour and
  // minute.
  const QString start = formatDateSkeleton(QDateTime(QDate(2024, 1, 1), QTime(8, 0)), "jm", "en");
  const QString end = formatDateSkeleton(QDateTime(QDate(2024, 1, 1), QTime(18, 0)), "jm", "en");
  EXPECT_TRUE(start.contains("AM") && end.contains("PM")) << start.toStdString();
  bool found = false;
  for (auto* block : view->findChildren<harbeck::HbTextBlock*>())
    found = found || block->text() == "Automatically uses the light theme from " + start + " to " + end +
                                          ", and the dark theme outside this period.";
  EXPECT_TRUE(found);
  // German uses the 24-hour clock, so hour 18 reads 18:00 there, while the English text above
  // needs PM for the same hour.
  EXPECT_EQ(scheduledTimeText(18, "de"), "18:00");

  chooseInSelect("settings-theme", 0);
  EXPECT_TRUE(light->isVisibleTo(window()));
  EXPECT_FALSE(dark->isVisibleTo(window())) << "Light leaves only the light grid";
}

// Whether there is something to update depends on comparing the draft with the saved values, not
// on how many clicks were made. Going from standard to midnight enables the button, and going back
// to standard disables it with nothing written.
TEST_F(SettingsDialogTest, AVariantAndBackToTheSavedOneLeavesNothingToUpdate) {
  open();
  EXPECT_FALSE(updateEnabled());
  click(byKey("settings-variant-dark-midnight"));
  drainEvents();
  EXPECT_TRUE(updateEnabled());
  EXPECT_TRUE(byKey<ThemeVariantTile>("settings-variant-dark-midnight")->isSelected());
  click(byKey("settings-variant-dark-standard"));
  drainEvents();
  EXPECT_FALSE(updateEnabled());
  EXPECT_TRUE(byKey<ThemeVariantTile>("settings-variant-light-standard")->isSelected())
      << "each grid has its own standard tile";
}

// Runs one save that is refused and one that succeeds on the same draft. After the refusal the
// ocean tile stays selected and the button stays enabled, so the second click needs no new choice.
TEST_F(SettingsDialogTest, AFailedWriteKeepsTheDraftAndOffersUpdateAgain) {
  open();
  failWrites = true;
  click(byKey("settings-variant-light-ocean"));
  drainEvents();
  click(byKey("settings-update"));
  drainEvents();
  EXPECT_EQ(toastTexts(), QStringList{"Couldn't save the settings. Try again."});
  EXPECT_EQ(view->appearanceEditor()->state().status, SettingsSaveStatus::failed);
  EXPECT_TRUE(byKey<ThemeVariantTile>("settings-variant-light-ocean")->isSelected());
  EXPECT_TRUE(updateEnabled());

  failWrites = false;
  click(byKey("settings-update"));
  drainEvents();
  EXPECT_EQ(toastTexts().last(), "Settings updated.");
  // Only the second attempt can have stored this, because the refused write returns before it
  // touches the settings map.
  EXPECT_EQ(settings.values["light_theme_variant"], "ocean");
  EXPECT_FALSE(updateEnabled());
}

TEST_F(SettingsDialogTest, TheConfirmationReadsInTheNewlyChosenLanguage) {
  open();
  // The enum's number is used as the menu position, so the language menu has to list the languages
  // in the order of AppLanguages.
  chooseInSelect("settings-language", int(AppLanguages::brazillianPortuguese));
  EXPECT_EQ(byKey<harbeck::HbTextBlock>("settings-font-sample")->text(),
            "A raposa marrom pula sobre o cachorro preguiçoso.")
      << "the sample follows the draft at once";
  click(byKey("settings-update"));
  drainEvents();
  // The window was set up in English, so the expected text is taken from the Brazilian Portuguese
  // localizations directly. A toast built from the old language would not match.
  EXPECT_EQ(toastTexts(), QStringList{lookupAppLocalizations(Locale{"pt", {}, "BR"})->settingsUpdated()});
  EXPECT_EQ(settings.values["app_language"], "pt_BR");
  // The application state takes up the stored language some time after the toast, so the test
  // polls for it instead of checking once.
  ASSERT_TRUE(velodia::testing::waitUntil(
      [&] { return appState->state().language == AppLanguages::brazillianPortuguese; }));
}

TEST_F(SettingsDialogTest, WhileSavingTheControlsDoNotReact) {
  open();
  holdWrites = true;
  click(byKey("settings-variant-light-sage"));
  drainEvents();
  click(byKey("settings-update"));
  drainEvents();
  EXPECT_FALSE(updateEnabled());
  // Mint is not the tile that was chosen. Checking it shows that the lock covers the section's
  // other controls and not just the value being written.
  EXPECT_FALSE(byKey<ThemeVariantTile>("settings-variant-light-mint")->isActionEnabled());
  EXPECT_FALSE(byKey<harbeck::HbSelect>("settings-theme")->isActionEnabled());
  // Completes the pending write, which ends the saving state and gives the controls back.
  held->setValue();
  drainEvents();
  EXPECT_TRUE(byKey<ThemeVariantTile>("settings-variant-light-mint")->isActionEnabled());
}

TEST_F(SettingsDialogTest, EscapeTwiceWithADraftAsksOnce) {
  open();
  click(byKey("settings-variant-light-peach"));
  drainEvents();
  key(Qt::Key_Escape, Qt::NoModifier, view);
  // The second Escape is sent before events are drained, so it arrives while the first close
  // request is still under way. It must neither ask again nor close the dialog.
  key(Qt::Key_Escape, Qt::NoModifier, view);
  drainEvents();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(openSettingsDialogCount(), 1);
  // True means leave: the dialog closes and the peach draft is thrown away, which is why no write
  // may have been recorded.
  answer->setValue(std::optional<bool>(true));
  drainEvents();
  EXPECT_TRUE(dialogTask.isDone());
  EXPECT_EQ(openSettingsDialogCount(), 0);
  EXPECT_TRUE(writes.empty());
  view = nullptr;
}

TEST_F(SettingsDialogTest, AnOpenSelectTakesEscapeBeforeTheDialog) {
  open();
  click(byKey("settings-variant-light-peach"));
  drainEvents();
  auto* theme = byKey<harbeck::HbSelect>("settings-theme");
  theme->toggle();
  advance(300);
  ASSERT_TRUE(theme->isMenuOpen());
  // The key goes to whatever holds the focus inside the menu, or to the menu itself if no item
  // does. Sending it to the dialog would skip the order of handling that this test is about.
  QWidget* focused = theme->menu()->focusedItem() ? static_cast<QWidget*>(theme->menu()->focusedItem())
                                                  : static_cast<QWidget*>(theme->menu());
  key(Qt::Key_Escape, Qt::NoModifier, focused);
  drainEvents();
  EXPECT_FALSE(theme->isMenuOpen());
  EXPECT_EQ(asked, 0) << "the focused menu saw the key first";
  key(Qt::Key_Escape);
  drainEvents();
  EXPECT_EQ(asked, 1) << "then Escape reaches the close guard";
  // False keeps the dialog open, so its task stays unfinished and view stays set for TearDown to
  // close.
  answer->setValue(std::optional<bool>(false));
  drainEvents();
  EXPECT_FALSE(dialogTask.isDone());
}

// Asks twice for the same switch, first refusing and then agreeing. A refusal has to keep both the
// section and the draft, since losing either one would cost the user the change.
TEST_F(SettingsDialogTest, SwitchingFromADraftAsksAndTheOtherSectionsNever) {
  open();
  click(byKey("settings-variant-light-rose"));
  drainEvents();
  click(view->layout()->itemFor("library"));
  drainEvents();
  ASSERT_EQ(asked, 1);
  answer->setValue(std::optional<bool>(false));
  drainEvents();
  EXPECT_EQ(view->currentSection(), SettingsSectionId::appearance);
  EXPECT_TRUE(view->appearanceEditor()->dirty());

  click(view->layout()->itemFor("library"));
  drainEvents();
  answer->setValue(std::optional<bool>(true));
  drainEvents();
  EXPECT_EQ(view->currentSection(), SettingsSectionId::library);
  EXPECT_FALSE(view->appearanceEditor()->dirty()) << "leaving drops the draft";
  // With the draft gone, each of these switches goes through without a question, so asked stays at
  // the 2 reached above.
  for (const char* id : {"account", "more", "library"}) {
    click(view->layout()->itemFor(id));
    drainEvents();
    EXPECT_EQ(settingsSectionName(view->currentSection()), id);
  }
  EXPECT_EQ(asked, 2);
}

// The save is still pending when the dialog goes away. Dropping the draft does not cancel the
// write, so its result must still reach the application state, but without a toast for a dialog
// that has closed.
TEST_F(SettingsDialogTest, ClosingDuringASaveShowsNoToastButTheStoredAppearanceIsTakenUp) {
  open();
  holdWrites = true;
  chooseInSelect("settings-theme", 1);
  click(byKey("settings-update"));
  drainEvents();
  key(Qt::Key_Escape, Qt::NoModifier, view);
  drainEvents();
  ASSERT_EQ(asked, 1) << "the section is still dirty while it saves";
  answer->setValue(std::optional<bool>(true));
  drainEvents();
  EXPECT_TRUE(dialogTask.isDone());
  // Cleared before the write completes, because what follows happens without a dialog.
  view = nullptr;
  held->setValue();
  drainEvents();
  EXPECT_TRUE(toastTexts().isEmpty());
  ASSERT_TRUE(velodia::testing::waitUntil([&] {
    return appState->state().themeMode == quillon::QlThemeMode::dark;
  })) << "the write that outlived the dialog still reaches the application state";
}

// Goes through three states: nothing published yet, ready with no folders, and ready with three.
// The empty hint belongs to the second alone, since before that it is not known whether there are
// folders.
TEST_F(SettingsDialogTest, FoldersShowRowsOnlyOnceReadyAndCountEveryRoot) {
  open(SettingsSectionId::library);
  EXPECT_TRUE(window()->findChildren<QWidget*>("settings-folders-empty").isEmpty());
  EXPECT_NE(byKey("settings-folders-add"), nullptr);
  ImportState ready;
  ready.ready = true;
  library->publish(ready);
  EXPECT_NE(byKey("settings-folders-empty"), nullptr);
  EXPECT_FALSE(byKey<harbeck::HbButton>("settings-folders-rescan")->isActionEnabled());

  ImportState s;
  s.ready = true;
  s.roots = {dialogRoot("r1", "Music"), dialogRoot("r2", "Old", LibraryRootKind::folder, false),
             dialogRoot("app", "Velodia", LibraryRootKind::velodia)};
  // The file b.mp3 lies under two roots and counts for both. So r1 has a and b, which makes 2, app
  // has b and c, which makes 2, and r2 has none.
  s.rootIdsByFileKey = {{"a.mp3", {"r1"}}, {"b.mp3", {"r1", "app"}}, {"c.mp3", {"app"}}};
  library->publish(s);
  EXPECT_TRUE(window()->findChildren<QWidget*>("settings-folders-empty").isEmpty());
  auto detailOf = [&](const QString& id) {
    // Takes the last text block in the row as the detail line, so a text added after it in the row
    // would break these checks.
    return byKey("settings-folder-" + id)->findChildren<harbeck::HbTextBlock*>().last()->text();
  };
  EXPECT_EQ(detailOf("r1"), "2 songs");
  EXPECT_EQ(detailOf("r2"), "Unavailable · No songs");
  EXPECT_EQ(detailOf("app"), "Velodia folder · 2 songs");
  // A root of the velodia kind is present, so there is nothing left to choose.
  EXPECT_TRUE(window()->findChildren<QWidget*>("settings-velodia-folder-choose").isEmpty());

  EXPECT_EQ(accessibleOf(byKey("settings-folder-remove-r2"))->text(QAccessible::Name), "Remove… · Old")
      << "a screen reader hears which folder the button removes";
  click(byKey("settings-folder-remove-r2"));
  // The dialog passes the root on to the folder action and leaves the removal to it; the id shows
  // that the right row was used.
  EXPECT_EQ(removed, QStringList{"r2"});
}

// The same state is published three times with different progress: 3 of 1,200, then 4, then none.
// While progress is set, rescanning is disabled and the line is visible; resetting it reverses
// both.
TEST_F(SettingsDialogTest, RescanWaitsForTheReadWhileTheProgressLineCounts) {
  open(SettingsSectionId::library);
  // Created before the first publish, so that the change to 3 and the change to 4 are both counted
  // below.
  velodia::testing::AccessibleEventLog events;
  ImportState s;
  s.ready = true;
  s.roots = {dialogRoot("r1", "Music")};
  s.progress = ReadProgress{"Music", 3, 1200};
  library->publish(s);
  auto* rescan = byKey<harbeck::HbButton>("settings-folders-rescan");
  auto* progress = byKey<harbeck::HbTextBlock>("settings-folders-progress");
  EXPECT_FALSE(rescan->isActionEnabled());
  EXPECT_TRUE(progress->isVisibleTo(window()));
  EXPECT_EQ(progress->text(), "Reading Music… 3 of 1,200");
  s.progress->done = 4;
  library->publish(s);
  EXPECT_EQ(progress->text(), "Reading Music… 4 of 1,200");
  EXPECT_GE(events.count(progress, QAccessible::NameChanged), 2) << "announced as it changes";
  s.progress.reset();
  library->publish(s);
  EXPECT_FALSE(progress->isVisibleTo(window()));
  EXPECT_TRUE(rescan->isActionEnabled());
  click(rescan);
  EXPECT_EQ(rescans, 1);
}

// Starts with an empty text, because no snapshot has been published and a zero would claim
// knowledge the dialog does not have yet.
TEST_F(SettingsDialogTest, TheSpaceRowReadsTheStorageText) {
  open(SettingsSectionId::library);
  auto* space = byKey<harbeck::HbTextBlock>("settings-space");
  EXPECT_EQ(space->text(), "");
  library->publishSnapshot(velodia::testing::shellSnapshot({}));
  EXPECT_EQ(space->text(), "No songs on this computer · 0 B");
  auto snapshot = std::const_pointer_cast<LibrarySnapshot>(velodia::testing::shellSnapshot(
      {velodia::testing::shellSong(1, "a"), velodia::testing::shellSong(2, "b"),
       velodia::testing::shellSong(3, "c")}));
  // Three songs with one lacking a file leave 2 on this computer and 1 in the cloud. The 2,500,000
  // bytes read as 2.5 MB, so sizes use decimal units and not powers of 1,024.
  snapshot->songsWithoutFile = 1;
  snapshot->storedBytes = 2'500'000;
  library->publishSnapshot(snapshot);
  EXPECT_EQ(space->text(), "2 songs on this computer · 2.5 MB · 1 only in the cloud");
}

// The choice is offered as long as no root of the velodia kind is known. One that is known but
// unavailable still counts as chosen, so the row reports its state instead of offering the button.
TEST_F(SettingsDialogTest, TheAppFolderRowOffersAChoiceUntilThereIsOne) {
  open(SettingsSectionId::library);
  EXPECT_NE(byKey("settings-velodia-folder-choose"), nullptr);
  ImportState s;
  s.ready = true;
  s.roots = {dialogRoot("app", "Velodia", LibraryRootKind::velodia, false)};
  library->publish(s);
  EXPECT_TRUE(window()->findChildren<QWidget*>("settings-velodia-folder-choose").isEmpty());
  bool unavailableShown = false;
  for (auto* b : byKey("settings-velodia-folder")->findChildren<harbeck::HbTextBlock*>())
    unavailableShown = unavailableShown || b->text().endsWith("The Velodia folder is unavailable.");
  EXPECT_TRUE(unavailableShown);
}

// Follows the launcher from both sides. The first two clicks succeed and show that the report link
// carries a subject while the contact link has no query; the next two fail and must each give
// their own message.
TEST_F(SettingsDialogTest, MoreRowsMailLinksAndTheDataFolder) {
  open(SettingsSectionId::more);
  EXPECT_EQ(byKey<quillon::QlMadeInBadge>("settings-made-in-brazil")->text(), "Velodia is made in 🇧🇷.");
  click(byKey("settings-more-report"));
  click(byKey("settings-more-contact"));
  drainEvents();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_TRUE(opened[0].startsWith("mailto:"));
  EXPECT_TRUE(opened[0].endsWith("?subject=Report%20an%20issue%20on%20version%200.1.1"));
  EXPECT_FALSE(opened[1].contains('?'));
  // Takes effect for the next clicks, because the launcher callbacks read the flag when they are
  // called.
  launchWorks = false;
  click(byKey("settings-more-reddit"));
  click(byKey("settings-more-data-folder"));
  drainEvents();
  EXPECT_EQ(opened.last(), "/home/ana/.local/share/velodia");
  EXPECT_EQ(toastTexts(), (QStringList{"Couldn't open the link.", "Couldn't open the data folder."}));
  auto* about = byKey<harbeck::HbActionTile>("settings-more-about");
  EXPECT_EQ(accessibleOf(about)->role(), QAccessible::Button);
  EXPECT_TRUE(accessibleOf(about)->text(QAccessible::Name).startsWith("About Velodia"));
}

TEST_F(SettingsDialogTest, TheLicencesPageLiesAboveTheCreditsAndGoesBackToThem) {
  // What start-up registers.
  if (LicenceRegistry::instance().entries().empty()) {
    registerMediaLicenses();
    registerFontLicenses();
  }
  open(SettingsSectionId::more);
  click(byKey("settings-more-credits"));
  drainEvents();
  advance(400);
  auto* credits = byKey("credits-dialog");
  ASSERT_NE(credits, nullptr);
  EXPECT_NE(byKey("credits-libmpv-note"), nullptr);
  click(byKey("credits-licenses"));
  drainEvents();
  advance(400);
  auto* page = byKey<LicencesPage>("licences-page");
  ASSERT_NE(page, nullptr);
  // The page must be the topmost layer, otherwise Escape below would reach the credits instead.
  EXPECT_EQ(harbeck::HbModalLayer::topOf(window()), harbeck::HbModalLayer::of(page));
  EXPECT_EQ(page->size(), window()->size());
  EXPECT_EQ(accessibleOf(page)->role(), QAccessible::Dialog);
  EXPECT_EQ(accessibleOf(page)->text(QAccessible::Name), "Licenses");
  page->choosePackage("FFmpeg");
  // One package can have several texts, and each keeps its own heading, so the repeated name is
  // expected here.
  EXPECT_EQ(page->shownTextHeadings(), (QStringList{"FFmpeg", "FFmpeg"}));
  // Escape may delete the page at once or later. The guarded pointer turns null on deletion, so
  // the next check accepts a deleted page as well as one that has merely left its layer.
  QPointer<LicencesPage> left(page);
  key(Qt::Key_Escape, Qt::NoModifier, page);
  EXPECT_TRUE(!left || !harbeck::HbModalLayer::of(left)) << "Escape leaves the page";
  drainEvents();
  advance(400);
  EXPECT_NE(harbeck::HbModalLayer::of(credits), nullptr) << "back on the credits";
}

TEST_F(SettingsDialogTest, ReleaseNotesShowTheSpinnerThenTheVersions) {
  open(SettingsSectionId::more);
  click(byKey("settings-more-release-notes"));
  // Looked up right after the click, without draining events, since the notes could finish loading
  // during a drain and replace the spinner.
  auto* spinner = window()->findChild<ReleaseNotesSpinner*>();
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(accessibleOf(spinner)->role(), QAccessible::ProgressBar);
  ASSERT_TRUE(velodia::testing::waitUntil(
      [&] { return window()->findChildren<QWidget*>("release-notes-version-0.1.1").size() == 1; }));
  auto* title = byKey<harbeck::HbTextBlock>("release-notes-version-0.1.1");
  EXPECT_EQ(title->text(), "Version 0.1.1");
  EXPECT_EQ(accessibleOf(title)->role(), QAccessible::Heading);
}

// Each section read whole as a screen reader reads the dialog over the window.
TEST_F(SettingsDialogTest, EverySectionReadsRightly) {
  window()->setWindowTitle("Velodia");
  quillon::markAccessibleFrame(window());
  // One check gathers the findings of all sections, so a problem in one section does not hide
  // those in the sections after it.
  velodia::testing::AccessibilityTreeCheck check;
  open();
  for (const char* id : {"appearance", "library", "account", "backup", "more"}) {
    QWidget* item = view->layout()->itemFor(id);
    ASSERT_NE(item, nullptr) << id;
    // A disabled entry cannot be opened by a click, and reading on would look at the previous
    // section under the wrong name.
    if (!item->isEnabled()) continue;
    click(item);
    drainEvents();
    advance(400);
    check.look(window(), QStringLiteral("settings, ") + id);
  }
  EXPECT_TRUE(check.findings().isEmpty()) << check.report().toStdString();
}

// Backup settings written elsewhere (the account card, the notices, another
// device) reach the open dialog's backup section, unless a draft is there.
TEST_F(SettingsDialogTest, AWriteOfTheBackupSettingsReloadsTheBackupSection) {
  auto prefs = std::make_shared<velodia::testing::MemoryPreferences>();
  PreferencesStore prefsStore(prefs);
  BackupSettingsStore backupSettings{SettingsStore(prefsStore)};
  int loads = 0;
  BackupOptionsDraft stored;
  // The dialog is opened directly here instead of through open(), because the two backup services
  // have to be filled in first.
  SettingsDialogServices s = services();
  s.backupSettings = &backupSettings;
  s.backupEditor = [&] {
    return std::make_shared<BackupEditor>(
        [&] {
          // Counts the loads and returns stored as it is at that moment, so changing stored has no
          // effect on the dialog until the editor loads again.
          ++loads;
          return readyTask(stored);
        },
        [](BackupOptionsDraft, BackupOptionsDraft) { return readyTask(); });
  };
  dialogTask = openSettingsDialog(window(), s, {}, {}, SettingsSectionId::backup, &view);
  ASSERT_NE(view, nullptr);
  drainEvents();
  EXPECT_EQ(loads, 1);

  stored.enabled = true;
  // The paused flag serves only as a trigger. The new value of enabled comes from stored, which
  // shows that the section really loaded again.
  velodia::testing::await(backupSettings.setBackupUserPaused(true, "ada"));
  drainEvents();
  EXPECT_EQ(loads, 2);
  ASSERT_TRUE(view->backupEditor()->state().saved);
  EXPECT_TRUE(view->backupEditor()->state().draft->enabled);

  // A draft is the user's: a later write leaves it alone.
  view->backupEditor()->edit([](const BackupOptionsDraft& d) {
    BackupOptionsDraft changed = d;
    changed.enabled = false;
    return changed;
  });
  velodia::testing::await(backupSettings.setBackupUserPaused(false, "ada"));
  drainEvents();
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(view->backupEditor()->state().draft->enabled);
}

// Checks what assistive technology gets from the controls: the spoken name, the role and the
// state. The names include the group, since otherwise the standard tiles of the light and dark
// grids would sound alike.
TEST_F(SettingsDialogTest, SectionsSelectsAndTilesReadAsControls) {
  open();
  auto* item = accessibleOf(view->layout()->itemFor("appearance"));
  EXPECT_EQ(item->text(QAccessible::Name), "Presentation");
  EXPECT_TRUE(item->state().selected);
  EXPECT_FALSE(accessibleOf(view->layout()->itemFor("library"))->state().selected);
  auto* theme = accessibleOf(byKey("settings-theme"));
  EXPECT_TRUE(theme->text(QAccessible::Name).contains("Theme"));
  auto* tile = accessibleOf(byKey("settings-variant-light-rose"));
  EXPECT_EQ(tile->role(), QAccessible::Button);
  EXPECT_EQ(tile->text(QAccessible::Name), "Rosé, Light theme variant");
  EXPECT_TRUE(tile->state().checkable) << "a variant is on or off, not a selected push button";
  EXPECT_FALSE(tile->state().checked);
  EXPECT_TRUE(accessibleOf(byKey("settings-variant-light-standard"))->state().checked);
  EXPECT_EQ(accessibleOf(byKey("settings-variant-dark-standard"))->text(QAccessible::Name),
            "Default, Dark theme variant");
}

}  // namespace

namespace {

class ReleaseNotesSpinnerTest : public velodia::testing::KitUiRig {
 protected:
  void TearDown() override {
    // The switch is global to the process, so it is reset here even when the test fails; later
    // tests would otherwise run without animations.
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }
};

TEST_F(ReleaseNotesSpinnerTest, TurnsWithTheKitClockAndStandsStillWithoutAnimations) {
  // Both passes use the same steps and differ in the switch alone. The angle has to change within
  // 250 ms when animations are on and stay exactly the same when they are off.
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off ? "animations off" : "animations on");
    quillon::setAnimationsOff(off);
    auto* spinner = new ReleaseNotesSpinner(window());
    showWindow();
    spinner->show();
    const double before = spinner->angle();
    advance(250);
    EXPECT_EQ(spinner->angle() != before, !off);
    // Deleted within the pass, so that the next spinner is created with the switch already in its
    // new position. Qt removes a deleted child from its parent, so the window does not delete it
    // again.
    delete spinner;
  }
}

}  // namespace

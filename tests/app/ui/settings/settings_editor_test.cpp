/*
 * Tests the editor behind a settings section without widgets: load, edit, save, reload, close and
 * the question before a draft is discarded. Most tests use an editor over plain ints, where a
 * saved 1 and a draft 5 are easy to follow and the rig decides whether a load or write succeeds,
 * fails or stays pending. An edit touches the draft, and a successful save makes the draft the
 * saved value. The last tests apply the same editor to the appearance settings, with a fake
 * settings map and an application state that has to be reloaded to see changes.
 */
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/ui/settings/appearance_section.h"
#include "app/ui/settings/settings_discard.h"
#include "app/ui/shell/app_state.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::drainEvents;

namespace {

// The message contains a path on purpose. The log checks below expect the type's name alone, so a
// log line that included the message would fail them.
class EditorWriteFault : public std::runtime_error {
 public:
  EditorWriteFault() : std::runtime_error("/home/someone/music: disk full") {}
};

// An editor over ints whose load and write the test answers by hand.
struct IntEditorRig {
  // Plays the part of the storage: a load reads it and a successful write sets it. Tests also
  // assign it directly to imitate a change made elsewhere.
  int stored = 1;
  std::vector<std::pair<int, int>> writes;
  std::optional<TaskSource<void>> heldWrite;
  bool failWrite = false, failLoad = false, holdWrite = false;
  std::shared_ptr<SettingsSectionEditor<int>> editor;
  int published = 0;

  // The callbacks capture this, so a rig has to stay where it was built and must not be copied or
  // moved.
  IntEditorRig() {
    editor = std::make_shared<SettingsSectionEditor<int>>(
        [this]() -> Task<int> {
          if (failLoad) return Task<int>::fromException(EditorWriteFault());
          return readyTask(stored);
        },
        [this](int saved, int draft) -> Task<void> {
          // Recorded before the outcome is decided, so failed and held writes count as attempts
          // too.
          writes.emplace_back(saved, draft);
          // A held write returns before stored is updated, and completing it later does not update
          // stored either. Tests that hold a write therefore look at the editor's state and not at
          // stored.
          if (holdWrite) {
            heldWrite.emplace();
            return heldWrite->task();
          }
          if (failWrite) return Task<void>::fromException(EditorWriteFault());
          stored = draft;
          return readyTask();
        });
    QObject::connect(editor.get(), &SettingsEditorBase::stateChanged, [this] { ++published; });
  }
  void load() { await(editor->reload()); }
  void edit(int v) {
    editSettingsDraft<int>(*editor, [v](const int&) { return v; });
  }
};

// Collects log lines while it lives and removes its sink at the end. Tests create it before the
// rig, so it is still there when the rig is destroyed.
struct LogCapture {
  QStringList lines;
  LogCapture() {
    setLogSink([this](const QString& line) { lines << line; });
  }
  ~LogCapture() { setLogSink({}); }
};

// Both cases save a draft of 5 over a saved 1. Success moves saved to 5 and failure leaves it at
// 1, but the revision becomes 1 either way, so it counts attempts and not successes.
TEST(SettingsSectionEditor, SaveCountsEveryAttemptAndKeepsTheSavedValueOnFailure) {
  struct Case {
    const char* name;
    bool fail;
    SettingsSaveStatus status;
    int saved;
  };
  for (const Case& c : {Case{"saved", false, SettingsSaveStatus::saved, 5},
                        Case{"failed", true, SettingsSaveStatus::failed, 1}}) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    IntEditorRig rig;
    rig.failWrite = c.fail;
    rig.load();
    rig.edit(5);
    await(saveSettingsSection(rig.editor));
    const auto& s = rig.editor->state();
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.revision, 1);
    EXPECT_EQ(s.saved, c.saved);
    EXPECT_EQ(s.draft, 5) << "the draft stays for a retry";
    EXPECT_EQ(rig.writes, (std::vector<std::pair<int, int>>{{1, 5}}));
    EXPECT_EQ(log.lines, c.fail ? QStringList{"configurações: falha ao gravar uma seção: EditorWriteFault"}
                                : QStringList{});
    // A second attempt counts once more (after a failure it retries).
    if (c.fail) {
      rig.failWrite = false;
      // The draft is still 5 and saved is still 1, so the editor is dirty and the retry needs no
      // new edit. It raises the revision to 2.
      await(saveSettingsSection(rig.editor));
      EXPECT_EQ(rig.editor->state().revision, 2);
      EXPECT_EQ(rig.editor->state().saved, 5);
    }
  }
}

// Covers three ways to have nothing to save: no value loaded, a loaded value left alone, and an
// edit from 1 to 3 that was taken back. None of them may write or count as an attempt.
TEST(SettingsSectionEditor, SaveDoesNothingWithoutAChange) {
  IntEditorRig rig;
  await(saveSettingsSection(rig.editor));  // never loaded
  rig.load();
  await(saveSettingsSection(rig.editor));  // loaded, clean
  rig.edit(3);
  rig.edit(1);  // back to the saved value
  await(saveSettingsSection(rig.editor));
  EXPECT_TRUE(rig.writes.empty());
  EXPECT_EQ(rig.editor->state().revision, 0);
}

// While the write of 5 is pending, an edit to 9, a reload that would bring 7 and a second save are
// tried in turn. If one got through, the state at the end would not match what was written.
TEST(SettingsSectionEditor, WhileSavingEditsReloadsAndSavesAreDropped) {
  IntEditorRig rig;
  rig.load();
  rig.edit(5);
  rig.holdWrite = true;
  Task<void> saving = saveSettingsSection(rig.editor);
  EXPECT_EQ(rig.editor->state().status, SettingsSaveStatus::saving);
  rig.edit(9);
  rig.stored = 7;
  // This can be awaited although the write is still held, because a dropped reload finishes
  // without waiting for the save.
  await(reloadSettingsSection(rig.editor));
  Task<void> second = saveSettingsSection(rig.editor);
  EXPECT_EQ(rig.editor->state().draft, 5);
  EXPECT_EQ(rig.writes.size(), 1u);
  rig.heldWrite->setValue();
  await(saving);
  EXPECT_EQ(rig.editor->state().status, SettingsSaveStatus::saved);
  EXPECT_EQ(rig.editor->state().draft, 5);
}

TEST(SettingsSectionEditor, ReloadIsSkippedWhileDirtyAndTakesOutsideChangesOtherwise) {
  LogCapture log;
  IntEditorRig rig;
  rig.load();
  EXPECT_EQ(rig.editor->state().saved, 1);
  rig.edit(4);
  rig.stored = 8;
  await(reloadSettingsSection(rig.editor));
  EXPECT_EQ(rig.editor->state().draft, 4) << "an outside change never overwrites a draft";
  rig.edit(1);  // back to clean
  await(reloadSettingsSection(rig.editor));
  EXPECT_EQ(rig.editor->state().saved, 8);
  EXPECT_EQ(rig.editor->state().draft, 8);
  EXPECT_EQ(rig.editor->state().status, SettingsSaveStatus::ready);

  // A failed load has to leave the whole state alone, status included, so a full copy is compared.
  // The failure shows in the log and nowhere else.
  rig.failLoad = true;
  const SettingsSectionState<int> before = rig.editor->state();
  await(reloadSettingsSection(rig.editor));
  EXPECT_EQ(rig.editor->state(), before);
  EXPECT_EQ(log.lines, QStringList{"configurações: falha ao ler uma seção: EditorWriteFault"});
}

// Reloading 1 and editing to 1 both lead to the state already there. A reload that passed through
// a visible loading state would raise the count and fail here.
TEST(SettingsSectionEditor, AnEqualStateIsNotPublishedAgain) {
  IntEditorRig rig;
  rig.load();
  const int after = rig.published;
  await(reloadSettingsSection(rig.editor));
  rig.edit(1);
  EXPECT_EQ(rig.published, after);
}

TEST(SettingsSectionEditor, AClosedEditorPublishesNothingButReportsTheEndOfItsWrite) {
  IntEditorRig rig;
  rig.load();
  rig.edit(5);
  rig.holdWrite = true;
  int endedAfterClose = 0;
  rig.editor->setOnWriteEndedAfterClose([&] { ++endedAfterClose; });
  Task<void> saving = saveSettingsSection(rig.editor);
  // Taken after the save has begun, so the change to saving is already included and just the
  // signals after close() would make a difference.
  const int published = rig.published;
  rig.editor->close();
  // The dialog lets go of its editor; the running save keeps it alive.
  std::weak_ptr<SettingsSectionEditor<int>> weak = rig.editor;
  // The rig's pointer is emptied and the moved one released, which leaves the pending save as the
  // owner of the editor.
  auto held = std::move(rig.editor);
  held.reset();
  EXPECT_FALSE(weak.expired());
  rig.heldWrite->setValue();
  await(saving);
  EXPECT_EQ(rig.published, published);
  EXPECT_EQ(endedAfterClose, 1);
  // Queued work may still hold the last reference after the task has finished, so events run
  // before the editor is expected to be gone.
  drainEvents();
  EXPECT_TRUE(weak.expired());
}

TEST(SettingsSectionEditor, DropDraftGoesBackToTheSavedValue) {
  IntEditorRig rig;
  rig.load();
  rig.edit(6);
  ASSERT_TRUE(rig.editor->dirty());
  rig.editor->dropDraft();
  EXPECT_FALSE(rig.editor->dirty());
  EXPECT_EQ(rig.editor->state().draft, 1);
}

// --- discard question

TEST(ConfirmDiscardDrafts, AsksOnlyForDirtyEditorsAndOneQuestionAtATime) {
  IntEditorRig a, b;
  a.load();
  b.load();
  // Shared by all calls in this test. Its showing flag is what lets a later call see that a
  // question is already open.
  auto guard = std::make_shared<SettingsDiscardGuard>();
  int asked = 0;
  std::optional<TaskSource<std::optional<bool>>> answer;
  DiscardQuestion ask = [&]() -> Task<std::optional<bool>> {
    ++asked;
    answer.emplace();
    return answer->task();
  };
  // Guarded pointers do not own the editors and turn null if one is destroyed, so asking about
  // editors does not prolong their lives.
  std::vector<QPointer<SettingsEditorBase>> both{a.editor.get(), b.editor.get()};
  EXPECT_TRUE(await(confirmDiscardDrafts(guard, both, ask))) << "nothing dirty: yes without asking";
  EXPECT_EQ(asked, 0);

  a.edit(3);
  Task<bool> first = confirmDiscardDrafts(guard, both, ask);
  // Awaited while the first question is still open, so it must answer no by itself. Waiting for
  // the first answer would block the test here.
  EXPECT_FALSE(await(confirmDiscardDrafts(guard, both, ask))) << "a second ask while one shows is no";
  EXPECT_EQ(asked, 1);

  struct Case {
    const char* name;
    std::optional<bool> answer;
    bool result;
    bool dirtyAfter;
  };
  answer->setValue(std::optional<bool>(false));
  EXPECT_FALSE(await(first));
  EXPECT_TRUE(a.editor->dirty());
  // A dismissed question counts as staying, so the draft of 3 remains. Leave has to come last,
  // because it drops the draft to 1, and with nothing dirty a further call would not ask.
  for (const Case& c : {Case{"dismissed", std::nullopt, false, true}, Case{"leave", true, true, false}}) {
    SCOPED_TRACE(c.name);
    Task<bool> t = confirmDiscardDrafts(guard, both, ask);
    answer->setValue(c.answer);
    EXPECT_EQ(await(t), c.result);
    EXPECT_EQ(a.editor->dirty(), c.dirtyAfter);
    EXPECT_EQ(a.editor->state().draft, c.dirtyAfter ? 3 : 1);
  }
  // Checked after the last answer, because a flag left set would make later requests to leave come
  // back as no.
  EXPECT_FALSE(guard->showing);
}

// --- appearance section

struct AppearanceRig {
  ManualClock clock;
  velodia::testing::FakeShellSettings settings;
  // Built from settings and clock, so both have to be declared above it.
  AppStateHolder appState{settings.access(), clock};
  std::vector<std::pair<QString, QString>> writes;
  QStringList failing;
  AppearanceWriter writer = [this](QString key, QString value) -> Task<void> {
    // A refused key is not recorded, unlike in the int rig, so writes lists exactly what was
    // stored.
    if (failing.contains(key)) return Task<void>::fromException(EditorWriteFault());
    writes.emplace_back(key, value);
    settings.values[key] = value;
    return readyTask();
  };
};

// With nothing stored, the language comes from the locale and the other fields from fixed
// defaults. pt_BR and de have a matching language; zh_CN has none and falls back to English.
TEST(AppearanceSection, LoadFillsWhatTheStateLacks) {
  AppearanceRig rig;
  struct Case {
    const char* locale;
    AppLanguages language;
  };
  for (const Case& c : {Case{"pt_BR", AppLanguages::brazillianPortuguese}, Case{"de", AppLanguages::deutsch},
                        Case{"zh_CN", AppLanguages::english}}) {
    SCOPED_TRACE(c.locale);
    const AppearanceSettings s = appearanceSectionLoad(rig.appState, c.locale);
    EXPECT_EQ(s.themeMode, quillon::QlThemeMode::system);
    EXPECT_EQ(s.lightVariant, quillon::QlThemeVariant::standard);
    EXPECT_EQ(s.darkVariant, quillon::QlThemeVariant::standard);
    EXPECT_EQ(s.language, c.language);
    EXPECT_EQ(s.fontFamily, quillon::QlFontFamily::notoSans);
  }
  rig.settings.values = {{"theme_mode", "dark"}, {"app_language", "fr"}, {"font_family", "manrope"}};
  // The holder does not notice changes to the settings map by itself, so it has to reload before
  // the section is loaded again. The stored fr must then win over the pt_BR locale.
  await(rig.appState.reload());
  const AppearanceSettings s = appearanceSectionLoad(rig.appState, "pt_BR");
  EXPECT_EQ(s.themeMode, quillon::QlThemeMode::dark);
  EXPECT_EQ(s.language, AppLanguages::french);
  EXPECT_EQ(s.fontFamily, quillon::QlFontFamily::manrope);
}

// The draft differs from the defaults in four fields. The light variant is the same in both, so no
// light key is written.
TEST(AppearanceSection, WritesTheChangedFieldsInOrderAndStopsAtTheFirstFailure) {
  AppearanceRig rig;
  AppearanceSettings saved;
  AppearanceSettings draft{quillon::QlThemeMode::scheduled, quillon::QlThemeVariant::standard,
                           quillon::QlThemeVariant::midnight, AppLanguages::brazillianPortuguese,
                           quillon::QlFontFamily::ibmPlexSans};
  await(appearanceSectionWrite(rig.writer, saved, draft));
  EXPECT_EQ(rig.writes, (std::vector<std::pair<QString, QString>>{{"theme_mode", "scheduled"},
                                                                  {"dark_theme_variant", "midnight"},
                                                                  {"app_language", "pt_BR"},
                                                                  {"font_family", "ibmPlexSans"}}));
  rig.writes.clear();
  // Writes run one after another and stop at the refused key: the theme and dark variant are
  // stored, and the font, which comes after the language, is not tried.
  rig.failing = {"app_language"};
  EXPECT_THROW(await(appearanceSectionWrite(rig.writer, saved, draft)), EditorWriteFault);
  EXPECT_EQ(rig.writes, (std::vector<std::pair<QString, QString>>{{"theme_mode", "scheduled"},
                                                                  {"dark_theme_variant", "midnight"}}));
}

TEST(AppearanceSection, ASaveThatOutlivesTheDialogStillReloadsTheApplicationState) {
  AppearanceRig rig;
  std::optional<TaskSource<void>> held;
  AppearanceWriter slow = [&](QString key, QString value) -> Task<void> {
    // Stored before the task completes, so the map already says dark while the application state
    // still holds its old mode. The state changes when it is reloaded after the write has ended.
    rig.settings.values[key] = value;
    held.emplace();
    return held->task();
  };
  auto editor = makeAppearanceEditor(slow, rig.appState, "en");
  await(editor->reload());
  editSettingsDraft<AppearanceSettings>(*editor, [](const AppearanceSettings& a) {
    return appearanceSettingsCopyWith(a, quillon::QlThemeMode::dark);
  });
  Task<void> saving = saveSettingsSection(editor);
  // Closes and releases the editor as a dialog does, leaving the pending save to finish alone and
  // bring about the reload awaited below.
  editor->close();
  editor.reset();
  EXPECT_NE(rig.appState.state().themeMode, quillon::QlThemeMode::dark);
  held->setValue();
  await(saving);
  ASSERT_TRUE(velodia::testing::waitUntil(
      [&] { return rig.appState.state().themeMode == quillon::QlThemeMode::dark; }));
}

}  // namespace

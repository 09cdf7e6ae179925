/*
 * Checks the dialog shown before a start: the default of its download choice, the texts it builds
 * from a BeforeStartSummary and the answer it gives back. The first test calls
 * initialBeforeStartState directly, with no window. The others go through the fixture: show()
 * opens the dialog and keeps its task in answer, the test clicks widgets found by key, and
 * finish() presses a closing button and reads the task. So show() has to come before finish().
 */
#include "app/ui/settings/before_start_dialog.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "tests/support/ui/kit_ui_rig.h"

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;

namespace {

// The id ends up in the row's key, so "r1" is found as "before-start-folder-r1", and it's also
// what the excluded set holds.
BeforeStartFolder beforeStartFolder(const QString& id, const QString& name, int songs, qint64 bytes) {
  BeforeStartFolder f;
  f.root = LibraryRoot{id, "/home/ana/" + name, name, std::nullopt, {}, LibraryRootKind::folder, true, {}};
  f.songCount = songs;
  f.bytes = bytes;
  return f;
}

TEST(BeforeStartState, DownloadEverythingStartsOnOnlyWithTwoGigabytesToSpare) {
  struct Case {
    const char* name;
    std::optional<qint64> freeBytes;
    bool downloadAll;
  };
  // The choice starts on when the free space covers the download plus 2,000,000,000 bytes. Here
  // that makes 7,000,000,000: exactly that much turns it on, 6,999,999,999 leaves it off. Unknown
  // free space counts as too little.
  const qint64 down = 5'000'000'000;
  for (const Case& c :
       {Case{"free space unknown", std::nullopt, false}, Case{"exactly enough", down + 2'000'000'000, true},
        Case{"one byte less", down + 1'999'999'999, false}, Case{"plenty", down * 10, true}}) {
    SCOPED_TRACE(c.name);
    BeforeStartSummary summary;
    summary.download.bytes = down;
    summary.download.freeDiskBytes = c.freeBytes;
    const BeforeStartDialogState state = initialBeforeStartState(summary, {"r9"});
    EXPECT_EQ(state.downloadAll, c.downloadAll);
    EXPECT_EQ(state.excluded, QSet<QString>{"r9"});
  }
}

class BeforeStartDialogTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1000, 800);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    showWindow();
  }
  void TearDown() override {
    // A test that fails halfway can leave its dialog open, so the layers are popped from the top
    // down before the rig is torn down.
    while (auto* layer = harbeck::HbModalLayer::topOf(window())) {
      layer->pop();
      drainEvents();
    }
    KitUiRig::TearDown();
  }
  void show(BeforeStartSummary summary, QSet<QString> excluded) {
    answer = showBeforeStartDialog(window(), std::move(summary), std::move(excluded));
    drainEvents();
    advance(400);
  }
  int countOf(const QString& k) { return window()->findChildren<QWidget*>(k).size(); }
  QString textOf(const QString& k) { return findByKey<harbeck::HbTextBlock>(window(), k)->text(); }
  // An empty result can mean a dialog closed without an answer or a task that hasn't ended. The
  // EXPECT_TRUE fails the test in the second case, so a caller expecting nothing can't pass by
  // mistake.
  std::optional<BeforeStartAnswer> finish(const char* button) {
    click(findByKey(window(), button));
    drainEvents();
    advance(400);
    EXPECT_TRUE(answer.isDone());
    return answer.isDone() ? answer.result() : std::nullopt;
  }

  Task<std::optional<BeforeStartAnswer>> answer;
};

TEST_F(BeforeStartDialogTest, StartAnswersTheUntickedFoldersAndTheChoice) {
  BeforeStartSummary summary;
  // 999,500 bytes are 0.9995 MB, which rounds to "1.0 MB", and the count of 1 checks the singular
  // "1 song".
  summary.folders = {beforeStartFolder("r1", "Music", 1200, 6'400'000'000),
                     beforeStartFolder("r2", "Podcasts", 1, 999'500)};
  summary.download = {3, 30'000'000, MediaUsage{0, 0, 0, AccountQuota{50'000'000'000, 12'000'000'000}},
                      1'000'000};
  // "gone" matches no folder row, yet it must still be in the answer: ids the dialog can't show
  // are kept, not dropped.
  show(summary, {"r2", "gone"});
  auto* music = findByKey<harbeck::HbCheckboxRow>(window(), "before-start-folder-r1");
  auto* podcasts = findByKey<harbeck::HbCheckboxRow>(window(), "before-start-folder-r2");
  ASSERT_TRUE(music && podcasts);
  EXPECT_TRUE(music->value());
  EXPECT_FALSE(podcasts->value());
  EXPECT_EQ(music->labelBlock()->text(), "Music · 1200 songs · 6.4 GB · Include in backup");
  EXPECT_EQ(podcasts->labelBlock()->text(), "Podcasts · 1 song · 1.0 MB · Include in backup");
  EXPECT_EQ(textOf("before-start-down"), "3 songs in your account aren't on this computer · 30.0 MB");
  EXPECT_EQ(textOf("before-start-quota"), "Account space: 12.0 GB of 50.0 GB");
  EXPECT_EQ(textOf("before-start-free"), "Free space on this computer: 1.0 MB");
  auto* choice = findByKey<harbeck::HbSelect>(window(), "before-start-choice");
  EXPECT_EQ(choice->value(), QVariant(false)) << "1 MB free is too little to download everything";

  // One click unticks r1, which adds it to the excluded ids. Two clicks on r2 tick and untick it,
  // so it ends excluded as it began.
  click(music);
  click(podcasts);
  click(podcasts);
  choice->toggle();
  advance(300);
  ASSERT_TRUE(choice->menu());
  // The choice began at false, so picking the first entry has to turn downloadAll to true even
  // though the free space is too small for the default.
  click(reinterpret_cast<QWidget*>(choice->menu()->items().at(0)));
  drainEvents();
  advance(300);
  EXPECT_FALSE(music->value());
  const std::optional<BeforeStartAnswer> a = finish("before-start-start");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->downloadAll);
  EXPECT_EQ(a->excludedRootIds, (QSet<QString>{"r1", "r2", "gone"}));
}

TEST_F(BeforeStartDialogTest, WithoutFoldersOrAnythingToDownloadStartKeepsTheExcludedSet) {
  BeforeStartSummary summary;
  summary.download.usage = MediaUsage{0, 0, 0, std::nullopt};
  show(summary, {"r7"});
  EXPECT_EQ(textOf("before-start-no-folders"), "No folders in the library yet.");
  EXPECT_EQ(textOf("before-start-down"), "Everything in your account is already on this computer.");
  EXPECT_EQ(countOf("before-start-quota"), 0) << "a quota of 0 is not shown";
  EXPECT_EQ(countOf("before-start-free"), 0) << "free space unknown";
  const std::optional<BeforeStartAnswer> a = finish("before-start-start");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->downloadAll);
  EXPECT_EQ(a->excludedRootIds, QSet<QString>{"r7"});
}

TEST_F(BeforeStartDialogTest, NotNowAnswersNothing) {
  BeforeStartSummary summary;
  summary.folders = {beforeStartFolder("r1", "Music", 2, 10)};
  show(summary, {});
  click(findByKey(window(), "before-start-folder-r1"));
  // The tick changed just before must not leak out: closing this way ends the task with no answer
  // at all.
  EXPECT_FALSE(finish("before-start-not-now"));
}

}  // namespace

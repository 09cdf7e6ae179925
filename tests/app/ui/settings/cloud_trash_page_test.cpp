/*
 * Checks the cloud trash page against a fake source: its row texts, its selection, and how
 * restoring, deleting forever and emptying run. The fixture's open() hands the fake and a toaster
 * to openCloudTrashPage, which fills in the page pointer that the lookup helpers search under, so
 * open() comes before them. Lists reach the page from currentList() or through push(), clicks go
 * back to the fake, which logs them in calls, and the outcome is read from the toasts. Most steps
 * drain events before looking at the result.
 */
#include "app/ui/settings/cloud_trash_page.h"
#include "app/cloud/cloud_errors.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "tests/support/await.h"
#include "tests/support/held_answer.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;
using velodia::testing::findKey;

namespace {

CloudTrashItem trashItem(QString id, QString title, std::optional<QString> artist, int daysLeft,
                         bool hasFile = false) {
  CloudTrashItem item;
  item.contentId = std::move(id);
  item.title = std::move(title);
  item.artist = std::move(artist);
  item.daysLeft = daysLeft;
  item.hasFile = hasFile;
  return item;
}

TEST(CloudTrashTexts, RowsTellTheArtistTheDaysLeftAndWhetherTheSongIsHere) {
  auto app = lookupAppLocalizations(Locale{"en", {}, {}});
  auto core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
  // A missing artist is treated differently in the two texts: the visible details leave it out,
  // while the row label says "Unknown artist". Days have three forms: 0 is "today", 1 is singular,
  // the rest plural.
  const struct {
    CloudTrashItem item;
    QString details;
    QString label;
  } cases[] = {
      {trashItem("a", "Song", QString("Band"), 0), "Band · leaves today", "Song, Band, leaves today"},
      {trashItem("a", "Song", QString("Band"), 1), "Band · leaves in 1 day", "Song, Band, leaves in 1 day"},
      {trashItem("a", "Song", std::nullopt, 29), "leaves in 29 days",
       "Song, Unknown artist, leaves in 29 days"},
      {trashItem("a", "Song", QString("Band"), 3, true), "Band · leaves in 3 days · still on this computer",
       "Song, Band, leaves in 3 days · still on this computer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cloudTrashDetailsText(c.item, *app, *core), c.details);
    EXPECT_EQ(cloudTrashRowLabel(c.item, *app, *core), c.label);
  }
  // The number is how many of the songs are still on this computer, not how many are deleted. At 0
  // the sentence about staying goes away and the wording changes.
  EXPECT_EQ(
      cloudTrashDeleteForeverBody(1, *app, *core),
      "They leave the cloud now: there's no undo. 1 of them is still on this computer and stays on it.");
  EXPECT_EQ(
      cloudTrashDeleteForeverBody(2, *app, *core),
      "They leave the cloud now: there's no undo. 2 of them are still on this computer and stay on it.");
  EXPECT_EQ(cloudTrashDeleteForeverBody(0, *app, *core), "They leave the cloud now: this can't be undone.");
}

// Stands in for the account's trash. Restore and purge only log their ids and answer; neither
// changes list, so a test that wants the rows to change has to call push().
class FakeCloudTrash : public CloudTrashSources {
 public:
  bool watched = false;
  // Unset means no list has been read yet, which the page must tell apart from an empty trash.
  std::optional<QList<CloudTrashItem>> list;
  QStringList trashedIds;
  QStringList calls;
  // While this is set, a restore stays pending until the test gives heldRestore a value, which
  // lets it look at the page in the middle of the action.
  bool holding = false;
  std::exception_ptr failure;
  TaskSource<QStringList> heldRestore;

  void push(QList<CloudTrashItem> items) {
    // Stored before the signal goes out, so a slot that calls currentList() sees the same items it
    // was sent.
    list = items;
    Q_EMIT listChanged(items);
  }
  void setWatched(bool w) override { watched = w; }
  std::optional<QList<CloudTrashItem>> currentList() const override { return list; }
  Task<QStringList> restoreCloudTrashEntries(QStringList ids) override {
    calls.append("restore " + ids.join(','));
    return velodia::testing::failedHeldOrReady(failure, holding, heldRestore, ids);
  }
  Task<CloudTrashPurge> purgeCloudTrashItems(QStringList ids) override {
    calls.append("purge " + ids.join(','));
    // Carries the number of ids asked for, so the "songs deleted forever" toast can be compared
    // with the request.
    return readyTask(CloudTrashPurge{1000, int(ids.size())});
  }
  Task<QStringList> cloudTrashedContentIds() override { return readyTask(trashedIds); }
};

class CloudTrashPageTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1000, 760);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    showWindow();
  }
  void TearDown() override {
    // Goes through every layer under the window rather than just the top one, and skips those
    // already closed so that none is popped twice.
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    KitUiRig::TearDown();
  }
  // Tests set up the fake before this call when the page should start with rows. The task kept in
  // shown is done once the page closes.
  void open() {
    CloudTrashPageServices s;
    s.sources = sources;
    s.toaster = &toaster;
    shown = openCloudTrashPage(window(), s, &page);
    drainEvents();
  }
  harbeck::HbButton* button(const QString& key) { return findByKey<harbeck::HbButton>(page, key); }
  harbeck::HbCheckboxRow* row(const QString& id) {
    return findByKey<harbeck::HbCheckboxRow>(page, "cloud-trash-row-" + id);
  }
  void press(const QString& key) {
    click(button(key));
    drainEvents();
  }
  void tick(const QString& id) {
    click(row(id));
    drainEvents();
  }
  QString text(const QString& key) { return findByKey<harbeck::HbTextBlock>(page, key)->text(); }
  // Matches the whole text and counts only visible blocks, so a message that is hidden but still
  // in the widget tree doesn't pass.
  bool shows(const QString& t) {
    for (auto* b : page->findChildren<harbeck::HbTextBlock*>())
      if (b->isVisible() && b->text() == t) return true;
    return false;
  }
  harbeck::HbModalLayer* top() { return harbeck::HbModalLayer::topOf(window()); }
  // Joins all texts of the top layer, so tests look for a sentence with contains() and don't
  // depend on the layout. With no layer open it's empty.
  QString questionText() {
    QStringList texts;
    if (top())
      for (auto* t : top()->findChildren<harbeck::HbTextBlock*>()) texts.append(t->text());
    return texts.join('|');
  }
  void answer(const QString& label) {
    ASSERT_TRUE(top());
    for (auto* b : top()->findChildren<harbeck::HbButton*>())
      if (b->label() == label) {
        click(b);
        drainEvents();
        // Leaves the loop right after the click: the layer may close while events drain, and the
        // remaining pointers in the list could then be gone.
        return;
      }
    ADD_FAILURE() << "no button " << label.toStdString();
  }
  QStringList toasts() {
    QStringList out;
    for (const auto& t : toaster.toasts()) out << t.message;
    return out;
  }
  // The three differ on purpose: c2 has no artist and is the one still on this computer, and c3
  // leaves today.
  QList<CloudTrashItem> three() {
    return {trashItem("c1", "One", QString("A"), 10), trashItem("c2", "Two", std::nullopt, 5, true),
            trashItem("c3", "Three", QString("C"), 0)};
  }

  std::shared_ptr<FakeCloudTrash> sources = std::make_shared<FakeCloudTrash>();
  harbeck::HbToaster toaster;
  CloudTrashPage* page = nullptr;
  Task<void> shown = readyTask();
};

TEST_F(CloudTrashPageTest, TheBodyFollowsTheListAndItsFailures) {
  open();
  EXPECT_TRUE(sources->watched);
  // Nothing has been pushed yet, so the page is open without a list and there is nothing to empty.
  EXPECT_FALSE(findByKey<harbeck::HbButton>(page, "cloud-trash-empty")->isActionEnabled());
  sources->push({});
  drainEvents();
  EXPECT_TRUE(shows("The cloud trash is empty. Songs deleted everywhere stay here for 30 days."));
  EXPECT_FALSE(button("cloud-trash-empty")->isActionEnabled());
  sources->push(three());
  drainEvents();
  EXPECT_EQ(text("cloud-trash-summary"),
            "3 songs deleted everywhere. They leave for good in 30 days; restoring "
            "brings them back to all your devices.");
  EXPECT_EQ(text("cloud-trash-selection"), "None selected");
  EXPECT_TRUE(findKey(page, "cloud-trash-list"));
  EXPECT_TRUE(shows("leaves in 5 days · still on this computer"));
  EXPECT_TRUE(button("cloud-trash-empty")->isActionEnabled());
  EXPECT_FALSE(button("cloud-trash-restore")->isActionEnabled());
  Q_EMIT sources->listFailed();
  drainEvents();
  EXPECT_TRUE(shows("Couldn't read the cloud trash."));
  // A good list after a failure must take the error message away again.
  sources->push(three());
  drainEvents();
  EXPECT_FALSE(shows("Couldn't read the cloud trash."));
  // Closing both ends the task and stops the watching that opening started.
  press("cloud-trash-close");
  EXPECT_TRUE(shown.isDone());
  EXPECT_FALSE(sources->watched);
}

TEST_F(CloudTrashPageTest, ANewListKeepsOnlyTheSelectedSongsStillInIt) {
  sources->list = three();
  open();
  tick("c1");
  tick("c3");
  EXPECT_EQ(text("cloud-trash-selection"), "2 selected");
  EXPECT_TRUE(button("cloud-trash-delete-forever")->isActionEnabled());
  QList<CloudTrashItem> fewer = three();
  // Index 2 is c3, one of the two ticked songs, so the selection falls from 2 to 1 and c1 keeps
  // its tick.
  fewer.removeAt(2);
  sources->push(fewer);
  drainEvents();
  EXPECT_EQ(text("cloud-trash-selection"), "1 selected");
  EXPECT_TRUE(row("c1")->value());
  tick("c1");
  EXPECT_EQ(text("cloud-trash-selection"), "None selected");
  EXPECT_FALSE(button("cloud-trash-restore")->isActionEnabled());
}

TEST_F(CloudTrashPageTest, RestoreRunsAtOnceWithTheRowsFrozenMeanwhile) {
  sources->list = three();
  sources->holding = true;
  open();
  tick("c3");
  tick("c1");
  press("cloud-trash-restore");
  EXPECT_EQ(top()->findChild<CloudTrashPage*>(), page);     // no question first
  EXPECT_EQ(sources->calls, QStringList{"restore c1,c3"});  // in list order
  for (const char* key : {"cloud-trash-restore", "cloud-trash-delete-forever", "cloud-trash-empty"})
    EXPECT_FALSE(button(key)->isActionEnabled()) << key;
  EXPECT_FALSE(row("c2")->isActionEnabled());
  EXPECT_TRUE(button("cloud-trash-close")->isActionEnabled());
  // The fake sends no new list after this, so c1 and c3 stay ticked, which is why Restore is
  // enabled again at the end.
  sources->heldRestore.setValue(QStringList{"c1", "c3"});
  drainEvents();
  EXPECT_EQ(toasts(), QStringList{"2 songs restored"});
  EXPECT_TRUE(row("c2")->isActionEnabled());
  EXPECT_TRUE(button("cloud-trash-restore")->isActionEnabled());
}

// Closing the window only hides it, with the page on it.
TEST_F(CloudTrashPageTest, ARestoreEndingWhileTheWindowIsHiddenTellsNothingAndFreesThePage) {
  sources->list = three();
  sources->holding = true;
  open();
  tick("c1");
  press("cloud-trash-restore");
  window()->hide();
  // The answer comes while nobody can see the page: no toast is shown, but the busy state must
  // still end or the buttons would stay disabled once the window is back.
  sources->heldRestore.setValue(QStringList{"c1"});
  drainEvents();
  EXPECT_TRUE(toasts().isEmpty());
  showWindow();
  drainEvents();
  EXPECT_TRUE(button("cloud-trash-restore")->isActionEnabled());
  EXPECT_TRUE(row("c2")->isActionEnabled());
}

TEST_F(CloudTrashPageTest, DeleteForeverSaysWhichSongsStayOnThisComputer) {
  sources->list = three();
  open();
  for (const char* id : {"c1", "c2", "c3"}) tick(id);
  press("cloud-trash-delete-forever");
  const QString asked = questionText();
  EXPECT_TRUE(asked.contains("Delete 3 songs forever?")) << asked.toStdString();
  EXPECT_TRUE(asked.contains(
      "They leave the cloud now: there's no undo. 1 of them is still on this computer and stays on it."));
  // Cancel must keep the selection too: the next press opens the question again without any new
  // ticks.
  answer("Cancel");
  EXPECT_TRUE(sources->calls.isEmpty());
  press("cloud-trash-delete-forever");
  answer("Delete forever");
  EXPECT_EQ(sources->calls, QStringList{"purge c1,c2,c3"});
  EXPECT_EQ(toasts(), QStringList{"3 songs deleted forever"});
}

TEST_F(CloudTrashPageTest, EmptyCountsEverySongTheAccountHoldsInItsTrash) {
  sources->list = three();
  // c4 is in the account's trash but not among the three rows. The question and the purge both
  // have to use these four ids, not the rows on the page.
  sources->trashedIds = {"c1", "c2", "c3", "c4"};
  open();
  press("cloud-trash-empty");
  const QString asked = questionText();
  EXPECT_TRUE(asked.contains("Empty the cloud trash?"));
  EXPECT_TRUE(asked.contains("4 songs leave the cloud now: this can't be undone.")) << asked.toStdString();
  answer("Empty");
  EXPECT_EQ(sources->calls, QStringList{"purge c1,c2,c3,c4"});
  EXPECT_EQ(toasts(), QStringList{"4 songs deleted forever"});
}

TEST_F(CloudTrashPageTest, AFailedActionTellsTheCauseAndFreesThePage) {
  sources->list = three();
  open();
  // A network failure has its own advice, while any other exception gets the general message; the
  // text inside the exception isn't shown.
  const struct {
    std::exception_ptr failure;
    QString toast;
  } cases[] = {
      {std::make_exception_ptr(SyncNetworkException("socket")),
       "No connection: try again when the connection is back."},
      {std::make_exception_ptr(std::runtime_error("x")), "Couldn’t finish. Please try again."},
  };
  // Ticked once for both rounds: a failed restore has to keep the selection, or the second press
  // would find the button disabled.
  tick("c1");
  for (const auto& c : cases) {
    // The toast of the round before would otherwise still be in the list that is compared as a
    // whole below.
    for (const auto& t : toaster.toasts()) toaster.dismissToast(t.id);
    sources->failure = c.failure;
    press("cloud-trash-restore");
    EXPECT_EQ(toasts(), QStringList{c.toast});
    EXPECT_TRUE(button("cloud-trash-restore")->isActionEnabled());
  }
}

}  // namespace

/*
 * Checks which notice is picked from the inputs, what its card says, and what the panel asks and
 * tells when the card's buttons are pressed. The picking and text tests call plain functions with
 * tables of cases. The panel tests push inputs into a fake source, whose changed signal makes the
 * panel pick again, then click by key and compare the recorded calls, toasts and dialog texts.
 * Dismissed notices live in a static set shared by the panels, so the fixture clears it before
 * each test. The last test puts a real list of removal notices behind the panel, fed from rows in
 * memory.
 */
#include "app/ui/notices/notices_panel.h"
#include "app/cloud/cloud_errors.h"
#include "app/cloud/media/backup_settings.h"
#include "app/messages/localization_scope.h"
#include "app/ui/notices/notice_picking.h"
#include "app/ui/notices/notice_sources.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "tests/support/await.h"
#include "tests/support/held_answer.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/rows_song_lookup.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QVBoxLayout>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;

namespace {

BrakeGroup noticeBrake(std::optional<QString> device, QStringList contentIds, QList<qint64> songIds) {
  return BrakeGroup{std::move(device), std::move(contentIds), std::move(songIds)};
}

// The receipt ids are the same 70 and 71 whatever the arguments, so a test can check that they
// travel with the notice to markRemovalSeen().
RemoteRemovalNotice noticeRemoval(std::optional<QString> device, QList<qint64> songIds, QStringList ids) {
  RemoteRemovalNotice n;
  n.deviceName = std::move(device);
  n.songIds = std::move(songIds);
  n.receiptIds = {70, 71};
  n.noticeIds = std::move(ids);
  return n;
}

NoticeInputs signedInInputs() {
  NoticeInputs in;
  in.signedIn = true;
  return in;
}

// Joins kind and id into one text, such as "brake brake:c5", so that a table row checks both at
// once. No notice gives "none".
QString pickedText(const NoticeInputs& in, const QSet<QString>& dismissed) {
  const std::optional<Notice> n = pickNotice(in, dismissed);
  return n ? backupCardKindName(n->kind) + QLatin1Char(' ') + n->id : QStringLiteral("none");
}

// Every source is filled at once, then the cases dismiss one more id at a time. Each dismissal
// uncovers the next rule, which shows the order: removals, requests, trashed here, deleted here,
// replaced, backup deleted, session, quota, budget.
TEST(NoticePicking, TheFirstRuleThatYieldsAnUndismissedNoticeWins) {
  NoticeInputs everything = signedInInputs();
  everything.removals = {noticeRemoval(QString("Phone"), {1, 2}, {"a@1", "b@2"})};
  // The content ids are out of order on purpose: c9 and c3 must give the id brake:c3,c9, so the
  // same request has the same id however its ids arrive.
  everything.deletes.brakeGroups = {noticeBrake(QString("Phone"), {"c9", "c3"}, {9, 3}),
                                    noticeBrake(std::nullopt, {"c5"}, {5})};
  // As numbers 9 comes before 10, as text "10" comes before "9". The expected id trashedHere:10,9
  // holds only with a text sort.
  everything.deletes.trashedHere = {9, 10};
  everything.deletes.deletedHere = {4};
  everything.deletes.backupDeleted = true;
  everything.replaced = {{20, 21}, {"b.mp3", "a.mp3"}};
  everything.status.stopReason = QString("session_lost");
  everything.status.quotaFull = true;
  everything.status.waitKind = BackupWait::budget;
  everything.status.resumeAt = 123;

  // Edits a copy, so `everything` stays whole for the cases that follow.
  const auto without = [&](auto edit) {
    NoticeInputs in = everything;
    edit(in);
    return in;
  };
  // Removals are picked even when their id is in the dismissed set. To reach the later rules they
  // have to be taken out of the inputs.
  const NoticeInputs noRemovals = without([](NoticeInputs& in) { in.removals.clear(); });
  // A deleted backup cannot be dismissed either and would hide the status notices for good, so the
  // deletes are emptied here along with the rest.
  const NoticeInputs statusOnly = without([](NoticeInputs& in) {
    in.removals.clear();
    in.deletes = {};
    in.replaced = {};
  });
  const struct {
    const char* name;
    NoticeInputs inputs;
    QSet<QString> dismissed;
    QString picked;
  } cases[] = {
      {"signed out", without([](NoticeInputs& in) { in.signedIn = false; }), {}, "none"},
      {"nothing", signedInInputs(), {}, "none"},
      {"removals first", everything, {}, "remoteRemoved notice"},
      {"removals ignore the dismissed set", everything, {"notice"}, "remoteRemoved notice"},
      {"a request's id sorts its content ids", noRemovals, {}, "brake brake:c3,c9"},
      {"the first request dismissed", noRemovals, {"brake:c3,c9"}, "brake brake:c5"},
      {"ids sort as text", noRemovals, {"brake:c3,c9", "brake:c5"}, "trashedHere trashedHere:10,9"},
      {"deleted here",
       noRemovals,
       {"brake:c3,c9", "brake:c5", "trashedHere:10,9"},
       "deletedHere deletedHere:4"},
      {"replaced by its file keys",
       noRemovals,
       {"brake:c3,c9", "brake:c5", "trashedHere:10,9", "deletedHere:4"},
       "replaced replaced:a.mp3,b.mp3"},
      {"backup deleted is never dismissed",
       noRemovals,
       {"brake:c3,c9", "brake:c5", "trashedHere:10,9", "deletedHere:4", "replaced:a.mp3,b.mp3",
        "backupDeleted"},
       "backupDeleted backupDeleted"},
      {"session lost", statusOnly, {}, "sessionLost session"},
      {"signed out by the engine",
       without([](NoticeInputs& in) {
         in = NoticeInputs{true, {}, {}, {}, {}};
         // The inputs are reduced to signed in plus this one reason, to show that "signed_out"
         // leads to the same notice as "session_lost".
         in.status.stopReason = QString("signed_out");
       }),
       {},
       "sessionLost session"},
      {"account full after the session", statusOnly, {"session"}, "quotaFull quota"},
      {"rows held by the quota",
       without([](NoticeInputs& in) {
         in = NoticeInputs{true, {}, {}, {}, {}};
         // quotaFull stays unset here: a count of held rows is enough by itself to bring up the
         // quota card.
         in.status.quota = 2;
       }),
       {},
       "quotaFull quota"},
      {"a network stop is no notice",
       without([](NoticeInputs& in) {
         in = NoticeInputs{true, {}, {}, {}, {}};
         in.status.stopReason = QString("network_timeout");
       }),
       {},
       "none"},
      {"the daily limit", statusOnly, {"session", "quota"}, "budget budget:123"},
      {"a new reset time shows again",
       without([](NoticeInputs& in) {
         in = NoticeInputs{true, {}, {}, {}, {}};
         in.status.waitKind = BackupWait::budget;
         // The end time is part of the id. Dismissing budget:123 therefore hides that one pause,
         // and a later one ending at 456 shows again.
         in.status.resumeAt = 456;
       }),
       {"budget:123"},
       "budget budget:456"},
      {"the daily limit needs its end",
       without([](NoticeInputs& in) {
         in = NoticeInputs{true, {}, {}, {}, {}};
         // The wait is set but resumeAt is not, and without an end time no budget notice is made.
         in.status.waitKind = BackupWait::budget;
       }),
       {},
       "none"},
      {"dismissed daily limit", statusOnly, {"session", "quota", "budget:123"}, "none"},
  };
  // The case name is added to the message because a failure inside the loop would otherwise point
  // to the same line for every row.
  for (const auto& c : cases) EXPECT_EQ(pickedText(c.inputs, c.dismissed), c.picked) << c.name;
}

// What a card acts on and what it counts are separate things: `items` holds song ids, while the
// count can come from content ids or file keys.
TEST(NoticePicking, TheCardActsOnWhatItsSourceHolds) {
  NoticeInputs in = signedInInputs();
  in.removals = {noticeRemoval(std::nullopt, {1, 2}, {"a@1", "b@2"})};
  const Notice removal = *pickNotice(in, {});
  EXPECT_EQ(removal.items, (QList<qint64>{1, 2}));
  EXPECT_EQ(removal.removal->noticeIds, (QStringList{"a@1", "b@2"}));

  in = signedInInputs();
  in.deletes.brakeGroups = {noticeBrake(QString("Phone"), {"c1", "c2"}, {1, 2, 3})};
  EXPECT_EQ(noticeCount(*pickNotice(in, {})), 2);  // the content ids, not the songs

  in = signedInInputs();
  // One song id against three file keys, so that `items` and the count cannot agree by accident:
  // the card acts on song 20 and counts 3.
  in.replaced = {{20}, {"a.mp3", "b.mp3", "c.mp3"}};
  const Notice replaced = *pickNotice(in, {});
  EXPECT_EQ(replaced.items, (QList<qint64>{20}));
  EXPECT_EQ(noticeCount(replaced), 3);
}

// The clock is fixed at 9:00 on 10 March. The day word goes by the calendar date: 17:05 on the
// 10th is "today", while 00:30 on the 11th is "tomorrow" although it is only fifteen and a half
// hours away.
TEST(NoticeTexts, BodiesNameTheDeviceCountAndTime) {
  auto app = lookupAppLocalizations(Locale{"en", {}, {}});
  auto core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
  const QDateTime now(QDate(2026, 3, 10), QTime(9, 0));
  const auto body = [&](Notice n) { return backupCardTexts(n, *app, *core, now).body; };
  // The songs go into both the removal and `items`, as they do in a picked notice. An empty list
  // is a case of its own, with the text that nothing went to the Trash.
  const auto removal = [](std::optional<QString> device, QList<qint64> songs) {
    Notice n;
    n.kind = BackupCardKind::remoteRemoved;
    n.removal = noticeRemoval(std::move(device), songs, {});
    n.items = songs;
    return n;
  };
  // The song ids are left empty, so the number in the text can only come from the content ids.
  const auto brake = [](std::optional<QString> device, QStringList ids) {
    Notice n;
    n.kind = BackupCardKind::brake;
    n.request = noticeBrake(std::move(device), ids, {});
    return n;
  };
  const auto budget = [](QDateTime at) {
    Notice n;
    n.kind = BackupCardKind::budget;
    n.pausedUntil = at.toMSecsSinceEpoch();
    return n;
  };
  const struct {
    Notice notice;
    QString body;
  } cases[] = {
      {removal(QString("Phone"), {1}),
       "1 song deleted everywhere on Phone was moved to this computer's Trash."},
      {removal(std::nullopt, {1, 2, 3}),
       "3 songs deleted everywhere on another device were moved to this computer's Trash."},
      {removal(std::nullopt, {}), "Nothing went to this computer's Trash."},
      {brake(QString("Tablet"), {"c1", "c2"}),
       "A request to delete 2 songs came from Tablet. To be safe, Velodia didn't remove anything from this "
       "computer."},
      {brake(std::nullopt, {"c1"}),
       "A request to delete 1 song came from another device. To be safe, Velodia didn't remove anything from "
       "this computer."},
      {budget(QDateTime(QDate(2026, 3, 10), QTime(17, 5))),
       "Backup continues today at 17:05: the free service has a daily limit, and it was reached today."},
      {budget(QDateTime(QDate(2026, 3, 11), QTime(0, 30))),
       "Backup continues tomorrow at 00:30: the free service has a daily limit, and it was reached today."},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.notice), c.body);

  // The backup-deleted card has no close and a single button, so "Got it" is the one way to answer
  // it.
  Notice gone;
  gone.kind = BackupCardKind::backupDeleted;
  const BackupCardTexts t = backupCardTexts(gone, *app, *core, now);
  EXPECT_FALSE(t.closable);
  EXPECT_EQ(t.buttons, (QList<BackupCardButton>{{BackupCardAction::gotIt, "Got it"}}));
}

// The backup layers as the panel sees them: every action is recorded and
// answers `answer`, or waits while `holding` until the test lets it go.
class FakeNoticeSources : public NoticeSources {
 public:
  NoticeInputs in;
  bool backupOn = true;
  QStringList calls;
  // Keeps the whole notices beside the text in `calls`, for the test that also checks the receipt
  // ids.
  QList<RemoteRemovalNotice> seen;
  int answer = 0;
  bool holding = false;
  // Null by default, which means that no failure is set. Once set it stays for the later calls,
  // until the test sets another.
  std::exception_ptr failure;
  TaskSource<int> held;
  QStringList titles;

  void setInputs(NoticeInputs next) {
    in = std::move(next);
    // Sent after the assignment, because a listener reads inputs() in answer to the signal and
    // must find the new value.
    Q_EMIT changed();
  }
  void release() {
    // Cleared before the value is set, so that a call made in reaction to the value is answered at
    // once and does not wait on the same source.
    holding = false;
    held.setValue(answer);
  }

  NoticeInputs inputs() const override { return in; }
  Task<bool> accountBackupEnabled() override { return readyTask(backupOn); }
  Task<int> keepHere(RemoteRemovalNotice removal) override {
    return count(QStringLiteral("keepHere ") + removal.noticeIds.join(','));
  }
  Task<void> markRemovalSeen(RemoteRemovalNotice removal) override {
    seen.append(removal);
    return done(QStringLiteral("seen ") + removal.noticeIds.join(','));
  }
  Task<QStringList> requestTitles(QStringList contentIds) override {
    calls.append(QStringLiteral("titles ") + contentIds.join(','));
    return readyTask(titles);
  }
  // Left out of `calls` on purpose to keep the expected lists short: the tests see the lookup
  // through the ids handed to the next call. Songs 7, 13 and 8 become c7 and c8.
  Task<QStringList> contentIdsOfSongs(QList<qint64> songIds) override {
    QStringList ids;
    for (qint64 id : songIds)
      if (id != 13) ids.append(QStringLiteral("c%1").arg(id));  // 13 has no content id
    return readyTask(ids);
  }
  Task<int> restoreInCloud(QStringList ids) override {
    return count(QStringLiteral("restore ") + ids.join(','));
  }
  Task<int> approveRemoval(QStringList ids) override {
    return count(QStringLiteral("approve ") + ids.join(','));
  }
  Task<int> keepInAccount(QList<qint64> ids) override { return count(QStringLiteral("keep ") + joined(ids)); }
  Task<int> removeHere(QList<qint64> ids) override { return count(QStringLiteral("remove ") + joined(ids)); }
  Task<int> deleteOld(ReplacedFiles r) override {
    return count(QStringLiteral("deleteOld ") + r.fileKeys.join(','));
  }
  Task<void> keepBoth(ReplacedFiles r) override {
    return done(QStringLiteral("keepBoth ") + r.fileKeys.join(','));
  }
  Task<void> clearBackupDeletedElsewhere() override { return done(QStringLiteral("clearDeleted")); }

 private:
  static QString joined(const QList<qint64>& ids) {
    QStringList t;
    for (qint64 id : ids) t.append(QString::number(id));
    return t.join(',');
  }
  Task<int> count(QString call) {
    // Recorded before the answer is chosen, so that a call which fails or is still held shows up
    // in the list too.
    calls.append(call);
    return velodia::testing::failedHeldOrReady(failure, holding, held, answer);
  }
  Task<void> done(QString call) {
    calls.append(call);
    return readyTask();
  }
};

class NoticesPanelTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    // The set outlives the panels. Without this a card closed in one test would stay hidden in the
    // next.
    NoticesPanelState::dismissedNotices().clear();
    window()->resize(900, 600);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    auto* v = new QVBoxLayout(window());
    NoticesPanelServices s;
    s.sources = &sources;
    s.toaster = &toaster;
    s.clock = &clock;
    // Both callbacks write to the same list as the sources, so the table of actions can check an
    // opened page just like a call to the backup.
    s.seeBackup = [this] { sources.calls.append("openBackup"); };
    s.signIn = [this] { sources.calls.append("openSignIn"); };
    panel = new NoticesPanel(s, window());
    v->addWidget(panel);
    v->addStretch(1);
    showWindow();
  }
  void TearDown() override {
    // Dialogs left open by a test are closed while the window and the sources are still there, and
    // the drain lets them finish before the rig goes.
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    KitUiRig::TearDown();
  }
  // The drain lets the panel pick its notice and rebuild the card, so a test can look at the card
  // right after this returns.
  void show(NoticeInputs in) {
    sources.setInputs(std::move(in));
    drainEvents();
  }
  harbeck::HbButton* button(const QString& action) {
    return findByKey<harbeck::HbButton>(panel, "backup-card-" + action);
  }
  void press(const QString& action) {
    click(button(action));
    drainEvents();
  }
  // The open dialog's button with this label.
  void answer(const QString& label) {
    // ASSERT_TRUE leaves only this helper, not the test that called it: the failure is noted and
    // the test goes on with its next line.
    harbeck::HbModalLayer* layer = harbeck::HbModalLayer::topOf(window());
    ASSERT_TRUE(layer) << "no dialog for " << label.toStdString();
    for (auto* b : layer->findChildren<harbeck::HbButton*>())
      if (b->label() == label) {
        click(b);
        drainEvents();
        // Returns at once, since the click can close the dialog and with it the buttons this loop
        // is walking over.
        return;
      }
    ADD_FAILURE() << "no button " << label.toStdString();
  }
  // The texts are joined with a bar, so tests look for a part of the result and not for the whole.
  // Without a dialog it is empty.
  QString dialogText() {
    harbeck::HbModalLayer* layer = harbeck::HbModalLayer::topOf(window());
    if (!layer) return {};
    QStringList texts;
    for (auto* t : layer->findChildren<harbeck::HbTextBlock*>()) texts.append(t->text());
    return texts.join('|');
  }
  QStringList toasts() {
    QStringList out;
    for (const auto& t : toaster.toasts()) out << t.message;
    return out;
  }
  QString cardTitle() {
    return panel->card() ? findByKey<harbeck::HbTextBlock>(panel, "backup-card-title")->text() : QString();
  }
  // True as soon as one action button is enabled. The close button is an icon button and does not
  // count, which lets a test see it enabled while the actions are not. A card must be showing.
  bool actionsEnabled() {
    bool any = false;
    for (auto* b : panel->card()->findChildren<harbeck::HbButton*>()) any = any || b->isActionEnabled();
    return any;
  }

  FakeNoticeSources sources;
  harbeck::HbToaster toaster;
  NoticesPanel* panel = nullptr;
};

NoticeInputs removalInputs() {
  NoticeInputs in = signedInInputs();
  in.removals = {noticeRemoval(QString("Phone"), {1, 2}, {"c1@5", "c2@5"})};
  return in;
}
NoticeInputs brakeInputs() {
  NoticeInputs in = signedInInputs();
  in.deletes.brakeGroups = {noticeBrake(QString("Phone"), {"c1", "c2"}, {1, 2})};
  return in;
}
// Song 13 has no content id in the fake, so an action on this card must go on with the other two.
NoticeInputs trashedInputs() {
  NoticeInputs in = signedInInputs();
  in.deletes.trashedHere = {7, 13, 8};
  return in;
}
NoticeInputs deletedInputs() {
  NoticeInputs in = signedInInputs();
  in.deletes.deletedHere = {4, 5};
  return in;
}
NoticeInputs replacedInputs() {
  NoticeInputs in = signedInInputs();
  in.replaced = {{20, 21}, {"a.mp3", "b.mp3"}};
  return in;
}
// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
NoticeInputs statusInputs(void (*edit)(BackupStatus&)) {
  NoticeInputs in = signedInInputs();
  edit(in.status);
  return in;
}

// Goes through both directions: a notice brings the strip up, and its end removes the card itself
// and does not just hide it.
TEST_F(NoticesPanelTest, TheStripTakesNoSpaceWithoutANotice) {
  EXPECT_FALSE(panel->isVisible());
  show(brakeInputs());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(cardTitle(), "A big request to delete");
  show(signedInInputs());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(panel->card(), nullptr);
}

// Each action: what it asks first, what it asks of the backup and what it tells.
TEST_F(NoticesPanelTest, EveryActionDoesItsPartAndTellsTheOutcome) {
  // The number in a toast follows the answer, not the request: restoreInAccount sends c7 and c8,
  // gets 1 and says "Song restored". Approving a removal is stricter: 1 for two ids counts as not
  // finished and gives the failure toast.
  const struct {
    const char* name;
    NoticeInputs inputs;
    QString action;
    QString confirm;  // the dialog's button pressed, none without a dialog
    int answer;
    bool backupOn;
    QString call;
    QStringList toasts;
  } cases[] = {
      {"keep here",
       removalInputs(),
       "keepHere",
       "",
       2,
       true,
       "keepHere c1@5,c2@5",
       {"2 songs came back from the Trash and stay on this computer, outside your account"}},
      {"restore all", brakeInputs(), "restoreAll", "", 2, true, "restore c1,c2", {"2 songs restored"}},
      {"delete here, the request",
       brakeInputs(),
       "deleteHere",
       "Delete here",
       2,
       true,
       "approve c1,c2",
       {"2 songs were moved to this computer's Trash"}},
      {"delete here, fewer approved",
       brakeInputs(),
       "deleteHere",
       "Delete here",
       1,
       true,
       "approve c1,c2",
       {"Couldn’t finish. Please try again."}},
      {"delete here refused", brakeInputs(), "deleteHere", "Cancel", 2, true, "", {}},
      {"restore in the account, songs with a content id",
       trashedInputs(),
       "restoreInAccount",
       "",
       1,
       true,
       "restore c7,c8",
       {"Song restored"}},
      {"delete here, trashed songs",
       trashedInputs(),
       "deleteHere",
       "Delete here",
       2,
       true,
       "approve c7,c8",
       {"2 songs were moved to this computer's Trash"}},
      {"keep in the account",
       deletedInputs(),
       "keepInAccount",
       "",
       2,
       true,
       "keep 4,5",
       {"2 songs go back to your account"}},
      {"keep in the account, backup off",
       deletedInputs(),
       "keepInAccount",
       "",
       1,
       false,
       "keep 4,5",
       {"1 song goes back to your account when backup on this device is on"}},
      {"remove here",
       deletedInputs(),
       "removeHere",
       "Remove from this computer",
       2,
       true,
       "remove 4,5",
       {"2 songs removed from this computer: the files are in the Trash"}},
      {"delete the old ones",
       replacedInputs(),
       "deleteOld",
       "Delete everywhere",
       2,
       true,
       "deleteOld a.mp3,b.mp3",
       {"2 songs deleted everywhere: they're in the cloud Trash"}},
      {"keep both", replacedInputs(), "keepBoth", "", 0, true, "keepBoth a.mp3,b.mp3", {}},
      {"see the space",
       statusInputs([](BackupStatus& s) { s.quotaFull = true; }),
       "seeSpace",
       "",
       0,
       true,
       "openBackup",
       {}},
      {"sign in",
       statusInputs([](BackupStatus& s) { s.stopReason = QString("signed_out"); }),
       "signIn",
       "",
       0,
       true,
       "openSignIn",
       {}},
      {"see the backup",
       statusInputs([](BackupStatus& s) {
         s.waitKind = BackupWait::budget;
         // Any time would do here. It has to be set because a budget wait without an end gives no
         // card and so no button to press.
         s.resumeAt = 1000;
       }),
       "seeBackup",
       "",
       0,
       true,
       "openBackup",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sources.calls.clear();
    sources.answer = c.answer;
    sources.backupOn = c.backupOn;
    for (const auto& t : toaster.toasts()) toaster.dismissToast(t.id);
    // Inputs without a notice take the last case's card away first. Neighbouring cases often share
    // their inputs, and this way each starts with a new card.
    show(signedInInputs());
    show(c.inputs);
    press(c.action);
    if (!c.confirm.isEmpty()) answer(c.confirm);
    // With no call the joined list is empty, which is what the cancelled dialog expects.
    EXPECT_EQ(sources.calls.join('|'), c.call);
    EXPECT_EQ(toasts(), c.toasts);
    // Checked after each case, the cancelled one included: an action must free the buttons again
    // however it ends.
    EXPECT_TRUE(actionsEnabled());
  }
}

TEST_F(NoticesPanelTest, TheConfirmationsCountWhatLeaves) {
  show(brakeInputs());
  press("deleteHere");
  EXPECT_TRUE(dialogText().contains("Delete 2 songs from this computer?"));
  EXPECT_TRUE(dialogText().contains("The songs stay in the cloud Trash for up to 30 days"));
  answer("Cancel");
  show(replacedInputs());
  press("deleteOld");
  EXPECT_TRUE(dialogText().contains("The old versions leave all your devices"));
  answer("Cancel");
  // Both dialogs were cancelled, so opening a confirmation must not have asked anything of the
  // sources.
  EXPECT_TRUE(sources.calls.isEmpty());
}

TEST_F(NoticesPanelTest, GotItClearsTheMarkOnACardWithoutClose) {
  NoticeInputs in = signedInInputs();
  in.deletes.backupDeleted = true;
  show(in);
  // No icon button means no close button, which leaves the pressed action as the only way to clear
  // the mark.
  EXPECT_EQ(panel->findChildren<harbeck::HbIconButton*>().size(), 0);
  press("gotIt");
  EXPECT_EQ(sources.calls, QStringList{"clearDeleted"});
}

TEST_F(NoticesPanelTest, SeeListsTheRequestsTitlesInOrderWithoutEmptyOnes) {
  // The middle title is empty. It has to drop out without leaving a blank line, and the other two
  // keep the order they came in, B before A, with no sorting.
  sources.titles = {"Song B", "", "Song A"};
  show(brakeInputs());
  press("see");
  EXPECT_EQ(sources.calls, QStringList{"titles c1,c2"});
  const QString text = dialogText();
  EXPECT_TRUE(text.contains("2 songs in the request")) << text.toStdString();
  EXPECT_TRUE(text.contains("Song B\nSong A")) << text.toStdString();
  EXPECT_FALSE(actionsEnabled());  // the dialog is part of the action
  answer("Close");
  EXPECT_TRUE(actionsEnabled());
}

TEST_F(NoticesPanelTest, WhileAnActionRunsTheOthersAreDisabledAndDoNothing) {
  sources.holding = true;
  sources.answer = 2;
  show(brakeInputs());
  press("restoreAll");
  EXPECT_FALSE(actionsEnabled());
  EXPECT_TRUE(findByKey<harbeck::HbIconButton>(panel, "backup-card-close")->isActionEnabled());
  // A second start, however it comes, does nothing.
  Notice shown = *panel->panelState().state().notice;
  // Calls the state directly, past the disabled button. The await ends although the first action
  // is still held, so the second start returns at once and is not queued behind it.
  await(panel->panelState().runAction(BackupCardAction::deleteHere, shown));
  EXPECT_EQ(sources.calls, QStringList{"restore c1,c2"});
  sources.release();
  drainEvents();
  EXPECT_TRUE(actionsEnabled());
  EXPECT_EQ(toasts(), QStringList{"2 songs restored"});
}

// Two notices apply at once. Closing the request while its action is held uncovers the quota card,
// and that one can be closed in its turn once the action is done.
TEST_F(NoticesPanelTest, CloseHidesACardForTheRunWhileAnActionRunsToo) {
  NoticeInputs both = brakeInputs();
  both.status.quotaFull = true;
  show(both);
  ASSERT_EQ(cardTitle(), "A big request to delete");
  sources.holding = true;
  press("restoreAll");
  click(findByKey<harbeck::HbIconButton>(panel, "backup-card-close"));
  drainEvents();
  EXPECT_EQ(cardTitle(), "Account full");
  sources.release();
  drainEvents();
  click(findByKey<harbeck::HbIconButton>(panel, "backup-card-close"));
  drainEvents();
  EXPECT_FALSE(panel->isVisible());
  // Still full: it stays hidden, in another panel of the run too.
  show(statusInputs([](BackupStatus& s) { s.quotaFull = true; }));
  EXPECT_FALSE(panel->isVisible());
  NoticesPanelServices s;
  s.sources = &sources;
  // The new panel reads the same sources, where the account is still full. It has no notice
  // because it shares the dismissed set with the first panel.
  NoticesPanel second(s, window());
  EXPECT_EQ(second.panelState().state().notice, std::nullopt);
}

// Closing the window only hides it: an action that ends meanwhile tells
// nothing, and the card is usable again when the window comes back.
TEST_F(NoticesPanelTest, AnActionEndingWhileTheWindowIsHiddenTellsNothingAndFreesTheCard) {
  sources.holding = true;
  sources.answer = 2;
  show(brakeInputs());
  press("restoreAll");
  window()->hide();
  // The answer arrives while the window is hidden. The toast is dropped, but the running mark has
  // to be cleared all the same, or the buttons would still be disabled when the window returns.
  sources.release();
  drainEvents();
  EXPECT_TRUE(toasts().isEmpty());
  showWindow();
  EXPECT_TRUE(actionsEnabled());
}

// The notice holds every removal the device ordered: all of them are marked
// seen, else the card would come back with the ones left.
TEST_F(NoticesPanelTest, ClosingTheRemovalCardMarksEveryRemovalSeen) {
  show(removalInputs());
  click(findByKey<harbeck::HbIconButton>(panel, "backup-card-close"));
  drainEvents();
  // An assertion and not an expectation, because first() on an empty list is not allowed.
  ASSERT_EQ(sources.seen.size(), 1);
  EXPECT_EQ(sources.seen.first().noticeIds, (QStringList{"c1@5", "c2@5"}));
  EXPECT_EQ(sources.seen.first().receiptIds, (QList<qint64>{70, 71}));
}

// Unlike the request card, which closes during its action, the removal card ignores the click:
// nothing is marked seen and the title stays.
TEST_F(NoticesPanelTest, TheRemovalCardsCloseWaitsForTheRunningAction) {
  sources.holding = true;
  show(removalInputs());
  press("keepHere");
  click(findByKey<harbeck::HbIconButton>(panel, "backup-card-close"));
  drainEvents();
  EXPECT_TRUE(sources.seen.isEmpty());
  EXPECT_EQ(cardTitle(), "Deleted from your account");
  // Lets the held action finish, so that no task is still waiting when the fixture is taken down.
  sources.release();
  drainEvents();
}

TEST_F(NoticesPanelTest, AFailedActionTellsWhetherTheNetworkWasTheCause) {
  const struct {
    std::exception_ptr failure;
    QString toast;
  } cases[] = {
      {std::make_exception_ptr(SyncNetworkException("socket")),
       "No connection: try again when the connection is back."},
      {std::make_exception_ptr(std::runtime_error("x")), "Couldn’t finish. Please try again."},
  };
  for (const auto& c : cases) {
    for (const auto& t : toaster.toasts()) toaster.dismissToast(t.id);
    // The same failure mechanism carries both causes: the type of the exception picks the toast,
    // not its text. Any type other than the network one is expected to give the general message.
    sources.failure = c.failure;
    show(signedInInputs());
    show(brakeInputs());
    press("restoreAll");
    EXPECT_EQ(toasts(), QStringList{c.toast});
    EXPECT_TRUE(actionsEnabled());
    EXPECT_EQ(cardTitle(), "A big request to delete");  // the card stays until its source changes
  }
}

// The strip over the real removal notices and their seen list.
class RealRemovalSources : public FakeNoticeSources {
 public:
  // The pointer is borrowed, so the list must outlive this object. Passing the signal on makes the
  // panel read inputs() again whenever the real list changes.
  explicit RealRemovalSources(RemoteRemovalNotices* removals) : removals_(removals) {
    connect(removals_, &RemoteRemovalNotices::changed, this, &NoticeSources::changed);
  }
  NoticeInputs inputs() const override {
    NoticeInputs in = signedInInputs();
    in.removals = removals_->current();
    return in;
  }
  // Replaces the recording version, so closing the card writes to the real seen list and nothing
  // is added to `seen` or `calls`.
  Task<void> markRemovalSeen(RemoteRemovalNotice removal) override {
    return removals_->dismissNotice(removal);
  }

 private:
  RemoteRemovalNotices* removals_;
};

RemoteDeleteModelData doneRemoval(const QString& contentId) {
  RemoteDeleteModelData r;
  r.contentId = contentId;
  r.trashedAt = 500;
  r.origin = "remote";
  r.fromDevice = QString("dev-b");
  r.state = "done";
  return r;
}

// One device's order removed two songs: one card, two entries. Closing it
// marks both seen, so the next recompute has nothing left to show.
TEST_F(NoticesPanelTest, AClosedRemovalCardDoesNotComeBackWithTheRestOfItsEntries) {
  auto prefs = std::make_shared<velodia::testing::MemoryPreferences>();
  PreferencesStore store(prefs);
  SettingsStore settings(store);
  // Starts with a seen list that is present but empty, so neither removal counts as seen before
  // the card is closed.
  await(settings.writeSettingRaw(QString::fromLatin1(backupkeys::kRemoteNoticeSeen), "[]"));
  RemoteRemovalNotices::Services n;
  n.settings = settings;
  n.signedInUserId = [] { return std::optional<QString>("user"); };
  n.deleteRequests = [] {
    return readyTask(QList<RemoteDeleteModelData>{doneRemoval("c1"), doneRemoval("c2")});
  };
  // Each song ties the other rows together: song 1 has the content id c1 of the first request and
  // the file name f1 that the first receipt uses as its key.
  velodia::RowsSongLookup lookup([] {
    QList<SongModelData> songs;
    for (int i : {1, 2}) {
      SongModelData s;
      s.id = i;
      s.fileName = QStringLiteral("f%1").arg(i);
      s.contentId = QStringLiteral("c%1").arg(i);
      songs.append(s);
    }
    return songs;
  });
  n.songs = &lookup;
  n.remoteOrderReceipts = [] {
    QList<LibraryTrashReceiptRow> rows;
    for (int i : {1, 2}) {
      LibraryTrashReceiptRow r;
      // The receipts get ids 11 and 12, apart from the song ids 1 and 2, so a mix-up of the two
      // would not go unnoticed.
      r.id = 10 + i;
      r.fileKey = QStringLiteral("f%1").arg(i);
      r.trashPath = QStringLiteral("/trash/f%1").arg(i);
      r.reason = "remote_order";
      r.state = "removed";
      rows.append(r);
    }
    return readyTask(rows);
  };
  // Turns the dev-b of both requests into the name the card shows. Both share that device, which
  // is why they end up on a single card.
  n.accountDeviceNames = [] { return readyTask(QHash<QString, QString>{{"dev-b", "Phone"}}); };
  RemoteRemovalNotices removals(n);
  RealRemovalSources real(&removals);
  NoticesPanelServices s;
  s.sources = &real;
  // A second panel beside the fixture's own one. The lookups below search inside `strip`, so they
  // cannot hit the other panel's widgets.
  auto* strip = new NoticesPanel(s, window());
  await(removals.refreshRemoteRemovalNotices());
  drainEvents();
  ASSERT_TRUE(strip->card());
  EXPECT_EQ(findByKey<harbeck::HbTextBlock>(strip, "backup-card-body")->text(),
            "2 songs deleted everywhere on Phone were moved to this computer's Trash.");
  click(findByKey<harbeck::HbIconButton>(strip, "backup-card-close"));
  drainEvents();
  // The requests and receipts still list both removals on this second read. Only the seen list can
  // keep them off the card, so one entry left unmarked would bring it back.
  await(removals.refreshRemoteRemovalNotices());
  drainEvents();
  EXPECT_EQ(strip->card(), nullptr);
  EXPECT_TRUE(removals.current().isEmpty());
}

}  // namespace

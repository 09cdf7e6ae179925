/*
 * Checks the account settings page, first its text and ordering rules on plain values, then the
 * page itself in a window. A fake source supplies the account and sync state, and keeps device
 * fetches and syncs pending until a test settles them, so loading, late and failed answers can
 * each be held still and examined. Tests set the fake's state, mount the page, then act through
 * widgets found by key, or change the state and emit the matching signal. Helpers run waiting
 * events before they look, because answers and clicks may take effect only on a later turn of the
 * event loop.
 */
#include "app/ui/settings/account_page.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "tests/support/await.h"
#include "tests/support/ui/accessibility_tree_check.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;

namespace {

// The display name is made from the id, and the app defaults to this one, so a case names another
// app only when it wants the device filtered out.
AccountDevice accountTestDevice(QString id, QString platform, qint64 seenMs, bool current = false,
                                QString appId = "velodia") {
  return AccountDevice{id, appId, platform, "Device " + id, seenMs, current};
}

// The long default id lets tests see the shortened form, "u-123456", when there is neither name
// nor email.
AccountPhotoRef accountTestRef(QString id = "u-1234567890", std::optional<QString> name = "Ana Lima",
                               std::optional<QString> email = "ana@example.com") {
  return AccountPhotoRef{AccountUser{id, name, email}, std::nullopt, false};
}

// The account as the page sees it; each device fetch waits for the test.
class AccountSourcesFake : public AccountPageSources {
 public:
  std::optional<AccountPhotoRef> ref;
  SyncStatus status;
  // One entry for each listDevices() call, oldest first. Its size tells how often the page loaded
  // the list, and an older entry can be settled after a newer one to play a late answer.
  std::vector<TaskSource<QList<AccountDevice>>> fetches;
  // Empty until the page starts a sync, so a test must trigger one before settling it.
  std::optional<TaskSource<void>> syncing;
  // The answer to signing out another device. True means it went through, which makes the page
  // load the list again.
  bool revokeAnswer = true;
  std::vector<QString> revoked;
  std::vector<QString> deletions;
  bool deletionFails = false;
  std::vector<std::pair<QString, bool>> toasts;
  std::vector<bool> hiddenWrites;

  std::optional<AccountPhotoRef> photoRef() const override { return ref; }
  SyncStatus syncStatus() const override { return status; }
  Task<QList<AccountDevice>> listDevices() override {
    fetches.emplace_back();
    return fetches.back().task();
  }
  Task<void> syncNow() override {
    syncing.emplace();
    return syncing->task();
  }
  Task<bool> confirmAccountSwitch(QWidget*) override { return readyTask(true); }
  Task<bool> signOutOtherDevice(QWidget*, AccountDevice device) override {
    revoked.push_back(device.id);
    return readyTask(revokeAnswer);
  }
  Task<bool> signOut(QWidget*) override { return readyTask(true); }
  // Stores the choice in the account and signals it, so the page's next click starts from the new
  // state. An account must be set, since the optional is used without a check.
  void setPhotoHidden(bool hidden) override {
    hiddenWrites.push_back(hidden);
    ref->photoHidden = hidden;
    Q_EMIT photoRefChanged();
  }
  Task<QString> deleteAccount(QString confirmation) override {
    // Recorded before the failure is decided, so a failed attempt is logged as well. The error
    // comes through the returned task and not as a throw from the call, which is the path the page
    // has to handle.
    deletions.push_back(confirmation);
    if (deletionFails) return Task<QString>::fromException(std::runtime_error("boom"));
    return readyTask(QStringLiteral("job-1"));
  }
  void showToast(QWidget*, const QString& text, bool error) override { toasts.emplace_back(text, error); }
  // Supplies no picture widget. Tests still find the page's own avatar control by its key.
  QWidget* avatar(int) override { return nullptr; }

  // Settles the newest fetch, so the page must have asked at least once. Older fetches have to be
  // settled through the vector.
  void answerFetch(QList<AccountDevice> devices) { fetches.back().setValue(std::move(devices)); }
  void failFetch() { fetches.back().setError(std::make_exception_ptr(std::runtime_error("down"))); }
};

// ---- texts and rules

TEST(AccountPageTexts, DevicesAreThisAppsWithThisOneFirstThenTheLatestSeen) {
  // The input is out of order on purpose. The other app's device is dropped although it was seen
  // last of all, at 9000. This device leads in spite of its 10, and the rest follow by time seen,
  // 5000, 3000, 1000.
  const QList<AccountDevice> shown = accountPageDevices({
      accountTestDevice("old", "android", 1000),
      accountTestDevice("other-app", "linux", 9000, false, "corvelle-notes"),
      accountTestDevice("new", "ios", 5000),
      accountTestDevice("here", "linux", 10, true),
      accountTestDevice("mid", "windows", 3000),
  });
  QStringList ids;
  for (const AccountDevice& d : shown) ids << d.id;
  EXPECT_EQ(ids, QStringList({"here", "new", "mid", "old"}));
}

TEST(AccountPageTexts, PlatformNamesAndDetailLines) {
  const auto sync = lookupCorvelleSyncLocalizations(Locale{"en", {}, {}});
  const auto core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
  // Built in local time, so the expected 09:05 does not depend on the time zone of the machine
  // running the test.
  const qint64 seen = QDateTime(QDate(2026, 3, 14), QTime(9, 5)).toMSecsSinceEpoch();
  struct Case {
    QString platform;
    bool computer;
    // Only computers get their platform named in front of the time; phones and unknown values show
    // the time alone.
    QString line;
  } cases[] = {
      {"linux", true, "Linux · Seen on 3/14/2026 09:05"},
      {"macos", true, "Mac · Seen on 3/14/2026 09:05"},
      {"windows", true, "Windows · Seen on 3/14/2026 09:05"},
      {"android", false, "Seen on 3/14/2026 09:05"},
      {"ios", false, "Seen on 3/14/2026 09:05"},
      // Matched exactly: anything else is no platform.
      {"Linux", false, "Seen on 3/14/2026 09:05"},
      {"DevicePlatform.linux", false, "Seen on 3/14/2026 09:05"},
      {"", false, "Seen on 3/14/2026 09:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform.toStdString());
    EXPECT_EQ(isComputerPlatform(parseDevicePlatform(c.platform)), c.computer);
    EXPECT_EQ(deviceDetailLine(accountTestDevice("d", c.platform, seen), *sync, *core, "en"), c.line);
  }
}

TEST(AccountPageTexts, IdentityShowsTheNameAndTheEmailOnlyUnderADisplayName) {
  struct Case {
    std::optional<QString> name, email;
    QString shown;
    // The email goes on the second line only when a real name takes the first. A blank name lets
    // the email move up, and it is then not repeated below. With a blank name and no email, the
    // blanks are shown as they are. With neither set, the first eight characters of the id stand
    // in.
    std::optional<QString> second;
  } cases[] = {
      {"  Ana Lima ", "ana@example.com", "Ana Lima", "ana@example.com"},
      {"Ana Lima", std::nullopt, "Ana Lima", std::nullopt},
      {"   ", "ana@example.com", "ana@example.com", std::nullopt},
      {"   ", std::nullopt, "   ", std::nullopt},
      {std::nullopt, std::nullopt, "u-123456", std::nullopt},
  };
  for (const Case& c : cases) {
    const AccountPageIdentity identity = accountPageIdentity(AccountUser{"u-1234567890", c.name, c.email});
    EXPECT_EQ(identity.name, c.shown);
    EXPECT_EQ(identity.email, c.second);
  }
}

TEST(AccountPageTexts, TheDeletionMatchesTheEmailButForCaseAndSurroundingSpace) {
  // What the user must type falls back in steps, from email to name to the shortened id, so an
  // account without an email can still be deleted.
  EXPECT_EQ(accountDeletionExpected(AccountUser{"u-1234567890", "Ana", "ana@example.com"}),
            "ana@example.com");
  EXPECT_EQ(accountDeletionExpected(AccountUser{"u-1234567890", "Ana", std::nullopt}), "Ana");
  EXPECT_EQ(accountDeletionExpected(AccountUser{"u-1234567890", std::nullopt, std::nullopt}), "u-123456");
  struct Case {
    QString typed;
    // Space around the text and letter case are forgiven, but a space inside, a missing last
    // letter or an extra full stop is not. Empty input does not match either.
    bool matches;
  } cases[] = {
      {"ana@example.com", true},
      {"  ANA@Example.COM\t", true},
      {"ana@example.co", false},
      {"ana @example.com", false},
      {"", false},
      {"ana@example.com.", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(accountDeletionMatches(c.typed, "ana@example.com"), c.matches) << c.typed.toStdString();
}

TEST(AccountPageTexts, ChangesToSendShowOnlyWhileWaitingAndNoSwitchIsPending) {
  const auto sync = lookupCorvelleSyncLocalizations(Locale{"en", {}, {}});
  struct Case {
    SyncState state;
    qint64 pending;
    std::optional<QString> text;
  } cases[] = {
      {SyncState::idle, 0, std::nullopt},
      {SyncState::idle, 1, "1 change to send"},
      {SyncState::offline, 12, "12 changes to send"},
      {SyncState::accountSwitchPending, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SyncStatus status;
    status.state = c.state;
    status.pending = c.pending;
    EXPECT_EQ(changesToSendText(status, *sync), c.text);
  }
}

TEST(AccountPageTexts, TheStatusLineReadsTheEnginesStatesByName) {
  // The engine and the window order their states differently.
  struct Case {
    SyncState engine;
    WindowSyncState window;
  } cases[] = {
      {SyncState::off, WindowSyncState::off},
      {SyncState::idle, WindowSyncState::idle},
      {SyncState::syncing, WindowSyncState::syncing},
      {SyncState::offline, WindowSyncState::offline},
      {SyncState::error, WindowSyncState::error},
      {SyncState::signedOut, WindowSyncState::signedOut},
      {SyncState::needsUpdate, WindowSyncState::needsUpdate},
      {SyncState::accountSwitchPending, WindowSyncState::accountSwitchPending},
  };
  for (const Case& c : cases) {
    SyncStatus status;
    status.state = c.engine;
    EXPECT_EQ(windowSyncStatusOf(status).state, c.window);
  }
  SyncStatus synced;
  // The engine's milliseconds count from the epoch in UTC, so 90,000 is one and a half minutes
  // past it.
  synced.lastSyncAtMs = 90'000;
  EXPECT_EQ(windowSyncStatusOf(synced).lastSyncAt, QDateTime::fromMSecsSinceEpoch(90'000, Qt::UTC));
}

// ---- the page

class AccountPageTest : public velodia::testing::KitUiRig {
 protected:
  // The page is not built here, since each test first sets the account and sync state it should
  // open with.
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(900, 900);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    sources = std::make_shared<AccountSourcesFake>();
    showWindow();
  }
  void TearDown() override {
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    // Widgets given to deleteLater() are not freed by ordinary event processing, so their deletion
    // events are delivered by hand, before the window they belong to is taken down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    KitUiRig::TearDown();
  }

  // Opens a page on the current fake state. The window owns it, and with no layout in place it
  // needs its size set here. A test that mounts twice must first get rid of the earlier page, or
  // lookups by key would find both.
  AccountPage* mount() {
    auto* page = new AccountPage(sources, window());
    page->setGeometry(0, 0, 860, 880);
    page->show();
    drainEvents();
    return page;
  }
  // The open page's control of that key.
  template <typename T = QWidget>
  T* control(const QString& k) {
    drainEvents();
    return findByKey<T>(window(), k);
  }
  // A widget that exists but is hidden does not count, so this answers what the user can see.
  bool has(const QString& k) {
    drainEvents();
    for (QWidget* w : window()->findChildren<QWidget*>(k))
      if (w->isVisible()) return true;
    return false;
  }
  // Reads the device ids back from the row names, in the order of the window's children. The
  // hyphen that ends the prefix keeps out the "settings-account-devices" section and its retry
  // row, and the badge has to be excluded by name because it shares the prefix.
  QStringList deviceRows() {
    drainEvents();
    QStringList ids;
    for (QWidget* w : window()->findChildren<QWidget*>())
      if (w->isVisible() && w->objectName().startsWith("settings-account-device-") &&
          w->objectName() != "settings-account-device-badge")
        ids << w->objectName().mid(QStringLiteral("settings-account-device-").size());
    return ids;
  }
  // Types into the deletion field as the user does.
  void typeDeletion(const QString& text) {
    QLineEdit* edit = control<harbeck::HbTextField>("account-delete-email")->lineEdit();
    edit->setFocus();
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(edit, &press);
    }
    drainEvents();
  }
  QStringList textsIn(QWidget* root) {
    QStringList texts;
    for (auto* t : root->findChildren<harbeck::HbTextBlock*>())
      if (t->isVisible()) texts << t->text();
    return texts;
  }

  std::shared_ptr<AccountSourcesFake> sources;
};

TEST_F(AccountPageTest, SignedOutOffersSignInAndFetchesNoDevices) {
  // Set before the button is pressed, since the press opens the real sign-in dialog.
  setSignInDialogServices({});
  mount();
  EXPECT_TRUE(has("settings-account-sign-in"));
  EXPECT_FALSE(has("settings-account-devices"));
  EXPECT_FALSE(has("settings-account-sign-out"));
  // Without an account there is no device list to ask for, so not even one request may go out.
  EXPECT_TRUE(sources->fetches.empty());
  click(control("settings-account-sign-in"));
  drainEvents();
  EXPECT_TRUE(has("sign-in-dialog"));
}

// The texts a screen reader reads under `root`, in order.
QStringList spokenTexts(QWidget* root) {
  QStringList texts;
  // A std::function and not a plain lambda, because the walk has to call itself by name.
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
    if (!node || depth > 64 || node->state().invisible) return;
    if (node->role() == QAccessible::StaticText) texts << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
  };
  walk(QAccessible::queryAccessibleInterface(root), 0);
  return texts;
}

TEST_F(AccountPageTest, BothSidesReadRightlyAndOpenWithTheirIntroduction) {
  window()->setWindowTitle("Velodia");
  const AppLocalizations& app = LocalizationScope::find(window())->app();
  setSignInDialogServices({});
  AccountPage* page = mount();
  velodia::testing::AccessibilityTreeCheck check;
  check.look(window(), "signed out");
  EXPECT_TRUE(spokenTexts(page).contains(app.accountSameLibraryPitch()));
  page->deleteLater();
  drainEvents();
  // The signed-out page must really be gone before the signed-in one is mounted, or the second
  // look at the window would take in both.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  sources->ref = accountTestRef();
  page = mount();
  check.look(window(), "signed in");
  EXPECT_TRUE(spokenTexts(page).contains(app.syncExplanation()));
  // The check gathers its findings over both looks, so this one line covers the signed-out and the
  // signed-in page.
  EXPECT_TRUE(check.findings().isEmpty()) << check.report().toStdString();
}

TEST_F(AccountPageTest, DevicesListThisComputerFirstWithItsBadgeAndOthersWithSignOut) {
  sources->ref = accountTestRef();
  mount();
  ASSERT_EQ(sources->fetches.size(), 1u);
  EXPECT_TRUE(deviceRows().isEmpty());  // loading
  // The answer mixes in another app's device and puts this computer third, so both the filter and
  // the order have to work to give here, tablet, phone.
  sources->answerFetch({accountTestDevice("phone", "android", 5000),
                        accountTestDevice("notes", "linux", 9000, false, "corvelle-notes"),
                        accountTestDevice("here", "linux", 10, true),
                        accountTestDevice("tablet", "ipados", 7000)});
  EXPECT_EQ(deviceRows(), QStringList({"here", "tablet", "phone"}));

  QWidget* here = control("settings-account-device-here");
  auto* badge = here->findChild<QWidget*>("settings-account-device-badge");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->accessibleName(), "This computer");
  // This computer's row has no button at all; signing out here is a separate control on the page.
  EXPECT_TRUE(here->findChildren<harbeck::HbButton*>().isEmpty());
  EXPECT_FALSE(has("settings-account-revoke-here"));
  EXPECT_TRUE(has("settings-account-revoke-phone"));
  // No platform name for a platform the app does not know.
  const QStringList tablet = textsIn(control("settings-account-device-tablet"));
  // One text for the device's name and one for its details. The details start straight with the
  // time, as "ipados" has no name to show.
  ASSERT_EQ(tablet.size(), 2);
  EXPECT_TRUE(tablet[1].startsWith("Seen on ")) << tablet[1].toStdString();

  // Signing a device out that went through reloads the list.
  click(control("settings-account-revoke-phone"));
  drainEvents();
  EXPECT_EQ(sources->revoked, std::vector<QString>{"phone"});
  // The first fetch came from mounting, the second from the sign-out that succeeded.
  EXPECT_EQ(sources->fetches.size(), 2u);
}

TEST_F(AccountPageTest, AFailedFetchShowsTheRetryRowAndTryAgainLoads) {
  sources->ref = accountTestRef();
  mount();
  sources->failFetch();
  ASSERT_TRUE(has("settings-account-devices-retry"));
  EXPECT_TRUE(textsIn(control("settings-account-devices")).contains("Couldn't load the devices. Try again."));
  // The rest of the page still works.
  EXPECT_TRUE(has("settings-account-sign-out"));
  click(control("settings-account-devices-retry"));
  ASSERT_EQ(sources->fetches.size(), 2u);
  // The retry row goes as soon as the new fetch starts, while its answer is still pending.
  EXPECT_FALSE(has("settings-account-devices-retry"));
  sources->answerFetch({});
  // An empty list is a successful answer with its own text, distinct from the failure above.
  EXPECT_TRUE(textsIn(control("settings-account-devices")).contains("No devices"));
}

TEST_F(AccountPageTest, AnotherAccountReloadsTheDevicesAndAStaleListIsDropped) {
  sources->ref = accountTestRef("u-first");
  mount();
  sources->ref = accountTestRef("u-second", "Bia", "bia@example.com");
  Q_EMIT sources->photoRefChanged();
  ASSERT_EQ(sources->fetches.size(), 2u);
  // The first account's answer comes late: it is not shown.
  sources->fetches[0].setValue(QList<AccountDevice>{accountTestDevice("first-device", "linux", 1, true)});
  EXPECT_TRUE(deviceRows().isEmpty());
  sources->answerFetch({accountTestDevice("second-device", "linux", 1, true)});
  EXPECT_EQ(deviceRows(), QStringList({"second-device"}));
  EXPECT_EQ(control<harbeck::HbTextBlock>("settings-account-name")->text(), "Bia");
}

TEST_F(AccountPageTest, SyncNowIsOffWhileItRunsAndWhileAnUpdateIsNeeded) {
  sources->ref = accountTestRef();
  sources->status.state = SyncState::idle;
  mount();
  sources->answerFetch({});
  click(control("settings-account-sync-now"));
  EXPECT_FALSE(control<harbeck::HbButton>("settings-account-sync-now")->isActionEnabled());
  // Finishing the sync turns the button on again and loads the devices once more, which makes the
  // count below two: one from mounting and one from here.
  sources->syncing->setValue();
  EXPECT_TRUE(control<harbeck::HbButton>("settings-account-sync-now")->isActionEnabled());
  EXPECT_EQ(sources->fetches.size(), 2u);

  sources->status.state = SyncState::needsUpdate;
  Q_EMIT sources->syncStatusChanged();
  EXPECT_FALSE(control<harbeck::HbButton>("settings-account-sync-now")->isActionEnabled());
  EXPECT_EQ(control<harbeck::HbTextBlock>("settings-account-status")->text(),
            "Update Velodia to keep syncing.");

  sources->status.state = SyncState::accountSwitchPending;
  Q_EMIT sources->syncStatusChanged();
  // A pending account switch removes the sync button instead of turning it off, and the button for
  // settling the switch appears.
  EXPECT_FALSE(has("settings-account-sync-now"));
  EXPECT_TRUE(has("settings-account-resolve"));
}

TEST_F(AccountPageTest, ASyncTickLeavesThePhotoTheDevicesAndTheFocusInPlace) {
  sources->ref = accountTestRef();
  sources->status.state = SyncState::idle;
  mount();
  sources->answerFetch({accountTestDevice("here", "linux", 10, true)});
  // QPointer turns null when its widget is destroyed. If the tick rebuilt the page, the comparison
  // below would set a new widget against null and fail, even if the new one had landed at the old
  // address.
  QPointer<QWidget> avatar = control("settings-account-avatar");
  QPointer<QWidget> row = control("settings-account-device-here");
  auto* syncNow = control<harbeck::HbButton>("settings-account-sync-now");
  syncNow->setFocus();
  sources->status.state = SyncState::syncing;
  sources->status.pending = 4;
  Q_EMIT sources->syncStatusChanged();
  EXPECT_EQ(control<harbeck::HbTextBlock>("settings-account-status")->text(), "Syncing…");
  EXPECT_EQ(control("settings-account-avatar"), avatar.data());
  EXPECT_EQ(control("settings-account-device-here"), row.data());
  ASSERT_TRUE(QApplication::focusWidget());
  // Focus is checked as well because replacing the button in use would throw a keyboard user out
  // of place on each sync update.
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "settings-account-sync-now");
}

TEST_F(AccountPageTest, TheAvatarSwitchesBetweenPhotoAndInitial) {
  sources->ref = accountTestRef();
  mount();
  click(control("settings-account-avatar"));
  // Looked up again, as the first click signals a changed photo setting. The first click hides the
  // photo and the second, starting from the hidden state, shows it again.
  click(control("settings-account-avatar"));
  EXPECT_EQ(sources->hiddenWrites, (std::vector<bool>{true, false}));
}

TEST_F(AccountPageTest, DeletingTheAccountNeedsTheEmailTypedAndToastsTheOutcome) {
  // The same dialog run three ways: confirmed by button, confirmed by Enter, and with the deletion
  // failing. Each round mounts its own page and clears the logs, so the counts below belong to
  // that round alone.
  struct Case {
    const char* name;
    bool byEnter;
    bool fails;
  } cases[] = {{"button", false, false}, {"Enter", true, false}, {"failing", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sources->ref = accountTestRef();
    sources->deletionFails = c.fails;
    sources->toasts.clear();
    sources->deletions.clear();
    AccountPage* page = mount();
    click(control("settings-account-delete"));
    drainEvents();
    auto* confirm = control<harbeck::HbButton>("account-delete-confirm");
    EXPECT_FALSE(confirm->isActionEnabled());
    // A near miss leaves it off, and Enter does nothing.
    typeDeletion(" ANA@example.co");
    EXPECT_FALSE(confirm->isActionEnabled());
    QTest::keyClick(control<harbeck::HbTextField>("account-delete-email")->lineEdit(), Qt::Key_Return);
    drainEvents();
    EXPECT_TRUE(sources->deletions.empty());
    typeDeletion("m ");
    EXPECT_TRUE(confirm->isActionEnabled());
    if (c.byEnter)
      QTest::keyClick(control<harbeck::HbTextField>("account-delete-email")->lineEdit(), Qt::Key_Return);
    else
      click(confirm);
    drainEvents();
    // The request carries the account's email in its plain form and not the spaced, capitalised
    // text that was typed. It went out once, in the failing round too.
    EXPECT_EQ(sources->deletions, std::vector<QString>{"ana@example.com"});
    ASSERT_EQ(sources->toasts.size(), 1u);
    EXPECT_EQ(sources->toasts[0].first,
              c.fails ? "That did not work. Please try again." : "Account deleted.");
    // The flag marks the toast as an error, so success and failure differ in more than their
    // wording.
    EXPECT_EQ(sources->toasts[0].second, c.fails);
    delete page;
    drainEvents();
    // Clears what the closed dialog left for later deletion, so that the next round's lookups by
    // key find its own controls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(AccountPageTest, KeepingTheAccountDeletesNothing) {
  sources->ref = accountTestRef();
  mount();
  click(control("settings-account-delete"));
  // The full email is typed so that deletion is ready to go. Backing out then proves that the keep
  // button itself sends nothing and shows no toast.
  typeDeletion("ana@example.com");
  click(control("account-delete-keep"));
  drainEvents();
  EXPECT_TRUE(sources->deletions.empty());
  EXPECT_TRUE(sources->toasts.empty());
}

}  // namespace

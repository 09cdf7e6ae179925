/*
 * Drives the sign-in dialog in a test window with its services replaced. A fake provider keeps the
 * browser step open until a test answers it, and a coroutine turns that answer into a sign-in
 * result or a keyring exception for the dialog to show. Tests click widgets found by key and read
 * the visible message, draining events between most actions and their checks. The task from
 * opening the dialog stays pending through failed attempts and carries the final answer once it
 * closes. Services are installed before a dialog opens and cleared after the layers are gone.
 */
#include "app/ui/settings/sign_in_dialog.h"
#include "app/cloud/account/session_store.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_text_block.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;
using velodia::testing::key;

namespace {

// A browser sign-in that waits until the test answers or someone cancels it.
class BrowserProviderFake : public SignInProvider {
 public:
  bool configured = true;
  // Counts calls, not canceled attempts: cancel() raises it even when nothing is waiting.
  int cancels = 0;
  // Empty until the first signIn(). Each later call puts a new source here, so answers then go to
  // the newest attempt.
  std::optional<TaskSource<ProviderSignInResult>> pending;

  Task<ProviderSignInResult> signIn() override {
    pending.emplace();
    return pending->task();
  }
  Task<void> signOut() override { return readyTask(); }
  bool isConfigured() const override { return configured; }
  void cancel() override {
    ++cancels;
    // Resolving the task lets signInThroughFake resume and report canceled; without it the attempt
    // would wait for good.
    answer(ProviderSignInResult{std::nullopt, SignInFailure::canceled});
  }
  void answer(ProviderSignInResult result) {
    // The first answer to an attempt counts. One that comes before signIn(), or after the task is
    // done, is dropped.
    if (pending && !pending->isDone()) pending->setValue(std::move(result));
  }
  void approve() {
    // A credential without a failure is what takes signInThroughFake past its early returns to the
    // prepared outcome.
    answer(ProviderSignInResult{ProviderCredential{"google", "id-token", std::nullopt}, std::nullopt});
  }
};

// What the session makes of an approved credential in these tests.
struct SignInAfterBrowser {
  // Ignored when keyringRefusal is set, because the exception is thrown before the status is
  // returned.
  SignInStatus status = SignInStatus::ok;
  std::optional<QString> keyringRefusal;  // the secure store's code
};

// Takes the outcome by value, so an attempt keeps the one it started with even if the test changes
// the fixture's copy while the browser waits.
Task<SignInResult> signInThroughFake(SignInProvider* provider, SignInAfterBrowser after) {
  Task<ProviderSignInResult> asking = provider->signIn();
  const ProviderSignInResult answer = co_await asking;
  // Two failures keep a status of their own; every other answer without a credential becomes a
  // plain failed.
  if (!answer.credential) {
    if (answer.failure == SignInFailure::canceled) co_return SignInResult{SignInStatus::canceled};
    if (answer.failure == SignInFailure::notConfigured) co_return SignInResult{SignInStatus::notConfigured};
    co_return SignInResult{SignInStatus::failed};
  }
  // A refusing keyring reaches the dialog as an exception from the awaited task, not as a status,
  // so the dialog has to handle both paths.
  if (after.keyringRefusal) throw SecureStoreException(*after.keyringRefusal);
  co_return SignInResult{after.status};
}

class SignInDialogTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1000, 800);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    // The callbacks capture the fixture and read its fields when called. A test can therefore
    // change the outcome between two attempts in one open dialog.
    setSignInDialogServices([this] {
      SignInDialogServices s;
      s.google = &provider;
      s.signIn = [this](SignInProvider* p) { return signInThroughFake(p, after); };
      s.confirmAccountSwitch = [this](QWidget*) {
        // Counted so that tests can tell whether an attempt got as far as the account question.
        ++switchChecks;
        return readyTask(switchAnswer);
      };
      return s;
    });
    showWindow();
  }
  void TearDown() override {
    // A test that stops at a failed assertion can leave its dialog open, so remaining layers are
    // popped while the services still exist.
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    // Widgets queued with deleteLater() are destroyed here, before the services and the window go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    setSignInDialogServices({});
    KitUiRig::TearDown();
  }

  // Looked up on every call, because each opened dialog brings its own layer.
  harbeck::HbModalLayer* topLayer() { return harbeck::HbModalLayer::topOf(window()); }
  harbeck::HbButton* google() { return findByKey<harbeck::HbButton>(topLayer(), "sign-in-google"); }
  // Null for a missing widget and for a hidden one, so a negative check accepts either.
  QWidget* shown(const char* k) {
    QWidget* w = findByKey(topLayer(), k);
    return w && w->isVisible() ? w : nullptr;
  }
  // An empty string stands for no visible message.
  QString message() {
    auto* m = findByKey<harbeck::HbTextBlock>(topLayer(), "sign-in-message");
    return m && m->isVisible() ? m->text() : QString();
  }
  // Events are drained and time moved on by 400 before the task is handed back, so callers can
  // click at once.
  Task<bool> open() {
    Task<bool> answer = openSignInDialog(window());
    drainEvents();
    advance(400);
    return answer;
  }

  BrowserProviderFake provider;
  SignInAfterBrowser after;
  bool switchAnswer = true;
  int switchChecks = 0;
};

// The first way out ends the attempt but not the dialog: the task stays pending and the Google
// button works again. The next press of the cancel button closes it with false.
TEST_F(SignInDialogTest, WhileTheBrowserWaitsEveryWayOutCancelsTheAttemptAndTheDialogSaysSo) {
  // Cancel button, Escape, the close button and a click on the barrier.
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    // All four rounds share the provider, so the count has to start again for each.
    provider.cancels = 0;
    Task<bool> answer = open();
    click(google());
    drainEvents();
    ASSERT_TRUE(shown("sign-in-waiting"));
    EXPECT_FALSE(google()->isVisible());

    if (way == 0) click(findByKey(topLayer(), "sign-in-cancel"));
    if (way == 1) key(Qt::Key_Escape);
    if (way == 2) click(topLayer()->findChild<harbeck::HbDialog*>()->closeButton());
    if (way == 3) click(topLayer(), QPoint(4, 4));
    drainEvents();

    EXPECT_FALSE(answer.isDone());
    EXPECT_EQ(provider.cancels, way == 3 ? 0 : 1);
    if (way == 3) {
      // The barrier does nothing; the attempt still waits.
      EXPECT_TRUE(shown("sign-in-waiting"));
      // The barrier round cancels by button after its own check, which brings it to the same state
      // as the other three.
      click(findByKey(topLayer(), "sign-in-cancel"));
      drainEvents();
    }
    EXPECT_EQ(message(), "Sign-in canceled.");
    EXPECT_FALSE(shown("sign-in-waiting"));
    EXPECT_TRUE(google()->isActionEnabled());

    // No longer busy: the cancel button closes.
    click(findByKey(topLayer(), "sign-in-cancel"));
    EXPECT_FALSE(velodia::testing::await(answer));
    drainEvents();
    // Deletes the closed dialog's widgets before the next round opens another.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SignInDialogTest, AnAttemptThatDoesNotSignInEndsInItsMessageAndCanBeTriedAgain) {
  struct Case {
    const char* name;
    std::optional<SignInFailure> browser;  // none: approved there
    SignInAfterBrowser after;
    QString message;
  } cases[] = {
      {"canceled in the browser", SignInFailure::canceled, {}, "Sign-in canceled."},
      {"offline",
       std::nullopt,
       {SignInStatus::offline},
       "No connection. Try again when you are back online."},
      {"failed", std::nullopt, {SignInStatus::failed}, "Could not sign in. Please try again."},
      {"not configured on the server",
       std::nullopt,
       {SignInStatus::notConfigured},
       "Signing in with Google is not available in this version yet."},
      {"no keyring at all",
       std::nullopt,
       {SignInStatus::ok, QStringLiteral("no_keyring")},
       "To keep you signed in, Velodia needs a system keyring (GNOME Keyring or KWallet). Install one and "
       "try "
       "again."},
      {"the keyring's password prompt dismissed",
       std::nullopt,
       {SignInStatus::ok, QStringLiteral("access_denied")},
       "Could not sign in. Please try again."},
  };
  // One dialog serves all cases, which shows that a failed attempt leaves it usable.
  Task<bool> answer = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be set before the click, since the attempt copies it when it starts.
    after = c.after;
    click(google());
    drainEvents();
    // The message of the previous case must be gone as soon as a new attempt waits.
    EXPECT_EQ(message(), "");
    if (c.browser)
      provider.answer(ProviderSignInResult{std::nullopt, *c.browser});
    else
      provider.approve();
    drainEvents();
    EXPECT_EQ(message(), c.message);
    EXPECT_TRUE(google()->isActionEnabled());
    EXPECT_FALSE(answer.isDone());
  }
  // None of these attempts signed in, so the account question was never reached.
  EXPECT_EQ(switchChecks, 0);
}

TEST_F(SignInDialogTest, ASignInClosesWithTheAccountSwitchAnswer) {
  for (bool stands : {true, false}) {
    switchAnswer = stands;
    Task<bool> answer = open();
    click(google());
    // No drain comes first: signIn() must have run by the time click() returns, or this approval
    // would be dropped and the wait below would not end.
    provider.approve();
    // A refused account switch closes the dialog too, with false.
    EXPECT_EQ(velodia::testing::await(answer), stands);
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(switchChecks, 2);
}

TEST_F(SignInDialogTest, WithoutAConfiguredProviderTheButtonIsOffAndTheLineSaysWhy) {
  // Set before opening, so the dialog is built with the provider already unconfigured.
  provider.configured = false;
  Task<bool> answer = open();
  EXPECT_FALSE(google()->isActionEnabled());
  bool lineShown = false;
  // The line is searched by its text among the visible blocks rather than by a key.
  for (auto* text : topLayer()->findChildren<harbeck::HbTextBlock*>())
    lineShown |=
        text->isVisible() && text->text() == "Signing in with Google is not available in this version yet.";
  EXPECT_TRUE(lineShown);
  EXPECT_EQ(findByKey<harbeck::HbTextBlock>(topLayer(), "sign-in-apple-note")->text(),
            "On this computer, sign in with Google.");
}

TEST_F(SignInDialogTest, ASecondDialogIsRefusedAndTheOpenFlagFollowsAfterATurn) {
  EXPECT_FALSE(signInDialogOpen().value());
  Task<bool> first = openSignInDialog(window());
  // The count rises within the call itself, while the flag needs a turn of the event loop.
  EXPECT_EQ(openSignInDialogCount(), 1);
  // The flag follows in a later turn.
  EXPECT_FALSE(signInDialogOpen().value());
  drainEvents();
  EXPECT_TRUE(signInDialogOpen().value());

  Task<bool> second = openSignInDialog(window());
  // The refusal is immediate: the task is already done with false, and no second dialog widget was
  // created.
  ASSERT_TRUE(second.isDone());
  EXPECT_FALSE(second.result());
  EXPECT_EQ(window()->findChildren<harbeck::HbDialog*>("sign-in-dialog").size(), 1);

  click(findByKey(topLayer(), "sign-in-cancel"));
  EXPECT_FALSE(velodia::testing::await(first));
  drainEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // After the deletion another drain gives the flag its later turn; only then are count and flag
  // both checked.
  drainEvents();
  EXPECT_EQ(openSignInDialogCount(), 0);
  EXPECT_FALSE(signInDialogOpen().value());
}

}  // namespace

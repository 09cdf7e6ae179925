/*
 * Tests the sign-in entry with attempts that the test settles itself, so no browser or keyring
 * takes part. The entry gets a function that returns a task; start() calls it, reports through a
 * toast callback and stays busy until the task settles. The outcome arrives through the event
 * loop, so events are processed before the checks.
 */
#include "app/ui/library/sign_in_entry.h"
#include "app/cloud/account/session_store.h"
#include "app/core/log.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/localization_scope.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QCoreApplication>

using namespace velodia;
namespace ui = velodia::testing;

namespace {

class SignInEntryTest : public ui::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    showWindow();
  }
  // Prefixes each text with its severity, so one list proves wording, kind and order together.
  SignInEntry::Toast collect() {
    return [this](const QString& text, bool error) { toasts << (error ? "error: " : "info: ") + text; };
  }
  QStringList toasts;
};

TEST(SignInOutcomeMessage, EveryStatus) {
  auto sync = lookupCorvelleSyncLocalizations(Locale{"en", {}, {}});
  // Success has no message: nullopt, not an empty text.
  const struct {
    SignInStatus status;
    std::optional<QString> text;
  } cases[] = {
      {SignInStatus::ok, std::nullopt},
      {SignInStatus::canceled, "Sign-in canceled."},
      {SignInStatus::notConfigured, "Signing in with Google is not available in this version yet."},
      {SignInStatus::offline, "No connection. Try again when you are back online."},
      {SignInStatus::failed, "Could not sign in. Please try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(signInOutcomeMessage(c.status, *sync), c.text) << int(c.status);
}

TEST_F(SignInEntryTest, OneAttemptAtATimeAndItsOutcomeIsTold) {
  // Stays unanswered to keep the first attempt open. The second start() is then refused before the
  // attempt function runs, so the counter stays at 1.
  TaskSource<SignInResult> pending;
  int attempts = 0;
  SignInEntry entry([&] {
    ++attempts;
    return pending.task();
  });
  ASSERT_TRUE(entry.start(window(), collect()));
  EXPECT_TRUE(entry.busy());
  EXPECT_FALSE(entry.start(window(), collect()));
  EXPECT_EQ(attempts, 1);
  SignInResult canceled;
  canceled.status = SignInStatus::canceled;
  pending.setValue(canceled);
  QCoreApplication::processEvents();
  EXPECT_FALSE(entry.busy());
  EXPECT_EQ(toasts, (QStringList{"info: We opened your browser. Come back here after signing in.",
                                 "error: Sign-in canceled."}));
}

TEST_F(SignInEntryTest, ARefusingKeyringIsNamedAndLogged) {
  QStringList logs;
  setLogSink([&](const QString& line) { logs << line; });
  SignInEntry entry([] {
    TaskSource<SignInResult> refused;
    // The task has already failed when it is returned. start() still answers true, and the failure
    // follows as the second toast.
    refused.setException(SecureStoreException("no_keyring"));
    return refused.task();
  });
  ASSERT_TRUE(entry.start(window(), collect()));
  QCoreApplication::processEvents();
  // The sink writes to a local list, so it is removed before the checks that can end the test
  // early.
  setLogSink({});
  ASSERT_EQ(toasts.size(), 2);
  EXPECT_TRUE(toasts[1].startsWith("error: To keep you signed in, Velodia needs a system keyring"));
  EXPECT_EQ(logs, QStringList{"conta: o cofre da sessão recusou: no_keyring"});
  EXPECT_FALSE(entry.busy());
}

}  // namespace

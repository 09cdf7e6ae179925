// Paints the account page (signed out and in) and the sign-in dialog in the
// light and dark schemes, in English, German and Japanese. With VELODIA_SHOTS
// set it writes them there as PNGs to look at.

#include "app/messages/localization_scope.h"
#include "app/ui/settings/account_page.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "app/ui/shell/app_state.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"
#include "tests/support/ui/screen_schemes.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;

namespace {

// Answers the account page from plain fields. Left as constructed it has no ref, which is the
// signed-out case; the test fills ref, status and devices before the page is built, because the
// tasks here are ready at once and the page may read them straight away.
class ShotsAccountSources : public AccountPageSources {
 public:
  std::optional<AccountPhotoRef> ref;
  SyncStatus status;
  QList<AccountDevice> devices;
  std::optional<AccountPhotoRef> photoRef() const override { return ref; }
  SyncStatus syncStatus() const override { return status; }
  Task<QList<AccountDevice>> listDevices() override { return readyTask(devices); }
  Task<void> syncNow() override { return readyTask(); }
  Task<bool> confirmAccountSwitch(QWidget*) override { return readyTask(true); }
  Task<bool> signOutOtherDevice(QWidget*, AccountDevice) override { return readyTask(false); }
  Task<bool> signOut(QWidget*) override { return readyTask(false); }
  void setPhotoHidden(bool) override {}
  Task<QString> deleteAccount(QString) override { return readyTask(QString()); }
  void showToast(QWidget*, const QString&, bool) override {}
  QWidget* avatar(int) override { return nullptr; }
};

// Keeps the browser's attempt open for as long as the test likes: signIn() hands out a task that
// stays unfinished until cancel() gives it a value.
class ShotsProvider : public SignInProvider {
 public:
  TaskSource<ProviderSignInResult> pending;
  Task<ProviderSignInResult> signIn() override { return pending.task(); }
  Task<void> signOut() override { return readyTask(); }
  bool isConfigured() const override { return true; }
  void cancel() override {
    // A task source takes one value, so a cancel that comes after the attempt has ended is
    // ignored.
    if (!pending.isDone()) pending.setValue(ProviderSignInResult{std::nullopt, SignInFailure::canceled});
  }
};

// Any end of the browser's attempt reads as canceled here.
Task<SignInResult> shotsSignIn(SignInProvider* provider) {
  Task<ProviderSignInResult> asking = provider->signIn();
  // Waits here until cancel() settles the provider's task, which holds the dialog in its waiting
  // state for the shot.
  co_await asking;
  co_return SignInResult{SignInStatus::canceled};
}

class AccountScreens : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1100, 720);
    appState = std::make_unique<AppStateHolder>(settings.access(), clock);
    shots = qEnvironmentVariable("VELODIA_SHOTS");
    showWindow();
  }
  void TearDown() override {
    // Closes what a failed ASSERT left open. findChildren returns its own list, so popping a layer
    // does not disturb the loop.
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    applyScheme(false);
    drainEvents();
    // Carries out waiting deleteLater calls while appState and the toaster, which the dialogs
    // point to, still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The installed function refers to the test body's local provider, which is gone by now.
    setSignInDialogServices({});
    KitUiRig::TearDown();
  }

  void applyScheme(bool dark) { velodia::testing::applyStandardScheme(window(), dark); }

  // Paints the window and tells whether the picture has content. It samples every seventh pixel
  // both ways and counts those unlike the centre pixel: an 1100 by 720 image gives 158 x 103 =
  // 16,274 samples, of which more than 50 must differ, so a window of one flat colour fails.
  bool shoot(const QString& name) {
    drainEvents();
    advance(600);
    drainEvents();
    const QImage image = window()->grab().toImage();
    if (!shots.isEmpty()) image.save(shots + "/" + name + ".png");
    const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    int differing = 0;
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) differing += image.pixel(x, y) != centre;
    return differing > 50;
  }

  // The page factory shares ownership of the sources, while appState and the toaster go in as raw
  // pointers and must outlive the dialog.
  SettingsDialogServices services(std::shared_ptr<ShotsAccountSources> sources) {
    SettingsDialogServices s;
    s.appState = appState.get();
    s.appearanceWriter = [](QString, QString) { return readyTask(); };
    s.toaster = &toaster;
    s.accountPage = [sources]() -> QWidget* { return new AccountPage(sources); };
    return s;
  }

  velodia::testing::FakeShellSettings settings;
  std::unique_ptr<AppStateHolder> appState;
  harbeck::HbToaster toaster;
  QString shots;
};

TEST_F(AccountScreens, TheAccountPageAndTheSignInDialogPaintInEachSchemeAndLanguage) {
  ShotsProvider provider;
  setSignInDialogServices([&provider] {
    SignInDialogServices s;
    s.google = &provider;
    s.signIn = shotsSignIn;
    return s;
  });
  // The device times count back from this fixed moment, by an hour for d1 and a day for d3; the
  // last sync is five minutes before the rig's own clock.
  const qint64 now = QDateTime(QDate(2026, 12, 17), QTime(18, 30)).toMSecsSinceEpoch();
  for (const QString language : {"en", "de", "ja"}) {
    LocalizationScope::install(window(), Locale{language, {}, {}});
    for (bool dark : {false, true}) {
      const QString tail = language + "-" + (dark ? "dark" : "light");
      SCOPED_TRACE(tail.toStdString());
      applyScheme(dark);
      for (bool signedIn : {false, true}) {
        auto sources = std::make_shared<ShotsAccountSources>();
        if (signedIn) {
          sources->ref =
              AccountPhotoRef{AccountUser{"u-1", "Ana Lima", "ana.lima@example.com"}, std::nullopt, false};
          sources->status.state = SyncState::idle;
          sources->status.pending = 3;
          sources->status.lastSyncAtMs = clock.nowMs() - 5 * 60'000;
          sources->devices = {
              AccountDevice{"d1", "velodia", "android", "Pixel 8", now - 3'600'000, false},
              AccountDevice{"d2", "velodia", "linux", "ana-desktop", now, true},
              AccountDevice{"d3", "velodia", "macos", "MacBook Air", now - 86'400'000, false}};
        }
        SettingsDialogView* view = nullptr;
        // The call fills view before it returns, so the dialog can be checked without awaiting the
        // task, which stays open with it.
        Task<void> shown =
            openSettingsDialog(window(), services(sources), {}, {}, SettingsSectionId::account, &view);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(shoot(QString("account-page-") + (signedIn ? "in-" : "out-") + tail));
        if (signedIn) {
          auto* page = window()->findChild<AccountPage*>();
          ASSERT_TRUE(page);
          // Scrolls the page itself and each scroll area around it to the end, so the next shot
          // shows the bottom.
          for (QWidget* w = page; w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QAbstractScrollArea*>(w))
              scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
          EXPECT_TRUE(shoot("account-page-in-end-" + tail));
          click(findByKey(window(), "settings-account-delete"));
          EXPECT_TRUE(shoot("account-delete-" + tail));
          // Takes away the delete question and leaves the settings dialog under it, which is
          // closed through view below.
          harbeck::HbModalLayer::topOf(window())->pop();
          drainEvents();
        }
        harbeck::HbModalLayer::of(view)->pop();
        drainEvents();
        // The old page must be really gone, or findChild in the next round could return it instead
        // of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
      Task<bool> dialog = openSignInDialog(window());
      EXPECT_TRUE(shoot("sign-in-" + tail));
      click(findByKey(harbeck::HbModalLayer::topOf(window()), "sign-in-google"));
      EXPECT_TRUE(shoot("sign-in-waiting-" + tail));
      // The first cancel ends the attempt and leaves the dialog open for one more shot; the second
      // closes it, and its task answers false.
      click(findByKey(harbeck::HbModalLayer::topOf(window()), "sign-in-cancel"));
      EXPECT_TRUE(shoot("sign-in-canceled-" + tail));
      click(findByKey(harbeck::HbModalLayer::topOf(window()), "sign-in-cancel"));
      EXPECT_FALSE(velodia::testing::await(dialog));
      drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      // The used source already holds its canceled result. Without a new one the next sign-in
      // would end at once and there would be no waiting state to paint.
      provider.pending = TaskSource<ProviderSignInResult>();
    }
  }
}

}  // namespace

// The window actions the program builds over its services: clearing the play
// history, the backup's commands and the folder menu's backup tick.
#include "app/ui/shell/service_window_actions.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/platform/settings_store.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using namespace velodia::testing;

namespace {

// A window that records toasts and questions and answers a dialog at once with the preset answer.
// It loads the English texts, so the tests compare the wording a user would read.
class ActionsView : public ActionWindow {
 public:
  std::vector<std::pair<QString, LibraryToastKind>> toasts;
  QStringList asked;
  bool answer = true;
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(Locale{"en", {}, {}});
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});
  bool isShown() const override { return true; }
  const AppLocalizations& texts() const override { return *app; }
  const VelodiaCoreLocalizations& coreTexts() const override { return *core; }
  void showToast(const QString& text, LibraryToastKind kind, const QString&, std::function<void()>) override {
    toasts.emplace_back(text, kind);
  }
  Task<bool> confirmDialog(QString confirmLabel, QString message, QString title) override {
    // Joined as title, message and button, which differs from the parameter order, so one
    // comparison covers the three texts.
    asked << title + " | " + message + " | " + confirmLabel;
    return readyTask(answer);
  }
  Task<bool> confirmDestructiveDialog(QString confirmLabel, QString body, QString title) override {
    // Both kinds of question land in the same list, so a test reading asked can't tell which
    // dialog was used.
    return confirmDialog(confirmLabel, body, title);
  }
};

}  // namespace

// Asked first; confirmed, the history is cleared with its toast; a failure is
// logged by type and said with the settings' error toast; declined, nothing.
TEST(ServiceWindowActions, ClearPlayHistoryAsksThenClearsOrSaysItFailed) {
  struct Case {
    const char* name;
    bool confirm;
    bool fail;
    int resets;
    std::vector<std::pair<QString, LibraryToastKind>> toasts;
    QStringList logged;
  };
  const std::vector<Case> cases{
      {"confirmed", true, false, 1, {{"History cleared", LibraryToastKind::success}}, {}},
      {"failed",
       true,
       true,
       1,
       {{"Couldn't save the settings. Try again.", LibraryToastKind::error}},
       {"configurações: o histórico não foi limpo: runtime_error"}},
      {"declined", false, false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int resets = 0;
    ServiceWindowActionPorts ports;
    ports.resetPlayHistory = [&]() -> Task<void> {
      // Counted before the outcome is chosen, so a reset that fails still counts as one attempt.
      // The declined case expects 0 because the port isn't reached.
      ++resets;
      // The message is a path, while the expected log line ends in the bare type runtime_error. A
      // message that reached the log would break the comparison.
      if (c.fail) return Task<void>::fromException(std::runtime_error("/secret/path"));
      return readyTask();
    };
    ServiceWindowActions actions(ports);
    auto view = std::make_shared<ActionsView>();
    view->answer = c.confirm;
    QStringList logged;
    // The sink holds a reference to this round's list, so it has to be removed before the list
    // goes out of scope at the end of the loop body.
    setLogSink([&](const QString& line) { logged << line; });
    actions.clearPlayHistory(view);
    // The question, the reset and the toast are chained through tasks, so pending events have to
    // run before the results are read.
    drainEvents();
    setLogSink({});
    EXPECT_EQ(view->asked,
              QStringList{"Clear history? | Most played and Recently played will be empty. Your songs and "
                          "playlists stay. | Clear"});
    EXPECT_EQ(resets, c.resets);
    EXPECT_EQ(view->toasts, c.toasts);
    EXPECT_EQ(logged, c.logged);
  }
}

// The folder menu's tick follows this computer's excluded roots, and is
// offered only while the backup has an account; the backup's commands reach it.
TEST(ServiceWindowActions, BackupTickAndCommandsReachTheBackup) {
  // Keeps preferences in a map, which lets the test look at the exact text that was stored.
  struct MemoryPreferences : PreferencesBackend {
    QVariantMap values;
    QVariantMap loadAll() override { return values; }
    void write(const QString& key, const QString& value) override { values.insert(key, value); }
    void remove(const QString& key) override { values.remove(key); }
  };
  auto file = std::make_shared<MemoryPreferences>();
  // The shared store is set before the options are loaded, so their writes land in this test's
  // map. It is process-wide, which is why the last line clears it for the tests that follow.
  PreferencesStore::setShared(std::make_shared<PreferencesStore>(file));
  ComputerBackupOptionsStore options{SettingsStore()};
  await(options.loadComputerBackupOptions());
  BackupOwnerHolder owner;
  QStringList calls;
  ServiceWindowActionPorts ports;
  // The ports hold plain pointers. options and owner are declared before actions and are therefore
  // destroyed after it.
  ports.computerOptions = &options;
  ports.backupOwner = &owner;
  // The three commands write to one list, so the final comparison checks their order as well as
  // their arguments.
  ports.backUpNow = [&] {
    calls << "resume";
    return readyTask();
  };
  ports.setBackupPaused = [&](bool paused) {
    calls << (paused ? "pause" : "unpause");
    return readyTask();
  };
  ServiceWindowActions actions(ports);
  int changes = 0;
  QObject::connect(&actions, &WindowActions::stateChanged, [&] { ++changes; });

  EXPECT_FALSE(actions.catalogueHasOwner());
  owner.setOwnerId(QString("user-1"));
  EXPECT_TRUE(actions.catalogueHasOwner());

  EXPECT_TRUE(actions.excludedFromBackup().empty());
  actions.setRootIncluded("root-a", false);
  // The change takes effect through the event loop, so the test polls. The set seen by the actions
  // and the stored text are awaited separately, as one doesn't prove the other.
  ASSERT_TRUE(waitUntil([&] { return actions.excludedFromBackup() == std::set<QString>{"root-a"}; }));
  EXPECT_TRUE(
      waitUntil([&] { return file->values.value("desktop_backup_excluded_roots") == "[\"root-a\"]"; }));
  actions.setRootIncluded("root-a", true);
  ASSERT_TRUE(waitUntil([&] { return actions.excludedFromBackup().empty(); }));
  // A lower bound, because the number of signals for one change isn't part of what is checked.
  EXPECT_GE(changes, 1);

  actions.backUpNow();
  actions.setBackupPaused(true);
  actions.setBackupPaused(false);
  drainEvents();
  EXPECT_EQ(calls, (QStringList{"resume", "pause", "unpause"}));
  PreferencesStore::setShared(nullptr);
}

/*
 * Drives the actions for adding a folder, removing a root and moving songs to the Trash, with
 * fakes for the window, the library and the mover. The window fake answers questions from a queue
 * and records each question and toast, so tests can check the wording as well as what ran
 * afterward. Log lines are captured through a sink that is removed before its local list ends. The
 * fakes answer at once; one test keeps the folder picker open to check overlapping calls.
 */
#include "app/ui/shell/folder_actions.h"

#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::editedSong;
using velodia::testing::shellSong;

namespace {

// What showToast received, apart from the callback, which the view keeps in a list of its own.
struct FolderToast {
  QString text;
  LibraryToastKind kind;
  QString action;
};

// The window as the actions see it: answers confirmations from a queue.
class FolderActionsView : public ActionWindow {
 public:
  bool shown = true;
  std::vector<FolderToast> toasts;
  // Same order as toasts, so calling entry 0 is like pressing the button of the first toast.
  std::vector<std::function<void()>> toastActions;
  QStringList asked;  // titles
  // Used up from the front, one for each question.
  QList<bool> answers;
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(Locale{"en", {}, {}});
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});

  bool isShown() const override { return shown; }
  const AppLocalizations& texts() const override { return *app; }
  const VelodiaCoreLocalizations& coreTexts() const override { return *core; }
  void showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                 std::function<void()> action) override {
    toasts.push_back({text, kind, actionLabel});
    toastActions.push_back(std::move(action));
  }
  Task<bool> confirmDialog(QString confirmLabel, QString message, QString title) override {
    // Title, message and confirm label are joined into one string, so a single comparison covers
    // the whole question.
    asked << title + " | " + message + " | " + confirmLabel;
    // An empty queue means no, so a question that a test didn't prepare for can't go on to remove
    // anything.
    return readyTask(answers.isEmpty() ? false : answers.takeFirst());
  }
  Task<bool> confirmDestructiveDialog(QString confirmLabel, QString body, QString title) override {
    // Both kinds of question share one queue and one record; the tests don't distinguish them.
    return confirmDialog(confirmLabel, body, title);
  }
};

class FolderActionsLibrary : public FolderLibrary {
 public:
  AddRootResult answer;
  bool fail = false;
  QStringList added, removed;
  int onlyInRoot = 0;
  Task<AddRootResult> addRoot(QString path) override {
    // Recorded before the failure, so the list holds attempts, not successes.
    added << path;
    // The failure travels in the task instead of being thrown by the call. Its text holds a path,
    // so the exact log comparison would catch the text being logged.
    if (fail) return Task<AddRootResult>::fromException(std::runtime_error("/secret/path"));
    return readyTask(answer);
  }
  Task<void> removeRoot(QString rootId) override {
    removed << rootId;
    return readyTask();
  }
  Task<int> countSongsOnlyInRoot(QString) override { return readyTask(onlyInRoot); }
};

// Id and path derive from the name: "Jazz" gives "id-Jazz" and "/music/Jazz", which the tests
// compare against.
LibraryRoot folderActionsRoot(const QString& name) {
  LibraryRoot r;
  r.id = "id-" + name;
  r.path = "/music/" + name;
  r.displayName = name;
  r.available = true;
  return r;
}

class FolderActionsMover : public TrashMover {
 public:
  // One set for each call, so the size tells how often the mover was asked and the sets tell with
  // which songs.
  QList<QSet<qint64>> moves;
  bool undoable = true;
  bool fail = false;
  int kept = 0, dropped = 0, undone = 0;
  Task<TrashOutcome> moveSongsToSystemTrash(QSet<qint64> ids) override {
    moves << ids;
    if (fail) return Task<TrashOutcome>::fromException(std::runtime_error("/home/x.mp3"));
    // Unless told to fail, the fake reports every given song as moved, with a receipt.
    TrashOutcome o;
    o.songIds = ids;
    o.trashedCount = int(ids.size());
    o.receiptIds = {1};
    o.anyReceipts = true;
    return readyTask(o);
  }
  bool canUndo(const TrashOutcome&) const override { return undoable; }
  // An outcome counts as kept and an empty argument as dropped, so the counters show which of the
  // two the action chose.
  void keepForUndo(std::optional<TrashOutcome> outcome) override { ++(outcome ? kept : dropped); }
  Task<void> undoLastTrash(std::shared_ptr<ActionWindow>) override {
    ++undone;
    return readyTask();
  }
};

}  // namespace

TEST(FolderActions, AddFromPickerToastsByOutcome) {
  using O = AddRootResult::Outcome;
  struct Case {
    O outcome;
    bool fail;
    QString text;
    LibraryToastKind kind;
  };
  const std::vector<Case> cases{
      {O::added, false, "Jazz added to the library.", LibraryToastKind::success},
      {O::alreadyAdded, false, "Jazz is already in the library.", LibraryToastKind::info},
      {O::insideOther, false, "This folder is already part of Jazz.", LibraryToastKind::info},
      {O::containsOther, false, "Jazz is already in the library and is inside this folder.",
       LibraryToastKind::info},
      {O::bookmarkFailed, false, "Couldn't access the folder.", LibraryToastKind::error},
      {O::added, true, "Couldn't access the folder.", LibraryToastKind::error},
  };
  QStringList logged;
  setLogSink([&](const QString& line) { logged << line; });
  for (const Case& tc : cases) {
    FolderActionsLibrary library;
    // A failed bookmark comes without a root. For the two overlapping outcomes the root is the
    // other folder, the one that the toast names.
    library.answer = {tc.outcome, tc.outcome == O::bookmarkFailed ? std::nullopt
                                                                  : std::optional(folderActionsRoot("Jazz"))};
    // Failure overrides the outcome: the last row says added, yet the exception leads to the same
    // toast as a failed bookmark.
    library.fail = tc.fail;
    std::optional<QString> start;
    FolderActions actions(
        &library,
        [&](std::optional<QString> s) {
          start = s;
          return readyTask(std::optional<QString>("/music/Jazz"));
        },
        [] { return std::optional<QString>("/home/me/Music"); });
    auto view = std::make_shared<FolderActionsView>();
    velodia::testing::await(actions.addFolderFromPicker(view));
    // The picker must open in the folder that the third constructor argument supplies.
    EXPECT_EQ(start, QString("/home/me/Music"));
    ASSERT_EQ(view->toasts.size(), 1u);
    EXPECT_EQ(view->toasts[0].text, tc.text);
    EXPECT_EQ(view->toasts[0].kind, tc.kind);
    // Checked after failures too, since an action left busy would refuse the next add.
    EXPECT_FALSE(actions.busy());
  }
  setLogSink({});
  // The exception alone is logged, by its type name; a failed bookmark is reported in its toast
  // and leaves no line.
  ASSERT_EQ(logged.size(), 1);
  EXPECT_EQ(logged[0], "pastas: falha ao adicionar a pasta: runtime_error");
}

TEST(FolderActions, OneAddAtATimeAndNothingWithoutAPickOrAView) {
  FolderActionsLibrary library;
  library.answer = {AddRootResult::Outcome::added, folderActionsRoot("Jazz")};
  // Keeps the picker open, so that the second call arrives while the first is still running.
  TaskSource<std::optional<QString>> pick;
  int picks = 0;
  FolderActions actions(&library,
                        [&](std::optional<QString>) {
                          ++picks;
                          return pick.task();
                        },
                        {});
  auto view = std::make_shared<FolderActionsView>();
  Task<void> first = actions.addFolderFromPicker(view);
  Task<void> second = actions.addFolderFromPicker(view);
  // The second call finishes while the first still waits, and without opening another picker.
  velodia::testing::await(second);
  EXPECT_EQ(picks, 1);
  // The window goes away during the pick. The folder chosen is still added; just the toast is left
  // out.
  view->shown = false;
  pick.setValue(QString("/music/Jazz"));
  velodia::testing::await(first);
  EXPECT_EQ(library.added, QStringList{"/music/Jazz"});
  EXPECT_TRUE(view->toasts.empty());

  // A cancelled pick adds nothing and frees the action.
  FolderActions cancelled(&library,
                          [](std::optional<QString>) { return readyTask(std::optional<QString>()); }, {});
  velodia::testing::await(cancelled.addFolderFromPicker(view));
  // Still the one folder from the first part.
  EXPECT_EQ(library.added.size(), 1);
  EXPECT_FALSE(cancelled.busy());
}

TEST(FolderActions, RemoveRootAsksWithTheCountThenRemoves) {
  struct Case {
    int count;
    bool confirm;
    QString message;
  };
  // Covers the three wordings for none, one and several, and both answers.
  const std::vector<Case> cases{
      {0, true, "The files stay where they are. No songs leave your playlists and Favorites."},
      {1, false, "The files stay where they are. 1 song leaves your playlists and Favorites."},
      {7, true, "The files stay where they are. 7 songs leave your playlists and Favorites."},
  };
  for (const Case& tc : cases) {
    FolderActionsLibrary library;
    library.onlyInRoot = tc.count;
    RootActions actions(&library);
    auto view = std::make_shared<FolderActionsView>();
    view->answers = {tc.confirm};
    const bool removed =
        velodia::testing::await(actions.removeRootWithConfirmation(view, folderActionsRoot("Jazz")));
    EXPECT_EQ(removed, tc.confirm);
    ASSERT_EQ(view->asked.size(), 1);
    EXPECT_EQ(view->asked[0], "Remove \"Jazz\" from the library? | " + tc.message + " | Remove");
    // The library is called with the root's id, not its path, and not at all after a refusal.
    EXPECT_EQ(library.removed, tc.confirm ? QStringList{"id-Jazz"} : QStringList{});
    if (tc.confirm) {
      ASSERT_EQ(view->toasts.size(), 1u);
      EXPECT_EQ(view->toasts[0].text,
                "\"Jazz\" was removed from the library. The files stayed where they are.");
    } else {
      EXPECT_TRUE(view->toasts.empty());
    }
  }
  // A view gone before the question asks nothing.
  FolderActionsLibrary library;
  RootActions actions(&library);
  auto gone = std::make_shared<FolderActionsView>();
  // With the window gone the result is false, the same as for a refusal.
  gone->shown = false;
  EXPECT_FALSE(velodia::testing::await(actions.removeRootWithConfirmation(gone, folderActionsRoot("Jazz"))));
  EXPECT_TRUE(gone->asked.isEmpty());
}

TEST(FolderActions, MoveToTrashAsksAboveFiftyAndOffersUndo) {
  // Ids run from 1 to n without repeats. The mover takes a set, so repeated ids would shrink the
  // move.
  const auto songs = [](int n) {
    SongList list;
    for (int i = 1; i <= n; ++i) list << shellSong(i, QStringLiteral("S%1").arg(i));
    return list;
  };
  struct Case {
    int count;
    QList<bool> answers;
    bool asks;
    bool moves;
  };
  // Fifty songs are the most that move without a question. Fifty-one ask, and the answer decides
  // whether the mover is called.
  const std::vector<Case> cases{{50, {}, false, true}, {51, {false}, true, false}, {51, {true}, true, true}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.count);
    FolderActionsMover mover;
    TrashActions actions(&mover);
    auto view = std::make_shared<FolderActionsView>();
    view->answers = tc.answers;
    velodia::testing::await(actions.removeToTrashAction(view, songs(tc.count), "Undo"));
    EXPECT_EQ(!view->asked.isEmpty(), tc.asks);
    EXPECT_EQ(mover.moves.size(), tc.moves ? 1 : 0);
    // Checked before refused cases are skipped: a refusal must free the action as well.
    EXPECT_FALSE(actions.moving());
    if (!tc.moves) continue;
    // The outcome has to be handed over for undo, because the undo call takes no outcome and
    // depends on the one kept last.
    EXPECT_EQ(mover.kept, 1);
    ASSERT_EQ(view->toasts.size(), 1u);
    EXPECT_EQ(view->toasts[0].text,
              QStringLiteral("%1 songs were moved to this computer's Trash").arg(tc.count));
    EXPECT_EQ(view->toasts[0].action, "Undo");
    // Presses the toast's button; the fake undo finishes at once, so its count can be checked
    // right after.
    view->toastActions[0]();
    EXPECT_EQ(mover.undone, 1);
  }
}

TEST(FolderActions, MoveToTrashSkipsSongsWithoutAFileAndLogsAFailure) {
  FolderActionsMover mover;
  TrashActions actions(&mover);
  auto view = std::make_shared<FolderActionsView>();
  // A song without a file has nothing to move. It is filtered out, and with none left the mover
  // isn't called.
  const SongPtr cloud = editedSong(shellSong(1, "Cloud"), [](Song& s) { s.hasFile = false; });
  velodia::testing::await(actions.removeToTrashAction(view, {cloud}, "Undo"));
  EXPECT_TRUE(mover.moves.isEmpty());

  // Not undoable: the toast has no action and the undo kept before is dropped.
  mover.undoable = false;
  velodia::testing::await(actions.removeToTrashAction(view, {shellSong(2, "Here")}, "Undo"));
  ASSERT_EQ(view->toasts.size(), 1u);
  EXPECT_EQ(view->toasts[0].text, "1 song was moved to this computer's Trash");
  EXPECT_TRUE(view->toasts[0].action.isEmpty());
  EXPECT_EQ(mover.kept, 0);
  EXPECT_EQ(mover.dropped, 1);

  QStringList logged;
  setLogSink([&](const QString& line) { logged << line; });
  mover.fail = true;
  velodia::testing::await(actions.removeToTrashAction(view, {shellSong(3, "Again")}, "Undo"));
  setLogSink({});
  // Just the type name is logged, although the exception's text holds a file path.
  EXPECT_EQ(logged, QStringList{"remover: falhou (runtime_error)"});
  // A failed move is no silent one: every song counts as failed.
  ASSERT_EQ(view->toasts.size(), 2u);
  EXPECT_EQ(view->toasts[1].text, "1 file wasn't moved to the Trash: nothing happened to it.");
  EXPECT_EQ(view->toasts[1].kind, LibraryToastKind::error);
  // Unchanged from the move before: a failed move neither replaces nor drops the undo.
  EXPECT_EQ(mover.dropped, 1);
  EXPECT_FALSE(actions.moving());
}

TEST(FolderActions, MoveToTrashReportsTheSongsMovedAndTheFilesLeft) {
  struct Case {
    const char* name;
    QSet<qint64> moved;
    int failed;
    QStringList toasts;
  };
  // Moved and failed add up to the three songs passed in. When both occur, the success toast comes
  // first, and with nothing moved it is left out.
  const std::vector<Case> cases{
      {"some failed",
       {1},
       2,
       {"success: 1 song was moved to this computer's Trash",
        "error: 2 files weren't moved to the Trash: nothing happened to them."}},
      {"none moved", {}, 3, {"error: 3 files weren't moved to the Trash: nothing happened to them."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the move alone; the counters for kept and dropped outcomes are inherited.
    struct PartialMover : FolderActionsMover {
      TrashOutcome answer;
      Task<TrashOutcome> moveSongsToSystemTrash(QSet<qint64>) override { return readyTask(answer); }
    } mover;
    mover.answer.songIds = c.moved;
    mover.answer.trashedCount = int(c.moved.size());
    mover.answer.failedCount = c.failed;
    TrashActions actions(&mover);
    auto view = std::make_shared<FolderActionsView>();
    velodia::testing::await(
        actions.removeToTrashAction(view, {shellSong(1, "A"), shellSong(2, "B"), shellSong(3, "C")}, "Undo"));
    QStringList shown;
    for (const FolderToast& t : view->toasts)
      shown << (t.kind == LibraryToastKind::error ? "error: " : "success: ") + t.text;
    EXPECT_EQ(shown, c.toasts);
    // Nothing moved keeps the undo there was.
    EXPECT_EQ(mover.kept + mover.dropped, c.moved.isEmpty() ? 0 : 1);
  }
}

TEST(FolderActions, MoveToTrashAsksWithTheLibraryQuestion) {
  FolderActionsMover mover;
  TrashActions actions(&mover);
  auto view = std::make_shared<FolderActionsView>();
  SongList songs;
  // Fifty-one is the smallest number that brings up the question.
  for (int i = 1; i <= 51; ++i) songs << shellSong(i, QStringLiteral("S%1").arg(i));
  velodia::testing::await(actions.removeToTrashAction(view, songs, "Undo"));
  EXPECT_EQ(view->asked,
            QStringList{"Remove 51 songs from the library? | The files go to the Trash. Right after, "
                        "Undo brings them back; later, the Trash does. | Move to Trash"});
  // No answer was queued, so the question was refused and nothing moved.
  EXPECT_TRUE(mover.moves.isEmpty());
}

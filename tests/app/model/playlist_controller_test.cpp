/*
 * Runs the playlist controller against the fixture's library database, with test doubles for the
 * view, the notices and the name dialog. A call goes from the controller through the use cases to
 * the repository; the tests then read the stored order back from the repository, the visible
 * playlists from the controller and the notices from the recorder. Time moves only when the manual
 * clock is advanced, so the five-second undo window passes without waiting. The undo counter is
 * shared with moves to the Trash, which lets the tests check which of two undos is the later one.
 */
#include "app/model/playlist_controller.h"
#include "app/core/log.h"
#include "tests/app/model/library_fixture.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::CountingSync;
using velodia::testing::drainEvents;
using velodia::testing::FakeArtworkFolder;
using velodia::testing::LibraryFixture;
using velodia::testing::ModelMemoryPreferences;

namespace {

// The English texts of the notices.
class EnglishTexts : public PlaylistNoticeTexts {
 public:
  QString q(const QString& name) const { return QStringLiteral("“") + name + QStringLiteral("”"); }
  QString created(const QString& name) const override { return q(name) + " created"; }
  // The count is of songs that were new, after repeats are dropped: adding {4, 4} has to arrive
  // here as 1 and so gives the text without a number.
  QString added(int count, const QString& name) const override {
    if (count == 1) return "Added to " + q(name);
    return QString::number(count) + " songs added to " + q(name);
  }
  // The count leaves out songs the playlist already held: {1, 2, 3} added to a playlist holding 1
  // gives 2.
  QString fewerAdded(int count, const QString& name) const override {
    return QString::number(count) + " new in " + q(name) + "; the rest were already there";
  }
  QString alreadyIn(const QString& name) const override { return "Already in " + q(name); }
  QString removed() const override { return "Removed from playlist"; }
  QString undoLabel() const override { return "Undo"; }
  QString emptyName() const override { return "Give the playlist a name."; }
  QString longName() const override { return "Use up to 60 characters."; }
  QString duplicateName() const override { return "There’s already a playlist with this name."; }
  QString failed() const override { return "Something went wrong."; }
};

// A view whose attachment the test switches off, by hand or through the dialog, to act out a
// window closed in the middle of an action.
class FakeView : public PlaylistActionView {
 public:
  bool attached = true;
  // Handed out by reference from texts(), so it has to live as long as the view.
  EnglishTexts english;
  bool isAttached() const override { return attached; }
  const PlaylistNoticeTexts& texts() const override { return english; }
};

// One notice as the controller sent it. The action is kept so that a test can press the button
// later, after moving the clock.
struct Toast {
  QString message;
  PlaylistNoticeKind kind;
  std::optional<QString> label;
  std::function<void()> action;
};

// Keeps notices in the order they came and shows nothing; tests clear the list between cases to
// count the notices of a single action.
class RecordingToasts : public PlaylistToasts {
 public:
  QList<Toast> shown;
  void showToast(const PlaylistActionView&, const QString& message, PlaylistNoticeKind kind,
                 const std::optional<QString>& label, std::function<void()> action) override {
    shown.append({message, kind, label, std::move(action)});
  }
  QStringList messages() const {
    QStringList out;
    for (const Toast& t : shown) out.append(t.message);
    return out;
  }
};

// Answers at once with a preset name and keeps what it was asked with. The answer stays set for
// later calls; an empty optional stands for a cancelled dialog.
class ScriptedDialog : public PlaylistNameDialog {
 public:
  std::optional<QString> answer;
  bool detachView = false;
  QSet<QString> lastExisting;
  QString lastInitial;
  std::optional<QString> lastRenaming;
  Task<std::optional<QString>> showPlaylistNameDialog(PlaylistActionViewPtr view, QSet<QString> existing,
                                                      QString initial,
                                                      std::optional<QString> renaming) override {
    lastExisting = existing;
    lastInitial = initial;
    lastRenaming = renaming;
    // The view goes away before the answer is handed back, so the controller receives a usable
    // name together with a detached view. The cast holds because the tests here pass in only
    // FakeView objects.
    if (detachView) static_cast<FakeView&>(*view).attached = false;
    return readyTask(answer);
  }
};

// Records which playlists were opened. It has a view of its own, separate from the fixture's, so
// detaching one leaves the other attached.
class Window : public PlaylistWindow {
 public:
  std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
  QList<qint64> opened;
  PlaylistActionViewPtr shellContext() override { return view; }
  bool isMounted() const override { return true; }
  void openPlaylistSection(qint64 id) override { opened.append(id); }
};

// Wires the controller to its real use cases. Members are built in the order they are declared, so
// the clock, sync, preferences and model have to stay above the objects that take them, and the
// controller below everything passed to it. The repository and the directory come from the base
// class, which is built before any member.
class Controller : public ::testing::Test, public LibraryFixture {
 protected:
  Controller()
      : backend(std::make_shared<ModelMemoryPreferences>()),
        prefs(backend),
        visibility(SettingsStore(prefs)),
        artwork(dir.filePath("artwork")),
        model(repo, artwork, visibility),
        create(repo, sync, clock),
        add(repo, sync, clock),
        rename(repo, sync, clock),
        remove(repo, sync, clock),
        removeSongs(repo, sync, clock),
        reorder(repo, sync, clock),
        controller(model, {&create, &add, &rename, &remove, &removeSongs, &reorder}, toasts, dialog, counter,
                   clock) {
    // The tests name these songs by the ids 1 to 5, so they have to be the first ones added.
    for (int i = 0; i < 5; ++i) addSong(QStringLiteral("Song %1").arg(i + 1));
    setLogSink([this](const QString& line) { logged.append(line); });
  }
  // The sink captures this fixture, so it has to be cleared before the log list it writes to is
  // destroyed.
  ~Controller() override { setLogSink({}); }

  // Writes through the repository and not the controller, so the setup leaves no notice and no
  // pending undo behind.
  qint64 playlist(const QString& name, QList<qint64> songs) {
    const qint64 id = await(repo.createPlaylistRecord(name, clock.now()));
    await(repo.appendPlaylistItems(id, songs, clock.now()));
    return id;
  }
  // Gives the stored order, including songs the library currently hides. An unknown id and an
  // empty playlist both give an empty list.
  QList<qint64> songsOf(qint64 id) {
    for (const PlaylistWithSongIds& p : await(repo.loadPlaylistsWithSongIds()))
      if (p.playlist.id == id) return p.songIds;
    return {};
  }
  // Gives the playlist as the actions see it, with hidden songs left out. An unknown id gives a
  // default Playlist, so a missing one shows up as a failed comparison and not as a crash.
  Playlist resolved(qint64 id) {
    for (const Playlist& p : await(controller.currentPlaylists()))
      if (p.id == id) return p;
    return {};
  }

  ManualClock clock{1'800'000'000'000};
  CountingSync sync;
  std::shared_ptr<ModelMemoryPreferences> backend;
  PreferencesStore prefs;
  CloudLibraryVisibility visibility;
  FakeArtworkFolder artwork;
  LibraryViewModel model;
  CreatePlaylist create;
  AddSongsToPlaylist add;
  RenamePlaylist rename;
  DeletePlaylist remove;
  RemoveSongsFromPlaylist removeSongs;
  ReorderPlaylist reorder;
  RecordingToasts toasts;
  ScriptedDialog dialog;
  UndoCounter counter;
  PlaylistController controller;
  std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
  QStringList logged;
};

// The actions see a playlist as the library shows it: with the account's
// library shown, every song out of its Trash; else only songs with a file here.
TEST_F(Controller, ThePlaylistsActedOnHoldTheSongsTheLibraryShows) {
  // A song known to the account but without a file here. Together with the trashed song, which
  // does have a file, it makes the two visibility settings differ in both directions.
  NewSongOptions accountOnly;
  accountOnly.hasFile = false;
  accountOnly.contentId = std::optional<QString>("c-remote");
  const qint64 remote = addSong("Remote", accountOnly, 100, 61'000);
  const qint64 trashed = addSong("Trashed");
  exec("UPDATE song_model SET cloud_trashed_at = 1 WHERE id = ?", {trashed});
  const qint64 p = playlist("Mixed", {remote, 1, trashed, 2});
  struct Case {
    bool accountShown;
    QList<qint64> songs;
  };
  // The trashed song has a file, so it counts while the account's library is hidden and drops out
  // once it is shown; the remote song does the opposite. What remains keeps its stored order.
  for (const Case& c : {Case{false, {1, trashed, 2}}, Case{true, {remote, 1, 2}}}) {
    SCOPED_TRACE(c.accountShown);
    await(visibility.setBackupLibraryVisible(c.accountShown));
    const QList<Playlist> acted = await(controller.currentPlaylists());
    EXPECT_EQ(resolved(p).songIds, c.songs);
    // The same as a whole fresh snapshot holds, durations and artwork too.
    EXPECT_EQ(acted, await(model.loadLibrarySnapshot())->playlists);
  }
}

TEST_F(Controller, CreateAsksForANameAndReportsOnce) {
  playlist("Rock", {});
  dialog.answer = "Mix";
  const std::optional<qint64> empty = await(controller.createPlaylistWithSongs(view, {}));
  ASSERT_TRUE(empty);
  // The dialog gets the folded names, so it can find a duplicate whatever the case typed.
  EXPECT_EQ(dialog.lastExisting, QSet<QString>{"rock"});
  EXPECT_EQ(dialog.lastInitial, "");
  EXPECT_FALSE(dialog.lastRenaming);
  EXPECT_EQ(toasts.messages(), QStringList{"“Mix” created"});
  EXPECT_EQ(toasts.shown[0].kind, PlaylistNoticeKind::success);

  // With songs: only the added notice.
  dialog.answer = "With songs";
  // The repeated 2 is stored once and counted once, hence two songs in the notice.
  const std::optional<qint64> full = await(controller.createPlaylistWithSongs(view, {1, 2, 2}));
  EXPECT_EQ(songsOf(*full), (QList<qint64>{1, 2}));
  EXPECT_EQ(toasts.messages().last(), "2 songs added to “With songs”");
  EXPECT_EQ(toasts.shown.size(), 2);

  // Cancelled, or the view went away meanwhile: nothing.
  dialog.answer.reset();
  EXPECT_FALSE(await(controller.createPlaylistWithSongs(view, {})));
  dialog.answer = "Gone";
  dialog.detachView = true;
  EXPECT_FALSE(await(controller.createPlaylistWithSongs(view, {})));
  // Rock, Mix and With songs: neither the cancelled nor the detached attempt wrote a playlist.
  EXPECT_EQ(await(repo.loadPlaylistsWithSongIds()).size(), 3);
  EXPECT_EQ(toasts.shown.size(), 2);
}

TEST_F(Controller, AFailedCreateLogsByTypeAndShowsTheFailureNotice) {
  // Past the table's 60 UTF-16 units; the name rules refuse it as well, so
  // only a dialog that skipped them could hand it over.
  QString emoji;
  // Each of these characters is a surrogate pair, so 60 of them take 120 units.
  for (int i = 0; i < 60; ++i) emoji += QString::fromUcs4(U"\U0001F3B5", 1);
  dialog.answer = emoji;
  EXPECT_FALSE(await(controller.createPlaylistWithSongs(view, {1})));
  // The line carries the type of the exception and not the name the user typed.
  EXPECT_EQ(logged, QStringList{"playlists: não deu para criar (InvalidDataException)"});
  // One notice although a song was passed too: after the failed create, no added notice follows.
  ASSERT_EQ(toasts.shown.size(), 1);
  EXPECT_EQ(toasts.shown[0].kind, PlaylistNoticeKind::error);
  EXPECT_EQ(toasts.shown[0].message, "Something went wrong.");
}

TEST_F(Controller, AddReportsWhatWasNew) {
  const qint64 p = playlist("P", {1});
  struct Case {
    QList<qint64> ids;
    QString message;
    PlaylistNoticeKind kind;
  };
  // The cases run in order on one playlist, and each relies on what the earlier ones stored. In
  // the last, 5 is new and 3 was added by the first case, so one of two distinct songs is new; {4,
  // 4} is a single distinct song, all of it new, so its text mentions no rest.
  const QList<Case> cases = {
      {{1, 2, 3}, "2 new in “P”; the rest were already there", PlaylistNoticeKind::success},
      {{1, 2}, "Already in “P”", PlaylistNoticeKind::info},
      {{4, 4}, "Added to “P”", PlaylistNoticeKind::success},
      {{5, 3, 5}, "1 new in “P”; the rest were already there", PlaylistNoticeKind::success},
  };
  for (const Case& c : cases) {
    toasts.shown.clear();
    await(controller.addSongsToPlaylistAction(view, p, c.ids));
    ASSERT_EQ(toasts.shown.size(), 1);
    EXPECT_EQ(toasts.shown[0].message, c.message);
    EXPECT_EQ(toasts.shown[0].kind, c.kind);
  }
  EXPECT_EQ(songsOf(p), (QList<qint64>{1, 2, 3, 4, 5}));
  toasts.shown.clear();
  // An unknown playlist and an empty selection both end without a notice.
  await(controller.addSongsToPlaylistAction(view, 999, {1}));
  await(controller.addSongsToPlaylistAction(view, p, {}));
  EXPECT_TRUE(toasts.shown.isEmpty());
}

TEST_F(Controller, RemovalCanBeUndoneForFiveSecondsIntoTheOldPlaces) {
  const qint64 p = playlist("P", {1, 2, 3});
  int notices = 0;
  // Counts state changes: one when an undo becomes available and one when it is used up. A removal
  // that removes nothing must not add to it.
  QObject::connect(&controller, &PlaylistController::stateChanged, [&] { ++notices; });

  // Songs that are not in the playlist: nothing, no undo.
  await(controller.removeSongsFromPlaylistAction(view, p, {4, 5}));
  EXPECT_FALSE(controller.pendingUndo());
  EXPECT_TRUE(toasts.shown.isEmpty());

  // Taking a number first shows that the removal draws from the shared counter and does not start
  // its own at 1.
  counter.next();  // a move to the Trash took number 1
  await(controller.removeSongsFromPlaylistAction(view, p, {2, 9}));
  EXPECT_EQ(songsOf(p), (QList<qint64>{1, 3}));
  ASSERT_TRUE(controller.pendingUndo());
  // The undo holds the whole order from before the removal and only the songs really removed, so
  // 9, which was never an item, is left out.
  EXPECT_EQ(*controller.pendingUndo(), (PlaylistRemovalUndo{p, {1, 2, 3}, {2}}));
  EXPECT_EQ(controller.undoNumber(), 2);
  EXPECT_EQ(counter.current(), 2);
  ASSERT_EQ(toasts.shown.size(), 1);
  EXPECT_EQ(toasts.shown[0].message, "Removed from playlist");
  EXPECT_EQ(toasts.shown[0].label, "Undo");
  EXPECT_EQ(notices, 1);

  // A song added meanwhile follows the restored ones.
  await(repo.appendPlaylistItems(p, {5}, clock.now()));
  // One millisecond short of the five seconds, so the undo still has to work.
  clock.advance(4'999);
  // The button only starts the undo and returns no task to await, so the test waits for the stored
  // order instead. Song 2 goes back between 1 and 3, and 5 stays behind them.
  toasts.shown[0].action();
  EXPECT_TRUE(velodia::testing::waitUntil([&] { return songsOf(p) == QList<qint64>{1, 2, 3, 5}; }));
  // The order can be stored before the controller has finished its own update, so the remaining
  // events run before its state is checked.
  drainEvents();
  EXPECT_FALSE(controller.pendingUndo());
  EXPECT_EQ(notices, 2);
  // Using the undo also cancels its expiry timer.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(Controller, AnUndoExpiresAndOnlyTheLatestRemovalCounts) {
  const qint64 p = playlist("P", {1, 2, 3});
  await(controller.removeSongsFromPlaylistAction(view, p, {1}));
  await(controller.removeSongsFromPlaylistAction(view, p, {3}));
  // The second removal replaces the first undo and does not merge with it, so song 1 stays removed
  // after the undo below.
  EXPECT_EQ(controller.pendingUndo()->removed, QList<qint64>{3});
  await(controller.undoPlaylistRemoval());
  EXPECT_EQ(songsOf(p), (QList<qint64>{2, 3}));

  await(controller.removeSongsFromPlaylistAction(view, p, {2}));
  const int removal = controller.undoNumber();
  // The higher number is the later action, and pickUndo chooses that one; a null pointer means
  // that kind of undo is not on offer.
  const int trash = counter.next();  // a later move to the Trash
  EXPECT_EQ(pickUndo(&removal, &trash), UndoTarget::trashMove);
  EXPECT_EQ(pickUndo(&removal, nullptr), UndoTarget::playlistRemoval);
  // At exactly five seconds the undo is already gone.
  clock.advance(5'000);
  EXPECT_FALSE(controller.pendingUndo());
  await(controller.undoPlaylistRemoval());  // nothing left to undo
  EXPECT_EQ(songsOf(p), QList<qint64>{3});
  EXPECT_EQ(pickUndo(nullptr, &trash), UndoTarget::trashMove);
}

TEST_F(Controller, ReorderWritesOnlyWhenTheOrderChanges) {
  const qint64 single = playlist("Single", {1});
  const qint64 p = playlist("P", {1, 2, 3});
  // Read after the setup, so only the reorders below can change the difference.
  const int before = sync.calls;
  await(controller.reorderPlaylistAction(single, {1}, 0));
  // The target is a gap in the order before the move. Song 2 sits at index 1, so gaps 1 and 2, on
  // either side of it, both leave the order as it was.
  await(controller.reorderPlaylistAction(p, {2}, 1));
  await(controller.reorderPlaylistAction(p, {2}, 2));
  await(controller.reorderPlaylistAction(999, {2}, 0));
  EXPECT_EQ(sync.calls, before);
  await(controller.reorderPlaylistAction(p, {3}, 0));
  EXPECT_EQ(songsOf(p), (QList<qint64>{3, 1, 2}));
  EXPECT_EQ(sync.calls, before + 1);
}

TEST_F(Controller, RenameFollowsTheNameRules) {
  const qint64 rock = playlist("Rock", {});
  const qint64 jazz = playlist("Jazz", {});
  const int before = sync.calls;
  // Trimming gives back the current name, which counts as success without a write.
  EXPECT_TRUE(await(controller.applyPlaylistRename(view, resolved(rock), "  Rock ")));
  EXPECT_EQ(sync.calls, before);  // unchanged name: nothing written
  // Folds to the same text as Rock, which is allowed because a playlist does not collide with its
  // own old name.
  EXPECT_TRUE(await(controller.applyPlaylistRename(view, resolved(rock), "röck")));
  EXPECT_EQ(resolved(rock).name, "röck");
  struct Case {
    QString name;
    QString message;
  };
  // Renaming Jazz, the folded name rock belongs to another playlist, so here it is a duplicate.
  for (const Case& c :
       {Case{"rock", "There’s already a playlist with this name."}, Case{"   ", "Give the playlist a name."},
        Case{QString(61, 'a'), "Use up to 60 characters."}}) {
    toasts.shown.clear();
    EXPECT_FALSE(await(controller.applyPlaylistRename(view, resolved(jazz), c.name)));
    ASSERT_EQ(toasts.shown.size(), 1);
    EXPECT_EQ(toasts.shown[0].message, c.message);
    EXPECT_EQ(toasts.shown[0].kind, PlaylistNoticeKind::error);
  }
  toasts.shown.clear();
  // A detached view stops even a valid name: the rename reports false, shows nothing and leaves
  // the stored name alone.
  view->attached = false;
  EXPECT_FALSE(await(controller.applyPlaylistRename(view, resolved(jazz), "Blues")));
  EXPECT_TRUE(toasts.shown.isEmpty());
  EXPECT_EQ(resolved(jazz).name, "Jazz");

  // The flow asks with the playlist's name and its folded name.
  view->attached = true;
  dialog.answer = "Blues";
  await(controller.renamePlaylistFlow(view, resolved(jazz)));
  EXPECT_EQ(dialog.lastInitial, "Jazz");
  // With the folded old name the dialog can leave the playlist itself out of the duplicate check.
  EXPECT_EQ(dialog.lastRenaming, "jazz");
  EXPECT_EQ(resolved(jazz).name, "Blues");
}

TEST_F(Controller, TheNewPlaylistCommandOpensOnlyAnEmptyNewPlaylist) {
  auto window = std::make_shared<Window>();
  dialog.answer = "From selection";
  await(createPlaylistFromSelection(window, &controller, {1, 2, 3}));
  // With songs selected the user stays where they are and only gets the notice; the section opens
  // only for the empty playlist below.
  EXPECT_TRUE(window->opened.isEmpty());
  EXPECT_EQ(toasts.messages().last(), "3 songs added to “From selection”");
  dialog.answer = "Plain";
  await(createPlaylistFromSelection(window, &controller, {}));
  ASSERT_EQ(window->opened.size(), 1);
  EXPECT_EQ(resolved(window->opened[0]).name, "Plain");
}

}  // namespace

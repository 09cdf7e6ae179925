/*
 * Checks the queue panel twice over: first its pure rules and texts as tables of inputs and
 * results, then the real widget in a window, driven by clicks, keys, drags and accessibility
 * actions. The panel reads its queue and library from a fake source, which logs each request as a
 * short string and, for removing, inserting and clearing, also changes its own queue and signals
 * the change. A test can therefore check both what was asked for and what the panel shows
 * afterwards. Toasts and song drops leave the panel through callbacks that the fixture records.
 * Songs are numbered from 1 and rows from 0, so in a fresh queue row 4 holds song 5.
 */
#include "app/ui/player/up_next_panel.h"

#include "app/messages/localization_scope.h"
#include "app/ui/shell/song_drag.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_drop_indicator.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_reorderable_list.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QAccessibleActionInterface>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

using namespace velodia;
using velodia::testing::accessibleOf;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;
using velodia::testing::findKey;
using velodia::testing::key;

namespace {

// The controller's queue rules, enough to see what the panel asked for.
class FakeUpNextSources : public UpNextSources {
 public:
  // The queue the panel reads back through playback(). Writing to it directly tells nobody;
  // publish() is what makes a mounted panel notice.
  PlaybackSnapshot current;
  LibrarySnapshotPtr snapshot;
  // Requests in the order they came, written as "jump:1" or "move:0>1". Tests compare the whole
  // list, so an unwanted extra request fails them too.
  QStringList calls;

  PlaybackSnapshot playback() const override { return current; }
  LibrarySnapshotPtr library() const override { return snapshot; }
  // Stores the new state before signalling, because a listener that calls playback() from the
  // signal has to get the new queue and not the old one.
  void publish(PlaybackSnapshot next) {
    current = std::move(next);
    Q_EMIT playbackChanged();
  }
  void publishLibrary(LibrarySnapshotPtr next) {
    snapshot = std::move(next);
    Q_EMIT libraryChanged();
  }
  // Only logs the request. The playing index stays where it was, so a test that needs it to move
  // must publish a queue itself.
  Task<void> jumpToQueueItem(int index) override {
    calls << QStringLiteral("jump:%1").arg(index);
    return readyTask();
  }
  Task<void> removeFromQueue(int index) override {
    calls << QStringLiteral("remove:%1").arg(index);
    PlaybackSnapshot next = current;
    next.songIds.removeAt(index);
    // Taking out a row above the playing one shifts that song up by one, so the index follows it.
    // With index 4, removing row 2 gives index 3, while removing row 6 leaves it at 4.
    if (index < next.index) --next.index;
    publish(next);
    return readyTask();
  }
  // Logs without reordering, so the rows shown stay as they were. The second number is the row's
  // place after the move: one step down from the top is "move:0>1".
  Task<void> moveQueueItem(int from, int to) override {
    calls << QStringLiteral("move:%1>%2").arg(from).arg(to);
    return readyTask();
  }
  Task<void> insertIntoQueue(int index, SongIds ids) override {
    // Logs the position and the first id only, so "insert:2:3" means song 3 put at row 2. The list
    // of ids must not be empty.
    calls << QStringLiteral("insert:%1:%2").arg(index).arg(ids.first());
    PlaybackSnapshot next = current;
    // Stepping the index along with each insertion keeps several ids in their given order instead
    // of reversing them.
    for (qint64 id : ids) next.songIds.insert(index++, id);
    // The loop has moved index past the new songs, so subtracting their count gives back the
    // starting row. Songs put at or above the playing row push it down: one song at row 2 with
    // index 3 gives index 4.
    if (index - ids.size() <= next.index) next.index += int(ids.size());
    publish(next);
    return readyTask();
  }
  Task<void> clearUpcoming() override {
    calls << "clear";
    PlaybackSnapshot next = current;
    // Played rows go as well as the coming ones, leaving the playing song alone at index 0. The
    // current index must point into the queue, so this is not for an empty one.
    next.songIds = {current.songIds[current.index]};
    next.index = 0;
    publish(next);
    return readyTask();
  }
};

// Builds one library song. An artist of nullopt stands for a song without one, and a duration of 0
// for a song whose length is not known to the row label.
SongPtr upNextSong(qint64 id, const QString& title, std::optional<QString> artist, qint64 durationMs) {
  auto s = std::make_shared<Song>();
  s->id = id;
  s->title = title;
  s->artist = std::move(artist);
  s->durationMs = durationMs;
  s->hasFile = true;
  return s;
}

// Builds songs with ids 1 to the given count, plus one album, one artist and one playlist for the
// source labels to find. Two songs are odd on purpose: song 2 has no artist and song 3 has no
// duration, which the row label test relies on. The others last 61,000 ms, shown as 1:01.
LibrarySnapshotPtr upNextLibrary(int songs) {
  auto snap = std::make_shared<LibrarySnapshot>();
  for (int i = 1; i <= songs; ++i) {
    SongPtr s = upNextSong(i, QStringLiteral("Song %1").arg(i),
                           i == 2 ? std::nullopt : std::optional<QString>("Band"), i == 3 ? 0 : 61'000);
    snap->songs.append(s);
    snap->songById.insert(i, s);
  }
  auto index = std::make_shared<LibraryIndex>();
  auto album = std::make_shared<AlbumGroup>();
  album->key = "night:::band";
  album->title = "Night";
  index->albumByKey.insert(album->key, album);
  auto artist = std::make_shared<ArtistGroup>();
  artist->key = "band";
  artist->name = "Band";
  index->artistByKey.insert(artist->key, artist);
  snap->index = index;
  Playlist list;
  list.id = 4;
  list.name = "Road";
  snap->playlists = {list};
  return snap;
}

// Fills the queue with ids 1 to length in order, so row n holds song n + 1. The index is not
// checked against the length.
PlaybackSnapshot upNextQueue(int length, int index, bool playing = true) {
  PlaybackSnapshot s;
  for (int i = 1; i <= length; ++i) s.songIds.append(i);
  s.index = index;
  s.playing = playing;
  return s;
}

// ---- rules

TEST(UpNextRules, DropIndexIsTheNearestBoundaryWithinTheQueue) {
  // Rows are 40 px high, and the scroll offset is added before rounding to the nearest boundary.
  // So 3 * 40 + 25 = 145 px is 3.6 rows and gives 4, while 135 px is 3.4 rows and gives 3. With 80
  // px scrolled, y 15 becomes 95 px, or 2.4 rows, and gives 2. Results are held between 0 and the
  // length, so an empty queue gives 0.
  const struct {
    double y, scroll;
    int length, expected;
  } cases[] = {
      {3 * 40 + 25, 0, 10, 4},                                     // 25 px into row 3: below its middle
      {3 * 40 + 15, 0, 10, 3}, {-30, 0, 10, 0}, {900, 0, 10, 10},  // below the last row appends
      {15, 80, 10, 2},                                             // scrolled by two rows
      {100, 0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upNextDropIndex(c.y, c.scroll, c.length), c.expected) << c.y << " " << c.scroll;
}

TEST(UpNextRules, OnlyWhatThePanelShowsCountsAsAChange) {
  PlaybackSnapshot a = upNextQueue(3, 1);
  // Changes everything a playing song or a mode button may alter without touching a row or the
  // header. If one of these counted as a change, the list would be rebuilt while a song simply
  // plays.
  PlaybackSnapshot tick = a;
  tick.position = std::chrono::seconds(12);
  tick.duration = std::chrono::seconds(200);
  tick.buffering = true;
  tick.shuffle = true;
  tick.repeat = RepeatMode::all;
  EXPECT_FALSE(upNextShowsDifferently(a, tick));
  PlaybackSnapshot moved = a;
  moved.index = 2;
  EXPECT_TRUE(upNextShowsDifferently(a, moved));
  PlaybackSnapshot paused = a;
  paused.playing = false;
  EXPECT_TRUE(upNextShowsDifferently(a, paused));
  PlaybackSnapshot requeued = a;
  // Same songs and same length in another order, so comparing only the queue's size would miss it.
  requeued.songIds = {3, 2, 1};
  EXPECT_TRUE(upNextShowsDifferently(a, requeued));
  PlaybackSnapshot source = a;
  source.source = SearchSource{"x"};
  EXPECT_TRUE(upNextShowsDifferently(a, source));
}

class UpNextTextsTest : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    // The scope has to be installed on the window before it can be looked up there, and both steps
    // need the window that the base SetUp prepares.
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    scope = LocalizationScope::find(window());
  }
  UpNextTexts texts() const { return {scope->app(), scope->core()}; }
  const LocalizationScope* scope = nullptr;
};

TEST_F(UpNextTextsTest, SourceLabels) {
  const LibrarySnapshotPtr library = upNextLibrary(3);
  // Missing entries fall back differently by kind. An unknown album leaves its name empty after
  // the separator, an unknown artist gets the standard wording, and an unknown playlist or an
  // absent library turns into plain "Selection". The folder name is used for a selection but
  // ignored for a single song.
  const struct {
    PlaySource source;
    bool withLibrary;
    std::optional<QString> folder;
    QString expected;
  } cases[] = {
      {AllSongsSource{}, true, {}, "Songs"},
      {AlbumSource{"night:::band"}, true, {}, "Album · Night"},
      {AlbumSource{"gone"}, true, {}, "Album · "},
      {ArtistSource{"band"}, true, {}, "Artist · Band"},
      {ArtistSource{"gone"}, true, {}, "Artist · Unknown artist"},
      {PlaylistSource{4}, true, {}, "Playlist · Road"},
      {PlaylistSource{9}, true, {}, "Selection"},
      {PlaylistSource{4}, false, {}, "Selection"},
      {FavoritesSource{}, true, {}, "Favorites"},
      {MostPlayedSource{}, true, {}, "Most played"},
      {RecentlyPlayedSource{}, true, {}, "Recently played"},
      {RecentlyAddedSource{}, true, {}, "Recently added"},
      {SearchSource{"blue"}, true, {}, "Search · \"blue\""},
      {SelectionSource{}, true, QString("Music"), "Music"},
      {SelectionSource{}, true, {}, "Selection"},
      {SingleSource{}, true, QString("Music"), "Selection"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upNextSourceLabel(c.source, c.withLibrary ? library.get() : nullptr, c.folder, texts()),
              c.expected)
        << c.expected.toStdString();
}

TEST_F(UpNextTextsTest, RowLabelsMarkTheCurrentAndThePlayedRows) {
  const LibrarySnapshotPtr library = upNextLibrary(3);
  PlaybackSnapshot queue = upNextQueue(4, 1);
  // Song 99 is not in the library, so row 3 has nothing to describe and its label is empty. A null
  // library gives the same result for any row tried here.
  queue.songIds[3] = 99;
  EXPECT_EQ(upNextRowLabel(queue, library.get(), 0, texts()), "Song 1, Band, 1:01, already played");
  EXPECT_EQ(upNextRowLabel(queue, library.get(), 1, texts()), "Song 2, Unknown artist, 1:01, now playing");
  // Song 3 has a duration of 0, so the label ends in an empty last part. It comes after the
  // playing row 1, so neither "already played" nor "now playing" is added.
  EXPECT_EQ(upNextRowLabel(queue, library.get(), 2, texts()), "Song 3, Band, ");
  EXPECT_EQ(upNextRowLabel(queue, library.get(), 3, texts()), "");
  EXPECT_EQ(upNextRowLabel(queue, nullptr, 0, texts()), "");
}

// ---- panel

class UpNextPanelTest : public velodia::testing::KitUiRig {
 protected:
  // The queue and library are filled before the panel is built, so it starts with ten rows and
  // song 5 playing at row 4. The callbacks capture this fixture and write to its fields, which
  // must outlive the panel's use of them.
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(320, 600);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    sources = std::make_shared<FakeUpNextSources>();
    sources->current = upNextQueue(10, 4);
    sources->snapshot = upNextLibrary(10);
    UpNextPanelInputs in;
    in.toast = [this](const QString& message, const QString& label, std::function<void()> action) {
      toasts << message + "|" + label;
      // Kept so that a test can press the toast's button later by calling it.
      toastAction = std::move(action);
    };
    in.dropSongs = [this](int index, SongIds ids) { drops.emplace_back(index, ids); };
    auto* layout = new QVBoxLayout(window());
    layout->setContentsMargins(0, 0, 0, 0);
    panel = new UpNextPanel(sources, std::move(in));
    layout->addWidget(panel);
    showWindow();
    drainEvents();
  }
  // Closes dialogs a test left open, for instance after a failed assertion, and lets their events
  // run before the base class takes the window down.
  void TearDown() override {
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    KitUiRig::TearDown();
  }
  harbeck::HbReorderableList* list() {
    return findByKey<harbeck::HbReorderableList>(window(), "up-next-list");
  }
  // Finds a visible button by its text, for dialog buttons looked up by label. A miss is reported
  // as a failure and returns null, which the caller then passes on to click().
  harbeck::HbButton* labelled(QWidget* root, const QString& label) {
    for (auto* b : root->findChildren<harbeck::HbButton*>())
      if (b->label() == label && b->isVisible()) return b;
    ADD_FAILURE() << "no button " << label.toStdString();
    return nullptr;
  }
  // A song drag from the library moved to `pos` in the panel, then dropped.
  void dragSongsTo(QPoint pos, SongIds ids, bool drop) {
    // The drag events hold only a plain pointer to this data, so it has to live until the last of
    // them has been sent.
    std::unique_ptr<QMimeData> mime(songDragMimeData({ids, std::nullopt}));
    QDragEnterEvent enter(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    // Stopping here leaves the drag hovering over the panel, which lets a test look at the drop
    // line before any drop.
    if (!drop) return;
    QDropEvent dropped(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &dropped);
  }
  // Turns a height inside the list's viewport into panel coordinates, since the drag events go to
  // the panel, whose header may sit above the list.
  QPoint inList(int y) { return list()->viewport()->mapTo(panel, QPoint(50, y)); }

  std::shared_ptr<FakeUpNextSources> sources;
  UpNextPanel* panel = nullptr;
  QStringList toasts;
  std::function<void()> toastAction;
  std::vector<std::pair<int, SongIds>> drops;
};

TEST_F(UpNextPanelTest, ShowsTheWholeQueueWithItsSource) {
  EXPECT_EQ(list()->itemCount(), 10);
  EXPECT_EQ(panel->headerText(), "Playing from Selection");
  PlaybackSnapshot next = sources->current;
  next.source = SearchSource{"blue"};
  sources->publish(next);
  EXPECT_EQ(panel->headerText(), "Playing from Search · \"blue\"");
  EXPECT_TRUE(findByKey<harbeck::HbButton>(window(), "up-next-clear")->isActionEnabled());
}

TEST_F(UpNextPanelTest, PositionTicksDoNotRebuild) {
  const int before = panel->rebuildCount();
  for (int s = 1; s <= 5; ++s) {
    PlaybackSnapshot tick = sources->current;
    tick.position = std::chrono::seconds(s);
    // Each tick is still published and signalled. The saving is in the panel, which keeps the new
    // position in its state, five seconds at the end, but leaves the rows alone.
    sources->publish(tick);
  }
  EXPECT_EQ(panel->rebuildCount(), before);
  EXPECT_EQ(panel->state().playback().position, std::chrono::seconds(5));
  // Moving the playing row from 4 to 5 changes what two rows show, and must cost exactly one
  // rebuild.
  sources->publish(upNextQueue(10, 5));
  EXPECT_EQ(panel->rebuildCount(), before + 1);
}

TEST_F(UpNextPanelTest, ClearAsksThenKeepsOnlyThePlayingSong) {
  click(findByKey<harbeck::HbButton>(window(), "up-next-clear"));
  drainEvents();
  auto* layer = harbeck::HbModalLayer::topOf(window());
  ASSERT_TRUE(layer);
  // Cancelling comes first, so the empty call log proves that opening the dialog alone asks for
  // nothing.
  click(labelled(layer, "Cancel"));
  drainEvents();
  EXPECT_TRUE(sources->calls.isEmpty());
  click(findByKey<harbeck::HbButton>(window(), "up-next-clear"));
  drainEvents();
  click(labelled(harbeck::HbModalLayer::topOf(window()), "Clear"));
  drainEvents();
  EXPECT_EQ(sources->calls, QStringList{"clear"});
  // Row 4 was playing, which is song 5. With just that song left there is nothing more to clear,
  // so the button goes off.
  EXPECT_EQ(sources->current.songIds, SongIds{5});
  EXPECT_EQ(list()->itemCount(), 1);
  EXPECT_FALSE(findByKey<harbeck::HbButton>(window(), "up-next-clear")->isActionEnabled());
}

TEST_F(UpNextPanelTest, DeleteRemovesARowAndUndoPutsItBack) {
  list()->setFocus();
  key(Qt::Key_Delete);
  EXPECT_TRUE(sources->calls.isEmpty());  // nothing selected yet
  list()->focusListItem(2);
  key(Qt::Key_Delete);
  drainEvents();
  EXPECT_EQ(sources->calls, QStringList{"remove:2"});
  EXPECT_EQ(list()->itemCount(), 9);
  ASSERT_EQ(toasts, QStringList{"Removed from queue|Undo"});
  // Undo asks for song 3 at row 2, the place it was taken from, so the queue matches its original
  // order again.
  toastAction();
  drainEvents();
  EXPECT_EQ(sources->calls.last(), "insert:2:3");
  EXPECT_EQ(sources->current.songIds, upNextQueue(10, 4).songIds);
}

TEST_F(UpNextPanelTest, RowButtonsAndActivation) {
  const QRect row = list()->rowRect(6);
  // The remove button's place is asked of the panel and the click goes to the viewport, so the
  // test follows the layout instead of fixed pixels.
  const QPointF button = UpNextPanel::removeButtonRect(QRectF(row)).center();
  click(list()->viewport(), button.toPoint());
  drainEvents();
  EXPECT_EQ(sources->calls, QStringList{"remove:6"});
  sources->calls.clear();
  velodia::testing::doubleClick(list()->viewport(), list()->rowRect(1).center() - QPoint(60, 0));
  drainEvents();
  EXPECT_EQ(sources->calls, QStringList{"jump:1"});
}

TEST_F(UpNextPanelTest, SongDragsShowTheLineAndDropAtTheBoundary) {
  dragSongsTo(inList(3 * 40 + 25), {42}, false);
  EXPECT_EQ(panel->state().dropIndex(), 4);
  auto* line = findByKey<harbeck::HbDropIndicator>(panel, "drop-indicator");
  EXPECT_TRUE(line->isVisible());
  // The line's top lies one pixel above the boundary: for drop index 4 that is 4 * 40 - 1 = 159 px
  // down the viewport. It starts 8 px in from the left.
  EXPECT_EQ(line->geometry().top(), list()->viewport()->mapTo(panel, QPoint(0, 4 * 40 - 1)).y());
  EXPECT_EQ(line->geometry().left(), list()->viewport()->mapTo(panel, QPoint(8, 0)).x());
  dragSongsTo(inList(3 * 40 + 15), {42, 43}, true);
  EXPECT_FALSE(panel->state().dropIndex());
  EXPECT_FALSE(line->isVisible());
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].first, 3);
  EXPECT_EQ(drops[0].second, (SongIds{42, 43}));
  // Ten rows end at 400 px, so 590 is well past the last one and the song is appended at 10.
  dragSongsTo(inList(590), {44}, true);
  EXPECT_EQ(drops.back().first, 10);
}

TEST_F(UpNextPanelTest, AnEmptyQueueShowsItsStateAndTakesDropsAtTheStart) {
  sources->publish(PlaybackSnapshot{});
  EXPECT_FALSE(list()->isVisible());
  EXPECT_FALSE(findByKey<harbeck::HbButton>(window(), "up-next-clear")->isVisible());
  EXPECT_TRUE(findKey(window(), "up-next-empty")->isVisible());
  // The point is far down the panel, yet the index is 0 because the empty queue has no other
  // boundary.
  dragSongsTo(QPoint(100, 300), {7}, true);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].first, 0);
}

TEST_F(UpNextPanelTest, RowsAreNamedAndOfferTheirMoves) {
  QAccessibleInterface* iface = accessibleOf(list());
  ASSERT_TRUE(iface);
  EXPECT_EQ(iface->text(QAccessible::Name), "Up next");
  EXPECT_EQ(iface->childCount(), 10);
  EXPECT_EQ(iface->child(4)->text(QAccessible::Name), "Song 5, Band, 1:01, now playing");
  EXPECT_EQ(iface->child(0)->text(QAccessible::Name), "Song 1, Band, 1:01, already played");
  QAccessibleActionInterface* actions = iface->child(0)->actionInterface();
  ASSERT_TRUE(actions);
  const QStringList names = actions->actionNames();
  EXPECT_TRUE(names.contains("Move down")) << names.join(",").toStdString();
  // The top row has nowhere higher to go, so that action is left out of the list instead of being
  // offered without effect.
  EXPECT_FALSE(names.contains("Move up"));
  actions->doAction("Move down");
  drainEvents();
  EXPECT_EQ(sources->calls, QStringList{"move:0>1"});
}

}  // namespace

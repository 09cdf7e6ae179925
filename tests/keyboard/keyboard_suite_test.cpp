// Every task of the day by keys alone, in the real window: after each key the
// focus is on the control a person expects, never on nothing.
#include "tests/keyboard/keyboard_rig.h"

#include "app/model/library_view_model.h"
#include "app/playback/volume_settings.h"
#include "app/ui/library/section_body.h"

#include <set>
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_menu_bar.h"

using namespace velodia;
using namespace velodia::testing;

namespace {

using KeyboardSuite = KeyboardRig;

}  // namespace

// One Tab order through the whole window in reading order, every stop named,
// Shift+Tab its exact reverse, and the first focus on the songs.
TEST_F(KeyboardSuite, TabWalksTheWindowInReadingOrderAndShiftTabBack) {
  EXPECT_TRUE(is(focused(), "songs-list")) << describe(focused()).toStdString();
  QStringList forward;
  const QWidget* start = focused();
  do {
    key(Qt::Key_Tab);
    forward << describe(focused());
    const QWidget* f = focused();
    QAccessibleInterface* a = f ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(f)) : nullptr;
    EXPECT_TRUE(a && !a->text(QAccessible::Name).isEmpty())
        << "a stop without a name: " << describe(focused()).toStdString();
  } while (focused() != start && forward.size() < 100);
  ASSERT_EQ(focused(), start) << forward.join("\n").toStdString();
  QStringList backward;
  do {
    key(Qt::Key_Tab, Qt::ShiftModifier);
    backward.prepend(describe(focused()));
  } while (focused() != start && backward.size() < 100);
  // Walking back from the start visits the same stops in the reverse order.
  backward.append(backward.takeFirst());
  EXPECT_EQ(backward, forward);
  // The cycle read from the sidebar's first stop.
  for (int i = 0; i < forward.size() && !forward.first().endsWith("\"Library\""); ++i)
    forward.append(forward.takeFirst());

  // Reading order: the sidebar, the toolbar to the search field, the songs,
  // the side panel, the transport.
  const QStringList expected{
      "sidebar-songs",         "sidebar-albums",        "sidebar-new-playlist", "sidebar-add-folder",
      "sidebar-root-legacy-1", "window-sidebar-toggle", "Search the library",   "songs-list",
      "Up next, tab 1 of 2",   "transport-up-next"};
  int at = -1;
  for (const QString& who : expected) {
    int found = -1;
    for (int i = 0; i < forward.size(); ++i)
      if (forward[i].startsWith(who + " ") || forward[i].endsWith("\"" + who + "\"")) found = i;
    EXPECT_GT(found, at) << who.toStdString() << " out of order:\n" << forward.join("\n").toStdString();
    at = std::max(at, found);
  }
}

// F6 and Shift+F6 go from region to region: sidebar, toolbar, section, side
// panel, transport, and round again.
TEST_F(KeyboardSuite, F6MovesBetweenTheRegions) {
  const QStringList regions{"Up next, tab 1 of 2", "transport-up-next", "Library", "window-sidebar-toggle",
                            "songs-list"};
  for (const QString& who : regions) key(Qt::Key_F6, Qt::NoModifier, who);
  key(Qt::Key_F6, Qt::ShiftModifier, "window-sidebar-toggle");
  key(Qt::Key_F6, Qt::ShiftModifier, "Library");
  key(Qt::Key_F6, Qt::ShiftModifier, "transport-up-next");
}

// Play, pause, next, volume; then the song plays through its half (where the
// play is recorded) and the focus stays on the songs.
TEST_F(KeyboardSuite, PlayPauseNextAndVolumeFromTheSongs) {
  key(Qt::Key_Down, "songs-list");
  key(Qt::Key_Return, "songs-list");
  ASSERT_TRUE(runPlayerUntil([&] { return engine && engine->playing; }));
  const qint64 first = *controller().snapshot().songIds.begin();
  playThroughHalf();
  ASSERT_TRUE(waitUntil([&] {
    const LibrarySnapshotPtr snap = services->library.viewModel->latestSnapshot();
    return snap && snap->songById.value(first) && snap->songById.value(first)->playCount == 1;
  })) << "the play was recorded";
  drainEvents();
  EXPECT_TRUE(is(focused(), "songs-list")) << describe(focused()).toStdString();

  key(Qt::Key_Space, "songs-list");
  EXPECT_TRUE(runPlayerUntil([&] { return !engine->playing; }));
  key(Qt::Key_Space, "songs-list");
  EXPECT_TRUE(runPlayerUntil([&] { return engine->playing; }));
  key(Qt::Key_Right, Qt::ControlModifier, "songs-list");
  EXPECT_TRUE(runPlayerUntil([&] { return controller().snapshot().index == 1; }));
  const double volume = services->playback.volume->volume();
  key(Qt::Key_Down, Qt::ControlModifier, "songs-list");
  EXPECT_TRUE(waitUntil([&] { return services->playback.volume->volume() < volume; }));

  // The transport while it plays: Tab reaches every control and each keeps
  // its focus through the position's repaints.
  for (const char* who : {"transport-artwork", "transport-volume", "transport-play"}) {
    tabTo(who);
    playThroughHalf();
  }
  key(Qt::Key_Space, "transport-play");
  EXPECT_TRUE(runPlayerUntil([&] { return !engine->playing; }));
}

// Ctrl+F, type, Tab to the results and play one.
TEST_F(KeyboardSuite, SearchAndPlayAResult) {
  key(Qt::Key_F, Qt::ControlModifier, "Search the library");
  type("tone");
  ASSERT_TRUE(waitUntil([&] { return window()->songsTable().state().searchActive(); }));
  key(Qt::Key_Tab, "search-clear");
  key(Qt::Key_Tab, "songs-list");
  key(Qt::Key_Down, "songs-list");
  key(Qt::Key_Return, "songs-list");
  EXPECT_TRUE(runPlayerUntil([&] { return engine && engine->playing; }));
  // Back to the field and out of the search with Escape; then the same with
  // the clear button, which leaves the focus in the field.
  key(Qt::Key_Tab, Qt::ShiftModifier, "search-clear");
  key(Qt::Key_Tab, Qt::ShiftModifier, "Search the library");
  key(Qt::Key_Escape, "Search the library");
  EXPECT_TRUE(waitUntil([&] { return !window()->songsTable().state().searchActive(); }));
  type("tone");
  key(Qt::Key_Tab, "search-clear");
  key(Qt::Key_Space, "Search the library");
  EXPECT_TRUE(waitUntil([&] { return !window()->songsTable().state().searchActive(); }));
}

// The window's shortcuts work wherever focus is, including on the window's
// own node, and the view they open takes the focus.
TEST_F(KeyboardSuite, SectionShortcutsFocusTheViewShown) {
  key(Qt::Key_2, Qt::ControlModifier, "albums-grid");
  key(Qt::Key_3, Qt::ControlModifier);
  EXPECT_FALSE(is(focused(), "Up next, tab 1 of 2")) << describe(focused()).toStdString();
  key(Qt::Key_1, Qt::ControlModifier, "songs-list");
  // From the window's own node (what holds focus when a control went away).
  window()->setFocus();
  key(Qt::Key_2, Qt::ControlModifier, "albums-grid");
  window()->setFocus();
  key(Qt::Key_Slash, Qt::ControlModifier, "Filter shortcuts");
  key(Qt::Key_Escape, "janela");
  // From the transport, which sits outside the shortcut scope's panes.
  tabTo("transport-up-next");
  key(Qt::Key_1, Qt::ControlModifier, "transport-up-next");
  EXPECT_EQ(window()->sections().state().current, songsSection());
}

namespace {

// The focused entry of the open menu, by label.
QString focusedEntry() {
  auto* panel = qobject_cast<harbeck::HbMenuPanel*>(QApplication::focusWidget());
  if (!panel || panel->focusedIndex() < 0) return {};
  const harbeck::HbMenuEntry& e = panel->entries()[panel->focusedIndex()];
  if (const auto* item = e.item()) return item->label;
  if (const auto* sub = e.submenu()) return sub->label;
  return {};
}

// Down in the open menu until `label` is the focused entry.
void downTo(KeyboardRig& rig, const QString& label) {
  for (int i = 0; i < 30 && focusedEntry() != label; ++i) rig.key(Qt::Key_Down);
  ASSERT_EQ(focusedEntry(), label);
}

}  // namespace

TEST_F(KeyboardSuite, OpenAnAlbumAndPlayIt) {
  key(Qt::Key_2, Qt::ControlModifier, "albums-grid");
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return window()->sections().state().current.kind == SectionKind::album; }));
  // The album's page has the focus, on its first control.
  EXPECT_TRUE(window()->sectionBody()->isAncestorOf(focused())) << describe(focused()).toStdString();
  tabTo("songs-list");
  key(Qt::Key_Down, "songs-list");
  key(Qt::Key_Return, "songs-list");
  EXPECT_TRUE(runPlayerUntil([&] { return engine && engine->playing; }));
  // Back to the albums (the toolbar's back button): the grid takes the focus again.
  tabTo("window-back", false);
  key(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return window()->sections().state().current.kind == SectionKind::albums; }));
  EXPECT_TRUE(waitUntil([&] { return is(focused(), "albums-grid"); })) << describe(focused()).toStdString();
}

TEST_F(KeyboardSuite, CreateAPlaylistAndAddASong) {
  key(Qt::Key_N, Qt::ControlModifier, "Playlist name");
  type("Mix");
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] {
    const SectionState& s = window()->sections().state();
    return s.playlists.size() == 1 && s.current == playlistSection(s.playlists[0].id);
  }));
  EXPECT_TRUE(waitUntil([&] {
    return focused() && !harbeck::HbModalLayer::of(focused()) && focused() != window();
  })) << describe(focused()).toStdString();
  const qint64 playlist = window()->sections().state().playlists[0].id;

  // A song added through its context menu; focus comes back to the songs.
  key(Qt::Key_1, Qt::ControlModifier, "songs-list");
  key(Qt::Key_Down, "songs-list");
  key(Qt::Key_F10, Qt::ShiftModifier, "context-menu");
  downTo(*this, "Add to playlist");
  key(Qt::Key_Right);
  EXPECT_EQ(focusedEntry(), "Mix");
  key(Qt::Key_Return, "songs-list");
  ASSERT_TRUE(waitUntil([&] {
    for (const Playlist& p : window()->sections().state().playlists)
      if (p.id == playlist) return p.songIds.size() == 1;
    return false;
  }));
  // The toast that says so does not take the focus.
  drainEvents();
  EXPECT_TRUE(is(focused(), "songs-list")) << describe(focused()).toStdString();
}

// Settings by keys: Tab stays in the dialog, the theme changes, Escape closes
// and the focus is back where it was.
TEST_F(KeyboardSuite, OpenSettingsAndChangeTheTheme) {
  key(Qt::Key_Comma, Qt::ControlModifier, "settings-dialog");
  for (int i = 0; i < 30 && !is(focused(), "settings-theme"); ++i) {
    key(Qt::Key_Tab);
    ASSERT_TRUE(harbeck::HbModalLayer::of(focused()))
        << "Tab left the dialog: " << describe(focused()).toStdString();
  }
  ASSERT_TRUE(is(focused(), "settings-theme"));
  key(Qt::Key_Space, "Light");
  key(Qt::Key_Down, "Dark");
  key(Qt::Key_Return, "settings-theme");
  for (int i = 0; i < 30 && !is(focused(), "settings-update"); ++i) {
    key(Qt::Key_Tab);
    ASSERT_TRUE(harbeck::HbModalLayer::of(focused()))
        << "Tab left the dialog: " << describe(focused()).toStdString();
  }
  key(Qt::Key_Space);
  EXPECT_TRUE(waitUntil([&] { return root->appearance().themeMode == quillon::QlThemeMode::dark; }));
  EXPECT_TRUE(harbeck::HbModalLayer::of(focused())) << describe(focused()).toStdString();
  key(Qt::Key_Escape, "songs-list");
  // Closed and opened again with the keys back to back: it opens.
  key(Qt::Key_Comma, Qt::ControlModifier, "settings-dialog");
  QTest::keyClick(focused(), Qt::Key_Escape);
  ASSERT_TRUE(is(focused(), "songs-list")) << describe(focused()).toStdString();
  key(Qt::Key_Comma, Qt::ControlModifier, "settings-dialog");
  key(Qt::Key_Escape, "songs-list");
}

// Each dialog opened from the songs by its shortcut holds Tab, closes with
// Escape and hands the focus back.
TEST_F(KeyboardSuite, EveryDialogClosesWithEscapeAndGivesTheFocusBack) {
  key(Qt::Key_Down, "songs-list");
  struct Case {
    int key;
    QString first;
  };
  const Case cases[] = {{Qt::Key_Slash, "Filter shortcuts"},
                        {Qt::Key_Comma, "settings-dialog"},
                        {Qt::Key_N, "Playlist name"},
                        {Qt::Key_I, "Title"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.toStdString());
    key(c.key, Qt::ControlModifier, c.first);
    for (int i = 0; i < 12; ++i) {
      key(Qt::Key_Tab);
      ASSERT_TRUE(harbeck::HbModalLayer::of(focused())) << describe(focused()).toStdString();
    }
    key(Qt::Key_Escape);
    // The edit form may ask first whether to leave its changes; it has none.
    EXPECT_TRUE(waitUntil([&] { return !harbeck::HbModalLayer::topOf(&content); }));
    EXPECT_TRUE(waitUntil([&] { return is(focused(), "songs-list"); })) << describe(focused()).toStdString();
  }
}

// The menu bar by keys: F10 opens the first menu, the arrows walk every menu,
// Alt+letter opens one, Alt alone puts the focus on the titles; Escape always
// hands the focus back.
TEST_F(KeyboardSuite, EveryMenuByKeys) {
  auto* strip = window()->findChild<harbeck::HbMenuStrip*>("menu-bar");
  ASSERT_TRUE(strip);
  const int menus = int(strip->menuCount());
  // Escape closes the open menus one by one, then the focus is back.
  const auto escapeAll = [&] {
    for (int i = 0; i < 4 && strip->openMenu(); ++i) key(Qt::Key_Escape);
    EXPECT_EQ(strip->openMenu(), std::nullopt);
    EXPECT_TRUE(is(focused(), "songs-list")) << describe(focused()).toStdString();
  };
  key(Qt::Key_F10, "menu-bar-panel");
  EXPECT_EQ(strip->openMenu(), 0);
  EXPECT_FALSE(focusedEntry().isEmpty()) << "the first item has the focus";
  // Right walks through every menu (a submenu on the way opens first) and round again.
  std::set<int> seen{0};
  for (int i = 0; i < 3 * menus && seen.size() < size_t(menus); ++i) {
    key(Qt::Key_Right);
    ASSERT_TRUE(qobject_cast<harbeck::HbMenuPanel*>(focused())) << describe(focused()).toStdString();
    if (strip->openMenu()) seen.insert(*strip->openMenu());
  }
  EXPECT_EQ(seen.size(), size_t(menus));
  escapeAll();
  key(Qt::Key_F10, "menu-bar-panel");
  key(Qt::Key_Left, "menu-bar-panel");
  EXPECT_EQ(strip->openMenu(), menus - 1);
  key(Qt::Key_F10, "songs-list");

  // Each menu by its letter; "Add files…" and "View → Columns" are reached.
  key(Qt::Key_F, Qt::AltModifier, "menu-bar-panel");
  downTo(*this, "Add files…");
  escapeAll();
  key(Qt::Key_V, Qt::AltModifier, "menu-bar-panel");
  downTo(*this, "Columns");
  key(Qt::Key_Right);
  EXPECT_EQ(focusedEntry(), "Artist") << "the title column is always shown";
  key(Qt::Key_Escape);
  EXPECT_EQ(focusedEntry(), "Columns");
  escapeAll();
  for (int i = 0; i < menus; ++i) {
    const QChar letter = strip->accessKey(i);
    ASSERT_FALSE(letter.isNull());
    key(Qt::Key_A + (letter.unicode() - u'A'), Qt::AltModifier, "menu-bar-panel");
    EXPECT_EQ(strip->openMenu(), i) << QString(letter).toStdString();
    escapeAll();
  }

  // Alt alone: the titles take the focus; Down opens the highlighted one.
  QTest::keyPress(focused(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyRelease(focused(), Qt::Key_Alt);
  drainEvents();
  ASSERT_TRUE(is(focused(), "menu-bar")) << describe(focused()).toStdString();
  EXPECT_EQ(strip->highlighted(), 0);
  key(Qt::Key_Right, "menu-bar");
  key(Qt::Key_Down, "menu-bar-panel");
  EXPECT_EQ(strip->openMenu(), 1);
  key(Qt::Key_Escape, "songs-list");
  // Alt again, or Escape, leaves the titles.
  QTest::keyPress(focused(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyRelease(focused(), Qt::Key_Alt);
  drainEvents();
  ASSERT_TRUE(is(focused(), "menu-bar")) << describe(focused()).toStdString();
  key(Qt::Key_Escape, "songs-list");
  // Alt held for a chord is not Alt alone.
  QTest::keyPress(focused(), Qt::Key_Alt, Qt::AltModifier);
  key(Qt::Key_Down, Qt::AltModifier);
  QTest::keyRelease(focused(), Qt::Key_Alt);
  drainEvents();
  EXPECT_TRUE(is(focused(), "songs-list")) << describe(focused()).toStdString();
}

// What a user does in the assembled program, command by command, and the
// effect they would check: a setting in the file (read back after a restart),
// a row in the database, a file moved, a dialog shown. Every enabled command
// of the menu bar needs a journey here; one without fails the table.
#include "tests/journeys/assembled_program.h"

#include "app/messages/harbeck_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/playback/playback_controller.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "app/ui/shell/account_card.h"
#include "app/ui/shell/app_state.h"
#include "app/ui/shell/section_navigator.h"
#include "app/ui/shell/window_actions.h"
#include "app/ui/window/window_service.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_tabs.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "kits/quillon/ql_motion.h"
#include "seam/method_channel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>

using namespace velodia;
using namespace velodia::testing;

namespace {

// Where the program asks the desktop to open an address, instead of the desktop.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  // Addresses in the order they were opened. Nothing here empties the list, so a journey clears it
  // before its command; otherwise an address left by an earlier one would satisfy the check.
  QList<QUrl> urls;
 public Q_SLOTS:
  // QDesktopServices finds this slot by the name "open" given to setUrlHandler in SetUp, so a
  // rename here must be made there too. It needs the Q_OBJECT macro and the moc include at the end
  // of the file.
  void open(const QUrl& url) { urls.append(url); }
};

// The fixture behind the journeys: one private program per test, plus what the test watches from
// outside it. Helpers look up the window, menus and dialogs afresh on each call, because commands
// rebuild menus and a restart replaces the window. The waiting helpers return null or false on a
// timeout, so the caller has to assert on the result.
struct Journeys : ::testing::Test {
  AssembledProgram program;
  OpenedUrls opened;
  QStringList toasts;
  QStringList fileDialogs;
  // Read while the fixture is constructed, which is before SetUp points the variables at the
  // test's own folders; TearDown puts these values back.
  QByteArray savedHome = qgetenv("HOME");
  QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  // A sibling of the program's data folder: for /tmp/x/data this gives /tmp/x/home. It therefore
  // lies in the same temporary directory as the music folder and goes away with it.
  QString home() const { return QFileInfo(program.data()).absolutePath() + "/home"; }
  // Follows from the XDG_DATA_HOME that SetUp sets; the two paths have to change together.
  QString trashFiles() const { return home() + "/.local/share/Trash/files"; }

  void SetUp() override {
    // The Trash a move goes to, and the desktop's opener, are this test's own;
    // the home Trash takes only files of the home's volume, so HOME moves too.
    QDir().mkpath(home() + "/.local/share");
    // The environment is changed before a test starts the program, so that the paths it works out
    // from HOME and XDG_DATA_HOME already lead into the temporary directory.
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home() + "/.local/share"));
    // In test mode QStandardPaths answers with test folders of its own and passes over
    // XDG_DATA_HOME, so the mode has to be off for the path set above to count.
    QStandardPaths::setTestModeEnabled(false);
    // One receiver takes the three schemes that the journeys check. TearDown must unset the same
    // list, since the handler is a member that dies with the fixture.
    for (const char* scheme : {"file", "https", "mailto"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
    // Without animations a dialog or panel reaches its end state at once, and the waits below are
    // not spent on transitions.
    quillon::setAnimationsOff(true);
  }
  // The program ends first, while the redirected folders and URL handlers are still in place, so
  // nothing it does on its way out reaches the real ones. Test mode is then set to on, whatever it
  // was before SetUp.
  void TearDown() override {
    program.end();
    for (const char* scheme : {"file", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    quillon::setAnimationsOff(false);
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", savedHome);
    // A null array means that the variable was not set at all. It is then removed again, because
    // an empty value is not the same as an unset one to code that reads it.
    if (savedDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedDataHome);
  }

  // The music folder is marked before the start because the program reads its library folders from
  // the settings file then. The start waits for at least as many table rows as there are fixture
  // files. Toasts can be followed only afterwards, once the services exist. Returns false when the
  // library did not show in time.
  bool startWithSongs() {
    program.markMusicFolder();
    if (!program.start(AssembledProgram::fixtureSongs())) return false;
    followToasts();
    return true;
  }
  // Collects toast messages as they appear, so a test can look for one that has since gone from
  // the screen. A message already in the list is not added again: to see the same text a second
  // time, clear the list first. The window is the connection's context, so the connection ends
  // with it.
  void followToasts() {
    auto toaster = program.services().platform.toaster;
    QObject::connect(toaster.get(), &harbeck::HbToaster::toastsChanged, program.window(), [this, toaster] {
      for (const harbeck::HbToast& t : toaster->toasts())
        if (!toasts.contains(t.message)) toasts.append(t.message);
    });
  }
  // Null before the start and after the program has ended. The pointer is not kept across a
  // restart, which builds a new window.
  shell::LibraryWindow* w() { return program.window(); }
  // The texts the running window uses, so the tests compare against its own language rather than
  // fixed strings. Needs a window.
  const AppLocalizations& texts() { return LocalizationScope::find(w())->app(); }

  // Puts the program in the state the Song commands start from: the Songs section open and exactly
  // row 0 selected. It waits for a row first, since the table may still be filling after the
  // section opens.
  void selectFirstSong() {
    w()->openSection(songsSection());
    waitUntil([&] { return w()->songsTable().state().rows.size() > 0; });
    w()->songsTable().setSelection(harbeck::HbRowSelection({0}, 0, 0));
    drainEvents();
  }
  // Null when nothing is selected. The journeys that read the song's id, album or artist directly
  // rely on a selection made before them.
  SongPtr selectedSong() {
    const SongList songs = w()->songsTable().state().selectedSongs();
    return songs.isEmpty() ? nullptr : songs.first();
  }

  // While set, the Song menu's commands are run from this menu instead: the
  // songs table's context menu does what the Song menu does.
  std::function<harbeck::HbMenuEntries()> songMenu;

  // The enabled menu-bar command at `path`, run as a click on it would.
  bool runMenu(const QString& path) {
    // The context menu has no "Song" level, so the prefix is cut off before comparing: "Song › Add
    // to queue" is looked up as "Add to queue". Paths outside the Song menu still go to the menu
    // bar, even while songMenu is set.
    const QString song = QStringLiteral("Song › ");
    if (songMenu && path.startsWith(song)) {
      for (const MenuCommand& c : enabledCommands(songMenu())) {
        if (c.path != path.mid(song.size())) continue;
        c.run();
        drainEvents();
        return true;
      }
      ADD_FAILURE() << "no enabled context menu command " << path.toStdString();
      return false;
    }
    // enabledCommands returns a list of its own, so the command stays valid while it runs even if
    // it rebuilds the menu. Events are drained before returning, which lets callers check direct
    // effects such as a tick without waiting.
    for (const MenuCommand& c : enabledCommands(program.menuBar())) {
      if (c.path != path) continue;
      c.run();
      drainEvents();
      return true;
    }
    // A non-fatal failure: a disabled or misnamed command is reported and the journey goes on to
    // its own checks.
    ADD_FAILURE() << "no enabled menu command " << path.toStdString();
    return false;
  }
  // The tick of the item at `path`, or nullopt when no item has that path. Unlike enabledCommands
  // it looks through disabled items and submenus as well, so a tick can be read when the command
  // cannot be run.
  std::optional<bool> menuChecked(const QString& path) {
    std::function<std::optional<bool>(const harbeck::HbMenuEntries&, const QString&)> find =
        [&](const harbeck::HbMenuEntries& entries, const QString& prefix) -> std::optional<bool> {
      for (const harbeck::HbMenuEntry& e : entries) {
        if (const auto* item = e.item(); item && prefix + item->label == path) return item->checked;
        // The condition tests whether the optional holds a value, not the tick itself, so an item
        // found with its tick off also ends the search.
        if (const auto* sub = e.submenu())
          if (auto found = find(sub->children, prefix + sub->label + " › ")) return found;
      }
      return std::nullopt;
    };
    for (const harbeck::HbSubmenu& menu : program.menuBar().menus)
      if (auto found = find(menu.children, menu.label + " › ")) return found;
    return std::nullopt;
  }

  // Asks for enabled commands only. The journeys use it to see one command take another's place,
  // such as Resume backup after Pause backup.
  bool menuHas(const QString& path) {
    for (const MenuCommand& c : enabledCommands(program.menuBar()))
      if (c.path == path) return true;
    return false;
  }

  // Null when no dialog is open, which is how the tests see that one has closed.
  harbeck::HbModalLayer* topLayer() { return harbeck::HbModalLayer::topOf(w()); }
  // The open dialog's widget named `key`, once it shows.
  template <typename T = QWidget>
  T* shown(const QString& key) {
    // The top layer is looked up anew on each poll, so a dialog that opens during the wait is
    // found. A widget in a dialog lying under another one is not. After the timeout the result is
    // null.
    T* found = nullptr;
    waitUntil([&] {
      auto* layer = topLayer();
      found = layer ? layer->findChild<T*>(key) : nullptr;
      return found != nullptr;
    });
    return found;
  }
  // Searches the top dialog for a visible button with exactly this text. The loop does not stop at
  // a match, so of several the last one found is returned, and null after the timeout.
  harbeck::HbButton* buttonLabelled(const QString& label) {
    harbeck::HbButton* found = nullptr;
    waitUntil([&] {
      auto* layer = topLayer();
      if (!layer) return false;
      for (auto* b : layer->findChildren<harbeck::HbButton*>())
        if (b->label() == label && b->isVisible()) found = b;
      return found != nullptr;
    });
    return found;
  }
  // As the user closes them: the dialog's own close button, else Escape's pop.
  void closeDialogs() {
    // Dialogs can lie over one another, so this closes from the top down, one layer a pass. Ten
    // passes and two seconds a pass bound the work, so a dialog that will not close fails the
    // test's later checks instead of hanging it.
    for (int i = 0; i < 10 && topLayer(); ++i) {
      harbeck::HbModalLayer* layer = topLayer();
      auto closes = layer->findChildren<QWidget*>("dialog-close");
      if (!closes.isEmpty() && closes.first()->isVisible())
        QTest::mouseClick(closes.first(), Qt::LeftButton);
      else
        layer->pop();
      drainEvents();
      // The old layer may be gone by now; its pointer is compared, not followed.
      waitUntil([&] { return topLayer() != layer; }, 2000);
    }
  }
  // Selecting everything first makes the typed text replace what the field holds. Renaming depends
  // on it: with "Road" in the field, typing "Trip" must leave "Trip". Return then submits the
  // dialog.
  void typeAndEnter(harbeck::HbTextField* field, const QString& text) {
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  }
  // Runs `action`, which opens a file picker: the picker is noted and closed.
  void closingFilePickers(const std::function<void()>& action) {
    // A modal picker runs an event loop of its own inside `action`, so control does not come back
    // until the picker is closed. The timer fires within that loop and rejects the picker, which
    // lets `action` return. It has to be started before `action` is called.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        fileDialogs.append(dialog->windowTitle());
        dialog->reject();
      }
    });
    poll.start();
    action();
    // Covers a picker that opens modally without holding up `action`: the timer is still running
    // during this wait, so that one is closed as well.
    waitUntil([&] { return !QApplication::activeModalWidget(); });
  }
  // Reads through a read-only connection of its own, so a test sees what has been committed, not
  // what the program holds in memory. A missing row and an SQL NULL both give a null QVariant, and
  // toInt then gives 0.
  QVariant mainValue(const QString& sql) { return program.queryMain(sql); }
  // True for exactly one such playlist; a second of the same name counts as a failure too.
  bool playlistNamed(const QString& name) {
    return mainValue("SELECT count(*) FROM playlist_model WHERE name = '" + name + "'").toInt() == 1;
  }
  // The song ids in the playback queue as the controller holds them now, copied out so that a
  // count taken before a command stays fixed.
  SongIds queued() { return program.services().playback.controller->snapshot().songIds; }
};

// One journey: what the command is, what it does, what the user sees of it.
struct Journey {
  // Compared exactly with the paths enabledCommands builds, so it needs the same " › " separators
  // and the single "…" character. The program is started in English, which is what these labels
  // assume.
  QString path;
  std::function<void(Journeys&)> run;
};

// The order is the running order and matters: later entries work on the state earlier ones leave,
// above all on the single selected song. The last three close the window, take a song away and
// quit, and EveryMenuBarCommandDoesWhatItSays counts on those three being last. Other tests reuse
// the Song entries or only the paths.
std::vector<Journey> menuBarJourneys() {
  return {
      {"File › Settings…",
       [](Journeys& t) {
         t.runMenu("File › Settings…");
         EXPECT_TRUE(t.shown("settings-dialog"));
         t.closeDialogs();
       }},
      {"File › New playlist",
       [](Journeys& t) {
         // The dialog answers over the database: Return in the name field must lead to a stored
         // row, which the separate connection sees once it is committed.
         t.runMenu("File › New playlist");
         auto* name = t.shown<harbeck::HbTextField>("playlist-name-field");
         ASSERT_TRUE(name);
         t.typeAndEnter(name, "Road");
         EXPECT_TRUE(waitUntil([&] { return t.playlistNamed("Road"); }));
       }},
      {"File › Add folder…",
       [](Journeys& t) {
         // Notes of pickers from an earlier journey are dropped, so the count of 1 is this
         // command's own. The picker is rejected, so no folder is added.
         t.fileDialogs.clear();
         t.closingFilePickers([&] { t.runMenu("File › Add folder…"); });
         EXPECT_EQ(t.fileDialogs.size(), 1);
       }},
      {"File › Add files…",
       [](Journeys& t) {
         t.fileDialogs.clear();
         t.closingFilePickers([&] { t.runMenu("File › Add files…"); });
         EXPECT_EQ(t.fileDialogs.size(), 1);
       }},
      {"File › Rescan folders",
       [](Journeys& t) {
         // A song put into the folder behind the program's back is in the library after the rescan.
         const int songs = t.mainValue("SELECT count(*) FROM song_model").toInt();
         // addSong copies the fixture and appends 64 bytes, which gives the file different content
         // from its original. With n songs counted before, the rescan has to bring the count to n
         // + 1.
         t.program.addSong("tone.wav", "extra.wav");
         t.runMenu("File › Rescan folders");
         EXPECT_TRUE(waitUntil(
             [&] { return t.mainValue("SELECT count(*) FROM song_model").toInt() == songs + 1; }, 20000));
         // Leaves one song selected again for the journeys that follow.
         t.selectFirstSong();
       }},
      {"Edit › Select all",
       [](Journeys& t) {
         t.selectFirstSong();
         // A row the rescan before added may reach the table a little after the database.
         waitUntil(
             [&] {
               // Waiting for the table to catch up keeps the comparison below meaningful:
               // otherwise a row could arrive between the selection and the count.
               return t.w()->songsTable().state().rows.size() ==
                      size_t(t.mainValue("SELECT count(*) FROM song_model").toInt());
             },
             5000);
         t.runMenu("Edit › Select all");
         EXPECT_EQ(t.w()->songsTable().state().selectedSongs().size(),
                   t.w()->songsTable().state().rows.size());
         // Goes back to a single song. With everything still selected, the queue journeys further
         // down would add more than the one song they expect.
         t.selectFirstSong();
       }},
      {"Edit › Search",
       [](Journeys& t) {
         t.runMenu("Edit › Search");
         auto* search = t.w()->findChild<harbeck::HbSearchField*>("window-search");
         ASSERT_TRUE(search);
         QLineEdit* line = search->field()->lineEdit();
         // Asks the line's own window for its focus widget rather than the application, so the
         // check does not depend on that window being the active one on the desktop.
         EXPECT_TRUE(waitUntil([&] { return line->window()->focusWidget() == line; }));
         // Takes the focus off the search line before the next journey, Edit › Copy.
         t.w()->setFocus();
       }},
      {"Edit › Copy",
       [](Journeys& t) {
         // An empty clipboard to start with, so the files found there were put by this command.
         QGuiApplication::clipboard()->clear();
         t.runMenu("Edit › Copy");
         EXPECT_TRUE(waitUntil([&] {
           const QMimeData* data = QGuiApplication::clipboard()->mimeData();
           // value(0) of an empty list is an empty address, whose local path does not start with
           // the music folder; the wait then simply goes on.
           return data && data->hasUrls() &&
                  data->urls().value(0).toLocalFile().startsWith(t.program.music());
         }));
       }},
      {"Song › Copy",
       [](Journeys& t) {
         // Edit › Copy has just left files on the clipboard. Without clearing them the check would
         // pass before this command did anything.
         QGuiApplication::clipboard()->clear();
         t.runMenu("Song › Copy");
         EXPECT_TRUE(waitUntil([&] {
           const QMimeData* data = QGuiApplication::clipboard()->mimeData();
           return data && data->hasUrls();
         }));
       }},
      {"View › Albums",
       [](Journeys& t) {
         // No wait is needed: runMenu has drained the events by the time the section is compared.
         t.runMenu("View › Albums");
         EXPECT_EQ(t.w()->sections().state().current, albumsSection());
       }},
      {"View › Artists",
       [](Journeys& t) {
         t.runMenu("View › Artists");
         EXPECT_EQ(t.w()->sections().state().current, artistsSection());
       }},
      {"View › Favorites",
       [](Journeys& t) {
         t.runMenu("View › Favorites");
         EXPECT_EQ(t.w()->titleText(), QString("Favorites"));
       }},
      {"View › Songs",
       [](Journeys& t) {
         t.runMenu("View › Songs");
         EXPECT_EQ(t.w()->sections().state().current, songsSection());
         // Returns to one selected song, since the Song journeys come after the views have been
         // switched.
         t.selectFirstSong();
       }},
      {"View › Sidebar",
       [](Journeys& t) {
         t.runMenu("View › Sidebar");
         // A missing item gives nullopt, which equals neither false nor true, so these comparisons
         // also prove that the item is in the menu.
         EXPECT_EQ(t.menuChecked("View › Sidebar"), false);
         EXPECT_TRUE(
             waitUntil([&] { return t.program.settingInFile("desktop_sidebar_visible") == "false"; }));
         // Turns the sidebar on again, so the journeys after this one find the window as it was.
         t.runMenu("View › Sidebar");
         EXPECT_EQ(t.menuChecked("View › Sidebar"), true);
       }},
      {"View › Up next",
       [](Journeys& t) {
         // The starting tick is not assumed, only that the command flips it. The second run flips
         // it back.
         const std::optional<bool> before = t.menuChecked("View › Up next");
         t.runMenu("View › Up next");
         EXPECT_NE(t.menuChecked("View › Up next"), before);
         t.runMenu("View › Up next");
       }},
      {"View › Details",
       [](Journeys& t) {
         // Closes the side panel first if it is open, so that the tick seen afterwards comes from
         // the Details command.
         if (t.menuChecked("View › Up next") == true) t.runMenu("View › Up next");
         t.runMenu("View › Details");
         // Details opens the same panel that Up next ticks, but on its second tab: hence a tick on
         // Up next here and tab index 1 below.
         EXPECT_EQ(t.menuChecked("View › Up next"), true);
         auto* inspector = t.w()->findChild<harbeck::HbTabbedPanel*>("window-inspector");
         ASSERT_TRUE(inspector);
         EXPECT_EQ(inspector->tabs()->selectedIndex(), 1);
       }},
      {"View › Full Screen",
       [](Journeys& t) {
         t.runMenu("View › Full Screen");
         // The fake native window records what the host was asked for. The second run leaves full
         // screen again before the next journey.
         EXPECT_TRUE(waitUntil([&] { return t.program.nativeWindow().fullScreen; }));
         t.runMenu("View › Full Screen");
         EXPECT_TRUE(waitUntil([&] { return !t.program.nativeWindow().fullScreen; }));
       }},
      {"Song › Play",
       [](Journeys& t) {
         // The id is taken before the command, so the comparison holds even if the selection
         // changes while it runs.
         const qint64 id = t.selectedSong()->id;
         t.runMenu("Song › Play");
         // The song is the queue's current one.
         EXPECT_TRUE(waitUntil([&] {
           // Queue and index come from one snapshot, so they belong together. An index outside the
           // queue yields a default id rather than an invalid read.
           const PlaybackSnapshot s = t.program.services().playback.controller->snapshot();
           return s.songIds.value(s.index) == id;
         })) << "queue of "
             << t.queued().size() << ", selected " << t.w()->songsTable().state().selectedSongs().size();
       }},
      {"Song › Add to queue",
       [](Journeys& t) {
         // The queue already holds what Song › Play put there, so growth is measured from the
         // present length. One selected song makes it one longer.
         const int before = int(t.queued().size());
         t.runMenu("Song › Add to queue");
         EXPECT_TRUE(waitUntil([&] { return t.queued().size() == before + 1; }));
       }},
      {"Song › Play next",
       [](Journeys& t) {
         const int before = int(t.queued().size());
         t.runMenu("Song › Play next");
         EXPECT_TRUE(waitUntil([&] { return t.queued().size() == before + 1; }));
       }},
      {"Song › Add to playlist › New playlist…",
       [](Journeys& t) {
         t.runMenu("Song › Add to playlist › New playlist…");
         auto* name = t.shown<harbeck::HbTextField>("playlist-name-field");
         ASSERT_TRUE(name);
         // The join counts rows that link a song to the playlist, so the result 1 shows both that
         // "Picks" was created and that the selected song went into it.
         t.typeAndEnter(name, "Picks");
         EXPECT_TRUE(waitUntil([&] {
           return t.mainValue(
                       "SELECT count(*) FROM playlist_song_model s JOIN playlist_model p ON "
                       "p.id = s.playlist_id WHERE p.name = 'Picks'")
                      .toInt() == 1;
         }));
         // Back to the Songs section with a song selected, as the next journey reads the selected
         // song's id.
         t.w()->openSection(songsSection());
         t.selectFirstSong();
       }},
      {"Song › Favorite",
       [](Journeys& t) {
         // Keeps the id so that the row is found by identity. The column is NULL until the song is
         // a favorite, and any value in it counts.
         const qint64 id = t.selectedSong()->id;
         t.runMenu("Song › Favorite");
         EXPECT_TRUE(waitUntil([&] {
           return !t.mainValue(QString("SELECT favorited_at FROM song_model WHERE id = %1").arg(id)).isNull();
         }));
       }},
      {"Song › Go to album",
       [](Journeys& t) {
         // The name has to be read before the command, which leads away from the table. The title
         // is only required to start with it, so it may carry more text after the name.
         const QString album = t.selectedSong()->album.value_or(QString());
         t.runMenu("Song › Go to album");
         EXPECT_TRUE(waitUntil([&] { return t.w()->titleText().startsWith(album); }))
             << t.w()->titleText().toStdString();
         t.w()->openSection(songsSection());
         t.selectFirstSong();
       }},
      {"Song › Go to artist",
       [](Journeys& t) {
         // Works as the album journey does: name first, then the command, then back to a selected
         // song in the Songs section.
         const QString artist = t.selectedSong()->artist.value_or(QString());
         t.runMenu("Song › Go to artist");
         EXPECT_TRUE(waitUntil([&] { return t.w()->titleText().startsWith(artist); }))
             << t.w()->titleText().toStdString();
         t.w()->openSection(songsSection());
         t.selectFirstSong();
       }},
      {"Song › Edit info…",
       [](Journeys& t) {
         t.runMenu("Song › Edit info…");
         EXPECT_TRUE(t.shown("song-edit-dialog"));
         t.closeDialogs();
       }},
      {"Song › Show in folder",
       [](Journeys& t) {
         // With the list emptied, any address in it comes from this command. Both the song's file
         // and its folder pass, since either path starts with the music folder.
         t.opened.urls.clear();
         t.runMenu("Song › Show in folder");
         EXPECT_TRUE(waitUntil([&] {
           return !t.opened.urls.isEmpty() &&
                  t.opened.urls.last().toLocalFile().startsWith(t.program.music());
         }));
       }},
      {"Account › Sign in…",
       [](Journeys& t) {
         t.runMenu("Account › Sign in…");
         EXPECT_TRUE(t.shown("sign-in-dialog"));
         t.closeDialogs();
       }},
      {"Help › Keyboard Shortcuts",
       [](Journeys& t) {
         t.runMenu("Help › Keyboard Shortcuts");
         EXPECT_TRUE(t.shown("shortcut-sheet"));
         t.closeDialogs();
       }},
      {"Help › Release notes",
       [](Journeys& t) {
         t.runMenu("Help › Release notes");
         EXPECT_TRUE(t.shown("release-notes-dialog"));
         t.closeDialogs();
       }},
      {"Help › About Velodia",
       [](Journeys& t) {
         t.runMenu("Help › About Velodia");
         EXPECT_TRUE(t.shown("about-dialog"));
         t.closeDialogs();
       }},
      {"File › Close window",
       [](Journeys& t) {
         t.runMenu("File › Close window");
         // Closing hides the window and leaves the program running: `visible` turns false here,
         // while `closed` is what the Quit journey waits for.
         EXPECT_TRUE(waitUntil([&] { return !t.program.nativeWindow().visible; }));
         // Sends the host's "reopen" message to bring the window back. The journeys after this one
         // still need it.
         seam::MethodChannel(t.program.hub().host(), "harbeck/window").invoke("reopen");
         EXPECT_TRUE(waitUntil([&] { return t.program.nativeWindow().visible; }));
       }},
      {"Song › Move to Trash",
       [](Journeys& t) {
         t.selectFirstSong();
         // Both counts are taken before the command. With n files and m songs, the folder must end
         // with n - 1 and the database with m - 1.
         const int files = int(QDir(t.program.music()).entryList(QDir::Files).size());
         const int songs = t.mainValue("SELECT count(*) FROM song_model").toInt();
         t.runMenu("Song › Move to Trash");
         EXPECT_TRUE(
             waitUntil([&] { return QDir(t.program.music()).entryList(QDir::Files).size() == files - 1; }));
         // Exactly one file, because the Trash lies in this test's own home and starts out empty.
         // It is read after the music folder has lost the file.
         EXPECT_EQ(QDir(t.trashFiles()).entryList(QDir::Files).size(), 1);
         EXPECT_TRUE(
             waitUntil([&] { return t.mainValue("SELECT count(*) FROM song_model").toInt() == songs - 1; }));
       }},
      {"File › Quit",
       [](Journeys& t) {
         // Has to be the last journey: once the native window is closed there is no menu left to
         // run anything from.
         t.runMenu("File › Quit");
         EXPECT_TRUE(waitUntil([&] { return t.program.nativeWindow().closed; }));
       }},
  };
}

// Columns come and go the same way: each is a ticked item whose tick turns,
// and the hidden columns are in the settings file.
std::vector<Journey> columnJourneys() {
  // Each journey runs its command twice, so the columns end as they began and the journeys do not
  // depend on their order.
  std::vector<Journey> journeys;
  for (const char* column : {"Artist", "Album", "Duration", "Year", "Genre", "Plays", "Added"}) {
    const QString path = QStringLiteral("View › Columns › ") + column;
    // The path is captured by value because the function runs long after this loop's variable is
    // gone.
    journeys.push_back({path, [path](Journeys& t) {
                          const std::optional<bool> before = t.menuChecked(path);
                          const QString hidden = t.program.settingInFile("desktop_columns_songs_hidden");
                          t.runMenu(path);
                          EXPECT_NE(t.menuChecked(path), before);
                          EXPECT_TRUE(waitUntil([&] {
                            // Compares with the value read before the command rather than with a
                            // fixed list, so it holds for columns shown at first as well as for
                            // hidden ones.
                            return t.program.settingInFile("desktop_columns_songs_hidden") != hidden;
                          }));
                          t.runMenu(path);
                          EXPECT_EQ(t.menuChecked(path), before);
                        }});
  }
  return journeys;
}

}  // namespace

// Every enabled command of the menu bar, signed out over a library of songs
// with one selected, has its journey; each journey then runs in the program,
// Quit last.
TEST_F(Journeys, EveryMenuBarCommandDoesWhatItSays) {
  ASSERT_TRUE(startWithSongs());
  selectFirstSong();

  std::vector<Journey> journeys = menuBarJourneys();
  // The last three of the 33 entries are Close window, Move to Trash and Quit. Inserting at end()
  // - 3 puts the seven column journeys at positions 30 to 36 and leaves those three at the end, 40
  // in all. A new final step in menuBarJourneys would call for another offset.
  const std::vector<Journey> columns = columnJourneys();
  // The columns before the window closes for good.
  journeys.insert(journeys.end() - 3, columns.begin(), columns.end());
  // Checked before any journey runs, because the commands change which menu items are enabled.
  // EXPECT reports each gap instead of stopping at the first. The opposite case, a journey whose
  // command is missing, is reported by runMenu.
  QStringList covered;
  for (const Journey& j : journeys) covered.append(j.path);
  for (const MenuCommand& c : enabledCommands(program.menuBar()))
    EXPECT_TRUE(covered.contains(c.path)) << "no journey for the enabled command " << c.path.toStdString();

  for (const Journey& j : journeys) {
    // Adds the journey's path to the failures reported inside it, as the helpers are shared by
    // many journeys.
    SCOPED_TRACE(j.path.toStdString());
    j.run(*this);
    // A failed ASSERT inside a journey returns from that journey's function only. Without this
    // check the loop would go on in a state the next journeys do not expect.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The songs table's context menu over a selected song: each enabled item has
// the Song menu's journey, run from the context menu.
TEST_F(Journeys, TheSongContextMenuDoesWhatItSays) {
  ASSERT_TRUE(startWithSongs());
  selectFirstSong();
  // From here on runMenu takes "Song › …" commands from this menu. It is a function rather than a
  // stored menu, so each lookup sees the items for the present selection.
  songMenu = [this] { return w()->songsTableView()->inputs().contextMenuItems(); };
  // Keyed by the label without its menu: "Song › " is 7 characters, so mid(7) turns "Song › Play"
  // into "Play", the path the context menu gives.
  std::map<QString, Journey> songJourneys;
  for (const Journey& j : menuBarJourneys())
    if (j.path.startsWith("Song › ")) songJourneys.emplace(j.path.mid(7), j);
  QStringList labels;
  // The enabled items of the context menu decide what runs. A Song journey with no item here is
  // left out, not failed.
  for (const MenuCommand& c : enabledCommands(songMenu())) labels.append(c.path);
  for (const QString& label : labels)
    EXPECT_TRUE(songJourneys.count(label)) << "no journey for the context command " << label.toStdString();
  // Play after the others: the first playback command right after the start
  // waits on something not found yet (noted apart). The move to the Trash last:
  // it takes the song away.
  for (const char* late : {"Play", "Move to Trash"})
    if (labels.removeAll(late)) labels.append(late);
  for (const QString& label : labels) {
    // An uncovered label has already been reported above; skipping it keeps at() from throwing.
    if (!songJourneys.count(label)) continue;
    SCOPED_TRACE(label.toStdString());
    // Selected anew for each command, since the one before may have gone to another page or
    // changed the table.
    selectFirstSong();
    songJourneys.at(label).run(*this);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A setting saved in the dialog is in the settings file and is what the
// program shows after a restart.
TEST_F(Journeys, APresentationSettingSavedIsThereAfterARestart) {
  ASSERT_TRUE(startWithSongs());
  runMenu("File › Settings…");
  auto* theme = shown<harbeck::HbSelect>("settings-theme");
  ASSERT_TRUE(theme);
  // The list of choices exists only while the select is open, so it is opened and waited for
  // before an item is clicked.
  theme->toggle();
  ASSERT_TRUE(waitUntil([&] { return theme->menu() != nullptr; }));
  QTest::mouseClick(reinterpret_cast<QWidget*>(theme->menu()->items().at(1)), Qt::LeftButton);
  // Confirms that the item at index 1 was the dark one before anything is saved, so a reordered
  // list shows up here and not as a puzzling failure later.
  ASSERT_TRUE(waitUntil([&] { return theme->value().toInt() == int(quillon::QlThemeMode::dark); }));
  auto* update = shown<harbeck::HbButton>("settings-update");
  ASSERT_TRUE(update);
  // The button has to become active before the click, which it does once the dialog holds a change
  // to save.
  ASSERT_TRUE(waitUntil([&] { return update->isActionEnabled(); }));
  // A click on a real screen focuses the button too.
  update->setFocus(Qt::MouseFocusReason);
  QTest::mouseClick(update, Qt::LeftButton);

  // The success toast is waited for, then the failure text is ruled out, and last the file itself
  // is read, so the toast alone does not count as proof.
  EXPECT_TRUE(waitUntil([&] { return toasts.contains(texts().settingsUpdated()); }))
      << toasts.join(" | ").toStdString();
  EXPECT_FALSE(toasts.contains(texts().couldNotSaveSettings()));
  EXPECT_TRUE(waitUntil([&] { return program.settingInFile("theme_mode") == "dark"; }));
  // Nothing is left to save: Escape, where the keyboard's focus is now, closes
  // the dialog without a question.
  QWidget* focus = QApplication::focusWidget();
  // A key press goes to the focused widget. If the focus had left the dialog, Escape would be sent
  // elsewhere and the test would say nothing about the dialog.
  ASSERT_TRUE(focus && topLayer()->isAncestorOf(focus)) << "the focus left the dialog";
  QTest::keyClick(focus, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !topLayer(); }));

  // Quits, ends the program and starts it again over the same folders with the settings file read
  // afresh. Pointers into the old window, such as `theme` and `update`, must not be used from here
  // on. Toasts of the new run are not collected, as followToasts is not called again.
  ASSERT_TRUE(program.restart(AssembledProgram::fixtureSongs()));
  // Checked twice: first in the program's state after the start, then in the dialog, which has to
  // show the stored choice.
  EXPECT_EQ(program.services().platform.appState->state().themeMode, quillon::QlThemeMode::dark);
  runMenu("File › Settings…");
  auto* again = shown<harbeck::HbSelect>("settings-theme");
  ASSERT_TRUE(again);
  EXPECT_TRUE(waitUntil([&] { return again->value().toInt() == int(quillon::QlThemeMode::dark); }));
}

// A settings file that refuses the write: the save fails with its toast, the
// choice stays to try again, and the dialog still closes, through its question.
TEST_F(Journeys, AFailedSaveLeavesTheDialogUsable) {
  // The ordinary settings file with a switch: while `refuse` is set, a write throws and leaves the
  // file as it is, and reading works as before. The test turns the switch between saves.
  struct RefusingFile : IniPreferences {
    using IniPreferences::IniPreferences;
    bool refuse = true;
    void write(const QString& key, const QString& value) override {
      if (refuse) throw std::runtime_error("access");
      IniPreferences::write(key, value);
    }
  };
  auto file = std::make_shared<RefusingFile>(program.settingsFile());
  // Writes are let through until the program is up, so the failures come from the dialog's saves
  // and not from the start.
  file->refuse = false;
  // Must be set before startWithSongs: marking the music folder installs the settings store again,
  // and that is when this backend is picked up.
  program.settingsBackend = file;
  ASSERT_TRUE(startWithSongs());
  file->refuse = true;
  runMenu("File › Settings…");
  auto* theme = shown<harbeck::HbSelect>("settings-theme");
  ASSERT_TRUE(theme);
  theme->toggle();
  ASSERT_TRUE(waitUntil([&] { return theme->menu() != nullptr; }));
  QTest::mouseClick(reinterpret_cast<QWidget*>(theme->menu()->items().at(1)), Qt::LeftButton);
  auto* update = shown<harbeck::HbButton>("settings-update");
  ASSERT_TRUE(update && waitUntil([&] { return update->isActionEnabled(); }));
  QTest::mouseClick(update, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return toasts.contains(texts().couldNotSaveSettings()); }));
  // The refused value must not have reached the file, while the next line checks that the select
  // still shows the user's choice.
  EXPECT_NE(program.settingInFile("theme_mode"), "dark");
  EXPECT_EQ(theme->value().toInt(), int(quillon::QlThemeMode::dark));

  // Try again once the file takes writes.
  file->refuse = false;
  // The button has to come back after the failure, with the change still pending; the second save
  // is made without choosing the theme again.
  ASSERT_TRUE(waitUntil([&] { return update->isActionEnabled(); }));
  QTest::mouseClick(update, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return program.settingInFile("theme_mode") == "dark"; }));
  EXPECT_TRUE(waitUntil([&] { return toasts.contains(texts().settingsUpdated()); }));
  QTest::keyClick(topLayer(), Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !topLayer(); }));

  // A failed save again, and the dialog left: Escape asks, leaving closes it.
  file->refuse = true;
  // Waits until the first settings dialog no longer counts as open, so the widgets looked up next
  // belong to the new one.
  ASSERT_TRUE(waitUntil([] { return openSettingsDialogCount() == 0; }));
  runMenu("File › Settings…");
  theme = shown<harbeck::HbSelect>("settings-theme");
  ASSERT_TRUE(theme);
  theme->toggle();
  ASSERT_TRUE(waitUntil([&] { return theme->menu() != nullptr; }));
  // Dark has been saved by now, so the item at index 0 is picked to give the dialog a change
  // again.
  QTest::mouseClick(reinterpret_cast<QWidget*>(theme->menu()->items().at(0)), Qt::LeftButton);
  update = shown<harbeck::HbButton>("settings-update");
  ASSERT_TRUE(update && waitUntil([&] { return update->isActionEnabled(); }));
  // The failure text is in the list since the first refused save, and followToasts does not add a
  // text twice. Clearing makes the wait below see this failure.
  toasts.clear();
  QTest::mouseClick(update, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return toasts.contains(texts().couldNotSaveSettings()); }));
  QTest::keyClick(topLayer(), Qt::Key_Escape);
  // Escape with a change unsaved brings up a question as the new top layer, which is where
  // buttonLabelled looks.
  auto* leave = buttonLabelled(LocalizationScope::find(w())->harbeck().leaveWithoutSaving());
  ASSERT_TRUE(leave) << "Escape after a failed save asked nothing";
  QTest::mouseClick(leave, Qt::LeftButton);
  // Leaving has to take both layers away, the question and the settings under it.
  EXPECT_TRUE(waitUntil([&] { return !topLayer(); }));
  // The file still holds the value of the earlier successful save: the abandoned choice was not
  // written.
  EXPECT_EQ(program.settingInFile("theme_mode"), "dark");
}

// The folder menu of a marked folder: each enabled item does what it says;
// "Included in backup" stays disabled while the library has no account.
TEST_F(Journeys, TheFolderMenuDoesWhatItSays) {
  ASSERT_TRUE(startWithSongs());
  const SectionState& sections = w()->sections().state();
  ASSERT_TRUE(waitUntil([&] { return !w()->sections().state().roots.isEmpty(); }));
  // A copy, not a reference into the section state: the last journey removes this folder from the
  // list, and the menu is still asked for by it.
  const LibraryRoot root = sections.roots.first();
  // Builds the menu again on each call, so ticks and enabled items are those of the moment.
  const auto menu = [&] { return w()->sidebarCommands().folderMenu(root); };
  const auto run = [&](const QString& label) {
    for (const MenuCommand& c : enabledCommands(menu()))
      if (c.path == label) {
        c.run();
        drainEvents();
        return true;
      }
    ADD_FAILURE() << "no enabled folder command " << label.toStdString();
    return false;
  };
  // A map is ordered by its keys, here the translated labels, so it serves for lookup only. The
  // running order is the explicit list at the end of the test.
  const std::map<QString, std::function<void()>> journeys{
      {texts().rescan(),
       [&] {
         // The fixture differs from those of other rescans, and the added bytes make it a song of
         // its own: the count must go from n to n + 1.
         const int songs = mainValue("SELECT count(*) FROM song_model").toInt();
         program.addSong("tone.flac", "again.flac");
         run(texts().rescan());
         EXPECT_TRUE(waitUntil(
             [&] { return mainValue("SELECT count(*) FROM song_model").toInt() == songs + 1; }, 20000));
       }},
      {texts().showInFolder(),
       [&] {
         opened.urls.clear();
         run(texts().showInFolder());
         // Here the folder itself must be opened, so the path is compared in full and not only by
         // its beginning.
         EXPECT_TRUE(waitUntil([&] { return opened.urls.value(0).toLocalFile() == program.music(); }))
             << (opened.urls.isEmpty() ? "nothing opened" : opened.urls.first().toString().toStdString());
       }},
      {texts().removeFromLibraryEllipsis(),
       [&] {
         run(texts().removeFromLibraryEllipsis());
         // The command asks first. The button is looked up in the question's layer, and nothing is
         // removed until it is clicked.
         auto* confirm = buttonLabelled(texts().remove());
         ASSERT_TRUE(confirm);
         QTest::mouseClick(confirm, Qt::LeftButton);
         // The marked folders are kept in the index database, the songs in the main one, so the
         // removal is followed in both. The files themselves must remain.
         EXPECT_TRUE(waitUntil(
             [&] { return program.queryIndex("SELECT count(*) FROM library_root_model").toInt() == 0; }));
         EXPECT_TRUE(waitUntil([&] { return mainValue("SELECT count(*) FROM song_model").toInt() == 0; }));
         EXPECT_TRUE(QFile::exists(program.music() + "/tone.mp3")) << "the files stay where they are";
       }},
  };
  bool backupItem = false;
  // Goes through the raw entries, because enabledCommands leaves out an item without an action,
  // and this one is expected to have none.
  for (const harbeck::HbMenuEntry& e : menu())
    if (const auto* item = e.item(); item && item->label == texts().includedInBackup()) {
      backupItem = true;
      EXPECT_FALSE(item->onSelected) << "signed out, the library has no account to back up to";
      EXPECT_EQ(item->checked, true);
    }
  // Without this flag the loop would pass silently if the item were missing from the menu
  // altogether.
  EXPECT_TRUE(backupItem);
  for (const MenuCommand& c : enabledCommands(menu()))
    EXPECT_TRUE(journeys.count(c.path)) << "no journey for the folder command " << c.path.toStdString();
  // Remove last: the folder's menu goes with it.
  for (const QString& label :
       {texts().rescan(), texts().showInFolder(), texts().removeFromLibraryEllipsis()}) {
    SCOPED_TRACE(label.toStdString());
    // Each entry is run in the order of the list above, so removing the folder comes after the two
    // commands that need it.
    journeys.at(label)();
  }
}

// Signed out, the account card and the notices' sign-in open the sign-in dialog.
TEST_F(Journeys, TheAccountCardSignedOutOpensTheSignIn) {
  ASSERT_TRUE(startWithSongs());
  auto* card = w()->findChild<QWidget*>("sidebar-account-card");
  ASSERT_TRUE(card);
  QTest::mouseClick(card, Qt::LeftButton);
  EXPECT_TRUE(shown("sign-in-dialog"));
  closeDialogs();
  // The dialog goes once the loop is back at its top, which the deferred deletions wait for.
  ASSERT_TRUE(waitUntil([] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return openSignInDialogCount() == 0;
  }));
  // The second way in: the command behind the notices' sign-in, called directly. The first dialog
  // has to be gone by now, or it would be found in place of the new one.
  w()->noticesCommands().signIn();
  EXPECT_TRUE(shown("sign-in-dialog"));
  closeDialogs();
}

// Settings → Library: each enabled button of the section has its journey.
TEST_F(Journeys, TheLibrarySectionButtonsDoWhatTheySay) {
  ASSERT_TRUE(startWithSongs());
  // value(0) gives an empty record when there is no folder, and the assertion on its id turns that
  // into a clear failure.
  const LibraryRoot root = w()->sections().state().roots.value(0);
  ASSERT_FALSE(root.id.isEmpty());
  program.services().ui.actions->openSettings(w(), w()->actionWindow(), SettingsPage::library);
  ASSERT_TRUE(shown("settings-clear-history"));
  // Clicks a button of the top dialog and lets its immediate effects run. A failed ASSERT leaves
  // only this function, so the loop over the journeys checks for fatal failures.
  const auto press = [&](const QString& key) {
    auto* button = shown<harbeck::HbButton>(key);
    ASSERT_TRUE(button) << key.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    drainEvents();
  };
  // The click is made inside closingFilePickers because the picker it opens may keep the click
  // from returning until the picker is closed.
  const auto picker = [&](const QString& key) {
    fileDialogs.clear();
    closingFilePickers([&] { press(key); });
    EXPECT_EQ(fileDialogs.size(), 1);
  };
  // A vector keeps the written order: the rescan needs the folder that the last entry removes. The
  // lambdas refer to locals of this test and must not outlive it.
  std::vector<std::pair<QString, std::function<void()>>> journeys{
      {"settings-folders-add", [&] { picker("settings-folders-add"); }},
      {"settings-velodia-folder-choose", [&] { picker("settings-velodia-folder-choose"); }},
      {"settings-folders-rescan",
       [&] {
         const int songs = mainValue("SELECT count(*) FROM song_model").toInt();
         program.addSong("tone.ogg", "more.ogg");
         press("settings-folders-rescan");
         EXPECT_TRUE(waitUntil(
             [&] { return mainValue("SELECT count(*) FROM song_model").toInt() == songs + 1; }, 20000));
       }},
      // Covered with its question and its rows by the test of its own below.
      {"settings-clear-history", [] {}},
      {"settings-folder-remove-" + root.id,
       [&] {
         press("settings-folder-remove-" + root.id);
         auto* confirm = buttonLabelled(texts().remove());
         ASSERT_TRUE(confirm);
         QTest::mouseClick(confirm, Qt::LeftButton);
         EXPECT_TRUE(waitUntil(
             [&] { return program.queryIndex("SELECT count(*) FROM library_root_model").toInt() == 0; }));
       }},
  };
  auto* page = shown("settings-page-library");
  ASSERT_TRUE(page);
  for (auto* button : page->findChildren<harbeck::HbButton*>()) {
    // Hidden and disabled buttons are passed over, as a user could not press them either.
    if (!button->isVisible() || !button->isActionEnabled()) continue;
    const bool known = std::any_of(journeys.begin(), journeys.end(),
                                   [&](const auto& j) { return j.first == button->objectName(); });
    EXPECT_TRUE(known) << "no journey for the Library section's button " << button->objectName().toStdString()
                       << " \"" << button->label().toStdString() << "\"";
  }
  for (const auto& [key, run] : journeys) {
    SCOPED_TRACE(key.toStdString());
    run();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Settings → Library → Clear play history asks, then empties the play counts.
TEST_F(Journeys, ClearPlayHistoryFromTheLibrarySection) {
  ASSERT_TRUE(startWithSongs());
  // Gives every song a play count through the program's own database object, and waits until it is
  // done, so there is a history to clear before the dialog opens.
  await(program.services().storage.appDatabase->run([](SqliteConnection& c) {
    c.execute("UPDATE song_model SET play_count = 4, last_played_at = '2024-05-01T10:00:00.000Z'");
  }));
  program.services().ui.actions->openSettings(w(), w()->actionWindow(), SettingsPage::library);
  auto* clear = shown<harbeck::HbButton>("settings-clear-history");
  ASSERT_TRUE(clear);
  QTest::mouseClick(clear, Qt::LeftButton);
  // The question lies on top of the settings, and only the top layer is searched, so this is its
  // button and not the one just clicked.
  auto* confirm = buttonLabelled(texts().clear());
  ASSERT_TRUE(confirm) << "the question \"Clear history?\" did not show";
  QTest::mouseClick(confirm, Qt::LeftButton);
  // Counts songs that still carry either trace, a play count or a last-played time; the history is
  // empty when none is left.
  EXPECT_TRUE(waitUntil([&] {
    return mainValue("SELECT count(*) FROM song_model WHERE play_count <> 0 OR last_played_at IS NOT NULL")
               .toInt() == 0;
  }));
  EXPECT_TRUE(waitUntil([&] { return toasts.contains(texts().historyCleared()); }))
      << toasts.join(" | ").toStdString();
}

// Signed in, with the backup on since an earlier run: each enabled command of
// the account menu has its journey, Sign out last.
TEST_F(Journeys, TheAccountMenuSignedInDoesWhatItSays) {
  // Both calls must come before the start, which reads the settings file and connects to the fake
  // cloud only if one has been set up by then.
  program.signedInBefore("ada");
  program.backupOnBefore("ada");
  ASSERT_TRUE(startWithSongs());
  FakeOutside& world = *program.outside;
  // The number of fixture songs, fixed before anything is added. The pause journey adds
  // paused.wav, which is why later checks expect songs + 1.
  const int songs = AssembledProgram::fixtureSongs();
  // The backup at the start takes every song.
  ASSERT_TRUE(waitUntil([&] { return world.media.stored.size() == songs; }, 10000))
      << world.media.stored.size() << " of " << songs;
  // Looks the song up by file name and asks the fake cloud for its content id. A song whose
  // content id is not yet known counts as not uploaded.
  const auto inCloud = [&](const QString& name) {
    const QString id =
        mainValue("SELECT content_id FROM song_model WHERE source_name = '" + name + "'").toString();
    return !id.isEmpty() && world.media.stored.contains(id);
  };
  const auto dialogShown = [&](const QString& key) {
    EXPECT_TRUE(shown(key)) << key.toStdString();
    closeDialogs();
  };

  // The order carries state from one to the next: Pause adds a song that must wait, Upload now
  // sends it and ends the pause, and Resume pauses once more before it can resume. Sign out has to
  // be last.
  std::vector<Journey> journeys{
      {"Account › Sync now",
       [&](Journeys& t) {
         // The start has already pulled from the server, so the count before the command is the
         // baseline and more than that is required.
         const int pulls = world.requestsTo("/v1/sync/velodia/pull");
         t.runMenu("Account › Sync now");
         EXPECT_TRUE(waitUntil([&] { return world.requestsTo("/v1/sync/velodia/pull") > pulls; }));
       }},
      {"Account › Pause backup",
       [&](Journeys& t) {
         t.runMenu("Account › Pause backup");
         EXPECT_TRUE(waitUntil([&] { return t.program.settingInFile("backup_user_paused") == "true"; }));
         EXPECT_TRUE(waitUntil([&] { return t.menuHas("Account › Resume backup"); }));
         // Paused, a song new to the library stays on this computer only.
         t.program.addSong("tone.wav", "paused.wav");
         t.runMenu("File › Rescan folders");
         // A content id in the row shows that the program has read the new file. Only then does
         // its absence from the cloud say something about the pause.
         ASSERT_TRUE(waitUntil(
             [&] {
               return !t.mainValue("SELECT content_id FROM song_model WHERE source_name = 'paused.wav'")
                           .isNull();
             },
             20000));
         drainEvents();
         EXPECT_FALSE(inCloud("paused.wav"));
       }},
      {"Account › Upload now",
       [&](Journeys& t) {
         t.runMenu("Account › Upload now");
         // The song held back by the pause goes up, and the setting then shows that the command
         // also ended the pause.
         EXPECT_TRUE(waitUntil([&] { return inCloud("paused.wav"); }, 10000));
         EXPECT_TRUE(waitUntil([&] { return t.program.settingInFile("backup_user_paused") == "false"; }));
       }},
      {"Account › Resume backup",
       [&](Journeys& t) {
         // Upload now has ended the pause, and Resume is offered only while paused, so the state
         // is set up here first.
         t.runMenu("Account › Pause backup");
         ASSERT_TRUE(waitUntil([&] { return t.menuHas("Account › Resume backup"); }));
         t.runMenu("Account › Resume backup");
         EXPECT_TRUE(waitUntil([&] { return t.program.settingInFile("backup_user_paused") == "false"; }));
         EXPECT_TRUE(waitUntil([&] { return t.menuHas("Account › Pause backup"); }));
       }},
      {"Account › Download Everything to This Computer…",
       [&](Journeys& t) {
         // Every song is here already: the command says so.
         t.runMenu("Account › Download Everything to This Computer…");
         EXPECT_TRUE(waitUntil([&] { return t.toasts.contains(t.texts().nothingToDownloadAlreadyHere()); }))
             << t.toasts.join(" | ").toStdString();
       }},
      {"Account › Cloud trash",
       [&](Journeys& t) {
         t.runMenu("Account › Cloud trash");
         dialogShown("cloud-trash-page");
       }},
      {"Song › Remove from this computer",
       [&](Journeys& t) {
         // The song stays in the library, backed up; its file leaves this computer.
         t.selectFirstSong();
         const SongPtr song = t.selectedSong();
         ASSERT_TRUE(song);
         // Only the file count may drop. With songs fixture files and paused.wav, the table must
         // still hold songs + 1 rows afterwards.
         const int files = int(QDir(t.program.music()).entryList(QDir::Files).size());
         t.runMenu("Song › Remove from this computer");
         auto* confirm = t.buttonLabelled(t.texts().remove());
         ASSERT_TRUE(confirm) << "the question did not show";
         QTest::mouseClick(confirm, Qt::LeftButton);
         EXPECT_TRUE(
             waitUntil([&] { return QDir(t.program.music()).entryList(QDir::Files).size() == files - 1; }));
         EXPECT_EQ(mainValue("SELECT count(*) FROM song_model").toInt(), songs + 1);
       }},
      {"Account › Sign out",
       [&](Journeys& t) {
         t.runMenu("Account › Sign out");
         auto* confirm = t.buttonLabelled(LocalizationScope::find(t.w())->corvelleSync().signOut());
         ASSERT_TRUE(confirm) << "the question did not show";
         QTest::mouseClick(confirm, Qt::LeftButton);
         // The sign-out is followed through four places: the server's logout request, the session
         // in the keyring, the menu that offers Sign in again, and the songs, which must still be
         // there.
         EXPECT_TRUE(waitUntil([&] { return world.requestsTo("/v1/auth/logout", "POST") == 1; }));
         EXPECT_TRUE(waitUntil([&] { return !world.keyring.values.contains(kSessionSecretKey); }));
         EXPECT_TRUE(waitUntil([&] { return t.menuHas("Account › Sign in…"); }));
         EXPECT_EQ(mainValue("SELECT count(*) FROM song_model").toInt(), songs + 1)
             << "the songs stay on this computer";
       }},
  };
  QStringList covered;
  for (const Journey& j : journeys) covered.append(j.path);
  // Signed in, the rest of the menu bar offers what it offers signed out.
  for (const Journey& j : menuBarJourneys()) covered.append(j.path);
  for (const Journey& j : columnJourneys()) covered.append(j.path);
  // Compares both menus with the covered paths. Context menu items lack the menu's name, so "Play"
  // is compared as "Song › Play".
  const auto gaps = [&] {
    for (const MenuCommand& c : enabledCommands(program.menuBar()))
      EXPECT_TRUE(covered.contains(c.path)) << "no journey for the enabled command " << c.path.toStdString();
    // The songs table's context menu does what the Song menu does.
    for (const MenuCommand& c : enabledCommands(w()->songsTableView()->inputs().contextMenuItems()))
      EXPECT_TRUE(covered.contains("Song › " + c.path))
          << "no journey for the context command " << c.path.toStdString();
  };
  // With a song selected, backed up and on this computer.
  selectFirstSong();
  // First look with the backup running; a second follows just before signing out, after the other
  // journeys have changed the state.
  gaps();
  for (const Journey& j : journeys) {
    SCOPED_TRACE(j.path.toStdString());
    if (j.path == "Account › Sign out") gaps();  // paused, the menu offers Resume instead
    j.run(*this);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Settings → More: each tile opens what it names, a dialog of the program or
// an address the desktop opens.
TEST_F(Journeys, TheMoreSectionDoesWhatItSays) {
  ASSERT_TRUE(startWithSongs());
  program.services().ui.actions->openSettings(w(), w()->actionWindow(), SettingsPage::more);
  auto* page = shown("settings-page-more");
  ASSERT_TRUE(page);
  // Looks inside the page rather than the top layer, and as a plain widget, because a tile need
  // not be a button. The list of opened addresses is emptied before each click.
  const auto press = [&](const QString& key) {
    auto* tile = page->findChild<QWidget*>(key);
    ASSERT_TRUE(tile) << key.toStdString();
    opened.urls.clear();
    QTest::mouseClick(tile, Qt::LeftButton);
    drainEvents();
  };
  // A dialog over the settings, closed again by its own close button.
  const auto opens = [&](const QString& tile, const QString& dialog) {
    return [&, tile, dialog] {
      // Remembers the settings layer at the moment of running, so a dialog over it can be told
      // from the settings themselves.
      harbeck::HbModalLayer* settings = topLayer();
      press(tile);
      EXPECT_TRUE(waitUntil([&] {
        return topLayer() != settings && topLayer()->findChild<QWidget*>(dialog);
      })) << dialog.toStdString();
      harbeck::HbModalLayer* over = topLayer();
      // If no dialog came up, the top layer is still the settings, and popping it would take the
      // page away from the journeys that follow.
      if (over != settings) over->pop();
      EXPECT_TRUE(waitUntil([&] { return topLayer() == settings; }));
    };
  };
  // Checks the scheme alone, so the journey holds whatever the exact address is.
  const auto address = [&](const QString& tile, const QString& scheme) {
    return [&, tile, scheme] {
      press(tile);
      EXPECT_TRUE(waitUntil([&] { return opened.urls.value(0).scheme() == scheme; }))
          << (opened.urls.isEmpty() ? "nothing opened" : opened.urls.first().toString().toStdString());
    };
  };
  const std::vector<std::pair<QString, std::function<void()>>> journeys{
      {"settings-more-about", opens("settings-more-about", "about-dialog")},
      {"settings-more-release-notes", opens("settings-more-release-notes", "release-notes-dialog")},
      {"settings-more-credits", opens("settings-more-credits", "credits-dialog")},
      {"settings-more-licenses", opens("settings-more-licenses", "licences-page")},
      {"settings-more-contact", address("settings-more-contact", "mailto")},
      {"settings-more-report", address("settings-more-report", "mailto")},
      {"settings-more-reddit", address("settings-more-reddit", "https")},
      {"settings-more-data-folder",
       [&] {
         press("settings-more-data-folder");
         EXPECT_TRUE(waitUntil([&] {
           // QFileInfo compares the files the two paths lead to, so a different spelling of the
           // same folder is accepted.
           return QFileInfo(opened.urls.value(0).toLocalFile()) == QFileInfo(program.data());
         })) << (opened.urls.isEmpty() ? "nothing opened" : opened.urls.first().toString().toStdString());
       }},
  };
  for (auto* tile : page->findChildren<harbeck::HbInteractive*>()) {
    // A nameless element cannot be matched to a journey and is left out, as are hidden and
    // disabled ones.
    if (!tile->isVisible() || tile->objectName().isEmpty() || !tile->isEnabled()) continue;
    const bool known = std::any_of(journeys.begin(), journeys.end(),
                                   [&](const auto& j) { return j.first == tile->objectName(); });
    EXPECT_TRUE(known) << "no journey for the More section's " << tile->objectName().toStdString();
  }
  for (const auto& [key, run] : journeys) {
    SCOPED_TRACE(key.toStdString());
    run();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A playlist's context menu in the sidebar: each enabled item has its journey,
// the deletion last.
TEST_F(Journeys, ThePlaylistMenuDoesWhatItSays) {
  ASSERT_TRUE(startWithSongs());
  selectFirstSong();
  // The playlist is made through the program itself from the selected song, so it holds exactly
  // one song, the number the queue checks below rest on.
  runMenu("Song › Add to playlist › New playlist…");
  auto* name = shown<harbeck::HbTextField>("playlist-name-field");
  ASSERT_TRUE(name);
  typeAndEnter(name, "Road");
  // The rename journey turns "Road" into "Trip" midway, so both names are accepted and the later
  // journeys still find the playlist. It is empty once the playlist has been deleted.
  const auto playlist = [&] {
    for (const Playlist& p : w()->sections().state().playlists)
      if (p.name == "Road" || p.name == "Trip") return std::optional<Playlist>(p);
    return std::optional<Playlist>();
  };
  ASSERT_TRUE(waitUntil([&] { return playlist() && playlist()->songIds.size() == 1; }));
  const qint64 songId = playlist()->songIds.first();
  // Asks for the playlist anew each time, so the menu is built for its present name. There must be
  // one, since the optional is followed without a check.
  const auto menu = [&] { return w()->sidebarCommands().playlistMenu(*playlist()); };
  const auto run = [&](const QString& label) {
    for (const MenuCommand& c : enabledCommands(menu()))
      if (c.path == label) {
        c.run();
        drainEvents();
        return;
      }
    ADD_FAILURE() << "no enabled playlist command " << label.toStdString();
  };
  const AppLocalizations& app = texts();
  // Written order again: the rename comes after the queue commands, and the deletion last because
  // it takes the menu's playlist away.
  std::vector<std::pair<QString, std::function<void()>>> journeys{
      {app.playLabel(),
       [&] {
         run(app.playLabel());
         EXPECT_TRUE(waitUntil([&] {
           const PlaybackSnapshot s = program.services().playback.controller->snapshot();
           // Play must replace the queue: the whole list is compared, not just its current song.
           return s.songIds == SongIds{songId};
         })) << queued().size();
       }},
      {app.playNextLabel(),
       [&] {
         // The playlist has one song, so putting it into the queue lengthens the queue by one.
         const int before = int(queued().size());
         run(app.playNextLabel());
         EXPECT_TRUE(waitUntil([&] { return queued().size() == before + 1; }));
       }},
      {app.addToQueue(),
       [&] {
         const int before = int(queued().size());
         run(app.addToQueue());
         EXPECT_TRUE(waitUntil([&] { return queued().size() == before + 1; }));
       }},
      {app.renameEllipsis(),
       [&] {
         run(app.renameEllipsis());
         auto* field = shown<harbeck::HbTextField>("playlist-name-field");
         ASSERT_TRUE(field);
         typeAndEnter(field, "Trip");
         // Both names are checked, which tells a rename from a second playlist made beside the old
         // one.
         EXPECT_TRUE(waitUntil([&] { return playlistNamed("Trip") && !playlistNamed("Road"); }));
       }},
      {app.deletePlaylistEllipsis(),
       [&] {
         run(app.deletePlaylistEllipsis());
         auto* confirm = buttonLabelled(app.deleteConfirm());
         ASSERT_TRUE(confirm) << "the question did not show";
         QTest::mouseClick(confirm, Qt::LeftButton);
         // This playlist is the only one the test made, so the table must be empty; the window's
         // own list is then waited for as well.
         EXPECT_TRUE(
             waitUntil([&] { return mainValue("SELECT count(*) FROM playlist_model").toInt() == 0; }));
         EXPECT_TRUE(waitUntil([&] { return !playlist(); }));
       }},
  };
  for (const MenuCommand& c : enabledCommands(menu())) {
    const bool known =
        std::any_of(journeys.begin(), journeys.end(), [&](const auto& j) { return j.first == c.path; });
    EXPECT_TRUE(known) << "no journey for the playlist command " << c.path.toStdString();
  }
  for (const auto& [label, journey] : journeys) {
    SCOPED_TRACE(label.toStdString());
    journey();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Signed in with the backup on: the fixture and its checks shared by the
// Backup and Account sections.
struct SignedInJourneys : Journeys {
  // Prepares the session and the backup setting before the start, then waits up to ten seconds
  // until the fake cloud holds as many songs as there are fixtures. Tests can therefore take the
  // first backup as finished when this returns true.
  bool startSignedIn() {
    program.signedInBefore("ada");
    program.backupOnBefore("ada");
    if (!startWithSongs()) return false;
    // The backup at the start takes every song.
    return waitUntil([&] { return world().media.stored.size() == AssembledProgram::fixtureSongs(); }, 10000);
  }
  // Valid once a fake cloud has been set up, which startSignedIn does if the test has not.
  FakeOutside& world() { return *program.outside; }
  // True when the song's content is stored in the fake cloud; false also while its row or content
  // id is missing.
  bool inCloud(const QString& name) {
    const QString id =
        mainValue("SELECT content_id FROM song_model WHERE source_name = '" + name + "'").toString();
    return !id.isEmpty() && world().media.stored.contains(id);
  }
  // A song put into the folder and read in; false when it was not.
  bool songAdded(const QString& name) {
    // Waits for the content id and not just for the row, because inCloud identifies songs by it.
    program.addSong("tone.wav", name);
    runMenu("File › Rescan folders");
    return waitUntil(
        [&] {
          return !mainValue("SELECT content_id FROM song_model WHERE source_name = '" + name + "'").isNull();
        },
        20000);
  }
  void openSection(SettingsPage page) {
    program.services().ui.actions->openSettings(w(), w()->actionWindow(), page);
  }
  // Unlike a bare click this also waits for the button to become active, as a confirm button may
  // do only after its address field has been filled in. The ASSERTs leave just this function; the
  // journeys' loop sees the failure.
  void press(const QString& key) {
    auto* button = shown<harbeck::HbButton>(key);
    ASSERT_TRUE(button) << key.toStdString();
    ASSERT_TRUE(waitUntil([&] { return button->isActionEnabled(); }))
        << key.toStdString() << " stays disabled";
    QTest::mouseClick(button, Qt::LeftButton);
    drainEvents();
  }
  // The section's enabled controls without a journey in `known`.
  void expectJourneysFor(const QString& pageKey, const QStringList& known) {
    // Goes through the page's buttons, toggle rows and selects that are visible and enabled. A
    // control that has no name fails too, since an empty name is not in `known`.
    auto* page = shown(pageKey);
    ASSERT_TRUE(page) << pageKey.toStdString();
    for (auto* control : page->findChildren<QWidget*>()) {
      // A button has its own notion of being active, isActionEnabled, while rows and selects are
      // judged by the widget's enabled state below.
      const bool button = qobject_cast<harbeck::HbButton*>(control) &&
                          static_cast<harbeck::HbButton*>(control)->isActionEnabled();
      const bool choice =
          qobject_cast<harbeck::HbToggleRow*>(control) || qobject_cast<harbeck::HbSelect*>(control);
      if (!control->isVisible() || !(button || (choice && control->isEnabled()))) continue;
      EXPECT_TRUE(known.contains(control->objectName()))
          << "no journey for " << pageKey.toStdString() << "'s " << control->objectName().toStdString();
    }
  }
};

// Settings → Backup: its buttons act at once, its options are saved by Update
// into the settings file.
TEST_F(SignedInJourneys, TheBackupSectionDoesWhatItSays) {
  ASSERT_TRUE(startSignedIn());
  openSection(SettingsPage::backup);
  // Set by the pause journey, the first to run. The cloud trash and backup switch journeys compare
  // against it, so they cannot come before that one.
  harbeck::HbModalLayer* settings = nullptr;
  // Saves the pending options. The toasts are cleared before the click because each save gives the
  // same text, which would otherwise still be in the list from the save before.
  const auto update = [&] {
    auto* button = shown<harbeck::HbButton>("settings-update");
    ASSERT_TRUE(button && waitUntil([&] { return button->isActionEnabled(); }, 3000)) << "nothing to update";
    toasts.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return toasts.contains(texts().settingsUpdated()); }, 5000));
    drainEvents();
  };
  // For controls that are not HbButtons, such as toggle rows; it clicks the widget without waiting
  // for it to be active.
  const auto click = [&](const QString& key) {
    auto* control = shown(key);
    ASSERT_TRUE(control) << key.toStdString();
    QTest::mouseClick(control, Qt::LeftButton);
    drainEvents();
  };
  const QString root = w()->sections().state().roots.value(0).id;
  // The order matters: pausing adds the song that Send now uploads, and the backup itself is
  // switched off last, as the others need it on.
  const std::vector<std::pair<QString, std::function<void()>>> journeys{
      {"settings-backup-pause",
       [&] {
         settings = topLayer();
         press("settings-backup-pause");
         EXPECT_TRUE(waitUntil([&] { return program.settingInFile("backup_user_paused") == "true"; }));
         ASSERT_TRUE(songAdded("paused.wav"));
         EXPECT_FALSE(inCloud("paused.wav")) << "paused, a new song waits";
       }},
      {"settings-backup-send-now",
       [&] {
         press("settings-backup-send-now");
         EXPECT_TRUE(waitUntil([&] { return inCloud("paused.wav"); }, 10000));
         EXPECT_TRUE(waitUntil([&] { return program.settingInFile("backup_user_paused") == "false"; }));
       }},
      {"settings-backup-cloud-trash",
       [&] {
         press("settings-backup-cloud-trash");
         EXPECT_TRUE(waitUntil(
             [&] { return topLayer() != settings && topLayer()->findChild<QWidget*>("cloud-trash-page"); }));
         // Popped only when something lies over the settings, so a failed journey does not close
         // the settings themselves.
         if (topLayer() != settings) topLayer()->pop();
         ASSERT_TRUE(waitUntil([&] { return topLayer() == settings; }));
       }},
      {"settings-backup-download-mode",
       [&] {
         auto* mode = shown<harbeck::HbSelect>("settings-backup-download-mode");
         ASSERT_TRUE(mode);
         mode->toggle();
         ASSERT_TRUE(waitUntil([&] { return mode->menu() != nullptr; }));
         QTest::mouseClick(reinterpret_cast<QWidget*>(mode->menu()->items().at(0)), Qt::LeftButton);
         // The item at index 0 stands for a true value. If the choice does not take, the function
         // streamed after the assertion lists the visible controls of the top layer for the
         // failure message; it does not run on success.
         ASSERT_TRUE(waitUntil([&] { return mode->value().toBool(); }, 3000)) << [&] {
           std::string names;
           for (auto* c : topLayer()->findChildren<QWidget*>())
             if (c->isVisible() && !c->objectName().isEmpty()) names += c->objectName().toStdString() + " ";
           for (auto* b : topLayer()->findChildren<harbeck::HbButton*>())
             if (b->isVisible()) names += "[" + b->label().toStdString() + "] ";
           return names;
         }();
         update();
         EXPECT_TRUE(waitUntil([&] { return program.settingInFile("backup_download_all") == "true"; }));
       }},
      {"settings-backup-folder-" + root,
       [&] {
         click("settings-backup-folder-" + root);
         update();
         EXPECT_TRUE(waitUntil([&] {
           // The setting lists folders left out of the backup, so turning the folder off must add
           // its id.
           return program.settingInFile("desktop_backup_excluded_roots").contains(root);
         })) << program.settingInFile("desktop_backup_excluded_roots").toStdString();
       }},
      {"settings-backup-remote-delete",
       [&] {
         // The option's first value is not assumed. It is enough that saving changes what the file
         // holds.
         const QString before = program.settingInFile("desktop_remote_delete_here");
         click("settings-backup-remote-delete");
         update();
         EXPECT_TRUE(waitUntil([&] { return program.settingInFile("desktop_remote_delete_here") != before; }))
             << before.toStdString();
       }},
      {"settings-backup-delete",
       [&] {
         press("settings-backup-delete");
         auto* email = shown<harbeck::HbTextField>("backup-delete-email");
         ASSERT_TRUE(email);
         // The question wants the address of the signed-in account, the one signedInBefore made
         // from the user id. The confirm button is pressed only once it has become active.
         QTest::keyClicks(email->lineEdit(), "ada@example.org");
         drainEvents();
         press("backup-delete-confirm");
         EXPECT_TRUE(waitUntil([&] { return world().requestsTo("/v1/media/velodia", "DELETE") == 1; }));
       }},
      {"settings-backup-enabled",
       [&] {
         // The deletion before this opened a dialog of its own; the switch can be clicked only
         // when the settings are on top again.
         ASSERT_TRUE(waitUntil([&] { return topLayer() == settings; }))
             << "a dialog is left over the settings";
         click("settings-backup-enabled");
         update();
         EXPECT_TRUE(waitUntil([&] { return program.settingInFile("backup_enabled") == "false"; }));
       }},
  };
  // Update is no journey of its own but is pressed within several, so it counts as known.
  QStringList known{"settings-update"};
  for (const auto& j : journeys) known.append(j.first);
  expectJourneysFor("settings-page-backup", known);
  for (const auto& [key, run] : journeys) {
    SCOPED_TRACE(key.toStdString());
    run();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Settings → Account, signed in with another device of the account: each
// button reaches the account on the server.
TEST_F(SignedInJourneys, TheAccountSectionDoesWhatItSays) {
  // The cloud is set up here, ahead of startSignedIn, so that the second device is there when the
  // program starts. signedInBefore keeps a cloud that already exists and does not add a user it
  // already has.
  program.useFakeCloud();
  FakeCloud::Device phone;
  phone.id = "phone-1";
  phone.userId = "ada";
  phone.appId = "velodia";
  phone.platform = "android";
  phone.name = "Phone";
  program.outside->cloud.addUser("ada", "ada@example.org", "ada");
  program.outside->cloud.addDevice(phone);
  ASSERT_TRUE(startSignedIn());
  openSection(SettingsPage::account);
  const std::vector<std::pair<QString, std::function<void()>>> journeys{
      {"settings-account-sync-now",
       [&] {
         const int pulls = world().requestsTo("/v1/sync/velodia/pull");
         press("settings-account-sync-now");
         EXPECT_TRUE(waitUntil([&] { return world().requestsTo("/v1/sync/velodia/pull") > pulls; }));
       }},
      {"settings-account-avatar",
       [&] {
         auto* avatar = shown("settings-account-avatar");
         ASSERT_TRUE(avatar);
         QTest::mouseClick(avatar, Qt::LeftButton);
         EXPECT_TRUE(waitUntil([&] {
           // Reads the session back from the keyring as the program stored it, and looks there for
           // the flag that the click should have set.
           const auto record = StoredSession::fromJson(
               QJsonDocument::fromJson(world().keyring.values.value(kSessionSecretKey).toUtf8()).object());
           return record && record->photoHidden;
         })) << world().keyring.values.value(kSessionSecretKey).toStdString();
       }},
      {"settings-account-revoke-phone-1",
       [&] {
         // The device's row button may carry the same text as a question's confirm button. The
         // name check tells them apart, so the row's button is not clicked a second time when no
         // question came up.
         press("settings-account-revoke-phone-1");
         if (auto* confirm = buttonLabelled(LocalizationScope::find(w())->corvelleSync().signOut());
             confirm && confirm->objectName() != "settings-account-revoke-phone-1")
           QTest::mouseClick(confirm, Qt::LeftButton);
         EXPECT_TRUE(waitUntil([&] { return world().requestsTo("/v1/me/devices/phone-1", "DELETE") == 1; }));
       }},
      {"settings-account-sign-out",
       [&] {
         press("settings-account-sign-out");
         // The question's button has the same text as the one just pressed; it is found because
         // only the top layer is searched.
         auto* confirm = buttonLabelled(LocalizationScope::find(w())->corvelleSync().signOut());
         ASSERT_TRUE(confirm) << "the question did not show";
         QTest::mouseClick(confirm, Qt::LeftButton);
         EXPECT_TRUE(waitUntil([&] { return world().requestsTo("/v1/auth/logout", "POST") == 1; }));
         EXPECT_TRUE(waitUntil([&] { return !world().keyring.values.contains(kSessionSecretKey); }));
       }},
  };
  // Shown on this page but tried in DeleteAccountFromTheAccountSection, since it ends the session.
  QStringList known{"settings-account-delete"};
  for (const auto& j : journeys) known.append(j.first);
  expectJourneysFor("settings-page-account", known);
  for (const auto& [key, run] : journeys) {
    SCOPED_TRACE(key.toStdString());
    run();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Settings → Account → Delete account: the question takes the account's
// address, then the account is deleted on the server and this computer is
// signed out.
TEST_F(SignedInJourneys, DeleteAccountFromTheAccountSection) {
  ASSERT_TRUE(startSignedIn());
  openSection(SettingsPage::account);
  press("settings-account-delete");
  auto* email = shown<harbeck::HbTextField>("account-delete-email");
  ASSERT_TRUE(email);
  QTest::keyClicks(email->lineEdit(), "ada@example.org");
  drainEvents();
  press("account-delete-confirm");
  // requestsTo matches the beginning of the path, so a DELETE of anything below the account would
  // count as well; exactly one such request is expected in total.
  EXPECT_TRUE(waitUntil([&] { return world().requestsTo("/v1/me", "DELETE") == 1; }));
  // The server's side comes first, then this computer's: the session leaves the keyring and the
  // menu offers the sign-in again.
  EXPECT_TRUE(waitUntil([&] { return !world().keyring.values.contains(kSessionSecretKey); }));
  EXPECT_TRUE(waitUntil([&] { return menuHas("Account › Sign in…"); }));
}

// Signed in, the folder menu's "Included in backup" turns: unticked, the
// folder is left out of the backup in the settings file, and ticked again it
// is back in. Its other commands are the ones signed out.
TEST_F(SignedInJourneys, TheFolderMenuSignedInTurnsTheBackupOfAFolder) {
  ASSERT_TRUE(startSignedIn());
  const LibraryRoot root = w()->sections().state().roots.value(0);
  ASSERT_FALSE(root.id.isEmpty());
  const auto menu = [&] { return w()->sidebarCommands().folderMenu(root); };
  const QString included = texts().includedInBackup();
  // Three answers: ticked, unticked, or nullopt when the item is missing, which fails both
  // comparisons below.
  const auto ticked = [&]() -> std::optional<bool> {
    for (const harbeck::HbMenuEntry& e : menu())
      if (const auto* item = e.item(); item && item->label == included) return item->checked;
    return std::nullopt;
  };
  QStringList labels;
  for (const MenuCommand& c : enabledCommands(menu())) labels.append(c.path);
  // Compares the whole list, so a new, missing or moved command fails here, not only an unknown
  // one.
  EXPECT_EQ(labels, (QStringList{texts().rescan(), texts().showInFolder(), included,
                                 texts().removeFromLibraryEllipsis()}));
  EXPECT_EQ(ticked(), true);
  // Clicks the same item both times; whether it takes the folder out or puts it back depends on
  // the tick at that moment.
  const auto run = [&] {
    for (const MenuCommand& c : enabledCommands(menu()))
      if (c.path == included) c.run();
    drainEvents();
  };
  run();
  // The menu and the settings file are waited for separately, because the tick can turn before the
  // value is written.
  EXPECT_TRUE(waitUntil([&] { return ticked() == false; }));
  EXPECT_TRUE(
      waitUntil([&] { return program.settingInFile("desktop_backup_excluded_roots").contains(root.id); }));
  run();
  EXPECT_TRUE(waitUntil([&] { return ticked() == true; }));
  EXPECT_TRUE(
      waitUntil([&] { return !program.settingInFile("desktop_backup_excluded_roots").contains(root.id); }));
}

// Signed out, the Account and Backup sections each offer the sign-in.
TEST_F(Journeys, TheAccountAndBackupSectionsSignedOutOfferTheSignIn) {
  ASSERT_TRUE(startWithSongs());
  for (const auto& [page, key] : {std::pair{SettingsPage::account, QString("settings-page-account")},
                                  std::pair{SettingsPage::backup, QString("settings-page-backup")}}) {
    SCOPED_TRACE(key.toStdString());
    program.services().ui.actions->openSettings(w(), w()->actionWindow(), page);
    auto* section = shown(key);
    ASSERT_TRUE(section);
    QList<harbeck::HbButton*> buttons;
    for (auto* b : section->findChildren<harbeck::HbButton*>())
      if (b->isVisible() && b->isActionEnabled()) buttons.append(b);
    // Exactly one active button also rules out account or backup actions that would make no sense
    // without an account.
    ASSERT_EQ(buttons.size(), 1) << "signed out, the section offers only the sign-in";
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    EXPECT_TRUE(shown("sign-in-dialog")) << buttons.first()->objectName().toStdString();
    closeDialogs();
    // Both the sign-in and the settings under it must be gone before the next page is opened, or
    // its widgets could be looked up in the old dialog. Deferred deletions are delivered by hand,
    // as no outer event loop runs here to do it.
    ASSERT_TRUE(waitUntil([] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return openSignInDialogCount() == 0 && openSettingsDialogCount() == 0;
    }));
  }
}

// Signed in, the account card opens the account's menu: each enabled item
// has its journey, Sign out last.
TEST_F(SignedInJourneys, TheAccountCardMenuSignedInDoesWhatItSays) {
  ASSERT_TRUE(startSignedIn());
  auto* card = w()->findChild<AccountCard*>();
  ASSERT_TRUE(card);
  const CorvelleSyncLocalizations& sync = LocalizationScope::find(w())->corvelleSync();
  // Runs an item of the card's menu, taken afresh from the card each time, and reports a label
  // that is missing or disabled.
  const auto run = [&](const QString& label) {
    for (const MenuCommand& c : enabledCommands(card->menuEntries()))
      if (c.path == label) {
        c.run();
        drainEvents();
        return;
      }
    ADD_FAILURE() << "no enabled account card command " << label.toStdString();
  };
  // Makes a journey that opens a dialog, checks it and closes it again. It waits until no settings
  // dialog is left, since two of these follow one another and both open the settings.
  const auto opens = [&](const QString& label, const QString& key) {
    return [&, label, key] {
      run(label);
      EXPECT_TRUE(shown(key)) << key.toStdString();
      closeDialogs();
      ASSERT_TRUE(waitUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return openSettingsDialogCount() == 0;
      }));
    };
  };
  const std::vector<std::pair<QString, std::function<void()>>> journeys{
      {sync.syncNowLabel(),
       [&] {
         const int pulls = world().requestsTo("/v1/sync/velodia/pull");
         run(sync.syncNowLabel());
         EXPECT_TRUE(waitUntil([&] { return world().requestsTo("/v1/sync/velodia/pull") > pulls; }));
       }},
      {sync.accountOptions(), opens(sync.accountOptions(), "settings-page-account")},
      {texts().settingsEllipsis(), opens(texts().settingsEllipsis(), "settings-dialog")},
      {sync.signOut(),
       [&] {
         run(sync.signOut());
         // The menu item and the question's button share one text; the item is run as a command,
         // the button is then found in the dialog.
         auto* confirm = buttonLabelled(sync.signOut());
         ASSERT_TRUE(confirm) << "the question did not show";
         QTest::mouseClick(confirm, Qt::LeftButton);
         EXPECT_TRUE(waitUntil([&] { return world().requestsTo("/v1/auth/logout", "POST") == 1; }));
         EXPECT_TRUE(waitUntil([&] { return !world().keyring.values.contains(kSessionSecretKey); }));
       }},
  };
  // Checked while still signed in and before any journey runs, as the last of them signs out and
  // changes the menu.
  for (const MenuCommand& c : enabledCommands(card->menuEntries())) {
    const bool known =
        std::any_of(journeys.begin(), journeys.end(), [&](const auto& j) { return j.first == c.path; });
    EXPECT_TRUE(known) << "no journey for the account card's " << c.path.toStdString();
  }
  for (const auto& [label, journey] : journeys) {
    SCOPED_TRACE(label.toStdString());
    journey();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

#include "journeys_test.moc"

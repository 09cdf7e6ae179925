// The gallery's second page: the window furniture and the collections. A
// menu bar over a three-pane body: the sidebar, the songs table in a drop
// zone, and an inspector with the up-next list and the page pieces.

#include "kits/gallery/gallery_lists.h"

#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_drop_zone.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_reorderable_list.h"
#include "kits/harbeck/hb_shortcut_sheet.h"
#include "kits/harbeck/hb_sidebar.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_three_pane_layout.h"
#include "kits/harbeck/hb_title_bar.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace harbeck;
using namespace quillon;

namespace {

// Builds the lists page of the gallery from made-up data and either runs it, prints its
// accessibility tree or saves its picture. Texts are computed from a row number, so the table
// holds no stored songs; what the user changes is kept in one heap object that the callbacks share
// with the widgets. The table and queue report a change, a handler records it there, and the
// widget is then given the new value or repainted. The builder returns the root widget with
// pointers to the parts needed for the picture. Those parts must be driven after the window is
// shown and laid out, because the menu's place comes from a row's rectangle.
struct GalleryListsState {
  HbRowSelection selection = HbRowSelection({2, 3, 4}, 4, 2);
  std::optional<HbColumnSort> sort = HbColumnSort{"title", HbSortDirection::ascending};
  HbColumnWidths widths;
  std::set<QString> hidden;
  std::vector<QString> queue;
};

// These texts are UTF-8 with letters beyond ASCII, so galleryCell turns them into a QString with
// fromUtf8. The row is wrapped with % 8, a number that must follow the length of this array, as %
// 4 must follow the artists.
const char* const kGalleryTitles[] = {"Harbour Lights", "Night River",      "Glass and Stone",
                                      "Blue Echo",      "Straße der Tide",  "Café Amor",
                                      "Ærø in Winter",  "Fire on the Water"};
const char* const kGalleryArtists[] = {"The Söderlunds", "Marina Tide", "Echo Park", "Stone Glass"};

// Derives a cell from its row and column key alone, so the same pair gives the same text on each
// call. Rows count from 0 and must not be negative, since they index the arrays. Row 9 gives
// "Night River 10", artist 9 / 3 % 4 = 3, "Stone Glass", "Album 1" and 1979. An unknown key
// doesn't fail: it falls through to the time, as "time" itself does.
QString galleryCell(int row, const QString& key) {
  if (key == "title") return QString::fromUtf8(kGalleryTitles[row % 8]) + QStringLiteral(" %1").arg(row + 1);
  if (key == "artist") return QString::fromUtf8(kGalleryArtists[row / 3 % 4]);
  if (key == "album") return QStringLiteral("Album %1").arg(row / 12 + 1);
  if (key == "year") return QString::number(1970 + row % 50);
  // The seconds are padded to two digits with a zero: row 9 gives 2 + 1 = 3 minutes and 63 % 60 =
  // 3 seconds, so "3:03" and not "3:3".
  return QStringLiteral("%1:%2").arg(2 + row % 4).arg(row * 7 % 60, 2, 10, QLatin1Char('0'));
}

// Builds a fresh set of entries on each call, shared by a right click on a row and by the
// picture's openMenu. The handlers are empty, so choosing an entry changes nothing in the table.
// "Show in Files (no file)" is the one item built with no handler at all, which puts that case
// beside the others.
HbMenuEntries galleryRowMenu() {
  HbMenuItem play{"Play", [] {}};
  play.shortcut = PrimaryShortcut{{Qt::Key_Return}, {Qt::Key_Return}};
  HbMenuItem next{"Play next", [] {}};
  next.shortcut = PrimaryShortcut{{Qt::Key_Return, false, false, true}, {Qt::Key_Return, false, false, true}};
  HbMenuItem favourite{"Favorite", [] {}};
  favourite.checked = true;
  favourite.shortcut = PrimaryShortcut::of(Qt::Key_Period);
  HbMenuItem trash{"Move to Trash", [] {}};
  trash.shortcut = PrimaryShortcut::of(Qt::Key_Delete);
  return {play,
          next,
          HbMenuDivider{},
          favourite,
          HbSubmenu{"Add to playlist", {HbMenuItem{"Road trip", [] {}}}},
          HbMenuItem{"Show in Files (no file)"},
          HbMenuDivider{},
          trash};
}

// Holds the text and keys for the sheet; nothing here binds a key to an action. Both the Help menu
// and runListsGallery ask for this list. The last section has a title and no rows, which makes it
// a closing sentence under the tables.
std::vector<HbShortcutSection> galleryShortcutSections() {
  const auto row = [](const char* label, PrimaryShortcut keys) { return HbShortcutRow{label, keys}; };
  return {
      {"File",
       {row("Settings", PrimaryShortcut::of(Qt::Key_Comma)),
        row("New playlist", PrimaryShortcut::of(Qt::Key_N)),
        row("Add folder…", PrimaryShortcut::of(Qt::Key_O, true)),
        row("Close window",
            PrimaryShortcut{{Qt::Key_W, false, true, false, true}, {Qt::Key_F4, false, false, true}})}},
      {"Controls",
       {row("Play / Pause", PrimaryShortcut{{Qt::Key_Space}, {Qt::Key_Space}}),
        row("Next", PrimaryShortcut::of(Qt::Key_Right)),
        row("Forward 5 s", PrimaryShortcut::of(Qt::Key_Right, false, true)),
        row("Volume up", PrimaryShortcut::of(Qt::Key_Up)),
        row("Mute", PrimaryShortcut::of(Qt::Key_Down, false, true))}},
      {"Song",
       {row("Play next",
            PrimaryShortcut{{Qt::Key_Return, false, false, true}, {Qt::Key_Return, false, false, true}}),
        row("Remove from playlist", PrimaryShortcut{{Qt::Key_Backspace}, {Qt::Key_Delete}}),
        row("Move to Trash", PrimaryShortcut::of(Qt::Key_Delete))}},
      {"View", {row("Full Screen", PrimaryShortcut{{Qt::Key_F, true, false, false, true}, {Qt::Key_F11}})}},
      {"Media keys work while the Velodia window is focused.", {}}};
}

// Builds the sidebar from the inside out: items first, then the groups that take them, then the
// sidebar around the groups and the account button. The window pointer is only passed on to the
// sidebar.
QWidget* gallerySidebar(HbTitleBarWindow* window) {
  auto* songs = new HbSidebarItem("Songs", QlIcons::musicNote, [] {});
  songs->setSelected(true);
  // Matches the row count given to the songs table in buildListsGallery; change both together,
  // since nothing links them.
  songs->setCount(100000);
  auto* albums = new HbSidebarItem("Albums", QlIcons::disc, [] {});
  albums->setCount(812);
  auto* artists = new HbSidebarItem("Artists", QlIcons::person, [] {});
  auto* favourites = new HbSidebarItem("Favorites", QlIcons::heart, [] {});
  favourites->setMenuItems({HbMenuItem{"Play all", [] {}}});
  auto* library = new HbDisclosureGroup("Library", {songs, albums, artists, favourites});
  auto* roadTrip = new HbSidebarItem("Road trip", QlIcons::playlistMusicSongSound, [] {});
  auto* rainy = new HbSidebarItem("A rainy Sunday with a playlist name too long",
                                  QlIcons::playlistMusicSongSound, [] {});
  auto* add = new HbIconButton(QlIcons::plus, "New playlist", [] {});
  auto* playlists = new HbDisclosureGroup("Playlists", {roadTrip, rainy}, add);
  auto* collapsed = new HbDisclosureGroup("Devices", {new HbSidebarItem("Laptop", QlIcons::laptop, [] {})});
  collapsed->header()->activate();  // shown collapsed
  // The painter has no widget to ask for colours, so it uses the theme of the window that is
  // active at the time of painting. Its sizes scale with s: at 28 the corner radius is 2 * 28 / 7
  // = 8 and the font is int(11.2) = 11 pixels.
  auto* avatar = new AccountPhotoTile(28, HbAccountPhotoRef{"u1", std::nullopt, false}, nullptr,
                                      [](QPainter& p, const QRectF& box, double s) {
                                        // Stands in for the screens' initials avatar.
                                        auto* any = QApplication::activeWindow();
                                        const auto& scheme = kitThemeOf(any);
                                        fillRounded(p, box, 2 * s / 7, scheme.accent);
                                        QFont f = familyWeightFont(QlFontFamily::notoSans, 500);
                                        f.setPixelSize(int(0.4 * s));
                                        p.setFont(f);
                                        p.setPen(scheme.onAccent.toQColor());
                                        p.drawText(box, Qt::AlignCenter, "MS");
                                      });
  auto* account =
      new HbAvatarButton("Marina Söderlund", QString("marina@example.com"), avatar, [](QPoint) {});
  return new HbSidebar({library, playlists, collapsed}, account, window, "Sidebar");
}

}  // namespace

// Builds the whole page without showing it. The caller puts the root in a window and keeps
// titleBarWindow alive as long as the sidebar that was given it.
GalleryListsPage buildListsGallery(HbTitleBarWindow* titleBarWindow) {
  // On the heap because the callbacks below keep this pointer and run long after the function has
  // returned. It must outlive the table and the queue list.
  auto* state = new GalleryListsState;
  for (int i = 0; i < 30; ++i) state->queue.push_back(galleryCell(i, "title"));
  GalleryListsPage page;

  // Centre: the songs table over 100,000 rows, in a drop zone.
  auto* table = new HbColumnList;
  table->setObjectName("songs-list");
  // The first text in a column is its key, which ties it to galleryCell and to the maps of widths
  // and hidden columns. A new column needs a branch in galleryCell, or it shows the time text.
  HbColumn title{"title", "Title", 0, 160};
  title.flexible = true;
  HbColumn year{"year", "Year", 64, 48};
  year.alignEnd = true;
  HbColumn time{"time", "Time", 64, 48};
  time.alignEnd = true;
  table->setColumns(
      {title, HbColumn{"artist", "Artist", 170, 80}, HbColumn{"album", "Album", 150, 80}, year, time});
  table->setRowCount(100000);
  // Text is asked for by row and key when it is needed, so 100,000 rows need no stored strings.
  table->setCellText([](int row, const HbColumn& c) { return galleryCell(row, c.key); });
  table->setSemanticsLabel("Songs");
  table->setRowSemanticsLabel([](int row) { return galleryCell(row, "title"); });
  table->setSelection(state->selection);
  table->setSort(state->sort);
  // The handler records the selection, then hands it back to the table. The sort, width and
  // visibility handlers below follow the same two steps, so the state and the table agree.
  table->setOnSelectionChanged([table, state](const HbRowSelection& s) {
    state->selection = s;
    table->setSelection(s);
  });
  // Sorting changes the recorded column and direction but not the rows, because galleryCell
  // depends on the row number alone.
  table->setOnSortChanged([table, state](const HbColumnSort& s) {
    state->sort = s;
    table->setSort(s);
  });
  // A resize adds or replaces the entry for one key and the whole map is passed on, so columns
  // resized earlier keep their widths.
  table->setOnColumnResized([table, state](const QString& key, double w) {
    state->widths[key] = w;
    table->setColumnWidths(state->widths);
  });
  // The set holds the hidden columns, so showing one removes its key. Hiding a column twice or
  // showing one that is already visible leaves the set as it was.
  table->setOnColumnVisibilityChanged([table, state](const QString& key, bool visible) {
    if (visible)
      state->hidden.erase(key);
    else
      state->hidden.insert(key);
    table->setHiddenColumns(state->hidden);
  });
  table->setOnActivate([](int) {});
  table->setOnRowContextMenu([table](int, QPoint at) { showContextMenu(table, galleryRowMenu(), at); });
  auto* zone =
      new HbDropZone([](const std::vector<HbDroppedFile>&, QPoint) {}, table, "Drop songs to add them");

  // Inspector: the up-next list, then the page pieces.
  auto* inspector = new QWidget;
  auto* column = new QVBoxLayout(inspector);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);
  column->addWidget(new HbTextBlock("Up next", sectionTitleStyle, 1));
  auto* queue = new HbReorderableList;
  queue->setObjectName("up-next-list");
  queue->setItemCount(int(state->queue.size()));
  queue->setSemanticsLabel("Up next");
  queue->setRowSemanticsLabel([state](int i) { return state->queue[i]; });
  // Splits a row into two lines: the title loses 20 pixels at the bottom and the caption starts 20
  // lower. In a row 40 pixels high each line gets 20, with 12 pixels free at either side.
  queue->setItemPainter([queue, state](QPainter& p, const QRectF& row, int i, HbReorderableItemState) {
    drawElidedLine(p, row.adjusted(12, 0, -12, -20), strongTextStyle(queue), state->queue[i]);
    drawElidedLine(p, row.adjusted(12, 20, -12, 0), captionTextStyle(queue), galleryCell(i, "artist"));
  });
  // Here "to" counts places after the moved entry has been taken out. With A B C D, moving 0 to 2
  // first leaves B C D, then gives B C A D. Both indexes must lie between 0 and the size less one;
  // the highest "to" then appends at the end.
  queue->setOnReorder([queue, state](int from, int to) {
    // Copied before the erase, which would otherwise destroy the text about to be inserted.
    const QString moved = state->queue[from];
    state->queue.erase(state->queue.begin() + from);
    state->queue.insert(state->queue.begin() + to, moved);
    // The number of entries is unchanged, so a repaint is enough: the painter reads the new order
    // from the state.
    queue->viewport()->update();
  });
  queue->setFixedHeight(5 * 40);
  column->addWidget(queue);
  auto* control = new HbButton("Choose…", [] {});
  column->addWidget(
      new HbFormRow("Crossfade", QString("Blend the end of one song into the next"), control, 140));
  column->addWidget(new HbSkeletonList(3));
  // A second drop zone, apart from the one around the table. This one is returned as page.dropZone
  // and gets the pretend drag in the picture. Its stretch of 1 gives it the height left over in
  // the inspector.
  auto* lone = new HbDropZone(
      [](const std::vector<HbDroppedFile>&, QPoint) {},
      new HbEmptyState("No folders yet", QString("Add a folder to see its songs here."), QlIcons::folder,
                       {new HbButton(
                           "Add folder", [] {}, HbButtonKind::primary)}),
      "Drop a folder");
  lone->setMinimumHeight(170);
  column->addWidget(lone, 1);

  // In the 1380-pixel window these widths leave at most 1380 - 240 - 330 = 810 pixels for the
  // songs table.
  HbThreePaneLayout::Params params;
  params.sidebarWidth = 240;
  params.inspectorWidth = 330;
  auto* panes = new HbThreePaneLayout(gallerySidebar(titleBarWindow), zone, inspector, params);

  HbMenuBarModel menus;
  menus.menus.push_back(HbSubmenu{"File",
                                  {HbMenuItem{"New Playlist", [] {}, PrimaryShortcut::of(Qt::Key_N)},
                                   HbMenuItem{"Add Folder…", [] {}, PrimaryShortcut::of(Qt::Key_O, true)},
                                   HbMenuDivider{}, HbProvidedMenuItem{HbProvidedMenuItemType::services},
                                   HbMenuItem{"Quit", [] {}, PrimaryShortcut::of(Qt::Key_Q)}}});
  menus.menus.push_back(HbSubmenu{"Edit", {HbMenuItem{"Undo", {}, PrimaryShortcut::of(Qt::Key_Z)}}});
  menus.menus.push_back(HbSubmenu{"View", {}});
  menus.menus.push_back(HbSubmenu{"Window", {}, false});
  menus.menus.push_back(HbSubmenu{"Help", {}});
  // The menu bar doesn't exist yet while its model is being filled, so the handler keeps the panes
  // instead. It looks up their theme and window when the entry is chosen, by which time the page
  // sits in its real window.
  QWidget* menuContext = panes;
  // Index 4 is Help, the fifth menu pushed above. Adding or moving a menu before it means changing
  // this number.
  menus.menus[4].children.push_back(HbMenuItem{"Keyboard Shortcuts",
                                               [menuContext] {
                                                 const auto& s = kitThemeOf(menuContext);
                                                 (void)showShortcutSheet(
                                                     menuContext->window(), galleryShortcutSections(),
                                                     {lerp(s.background, s.text, 0.5).withAlpha(0.3), true});
                                               },
                                               PrimaryShortcut::of(Qt::Key_Slash)});
  page.root = new HbMenuBar(menus, panes);
  page.table = table;
  page.dropZone = lone;
  // Call this once the page is shown and laid out, and while the table exists, since it keeps a
  // bare pointer to it.
  page.openMenu = [table] {
    const QRect r = table->rowRect(3);
    table->setFocus();
    // Turned on by hand because the focus comes from code here, not from a key press.
    HbFocusHighlight::instance().setVisible(true);
    // Places the pointer 5 * 28 = 140 pixels below the centre of row 3, so the hovered look falls
    // on a different row from the one that has the menu. The point is in viewport coordinates, and
    // so the event goes to the viewport, not to the table.
    QEnterEvent hover(QPointF(200, r.center().y() + 5 * 28), QPointF(), QPointF());
    QApplication::sendEvent(table->viewport(), &hover);
    auto* menu =
        showContextMenu(table, galleryRowMenu(), table->viewport()->mapToGlobal(QPoint(260, r.bottom())));
    // The result can be null, so the first entry is focused only when a menu did open.
    if (menu) menu->focusFirst();
  };
  return page;
}

namespace {

// Answers the sidebar's title bar calls for a page that has no native window to steer: a drag or a
// double click does nothing.
struct GalleryListsWindow : HbTitleBarWindow {
  bool hasNativeWindow() const override { return false; }
  void performTitleBarDoubleClick() override {}
  void startWindowDrag() override {}
};

}  // namespace

// Tries its modes in a fixed order: the tree first, then the interactive window, then the picture.
// When both a tree and a screenshot are asked for, the tree is printed and no file is written. The
// sheet can be combined with each mode.
int runListsGallery(QApplication& app, bool rightToLeft, bool printTree, const QString& screenshot,
                    const std::function<void(QWidget*)>& treePrinter, bool shortcutSheet) {
  // Declared before the window so that it is destroyed after it; the sidebar inside the window was
  // given a pointer to this object.
  GalleryListsWindow titleBarWindow;
  QWidget window;
  window.setWindowTitle("Velodia kit gallery: lists");
  if (rightToLeft) window.setLayoutDirection(Qt::RightToLeft);
  window.setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  GalleryListsPage page = buildListsGallery(&titleBarWindow);
  outer->addWidget(page.root);
  window.resize(1380, 860);
  window.show();
  if (shortcutSheet) {
    const auto& s = kitThemeOf(&window);
    // Nobody waits for its answer; the sheet closes with the window.
    (void)showShortcutSheet(&window, galleryShortcutSections(),
                            {lerp(s.background, s.text, 0.5).withAlpha(0.3), true});
  }
  if (printTree) {
    // Lets the events queued by show() run first, so the tree is read from a page that has been
    // laid out.
    QApplication::processEvents();
    treePrinter(&window);
    return 0;
  }
  if (screenshot.isEmpty()) return app.exec();

  QApplication::processEvents();
  window.activateWindow();
  QApplication::setActiveWindow(&window);  // no window manager runs under Xvfb
  // Files held over the empty state's zone, and a row menu open over the table.
  QMimeData* files = new QMimeData;
  // The event doesn't own this data, so it is kept until the picture has been taken and deleted in
  // the timer's callback.
  files->setUrls({QUrl::fromLocalFile("/tmp")});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, files, Qt::LeftButton, Qt::NoModifier);
  // With the sheet open the picture is of the sheet, so neither the drag nor the row menu is
  // started under it.
  if (!shortcutSheet) {
    QApplication::sendEvent(page.dropZone, &enter);
    page.openMenu();
  }
  // Capturing by reference works because app.exec() below keeps this function, and so its locals,
  // alive until the callback has run. The 600 ms let the page settle; a failed save ends the
  // program with code 1.
  QTimer::singleShot(600, [&] {
    const bool ok = window.grab().save(screenshot);
    delete files;
    app.exit(ok ? 0 : 1);
  });
  return app.exec();
}

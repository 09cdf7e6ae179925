#pragma once

#include "app/library/action_window.h"
#include "app/library/drop_importer.h"
#include "app/library/root_files.h"
#include "app/model/playlist_action_ports.h"
#include "app/ui/library/songs_table_controller.h"
#include "app/ui/shell/account_prompts.h"
#include "app/ui/shell/dialog_barrier.h"
#include "app/ui/shell/play_commands.h"
#include "app/ui/shell/section_navigator.h"
#include "app/ui/shell/window_actions.h"
#include "app/ui/shell/window_commands.h"
#include "app/ui/shell/window_texts.h"
#include "kits/harbeck/hb_drop_zone.h"
#include "kits/harbeck/hb_menu_model.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <memory>

class QListView;
class QVBoxLayout;

namespace harbeck {
class HbDialog;
class HbHeaderBar;
class HbIconButton;
class HbMenuBar;
class HbShortcutBindings;
class HbSearchField;
class HbSidebarItem;
class HbStatusBar;
class HbTabbedPanel;
class HbTextBlock;
class HbThreePaneLayout;
class HbTitleBarWindow;
class HbToaster;
class HbWindowLayoutController;
}  // namespace harbeck

namespace velodia {

class AccountCard;
class Clock;
class ShellSidebar;
class SectionBodyView;
class SongDetailsPanel;
class SongsTableView;
class TransportBar;
class TransportPlayer;
class Timer;
class UpNextPanel;
class UpNextSources;

// What the library window takes from the layers below; the composition root
// fills it from the service locator.
struct LibraryWindowServices {
  harbeck::HbWindowLayoutController* layout = nullptr;
  harbeck::HbTitleBarWindow* nativeWindow = nullptr;
  // Factories: one navigator and one songs table for the window's life.
  std::function<std::shared_ptr<SectionNavigator>()> sections;
  std::function<std::shared_ptr<SongsTableController>()> songsTable;
  WindowPlayer* player = nullptr;
  // The transport bar's player; without it the window has no bar (tests of the frame).
  TransportPlayer* transport = nullptr;
  harbeck::HbToaster* toaster = nullptr;
  Clock* clock = nullptr;
  // Files and folders dropped on the centre, with the window that reports.
  std::function<void(std::shared_ptr<ActionWindow> window, QList<HbDroppedFile> items)> dropImport;
  // Whether the app's own folder exists and can be reached, for notices.
  std::function<Task<AppFolderPresence>()> appFolder;
  std::function<void()> startImport;
  // The account flows the prompts start; absent until the account screens exist.
  std::function<void()> otherOwnerFlow;
  std::function<void()> firstRunFlow;
  std::function<bool()> signInDialogOpen;
  // The library's, playlists', account's and later screens' actions.
  WindowActions* actions = nullptr;
  // The account's photo tile for the account card; none shows the person icon.
  std::function<QWidget*()> accountAvatar;
  // The library screens' actions; an absent one leaves its button disabled.
  std::function<void(std::shared_ptr<ActionWindow> window)> addFolder;
  std::function<void()> openSignIn;
  std::function<Task<void>(qint64 playlistId)> deletePlaylist;
  // Where a song's file lies, and showing it in the file manager.
  std::function<Task<QList<RootFile>>(QString fileKey)> rootFiles;
  std::function<void(const Song& song)> revealSong;
  std::function<void(PlaylistActionViewPtr view, Playlist playlist, QString name)> renamePlaylist;
  // The up-next panel's player and library, one for the window's life; none
  // leaves the pane's first page empty.
  std::function<std::shared_ptr<UpNextSources>()> upNext;
  // The notices strip above the section content; none leaves it out.
  std::function<QWidget*(NoticesCommands commands)> noticesPanel;
};

// True while a quit request runs: the exit hook then stops the transfers
// before the window closes.
bool quitInProgress();

// What File → Quit does: the before-close hooks run, then the window closes
// for good and the program ends. Any caller that ends the program goes
// through here.
void quitApplication(WindowActions* actions);

namespace shell {

// The program's one main view: toolbar, sidebar, centre and inspector around
// one section navigator and one songs table. Built and laid out in
// library_window.cpp; its command table, selection flows and focus order
// each have a library_window_*.cpp beside it.
class LibraryWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSearchDebounceMs = 150;
  static constexpr int kSearchWidth = 200;

  explicit LibraryWindow(LibraryWindowServices services, QWidget* parent = nullptr);
  ~LibraryWindow() override;

  SectionNavigator& sections() const { return *sections_; }
  SongsTableController& songsTable() const { return *table_; }
  PlayCommands& playCommands() const { return *play_; }
  SongsTableView* songsTableView() const { return songsView_; }
  SectionBodyView* sectionBody() const { return body_; }
  TransportBar* transportBar() const { return transport_; }
  UpNextPanel* upNextPanel() const { return upNext_; }
  // The album or artist page of a song of the library.
  void openAlbumOfSong(qint64 songId);
  void openArtistOfSong(qint64 songId);

  // Search field.
  void onSearchChanged(const QString& text, bool immediate = false);
  void clearSearch();
  void focusSearch();

  // Sections.
  void openSection(const SectionTarget& target);
  void pushSection(const SectionTarget& target);
  void goBack();

  // Play commands over the current section.
  void playAllInSection();
  void shuffleAllInSection();
  void playFromRow(int row);
  void playSelection();
  void appendToQueueFromWindow(SongIds ids);
  void insertIntoQueueFromWindow(int index, SongIds ids);
  // Songs dropped on the up-next panel: inserted at `index`, or played when the queue is empty.
  void dropSongsIntoQueue(int index, SongIds ids);
  void playNextFromWindow(SongIds ids);

  // What the toolbar and the footer show.
  QString titleText() const;
  const WindowStatusValues& statusValues() const { return status_; }
  void setBackupSummary(const WindowBackupSummary& summary);
  void setAccountId(const std::optional<QString>& accountId);

  // The window as the library's actions see it, valid while the window lives.
  std::shared_ptr<ActionWindow> actionWindow();
  PlaylistActionViewPtr playlistActionView();

  void showToast(const QString& text, LibraryToastKind kind = LibraryToastKind::info,
                 const QString& actionLabel = {}, std::function<void()> action = {});

  // The commands of this build and the command sets of the panes.
  const WindowCommands& commands() const { return commands_; }
  const SelectionActions& selectionActions() const { return selection_; }
  SidebarCommands sidebarCommands();
  TransportCommands transportCommands();
  NoticesCommands noticesCommands();
  FolderCommands folderCommands();
  AccountCommands accountCommands();
  bool textFieldFocused() const { return textFieldFocused_; }
  void showCurrentSong();
  void revealRow(qint64 songId);
  void showShortcuts();
  // File → Quit.
  void runQuit();

  // The centre's body below the toolbar: the section's view. The one given
  // replaces the current body, which is deleted.
  QWidget* centreBody() const { return centreBody_; }
  void setCentreBody(QWidget* body);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Keys that reach the window's own focus node go to its bindings; F6 and
  // Shift+F6 move between the window's regions.
  void keyPressEvent(QKeyEvent* event) override;
  // Tab and Shift+Tab walk the window in reading order; a focused control
  // that goes away hands focus to the window's own node.
  bool focusNextPrevChild(bool next) override;

 private:
  QWidget* buildSidebar();
  QWidget* buildCentre();
  QWidget* buildInspector();
  void applyTexts();
  void onSectionState();
  void onTableState();
  void onLayout();
  void refreshToolbar();
  void refreshStatus();
  void refreshTableInputs();
  void refreshBody();
  void refreshDetails();
  harbeck::HbMenuEntries playlistMenu(const Playlist& playlist);
  harbeck::HbMenuEntries groupMenu(SongIds ids, PlaySource source, harbeck::HbMenuEntries extra = {});
  void refreshTransportInputs();
  void onPromptInputs();
  void onNotice(const PlaybackNotice& notice);
  bool searchActive() const;
  void rebuildCommands();
  WindowCommandHandlers commandHandlers();
  SelectionHandlers selectionHandlers();
  void onFocusChanged(QWidget* old);
  // The window's regions in reading order: menu bar, sidebar, toolbar,
  // section, status, inspector, transport, and what floats over them.
  QList<QList<QWidget*>> focusRegions() const;
  int regionOf(const QWidget* w, const QList<QList<QWidget*>>& regions) const;
  void moveToRegion(bool forward);
  // Whether focus is on nothing of use: none, the window's node, the window itself.
  bool focusIsIdle() const;
  // After the next turn, if focus is still idle: the section's first control
  // (when `toSection`), else the window's own node.
  void settleFocusLater(bool toSection, int turns = 3);
  void toggleFavoriteOfSelection();
  void showFileOfSelection();
  void copyFilesOfSelection();
  void editInfoOfSelection();
  void moveSelectionInPlaylist(int step);
  void undoLastAction();
  void newPlaylistFlow();

  LibraryWindowServices services_;
  std::shared_ptr<SectionNavigator> sections_;
  std::shared_ptr<SongsTableController> table_;
  std::unique_ptr<PlayCommands> play_;
  harbeck::HbThreePaneLayout* panes_ = nullptr;
  harbeck::HbHeaderBar* toolbar_ = nullptr;
  harbeck::HbIconButton* sidebarToggle_ = nullptr;
  harbeck::HbIconButton* back_ = nullptr;
  harbeck::HbIconButton* manualOrder_ = nullptr;
  harbeck::HbIconButton* playAll_ = nullptr;
  harbeck::HbIconButton* shuffleAll_ = nullptr;
  harbeck::HbSearchField* search_ = nullptr;
  harbeck::HbTextBlock* title_ = nullptr;
  harbeck::HbStatusBar* footer_ = nullptr;
  harbeck::HbDropZone* drop_ = nullptr;
  harbeck::HbTabbedPanel* inspector_ = nullptr;
  QWidget* diskFull_ = nullptr;
  SongsTableView* songsView_ = nullptr;
  SectionBodyView* body_ = nullptr;
  SongDetailsPanel* details_ = nullptr;
  UpNextPanel* upNext_ = nullptr;
  QStackedWidget* inspectorPages_ = nullptr;
  TransportBar* transport_ = nullptr;
  ShellSidebar* sidebar_ = nullptr;
  AccountCard* accountCard_ = nullptr;
  harbeck::HbMenuBar* menuBar_ = nullptr;
  harbeck::HbShortcutBindings* bindings_ = nullptr;
  QVBoxLayout* centreColumn_ = nullptr;
  QWidget* centreBody_ = nullptr;
  QPointer<harbeck::HbDialog> sheet_;
  WindowCommands commands_;
  SelectionActions selection_;
  bool textFieldFocused_ = false;
  // Set once a control of the window had focus: before that, idle focus goes to the section.
  bool focusSettled_ = false;
  QMetaObject::Connection focusWatch_;
  // A section change whose page is to take the focus once it shows, and
  // where focus was when it came.
  bool sectionFocusPending_ = false;
  QPointer<QWidget> sectionFocusFrom_;
  std::optional<qint64> pendingReveal_;
  std::unique_ptr<Timer> searchTimer_;
  WindowStatusValues status_;
  WindowBackupSummary backup_;
  std::optional<QString> accountId_;
  AccountPromptGate prompts_;
  SectionTarget shownSection_;
  int inspectorPage_ = 0;
};

}  // namespace shell
}  // namespace velodia

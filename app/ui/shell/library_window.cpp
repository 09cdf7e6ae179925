/*
 * Builds the main library window and keeps it in step with its controllers. User actions go to the
 * section navigator, the songs table, the layout controller or the play commands; their change
 * signals come back to handlers that refresh the toolbar, body, table inputs, status and commands
 * from current state. The widgets are built before the signals are connected, and the controllers
 * start after that. Texts come from the localization scope found at the time of use, and most
 * refreshes that need one do nothing without it.
 */
#include "app/ui/shell/library_window.h"

#include "app/ui/settings/sign_in_dialog.h"

#include "app/core/clock.h"
#include "app/messages/app_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/playback/media_session.h"
#include "app/ui/library/library_menus.h"
#include "app/ui/library/section_body.h"
#include "app/ui/library/song_details.h"
#include "app/ui/library/song_texts.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/library/status_footer.h"
#include "app/ui/library/window_action_port.h"
#include "app/ui/library/window_playlist_port.h"
#include "app/ui/player/transport_bar.h"
#include "app/ui/player/up_next_panel.h"
#include "app/ui/shell/account_card.h"
#include "app/ui/shell/details_song.h"
#include "app/ui/shell/shell_sidebar.h"
#include "app/ui/shell/song_drag.h"
#include "app/ui/shell/window_menus.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_header_bar.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/harbeck/hb_shortcut_bindings.h"
#include "kits/harbeck/hb_sidebar.h"
#include "kits/harbeck/hb_status_bar.h"
#include "kits/harbeck/hb_tabs.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_three_pane_layout.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velodia {

using harbeck::HbIconButton;
using quillon::QlIcons;

namespace {

// The frame's surface in the scheme's background colour.
class ShellSurface : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The colour is looked up at each paint and not stored, so a scheme change needs only a
    // repaint.
    p.fillRect(rect(), quillon::kitThemeOf(this).background.toQColor());
  }
};

}  // namespace

namespace {
// The one flag behind quitInProgress() and quitApplication(), kept in a function so that the
// writable reference stays within this source file.
bool& quitInProgressFlag() {
  static bool flag = false;
  return flag;
}
}  // namespace

// True from the start of quitApplication() until its quit task ends, whether it succeeds or fails.
bool quitInProgress() {
  return quitInProgressFlag();
}

namespace {

// Info leaves the switch for the shared return, which also gives any value outside the enum a
// kind. With no default label, the compiler can warn when a new kind is not handled.
harbeck::HbToastKind toastKindOf(LibraryToastKind kind) {
  switch (kind) {
    case LibraryToastKind::success: return harbeck::HbToastKind::success;
    case LibraryToastKind::error: return harbeck::HbToastKind::error;
    case LibraryToastKind::info: break;
  }
  return harbeck::HbToastKind::info;
}

}  // namespace

namespace shell {

// The navigator, table and play commands must exist before the panes are built, since the build
// methods create views on them and callbacks into them.
LibraryWindow::LibraryWindow(LibraryWindowServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("library-window"));
  sections_ = services_.sections();
  table_ = services_.songsTable();
  play_ = std::make_unique<PlayCommands>(
      *services_.player,
      [this]() -> const VelodiaCoreLocalizations* {
        // Gives the play commands no texts while the window is hidden or outside a scope.
        const LocalizationScope* scope = LocalizationScope::find(this);
        return scope && isVisible() ? &scope->core() : nullptr;
      },
      [this](const QString& text) { showToast(text); });
  // Built anew for each language: the desktop's media controls follow.
  if (const LocalizationScope* scope = LocalizationScope::find(this))
    services_.player->setMediaSessionLabels(mediaSessionLabels(scope->locale()));

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);
  auto* surface = new ShellSurface(this);
  frame->addWidget(surface);
  auto* body = new QVBoxLayout(surface);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);

  const harbeck::HbWindowLayout& layout = services_.layout->layout();
  harbeck::HbThreePaneLayout::Params params;
  params.sidebarWidth = layout.sidebarWidth;
  params.sidebarVisible = layout.sidebarVisible;
  params.inspectorWidth = layout.inspectorWidth;
  params.inspectorVisible = layout.inspectorVisible;
  // C++ does not fix the order in which these three build calls run, so none of them may rely on a
  // widget that another creates.
  panes_ = new harbeck::HbThreePaneLayout(buildSidebar(), buildCentre(), buildInspector(), params, surface);
  harbeck::HbWindowLayoutController* controller = services_.layout;
  // Dragging or toggling a pane writes to the controller, whose layoutChanged signal comes back
  // through onLayout(). The callbacks hold the controller itself and do not need the window.
  panes_->setOnSidebarWidthChanged([controller](double w) { controller->setSidebarWidth(w); });
  panes_->setOnInspectorWidthChanged([controller](double w) { controller->setInspectorWidth(w); });
  panes_->setOnSidebarVisibleChanged([controller](bool v) { controller->setSidebarVisible(v); });
  panes_->setOnInspectorVisibleChanged([controller](bool v) { controller->setInspectorVisible(v); });
  // The menu bar over the shortcut scope over the panes.
  bindings_ = new harbeck::HbShortcutBindings;
  bindings_->setChild(panes_);
  bindings_->setShortcuts(windowShortcutMap(harbeck::currentPlatform()));
  menuBar_ = new harbeck::HbMenuBar({}, bindings_, surface);
  body->addWidget(menuBar_, 1);
  if (services_.transport) {
    transport_ = new TransportBar(*services_.transport, surface);
    body->addWidget(transport_);
  }
  connect(controller, &harbeck::HbWindowLayoutController::layoutChanged, this, &LibraryWindow::onLayout);

  // The window's own focus node: it takes focus when nothing inside does.
  setFocusPolicy(Qt::ClickFocus);
  setObjectName(QStringLiteral("janela"));
  // Read as the program when the focus falls back to it.
  setAccessibleName(QStringLiteral("Velodia"));

  connect(sections_.get(), &SectionNavigator::stateChanged, this, &LibraryWindow::onSectionState);
  connect(table_.get(), &SongsTableController::stateChanged, this, &LibraryWindow::onTableState);
  connect(services_.player, &WindowPlayer::mirrorChanged, this, &LibraryWindow::refreshToolbar);
  connect(services_.player, &WindowPlayer::notice, this, &LibraryWindow::onNotice);
  connect(services_.player, &WindowPlayer::songFailed, this, [this](const QString& title) {
    if (const LocalizationScope* scope = LocalizationScope::find(this); scope && isVisible())
      showToast(scope->app().couldntPlay(title), LibraryToastKind::error);
  });

  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget* old, QWidget*) { onFocusChanged(old); });
  // Account prompts held back while signing in come up once the dialog closes.
  connect(&signInDialogOpen(), &SignInDialogOpen::changed, this, &LibraryWindow::onPromptInputs);
  if (services_.actions) {
    connect(services_.actions, &WindowActions::stateChanged, this, &LibraryWindow::rebuildCommands);
    connect(services_.actions, &WindowActions::accountChanged, this, &LibraryWindow::rebuildCommands);
  }
  RowPressGuard::shared().watch(songsView_->list()->viewport());

  applyTexts();
  // Started only after the connections above, so the first states of the navigator and the table
  // reach the handlers. The texts are set before that too.
  sections_->start();
  table_->load();
  if (services_.startImport) services_.startImport();
  // Besides the panes, this gives the transport bar its first inputs.
  onLayout();
  refreshToolbar();
}

LibraryWindow::~LibraryWindow() {
  // The panes go after this body has run; their focus changes are not the window's.
  disconnect(focusWatch_);
  // Drops a search still waiting for its delay before the controllers close, so no late query
  // reaches the table.
  searchTimer_.reset();
  if (sections_) sections_->close();
  if (table_) table_->close();
}

QWidget* LibraryWindow::buildSidebar() {
  AccountCardCommands card;
  // The card's callbacks test this pointer when pressed, and look up the actions then too, so they
  // do nothing once the window or the actions are missing.
  QPointer<LibraryWindow> self(this);
  card.openAccountSettings = [self] {
    if (self && self->services_.actions)
      self->services_.actions->openSettings(self, self->actionWindow(), SettingsPage::account);
  };
  card.openSettings = [self] {
    if (self && self->services_.actions)
      self->services_.actions->openSettings(self, self->actionWindow(), SettingsPage::appearance);
  };
  accountCard_ = new AccountCard(services_.actions, services_.clock, card, services_.accountAvatar, this);
  sidebar_ = new ShellSidebar(services_.nativeWindow, accountCard_, this);
  return sidebar_;
}

// Stacks the toolbar, optional notices, the disk-full line, the section body and the footer in one
// column. The drop zone returned wraps that column, so files can be dropped anywhere over the
// centre.
QWidget* LibraryWindow::buildCentre() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  auto* column = new QWidget;
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  // The buttons start without labels; applyTexts() and refreshToolbar() fill them in from the
  // current language.
  sidebarToggle_ =
      new HbIconButton(QlIcons::panelLeftClose, QString(), [this] { services_.layout->toggleSidebar(); });
  sidebarToggle_->setObjectName(QStringLiteral("window-sidebar-toggle"));
  sidebarToggle_->setToggle(true);
  sidebarToggle_->setShortcut(harbeck::PrimaryShortcut::of(Qt::Key_Backslash));
  back_ = new HbIconButton(QlIcons::chevronLeft, QString(), [this] { goBack(); });
  back_->setObjectName(QStringLiteral("window-back"));
  title_ = new harbeck::HbTextBlock(QString(), quillon::sectionTitleStyle, 1);
  title_->setObjectName(QStringLiteral("window-title"));
  title_->setHeading(true);
  manualOrder_ = new HbIconButton(QlIcons::reorder, QString(), [this] { table_->resetSort(); });
  manualOrder_->setObjectName(QStringLiteral("window-manual-order"));
  playAll_ = new HbIconButton(QlIcons::playerPlay, QString(), [this] { playAllInSection(); });
  playAll_->setObjectName(QStringLiteral("window-play-all"));
  shuffleAll_ = new HbIconButton(QlIcons::shuffle, QString(), [this] { shuffleAllInSection(); });
  shuffleAll_->setObjectName(QStringLiteral("window-shuffle-all"));
  search_ = new harbeck::HbSearchField;
  search_->setObjectName(QStringLiteral("window-search"));
  search_->setFixedWidth(kSearchWidth);
  search_->setShortcut(harbeck::PrimaryShortcut::of(Qt::Key_F));
  search_->setOnChanged([this](const QString& text) { onSearchChanged(text); });
  auto* gap = new QWidget;
  gap->setFixedWidth(4);
  toolbar_ =
      new harbeck::HbHeaderBar(title_, {sidebarToggle_, back_},
                               {manualOrder_, playAll_, shuffleAll_, gap, search_}, services_.nativeWindow);
  toolbar_->setObjectName(QStringLiteral("window-toolbar"));
  v->addWidget(toolbar_);
  if (services_.noticesPanel) {
    // The commands are looked up when pressed: the window builds them later.
    QPointer<LibraryWindow> self(this);
    NoticesCommands strip;
    strip.seeBackup = [self] {
      if (self) self->noticesCommands().seeBackup();
    };
    strip.signIn = [self] {
      if (!self) return;
      const NoticesCommands c = self->noticesCommands();
      if (c.signIn) c.signIn();
    };
    // The factory may return null, and the column then has no notices strip.
    if (QWidget* notices = services_.noticesPanel(strip)) v->addWidget(notices);
  }

  // While the disk is full, new songs wait for room; the window says so.
  auto* diskFull = new harbeck::HbTextBlock(scope ? scope->app().diskFullSongsWaitForRoom() : QString(),
                                            quillon::bodyTextStyle, 3);
  diskFull->setObjectName(QStringLiteral("window-disk-full"));
  diskFull->setAlignment(Qt::AlignCenter);
  diskFull->setContentsMargins(12, 8, 12, 8);
  diskFull->hide();
  diskFull_ = diskFull;
  v->addWidget(diskFull_);

  songsView_ = new SongsTableView(*table_);
  SectionBodyServices bodies;
  bodies.pushSection = [this](const SectionTarget& target) { pushSection(target); };
  // Left unset when there is no such service, so the body can tell that adding a folder is not
  // offered.
  if (services_.addFolder) bodies.addFolder = [this] { services_.addFolder(actionWindow()); };
  // Evaluated at each call: with an account set it returns an empty function, otherwise the
  // sign-in action.
  bodies.signInAction = [this]() -> std::function<void()> {
    return accountId_ ? std::function<void()>() : services_.openSignIn;
  };
  bodies.renamePlaylist = [this](const Playlist& playlist, const QString& name) {
    // A rename service given to the window takes precedence; the window actions apply the rename
    // only when it is absent.
    if (services_.renamePlaylist)
      services_.renamePlaylist(playlistActionView(), playlist, name);
    else if (services_.actions)
      services_.actions->applyPlaylistRename(playlistActionView(), playlist, name);
  };
  bodies.playlistMenu = [this](const Playlist& p) { return playlistMenu(p); };
  bodies.albumMenu = [this](const AlbumPtr& a) {
    SongIds ids;
    // The ids follow the order of the album's own song list, and the album key goes along as the
    // source of the menu's songs.
    for (const SongPtr& s : a->songs) ids << s->id;
    return groupMenu(ids, AlbumSource{a->key});
  };
  bodies.artistMenu = [this](const ArtistPtr& a) {
    SongIds ids;
    for (const SongPtr& s : a->songs) ids << s->id;
    return groupMenu(ids, ArtistSource{a->key});
  };
  body_ = new SectionBodyView(songsView_, std::move(bodies));
  body_->setObjectName(QStringLiteral("library-body"));
  v->addWidget(body_, 1);
  centreColumn_ = v;
  centreBody_ = body_;

  footer_ = new StatusFooter;
  footer_->setObjectName(QStringLiteral("songs-status"));
  v->addWidget(footer_);

  drop_ = new harbeck::HbDropZone(
      [this](const std::vector<harbeck::HbDroppedFile>& files, QPoint) {
        // An empty drop starts no import. The kit's file records are then copied into the
        // program's own type, field by field.
        if (!services_.dropImport || files.empty()) return;
        QList<HbDroppedFile> items;
        for (const harbeck::HbDroppedFile& f : files) items.append({f.path, f.name, f.isDirectory});
        services_.dropImport(actionWindow(), items);
      },
      column, scope ? scope->app().dropToAddToLibrary() : QString());
  drop_->setObjectName(QStringLiteral("window-drop"));
  return drop_;
}

QWidget* LibraryWindow::buildInspector() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const QString upNext = scope ? scope->app().upNext() : QString();
  const QString details = scope ? scope->app().details() : QString();
  inspector_ = new harbeck::HbTabbedPanel(
      {{upNext, QlIcons::queue}, {details, QlIcons::info}}, inspectorPage_,
      [this](int page) {
        // The strip shows what it is told: the underline and the selected state follow the page.
        inspectorPage_ = page;
        inspector_->tabs()->setSelectedIndex(page);
        inspectorPages_->setCurrentIndex(page == 0 ? 0 : 1);
        refreshDetails();
      },
      [this] { services_.layout->setInspectorVisible(false); }, nullptr);
  inspectorPages_ = new QStackedWidget;
  if (services_.upNext) {
    QPointer<LibraryWindow> self(this);
    UpNextPanelInputs in;
    in.toast = [self](const QString& message, const QString& actionLabel, std::function<void()> action) {
      if (self) self->showToast(message, LibraryToastKind::info, actionLabel, std::move(action));
    };
    in.selectionFolder = [self]() -> std::optional<QString> {
      // The panel can outlive the window for a moment, so each of its callbacks checks the pointer
      // first and answers with nothing when it is gone.
      if (!self) return std::nullopt;
      return self->play_->playedFolderName(self->sections_->state(), self->services_.player->playingSource());
    };
    in.dropSongs = [self](int index, SongIds ids) {
      if (self) self->dropSongsIntoQueue(index, std::move(ids));
    };
    upNext_ = new UpNextPanel(services_.upNext(), std::move(in));
    inspectorPages_->addWidget(upNext_);
  } else {
    // A blank page keeps the details at index 1, the index that the tab callback selects for every
    // page but the first.
    inspectorPages_->addWidget(new QWidget);
  }
  details_ = new SongDetailsPanel(services_.rootFiles, [this](const Song& song) {
    if (services_.revealSong) services_.revealSong(song);
  });
  inspectorPages_->addWidget(details_);
  inspectorPages_->setCurrentIndex(inspectorPage_ == 0 ? 0 : 1);
  inspector_->setContent(inspectorPages_);
  inspector_->setObjectName(QStringLiteral("window-inspector"));
  return inspector_;
}

// Sets the texts that do not depend on the shown section. The title, the footer and the table's
// label follow state and are set by their own refresh methods.
void LibraryWindow::applyTexts() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const AppLocalizations& app = scope->app();
  const HarbeckLocalizations& kit = scope->harbeck();
  search_->setPlaceholder(app.searchTheLibrary());
  // A language whose placeholder needs more room than the usual width widens the field.
  search_->setFixedWidth(std::max(kSearchWidth, search_->widthShowingPlaceholder()));
  back_->setLabel(kit.goBack());
  manualOrder_->setLabel(app.backToPlaylistOrder());
  playAll_->setLabel(app.playAll());
  shuffleAll_->setLabel(app.shuffleLabel());
  // Only a starting label: refreshToolbar() replaces it with show or hide, according to the
  // sidebar's real state.
  sidebarToggle_->setLabel(kit.hideSidebar());
  inspector_->tabs();
}

bool LibraryWindow::searchActive() const {
  return table_->state().searchActive();
}

void LibraryWindow::onSearchChanged(const QString& text, bool immediate) {
  // Each change drops the waiting timer, so typing "a" and then "ab" within the delay queries only
  // "ab". It also comes before the immediate path, where an older text could otherwise arrive
  // later and overwrite the newer one.
  searchTimer_.reset();
  if (!immediate && !text.trimmed().isEmpty()) {
    QPointer<LibraryWindow> self(this);
    searchTimer_ = services_.clock->startTimer(kSearchDebounceMs, [self, text] {
      if (!self) return;
      self->searchTimer_.reset();
      self->table_->setQuery(text);
    });
    return;
  }
  // Emptying the field (or only spaces) applies at once.
  table_->setQuery(text);
}

void LibraryWindow::clearSearch() {
  searchTimer_.reset();
  if (!search_->text().isEmpty()) search_->setText(QString());
  // Cleared directly as well, because the field can already be empty while the table still holds a
  // query.
  table_->setQuery(QString());
}

void LibraryWindow::focusSearch() {
  search_->lineEdit()->setFocus(Qt::ShortcutFocusReason);
  search_->lineEdit()->selectAll();
}

void LibraryWindow::openSection(const SectionTarget& target) {
  // Text in the field counts even when the table is not searching yet: it may still be waiting for
  // the delay, and its timer would then filter the section just opened.
  if (searchActive() || !search_->text().isEmpty()) clearSearch();
  sections_->open(target, false);
}

void LibraryWindow::pushSection(const SectionTarget& target) {
  // Differs from openSection() only in the flag passed to the navigator; a search is given up the
  // same way before moving on.
  if (searchActive() || !search_->text().isEmpty()) clearSearch();
  sections_->open(target, true);
}

void LibraryWindow::goBack() {
  sections_->back();
}

void LibraryWindow::playAllInSection() {
  // The section and the table state are read at the moment of the press, so the command works on
  // the rows and sort order the table holds then.
  play_->playAllInSection(sections_->state().current, table_->state());
}

void LibraryWindow::shuffleAllInSection() {
  play_->shuffleAllInSection(sections_->state().current, table_->state());
}

void LibraryWindow::playFromRow(int row) {
  play_->playFromRow(sections_->state().current, table_->state(), row);
}

void LibraryWindow::playSelection() {
  play_->playSelection(sections_->state().current, table_->state());
}

void LibraryWindow::appendToQueueFromWindow(SongIds ids) {
  play_->appendToQueue(std::move(ids), services_.player->mirror());
}

void LibraryWindow::insertIntoQueueFromWindow(int index, SongIds ids) {
  play_->insertIntoQueue(index, std::move(ids), services_.player->mirror());
}

void LibraryWindow::dropSongsIntoQueue(int index, SongIds ids) {
  play_->dropIntoQueue(index, std::move(ids), services_.player->mirror());
}

void LibraryWindow::playNextFromWindow(SongIds ids) {
  play_->playNext(std::move(ids), services_.player->mirror());
}

QString LibraryWindow::titleText() const {
  return title_->text();
}

void LibraryWindow::setBackupSummary(const WindowBackupSummary& summary) {
  // An unchanged summary stops here, which spares rebuilding the footer and the menus. A changed
  // one affects three things: the status line, the commands and the account prompts.
  if (summary == backup_) return;
  backup_ = summary;
  refreshStatus();
  rebuildCommands();
  onPromptInputs();
}

void LibraryWindow::setAccountId(const std::optional<QString>& accountId) {
  if (accountId == accountId_) return;
  accountId_ = accountId;
  onPromptInputs();
}

// Runs whenever the account, the backup summary or the sign-in dialog changes. It gathers the
// present facts and lets prompts_ decide which flow, if any, is due.
void LibraryWindow::onPromptInputs() {
  AccountPromptInputs in;
  in.binding = backup_.binding;
  in.accountId = accountId_;
  in.quotaKnown = backup_.hasUsage;
  in.backupRefused = backup_.notAllowed;
  const bool signingIn = services_.signInDialogOpen && services_.signInDialogOpen();
  // The inputs are passed on even when nothing can be shown. While the sign-in dialog is open this
  // is false, and its closing signal runs the method again with the same facts.
  const bool canShow = isVisible() && LocalizationScope::find(this) && !signingIn;
  switch (prompts_.onChange(in, canShow)) {
    case AccountPrompt::otherOwner:
      if (services_.otherOwnerFlow) services_.otherOwnerFlow();
      break;
    case AccountPrompt::firstRun:
      if (services_.firstRunFlow) services_.firstRunFlow();
      break;
    case AccountPrompt::none: break;
  }
}

std::shared_ptr<ActionWindow> LibraryWindow::actionWindow() {
  // A fresh port for each request. It is shared, so a coroutine that is still waiting keeps its
  // port however long the action takes.
  return std::make_shared<WindowActionPort>(this);
}

PlaylistActionViewPtr LibraryWindow::playlistActionView() {
  return std::make_shared<WindowPlaylistPort>(this);
}

void LibraryWindow::showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                              std::function<void()> action) {
  // A toast for a hidden window is dropped, not kept for later, and its action is dropped with it.
  if (!services_.toaster || !isVisible()) return;
  services_.toaster->showToast(this, text, toastKindOf(kind),
                               actionLabel.isEmpty() ? std::nullopt : std::optional<QString>(actionLabel),
                               std::move(action));
}

void LibraryWindow::onNotice(const PlaybackNotice& notice) {
  // Takes a copy of the notice because the folder lookup may finish after the signal has returned.
  // The scope and visibility are tested inside, when the text is about to be shown.
  const auto show = [this, notice](AppFolderPresence folder) {
    const LocalizationScope* scope = LocalizationScope::find(this);
    if (!scope || !isVisible()) return;
    showToast(playbackNoticeText(notice, folder, scope->app(), scope->core()), LibraryToastKind::error);
  };
  // The app folder is looked up only where the text depends on it.
  if (!noticeNeedsAppFolder(notice) || !services_.appFolder) {
    // Without a lookup the text is built as if the folder were available; this also covers a
    // window that was given no lookup.
    show(AppFolderPresence::available);
    return;
  }
  // A failed lookup still shows the notice, worded for a missing folder.
  services_.appFolder().then(this, show, [show](std::exception_ptr) { show(AppFolderPresence::none); });
}

void LibraryWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window it lives in is the frame screen readers start from.
  if (QWidget* frame = window(); frame != this && !frame->property("qlAccessibleFrame").toBool())
    quillon::markAccessibleFrame(frame);
}

void LibraryWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The activation event comes both on gaining and on losing the active state; isActiveWindow()
  // lets only the gain through, and focus the user has already placed is left alone.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && focusIsIdle())
    settleFocusLater(!focusSettled_);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
}

void LibraryWindow::onSectionState() {
  const SectionState& state = sections_->state();
  // The table still has its old section here, which is how a real move is told from other changes,
  // such as new playlists. setSection() must therefore stay below this block.
  if (state.current != table_->state().section) {
    // The section shown takes the focus its old page held, once it shows.
    sectionFocusPending_ = true;
    // Remembered before refreshBody() changes the page, since hiding a focused widget makes Qt
    // move the focus elsewhere.
    sectionFocusFrom_ = QApplication::focusWidget();
    settleFocusLater(true);
    songsView_->list()->verticalScrollBar()->setValue(0);
    if (searchActive() || !search_->text().isEmpty()) clearSearch();
  }
  // Called after the search is cleared, so the new section does not start out filtered by the old
  // query.
  table_->setSection(state.current);
  refreshToolbar();
  refreshBody();
}

void LibraryWindow::onTableState() {
  const SongsTableState& state = table_->state();
  // The first attempt may come before the new section has its rows, so each table change tries
  // again while the move is pending.
  if (sectionFocusPending_) settleFocusLater(true);
  diskFull_->setVisible(state.importState.noSpace);
  // The song that the current-song command waits for, once the list has it.
  if (pendingReveal_ && state.loaded && state.rowOf(*pendingReveal_)) {
    const qint64 id = *pendingReveal_;
    // Cleared before the call is queued, so further table changes do not reveal the same song
    // twice. The zero timer runs after this handler, when refreshBody() has already given the view
    // the new rows.
    pendingReveal_.reset();
    QPointer<LibraryWindow> self(this);
    QTimer::singleShot(0, this, [self, id] {
      if (self) self->revealRow(id);
    });
  }
  refreshToolbar();
  refreshStatus();
  refreshBody();
}

void LibraryWindow::refreshBody() {
  // The body needs both states at once: the navigator says which section is open, and the table
  // holds its rows and any search.
  body_->showState(sections_->state(), table_->state());
  refreshDetails();
}

void LibraryWindow::refreshDetails() {
  // Page 0 hides the details, so the work is skipped there; the tab callback calls this again when
  // the details come up.
  if (!details_ || inspectorPage_ == 0) return;
  const SongsTableState& table = table_->state();
  const SongList selected = table.selectedSongs();
  // The choice is made from the player's current state, the selection and the song map. The map is
  // null until a library is loaded, so the helper has to accept that.
  const std::optional<Song> song = detailsSongFor(services_.player->mirror(), selected,
                                                  table.library ? &table.library->songById : nullptr);
  details_->showSong(song, int(selected.size()), table.importState);
}

void LibraryWindow::refreshTransportInputs() {
  if (!transport_) return;
  TransportBarInputs in;
  // Follows the visibility of the whole inspector pane, whichever of its tabs is selected.
  in.upNextShown = services_.layout->layout().inspectorVisible;
  harbeck::HbWindowLayoutController* layout = services_.layout;
  // Reads the visibility when pressed. A value stored here would be out of date once the pane had
  // been toggled elsewhere.
  in.toggleUpNext = [layout] { layout->setInspectorVisible(!layout->layout().inspectorVisible); };
  in.openAlbum = [this](qint64 id) { openAlbumOfSong(id); };
  in.openArtist = [this](qint64 id) { openArtistOfSong(id); };
  transport_->setInputs(std::move(in));
}

void LibraryWindow::openAlbumOfSong(qint64 songId) {
  // Ends quietly when no library is loaded, the song is no longer in it, or no album holds it. The
  // reference points into the table's state, so nothing reads it after pushSection(), which can
  // change that state.
  const LibrarySnapshotPtr& library = table_->state().library;
  if (!library) return;
  const SongPtr song = library->songById.value(songId);
  if (!song) return;
  if (const AlbumPtr album = albumHoldingSong(*library->index, *song)) pushSection(albumSection(album->key));
}

void LibraryWindow::openArtistOfSong(qint64 songId) {
  // Takes the same path as openAlbumOfSong(), with the artist index in place of the albums.
  const LibrarySnapshotPtr& library = table_->state().library;
  if (!library) return;
  const SongPtr song = library->songById.value(songId);
  if (!song) return;
  if (const ArtistPtr artist = firstArtistHoldingSong(*library->index, *song))
    pushSection(artistSection(artist->key));
}

void LibraryWindow::refreshTableInputs() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const SongsTableState& table = table_->state();
  const SectionTarget& section = sections_->state().current;
  // Starts from the view's present inputs, so fields not set here keep their values. Whatever
  // depends on the section must for that reason be reset below before it is set.
  SongsTableViewInputs in = songsView_->inputs();
  in.activate = [this](int row) { playFromRow(row); };
  // Built when it opens: the kit has already selected the row under the pointer.
  in.contextMenuItems = [this]() -> harbeck::HbMenuEntries {
    const LocalizationScope* s = LocalizationScope::find(this);
    return s ? songContextMenuItems(selection_, s->app(), s->harbeck()) : harbeck::HbMenuEntries{};
  };
  in.playingSongId = services_.player->mirror().currentSongId;
  // Without this reset, leaving a playlist would keep its reordering active in the next section.
  in.reorderPlaylistId.reset();
  in.reorder = nullptr;
  // Dropping by row works only when rows and playlist positions match. If a search showed
  // positions 0, 4 and 9 as rows 0, 1 and 2, a drop at row 2 would land near the start of the
  // playlist instead of beside the song at 9.
  if (section.kind == SectionKind::playlist && table.manualOrderActive() && !table.searchActive()) {
    in.reorderPlaylistId = section.playlistId;
    WindowActions* actions = services_.actions;
    in.reorder = [actions](int target, const SongDragPayload& payload) {
      // The playlist to change comes from the dragged songs, so a drag that did not start in a
      // playlist is ignored here.
      if (actions && payload.playlistId)
        actions->reorderPlaylist(*payload.playlistId, payload.songIds, target);
    };
  }
  in.label = QString();
  // The empty index lets the lookups below run without a library; they find nothing and the label
  // stays empty.
  const LibraryIndexPtr index = table.library ? table.library->index : emptyLibraryIndex();
  // Tested first because search results take the place of the section's own rows, whichever kind
  // of section is open.
  if (table.searchActive()) {
    in.label = scope->app().searchResults();
  } else if (section.kind == SectionKind::playlist) {
    for (const Playlist& p : sections_->state().playlists)
      if (p.id == section.playlistId) in.label = p.name;
  } else if (section.kind == SectionKind::album) {
    if (const AlbumPtr album = index->albumByKey.value(section.key)) in.label = album->title;
  } else if (section.kind == SectionKind::artist) {
    if (const ArtistPtr artist = index->artistByKey.value(section.key))
      in.label = artistOrUnknown(artist->name, scope->core());
  } else if (section.kind == SectionKind::collection) {
    in.label = collectionTitle(section.collection, scope->app());
  }
  songsView_->setInputs(std::move(in));
}

void LibraryWindow::onLayout() {
  const harbeck::HbWindowLayout& layout = services_.layout->layout();
  // Takes the panes' present parameters and replaces the four that the controller owns, so other
  // parameters survive.
  harbeck::HbThreePaneLayout::Params params = panes_->params();
  params.sidebarWidth = layout.sidebarWidth;
  params.sidebarVisible = layout.sidebarVisible;
  params.inspectorWidth = layout.inspectorWidth;
  params.inspectorVisible = layout.inspectorVisible;
  panes_->setParams(params);
  refreshToolbar();
  refreshTransportInputs();
}

// The common refresh after layout, section, table and player changes. Icons and visibility are
// updated even without a localization scope; labels and the title need one. It also refreshes the
// table inputs and commands, which depend on the same states.
void LibraryWindow::refreshToolbar() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const SectionState& sections = sections_->state();
  const SongsTableState& table = table_->state();
  const bool sidebarVisible = services_.layout->layout().sidebarVisible;
  sidebarToggle_->setIcon(sidebarVisible ? QlIcons::panelLeftClose : QlIcons::panelLeft);
  sidebarToggle_->setSelected(sidebarVisible);
  if (scope)
    sidebarToggle_->setLabel(sidebarVisible ? scope->harbeck().hideSidebar()
                                            : scope->harbeck().showSidebar());
  const bool searching = table.searchActive();
  // Hidden during a search even when there is history to go back to.
  back_->setVisible(!sections.history.isEmpty() && !searching);
  // Search results can be played from a section that has no songs table of its own: with five rows
  // found there the group shows, and it hides again when the search is cleared. An empty or
  // unloaded table hides it in every case.
  const bool playGroup =
      table.loaded && !table.rows.isEmpty() && (searching || sections.current.showsSongsTable());
  playAll_->setVisible(playGroup);
  shuffleAll_->setVisible(playGroup);
  // Offered only in a playlist sorted by a column, where there is an order to return to; pressing
  // it resets that sort.
  manualOrder_->setVisible(playGroup && !searching && sections.current.kind == SectionKind::playlist &&
                           table.sectionSort.has_value());
  if (scope) {
    const QString title = buildWindowTitle(sections, table, scope->app(), scope->core());
    // This method runs on each player change too, so an unchanged title is not set again.
    if (title != title_->text()) title_->setText(title);
    // The player's mode toggle is "Shuffle" too: this one names what it plays.
    shuffleAll_->setSemanticsLabel(title.isEmpty()
                                       ? scope->app().shuffleLabel()
                                       : scope->app().shuffleLabel() + QStringLiteral(", ") + title);
  }
  refreshTableInputs();
  rebuildCommands();
}

void LibraryWindow::refreshStatus() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const AppLocalizations& app = scope->app();
  // Built from the table's state and the backup summary together, so this runs when either of them
  // changes.
  status_ = buildStatusLine(table_->state(), backup_, app, scope->core());
  StatusFooterEntries entries = statusFooterEntries(status_, app);
  footer_->setLeading(std::move(entries.leading));
  footer_->setTrailing(std::move(entries.trailing));
  footer_->setProgress(entries.progress);
}

void LibraryWindow::setCentreBody(QWidget* body) {
  // Passing the present body again must do nothing, as it would otherwise be scheduled for
  // deletion below while still in use.
  if (!body || body == centreBody_) return;
  centreColumn_->replaceWidget(centreBody_, body);
  // Deleted from the event loop, since the swap may have been started by a handler of the old body
  // that is still running.
  if (centreBody_) centreBody_->deleteLater();
  centreBody_ = body;
  // A widget added to a parent that is already visible stays hidden until it is shown.
  body->show();
}

void LibraryWindow::runQuit() {
  quitApplication(services_.actions);
}

}  // namespace shell

void quitApplication(WindowActions* actions) {
  // Leaves before the flag is set: with no actions there is no quit task that could clear it
  // again.
  if (!actions) return;
  // Set before quit() starts, so windows closed in the course of quitting already see it.
  quitInProgressFlag() = true;
  // Cleared in every outcome, so a refused quit leaves later closes as plain hides.
  actions->quit().then(
      actions, [] { quitInProgressFlag() = false; },
      [](std::exception_ptr) { quitInProgressFlag() = false; });
}

}  // namespace velodia

#include "app/ui/shell/library_window.h"

#include "app/ui/settings/sign_in_dialog.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/model/undo_counter.h"
#include "app/playback/media_session.h"
#include "app/ui/library/library_menus.h"
#include "app/ui/library/playlist_flows.h"
#include "app/ui/library/playlist_name_dialog.h"
#include "app/ui/library/section_body.h"
#include "app/ui/library/song_details.h"
#include "app/ui/library/song_texts.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/library/status_footer.h"
#include "app/ui/player/transport_bar.h"
#include "app/ui/player/up_next_panel.h"
#include "app/ui/shell/account_card.h"
#include "app/ui/shell/details_song.h"
#include "app/ui/shell/shell_sidebar.h"
#include "app/ui/shell/song_drag.h"
#include "app/ui/shell/window_menus.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_focus_order.h"
#include "kits/harbeck/hb_header_bar.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_menu_bar.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_shortcut_bindings.h"
#include "kits/harbeck/hb_shortcut_sheet.h"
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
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
    p.fillRect(rect(), quillon::kitThemeOf(this).background.toQColor());
  }
};

}  // namespace

namespace {
bool& quitInProgressFlag() {
  static bool flag = false;
  return flag;
}
}  // namespace

bool quitInProgress() {
  return quitInProgressFlag();
}

namespace {

harbeck::HbToastKind toastKindOf(LibraryToastKind kind) {
  switch (kind) {
    case LibraryToastKind::success: return harbeck::HbToastKind::success;
    case LibraryToastKind::error: return harbeck::HbToastKind::error;
    case LibraryToastKind::info: break;
  }
  return harbeck::HbToastKind::info;
}

// The playlist notices in the window's language.
class WindowPlaylistTexts : public PlaylistNoticeTexts {
 public:
  explicit WindowPlaylistTexts(const QWidget* context) : context_(context) {}
  QString created(const QString& name) const override { return app().playlistCreated(name); }
  QString added(int count, const QString& name) const override {
    return core().songsAddedToPlaylist(count, name);
  }
  QString fewerAdded(int count, const QString& name) const override {
    return core().newInPlaylistRestThere(count, name);
  }
  QString alreadyIn(const QString& name) const override { return app().alreadyInPlaylist(name); }
  QString removed() const override { return core().removedFromPlaylist(); }
  QString undoLabel() const override { return scope()->harbeck().undo(); }
  QString emptyName() const override { return app().givePlaylistAName(); }
  QString longName() const override { return app().useUpTo60Characters(); }
  QString duplicateName() const override { return app().playlistNameAlreadyExists(); }
  QString failed() const override { return core().couldNotFinishPleaseTryAgain(); }

 private:
  const LocalizationScope* scope() const { return LocalizationScope::find(context_); }
  const AppLocalizations& app() const { return scope()->app(); }
  const VelodiaCoreLocalizations& core() const { return scope()->core(); }
  const QWidget* context_;
};

// Closing or dismissing answers no.
Task<bool> askWindow(QPointer<shell::LibraryWindow> window, QString title, QString message, QString confirm) {
  if (!window) co_return false;
  harbeck::HbModalOptions options{dialogBarrierColor(quillon::kitThemeOf(window)), true};
  Task<std::optional<bool>> answer = harbeck::showConfirmDialog(window, title, message, confirm, options);
  const std::optional<bool> chosen = co_await answer;
  co_return chosen.value_or(false);
}

// The library's and the playlists' view of the window for one action: once
// the window is gone it reports itself as not shown.
class WindowActionPort : public ActionWindow {
 public:
  explicit WindowActionPort(shell::LibraryWindow* window) : window_(window) {}

  bool isShown() const override {
    return window_ && window_->isVisible() && LocalizationScope::find(window_) != nullptr;
  }
  const AppLocalizations& texts() const override { return LocalizationScope::find(window_)->app(); }
  const VelodiaCoreLocalizations& coreTexts() const override {
    return LocalizationScope::find(window_)->core();
  }
  void showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                 std::function<void()> action) override {
    if (window_) window_->showToast(text, kind, actionLabel, std::move(action));
  }
  Task<bool> confirmDialog(QString confirmLabel, QString message, QString title) override {
    return askWindow(window_, title, message, confirmLabel);
  }
  // The destructive form puts the action's own label on its primary button too.
  Task<bool> confirmDestructiveDialog(QString confirmLabel, QString body, QString title) override {
    return askWindow(window_, title, body, confirmLabel);
  }

 private:
  QPointer<shell::LibraryWindow> window_;
};

class PlaylistPort : public PlaylistWindowView {
 public:
  explicit PlaylistPort(shell::LibraryWindow* window) : window_(window), texts_(window) {}
  bool isAttached() const override {
    return window_ && window_->isVisible() && LocalizationScope::find(window_) != nullptr;
  }
  const PlaylistNoticeTexts& texts() const override { return texts_; }
  QWidget* dialogContext() const override { return window_; }
  void showNotice(const QString& message, PlaylistNoticeKind kind, const QString& actionLabel,
                  std::function<void()> action) const override {
    if (!window_) return;
    const LibraryToastKind shown = kind == PlaylistNoticeKind::success ? LibraryToastKind::success
                                   : kind == PlaylistNoticeKind::error ? LibraryToastKind::error
                                                                       : LibraryToastKind::info;
    window_->showToast(message, shown, actionLabel, std::move(action));
  }

 private:
  QPointer<shell::LibraryWindow> window_;
  WindowPlaylistTexts texts_;
};

}  // namespace

namespace shell {

LibraryWindow::LibraryWindow(LibraryWindowServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("library-window"));
  sections_ = services_.sections();
  table_ = services_.songsTable();
  play_ = std::make_unique<PlayCommands>(
      *services_.player,
      [this]() -> const VelodiaCoreLocalizations* {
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
  panes_ = new harbeck::HbThreePaneLayout(buildSidebar(), buildCentre(), buildInspector(), params, surface);
  harbeck::HbWindowLayoutController* controller = services_.layout;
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
  sections_->start();
  table_->load();
  if (services_.startImport) services_.startImport();
  onLayout();
  refreshToolbar();
}

LibraryWindow::~LibraryWindow() {
  // The panes go after this body has run; their focus changes are not the window's.
  disconnect(focusWatch_);
  searchTimer_.reset();
  if (sections_) sections_->close();
  if (table_) table_->close();
}

QWidget* LibraryWindow::buildSidebar() {
  AccountCardCommands card;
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

QWidget* LibraryWindow::buildCentre() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  auto* column = new QWidget;
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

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
  if (services_.addFolder) bodies.addFolder = [this] { services_.addFolder(actionWindow()); };
  bodies.signInAction = [this]() -> std::function<void()> {
    return accountId_ ? std::function<void()>() : services_.openSignIn;
  };
  bodies.renamePlaylist = [this](const Playlist& playlist, const QString& name) {
    if (services_.renamePlaylist)
      services_.renamePlaylist(playlistActionView(), playlist, name);
    else if (services_.actions)
      services_.actions->applyPlaylistRename(playlistActionView(), playlist, name);
  };
  bodies.playlistMenu = [this](const Playlist& p) { return playlistMenu(p); };
  bodies.albumMenu = [this](const AlbumPtr& a) {
    SongIds ids;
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
      if (!self) return std::nullopt;
      return self->play_->playedFolderName(self->sections_->state(), self->services_.player->playingSource());
    };
    in.dropSongs = [self](int index, SongIds ids) {
      if (self) self->dropSongsIntoQueue(index, std::move(ids));
    };
    upNext_ = new UpNextPanel(services_.upNext(), std::move(in));
    inspectorPages_->addWidget(upNext_);
  } else {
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

harbeck::HbMenuEntries LibraryWindow::playlistMenu(const Playlist& p) {
  std::function<void()> remove;
  if (services_.deletePlaylist)
    remove = [this, p] { deletePlaylistFlow(actionWindow(), services_.deletePlaylist, p); };
  std::function<void()> rename;
  if (services_.renamePlaylist || services_.actions)
    rename = [this, p] {
      // In place on the playlist's own page; elsewhere in the name dialog.
      if (sections_->state().current == playlistSection(p.id) && body_->titleEditor())
        body_->titleEditor()->beginInlineEdit();
      else if (services_.actions)
        services_.actions->renamePlaylist(playlistActionView(), p);
    };
  const LocalizationScope* scope = LocalizationScope::find(this);
  harbeck::HbMenuEntries extra;
  if (scope) extra = playlistExtraItems(rename, remove, scope->app());
  return groupMenu(p.songIds, PlaylistSource{p.id}, extra);
}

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
  sidebarToggle_->setLabel(kit.hideSidebar());
  inspector_->tabs();
}

bool LibraryWindow::searchActive() const {
  return table_->state().searchActive();
}

void LibraryWindow::onSearchChanged(const QString& text, bool immediate) {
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
  table_->setQuery(QString());
}

void LibraryWindow::focusSearch() {
  search_->lineEdit()->setFocus(Qt::ShortcutFocusReason);
  search_->lineEdit()->selectAll();
}

void LibraryWindow::openSection(const SectionTarget& target) {
  if (searchActive() || !search_->text().isEmpty()) clearSearch();
  sections_->open(target, false);
}

void LibraryWindow::pushSection(const SectionTarget& target) {
  if (searchActive() || !search_->text().isEmpty()) clearSearch();
  sections_->open(target, true);
}

void LibraryWindow::goBack() {
  sections_->back();
}

void LibraryWindow::playAllInSection() {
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

void LibraryWindow::onPromptInputs() {
  AccountPromptInputs in;
  in.binding = backup_.binding;
  in.accountId = accountId_;
  in.quotaKnown = backup_.hasUsage;
  in.backupRefused = backup_.notAllowed;
  const bool signingIn = services_.signInDialogOpen && services_.signInDialogOpen();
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
  return std::make_shared<WindowActionPort>(this);
}

PlaylistActionViewPtr LibraryWindow::playlistActionView() {
  return std::make_shared<PlaylistPort>(this);
}

void LibraryWindow::showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                              std::function<void()> action) {
  if (!services_.toaster || !isVisible()) return;
  services_.toaster->showToast(this, text, toastKindOf(kind),
                               actionLabel.isEmpty() ? std::nullopt : std::optional<QString>(actionLabel),
                               std::move(action));
}

void LibraryWindow::onNotice(const PlaybackNotice& notice) {
  const auto show = [this, notice](AppFolderPresence folder) {
    const LocalizationScope* scope = LocalizationScope::find(this);
    if (!scope || !isVisible()) return;
    showToast(playbackNoticeText(notice, folder, scope->app(), scope->core()), LibraryToastKind::error);
  };
  // The app folder is looked up only where the text depends on it.
  if (!noticeNeedsAppFolder(notice) || !services_.appFolder) {
    show(AppFolderPresence::available);
    return;
  }
  services_.appFolder().then(this, show, [show](std::exception_ptr) { show(AppFolderPresence::none); });
}

void LibraryWindow::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_F6 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
    event->accept();
    moveToRegion(mods == Qt::NoModifier);
    return;
  }
  if (bindings_ && bindings_->dispatch(event->key(), event->modifiers(), event->isAutoRepeat())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void LibraryWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window it lives in is the frame screen readers start from.
  if (QWidget* frame = window(); frame != this && !frame->property("qlAccessibleFrame").toBool())
    quillon::markAccessibleFrame(frame);
}

void LibraryWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && focusIsIdle())
    settleFocusLater(!focusSettled_);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
}

void LibraryWindow::onSectionState() {
  const SectionState& state = sections_->state();
  if (state.current != table_->state().section) {
    // The section shown takes the focus its old page held, once it shows.
    sectionFocusPending_ = true;
    sectionFocusFrom_ = QApplication::focusWidget();
    settleFocusLater(true);
    songsView_->list()->verticalScrollBar()->setValue(0);
    if (searchActive() || !search_->text().isEmpty()) clearSearch();
  }
  table_->setSection(state.current);
  refreshToolbar();
  refreshBody();
}

void LibraryWindow::onTableState() {
  const SongsTableState& state = table_->state();
  if (sectionFocusPending_) settleFocusLater(true);
  diskFull_->setVisible(state.importState.noSpace);
  // The song that the current-song command waits for, once the list has it.
  if (pendingReveal_ && state.loaded && state.rowOf(*pendingReveal_)) {
    const qint64 id = *pendingReveal_;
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

harbeck::HbMenuEntries LibraryWindow::groupMenu(SongIds ids, PlaySource source,
                                                harbeck::HbMenuEntries extra) {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return {};
  GroupMenuInputs in;
  in.ids = ids;
  in.playEnabled = !ids.isEmpty();
  WindowPlayer* player = services_.player;
  in.play = [player, source, ids] { player->playSource(source, ids, std::nullopt, false); };
  WindowActions* actions = services_.actions;
  in.signedIn = accountId_.has_value() || (actions && actions->accountUser().has_value());
  in.library = table_->state().library;
  in.extra = std::move(extra);
  GroupMenuHandlers handlers;
  handlers.playNext = [this](SongIdList list) { playNextFromWindow(list); };
  handlers.appendToQueue = [this](SongIdList list) { appendToQueueFromWindow(list); };
  QPointer<LibraryWindow> self(this);
  handlers.download = [self, actions](SongIdList list) {
    if (self && actions) actions->download(self->actionWindow(), list);
  };
  handlers.removeFromThisComputer = [self, actions](SongList songs) {
    if (self && actions) actions->removeFromThisComputer(self->actionWindow(), songs);
  };
  return groupContextMenuItems(in, handlers, scope->app());
}

void LibraryWindow::refreshBody() {
  body_->showState(sections_->state(), table_->state());
  refreshDetails();
}

void LibraryWindow::refreshDetails() {
  if (!details_ || inspectorPage_ == 0) return;
  const SongsTableState& table = table_->state();
  const SongList selected = table.selectedSongs();
  const std::optional<Song> song = detailsSongFor(services_.player->mirror(), selected,
                                                  table.library ? &table.library->songById : nullptr);
  details_->showSong(song, int(selected.size()), table.importState);
}

void LibraryWindow::refreshTransportInputs() {
  if (!transport_) return;
  TransportBarInputs in;
  in.upNextShown = services_.layout->layout().inspectorVisible;
  harbeck::HbWindowLayoutController* layout = services_.layout;
  in.toggleUpNext = [layout] { layout->setInspectorVisible(!layout->layout().inspectorVisible); };
  in.openAlbum = [this](qint64 id) { openAlbumOfSong(id); };
  in.openArtist = [this](qint64 id) { openArtistOfSong(id); };
  transport_->setInputs(std::move(in));
}

void LibraryWindow::openAlbumOfSong(qint64 songId) {
  const LibrarySnapshotPtr& library = table_->state().library;
  if (!library) return;
  const SongPtr song = library->songById.value(songId);
  if (!song) return;
  if (const AlbumPtr album = albumHoldingSong(*library->index, *song)) pushSection(albumSection(album->key));
}

void LibraryWindow::openArtistOfSong(qint64 songId) {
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
  SongsTableViewInputs in = songsView_->inputs();
  in.activate = [this](int row) { playFromRow(row); };
  // Built when it opens: the kit has already selected the row under the pointer.
  in.contextMenuItems = [this]() -> harbeck::HbMenuEntries {
    const LocalizationScope* s = LocalizationScope::find(this);
    return s ? songContextMenuItems(selection_, s->app(), s->harbeck()) : harbeck::HbMenuEntries{};
  };
  in.playingSongId = services_.player->mirror().currentSongId;
  in.reorderPlaylistId.reset();
  in.reorder = nullptr;
  if (section.kind == SectionKind::playlist && table.manualOrderActive() && !table.searchActive()) {
    in.reorderPlaylistId = section.playlistId;
    WindowActions* actions = services_.actions;
    in.reorder = [actions](int target, const SongDragPayload& payload) {
      if (actions && payload.playlistId)
        actions->reorderPlaylist(*payload.playlistId, payload.songIds, target);
    };
  }
  in.label = QString();
  const LibraryIndexPtr index = table.library ? table.library->index : emptyLibraryIndex();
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
  harbeck::HbThreePaneLayout::Params params = panes_->params();
  params.sidebarWidth = layout.sidebarWidth;
  params.sidebarVisible = layout.sidebarVisible;
  params.inspectorWidth = layout.inspectorWidth;
  params.inspectorVisible = layout.inspectorVisible;
  panes_->setParams(params);
  refreshToolbar();
  refreshTransportInputs();
}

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
  back_->setVisible(!sections.history.isEmpty() && !searching);
  const bool playGroup =
      table.loaded && !table.rows.isEmpty() && (searching || sections.current.showsSongsTable());
  playAll_->setVisible(playGroup);
  shuffleAll_->setVisible(playGroup);
  manualOrder_->setVisible(playGroup && !searching && sections.current.kind == SectionKind::playlist &&
                           table.sectionSort.has_value());
  if (scope) {
    const QString title = buildWindowTitle(sections, table, scope->app(), scope->core());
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
  status_ = buildStatusLine(table_->state(), backup_, app, scope->core());
  StatusFooterEntries entries = statusFooterEntries(status_, app);
  footer_->setLeading(std::move(entries.leading));
  footer_->setTrailing(std::move(entries.trailing));
  footer_->setProgress(entries.progress);
}

void LibraryWindow::setCentreBody(QWidget* body) {
  if (!body || body == centreBody_) return;
  centreColumn_->replaceWidget(centreBody_, body);
  if (centreBody_) centreBody_->deleteLater();
  centreBody_ = body;
  body->show();
}

QList<QList<QWidget*>> LibraryWindow::focusRegions() const {
  using harbeck::HbFocusRegion;
  using harbeck::tabStopsOf;
  QList<QList<QWidget*>> regions;
  regions << tabStopsOf(HbFocusRegion{menuBar_ ? menuBar_->strip() : nullptr, false, {}});
  regions << tabStopsOf(HbFocusRegion{sidebar_, true, {}});
  regions << tabStopsOf(HbFocusRegion{toolbar_, false, {}});
  regions << tabStopsOf(HbFocusRegion{drop_, true, {toolbar_, footer_}});
  regions << tabStopsOf(HbFocusRegion{footer_, false, {}});
  regions << tabStopsOf(HbFocusRegion{inspector_, false, {}});
  regions << tabStopsOf(HbFocusRegion{transport_, false, {}});
  // Toasts and other overlays of the window come last; open dialogs keep Tab to themselves.
  QList<QWidget*> over;
  for (QWidget* w : tabStopsOf(HbFocusRegion{window(), false, {const_cast<LibraryWindow*>(this)}}))
    if (!harbeck::HbModalLayer::of(w)) over << w;
  regions << over;
  return regions;
}

int LibraryWindow::regionOf(const QWidget* w, const QList<QList<QWidget*>>& regions) const {
  for (qsizetype i = 0; i < regions.size(); ++i)
    if (regions[i].contains(const_cast<QWidget*>(w))) return int(i);
  // Not a stop itself (the window's node, a hidden control): the region it sits in.
  const QList<QWidget*> roots{
      menuBar_ ? menuBar_->strip() : nullptr, sidebar_, toolbar_, drop_, footer_, inspector_, transport_};
  for (int i = int(roots.size()) - 1; i >= 0; --i)
    if (roots[i] && w && (roots[i] == w || roots[i]->isAncestorOf(w))) return i;
  return -1;
}

void LibraryWindow::moveToRegion(bool forward) {
  if (harbeck::HbModalLayer::topOf(this)) return;
  const QList<QList<QWidget*>> regions = focusRegions();
  const int n = int(regions.size());
  int at = regionOf(QApplication::focusWidget(), regions);
  if (at < 0) at = forward ? n - 1 : 0;
  for (int step = 1; step <= n; ++step) {
    const int i = ((at + (forward ? step : -step)) % n + n) % n;
    if (!regions[i].isEmpty()) {
      regions[i].first()->setFocus(Qt::OtherFocusReason);
      harbeck::revealInScrollAreas(regions[i].first());
      return;
    }
  }
}

bool LibraryWindow::focusNextPrevChild(bool next) {
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus != this && !focus->isVisible()) {
    // The focused control is being hidden: focus goes to the window's own
    // node, not to whatever the focus chain holds next.
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  QList<QWidget*> stops;
  for (const QList<QWidget*>& region : focusRegions()) stops += region;
  QWidget* to = harbeck::nextTabStop(stops, focus, next);
  if (!to) return true;
  to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  harbeck::revealInScrollAreas(to);
  return true;
}

bool LibraryWindow::focusIsIdle() const {
  QWidget* focus = QApplication::focusWidget();
  return !focus || focus == this || focus == window() || focus == bindings_;
}

void LibraryWindow::settleFocusLater(bool toSection, int turns) {
  QPointer<LibraryWindow> self(this);
  QTimer::singleShot(0, this, [self, toSection, turns] {
    if (!self || !self->isVisible() || !self->isActiveWindow()) return;
    if (harbeck::HbModalLayer::topOf(self)) return;
    // The section's page that held focus went away with the section.
    const bool leftSection = self->sectionFocusPending_ && self->sectionFocusFrom_ &&
                             QApplication::focusWidget() == self->sectionFocusFrom_ &&
                             !self->sectionFocusFrom_->isVisible();
    if (!self->focusIsIdle() && !leftSection) return;
    if (toSection) {
      const QList<QWidget*> section =
          harbeck::tabStopsOf(harbeck::HbFocusRegion{self->drop_, true, {self->toolbar_, self->footer_}});
      if (!section.isEmpty()) {
        self->sectionFocusPending_ = false;
        section.first()->setFocus(Qt::OtherFocusReason);
        return;
      }
      // A new page shows a turn after it is laid out.
      if (turns > 1) {
        self->settleFocusLater(true, turns - 1);
        return;
      }
    }
    if (QApplication::focusWidget() != self) self->setFocus(Qt::OtherFocusReason);
  });
}

void LibraryWindow::onFocusChanged(QWidget* old) {
  QWidget* focus = QApplication::focusWidget();
  // A control of the section that went away: the section's next page takes focus.
  if (old && focusIsIdle() && drop_ && drop_->isAncestorOf(old) &&
      !(toolbar_ && toolbar_->isAncestorOf(old))) {
    sectionFocusPending_ = true;
    sectionFocusFrom_ = nullptr;
    settleFocusLater(true);
  }
  // Nothing focused, or only the bindings that hold the keys at start: the
  // section's first control at start, the window's own node afterwards.
  if (isVisible() && focusIsIdle() && focus != this) settleFocusLater(!focusSettled_ || sectionFocusPending_);
  if (!focusIsIdle()) {
    focusSettled_ = true;
    // A control the person chose keeps focus when the section changes later.
    if (focus != sectionFocusFrom_) sectionFocusPending_ = false;
  }
  bool typing = false;
  if (focus && isAncestorOf(focus)) {
    if (auto* line = qobject_cast<QLineEdit*>(focus))
      typing = !line->isReadOnly();
    else if (auto* text = qobject_cast<QTextEdit*>(focus))
      typing = !text->isReadOnly();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
      typing = !plain->isReadOnly();
  }
  if (typing == textFieldFocused_) return;
  textFieldFocused_ = typing;
  rebuildCommands();
}

WindowCommandHandlers LibraryWindow::commandHandlers() {
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  WindowPlayer* player = services_.player;
  const auto act = [self, actions](auto f) {
    return [self, actions, f] {
      if (self && actions) f(*actions);
    };
  };
  const auto play = [player](Task<void> (WindowPlayer::*command)()) {
    return [player, command] {
      if (player)
        (player->*command)().then(
            player, [] {}, [](std::exception_ptr) {});
    };
  };
  WindowCommandHandlers h;
  h.showAbout = act([](WindowActions& a) { a.showAbout(); });
  h.openSettings = [self, actions] {
    if (self && actions) actions->openSettings(self, self->actionWindow(), SettingsPage::appearance);
  };
  h.quit = [self] {
    if (self) self->runQuit();
  };
  h.newPlaylist = [self] {
    if (self) self->newPlaylistFlow();
  };
  h.addFolder = [self, actions] {
    if (self && actions) actions->addFolder(self->actionWindow());
  };
  h.addFiles = [self, actions] {
    if (self && actions) actions->addFiles(self->actionWindow());
  };
  h.rescanFolders = act([](WindowActions& a) { a.rescanFolders(); });
  h.closeWindow = act([](WindowActions& a) { a.closeWindow(); });
  h.undo = [self] {
    if (self) self->undoLastAction();
  };
  h.selectAll = [self] {
    if (self) self->table_->selectAll();
  };
  h.find = [self] {
    if (self) self->focusSearch();
  };
  h.openSectionAt = [self](int i) {
    if (!self || i < 0 || i > 3) return;
    const SectionTarget targets[] = {songsSection(), albumsSection(), artistsSection(),
                                     collectionSection(LibraryCollection::favorites)};
    self->openSection(targets[i]);
  };
  h.toggleColumn = [self](int i) {
    if (!self || i <= 0 || i >= kWindowColumnCount) return;
    const QString& key = songsColumnKeys()[i];
    self->table_->setColumnVisible(key, self->table_->state().hiddenColumns.count(key) > 0);
  };
  h.toggleSidebar = [self] {
    if (self) self->services_.layout->toggleSidebar();
  };
  h.toggleInspector = [self] {
    if (self) self->services_.layout->toggleInspector();
  };
  h.showDetails = [self] {
    if (!self) return;
    self->inspectorPage_ = 1;
    self->inspector_->tabs()->setSelectedIndex(1);
    // Choosing the tab in code does not run the tab's own action.
    self->inspectorPages_->setCurrentIndex(1);
    self->services_.layout->setInspectorVisible(true);
    self->refreshDetails();
  };
  h.goToCurrentSong = [self] {
    if (self) self->showCurrentSong();
  };
  h.fullScreen = act([](WindowActions& a) { a.toggleFullScreen(); });
  h.playPause = play(&WindowPlayer::togglePlayPause);
  h.nextSong = play(&WindowPlayer::skipToNext);
  h.previousSong = play(&WindowPlayer::skipToPrevious);
  h.seekForward = play(&WindowPlayer::seekForward5s);
  h.seekBack = play(&WindowPlayer::seekBack5s);
  h.raiseVolume = play(&WindowPlayer::volumeUp);
  h.lowerVolume = play(&WindowPlayer::volumeDown);
  h.mute = play(&WindowPlayer::toggleMute);
  h.shuffleToggle = play(&WindowPlayer::toggleShuffle);
  h.setRepeat = [player](RepeatMode mode) {
    if (player)
      player->setRepeatMode(mode).then(
          player, [] {}, [](std::exception_ptr) {});
  };
  // The root's sign-in entry when it gives one; else the actions' own.
  h.signIn = [self, actions] {
    if (!self) return;
    if (self->services_.openSignIn) {
      if (!self->services_.signInDialogOpen || !self->services_.signInDialogOpen())
        self->services_.openSignIn();
    } else if (actions && !actions->signInDialogOpen()) {
      actions->signIn();
    }
  };
  h.requestSync = act([](WindowActions& a) { a.requestSync(); });
  h.downloadEverything = [self, actions] {
    if (self && actions) actions->downloadEverything(self->actionWindow());
  };
  h.signOut = act([](WindowActions& a) { a.signOut(); });
  h.backUpNow = act([](WindowActions& a) { a.backUpNow(); });
  h.toggleBackupPause = [self, actions] {
    if (self && actions) actions->setBackupPaused(!self->backup_.userPaused);
  };
  h.openCloudTrash = act([](WindowActions& a) { a.openCloudTrash(); });
  h.reopenWindow = act([](WindowActions& a) { a.reopenWindow(); });
  h.showShortcuts = [self] {
    if (self) self->showShortcuts();
  };
  h.showReleaseNotes = act([](WindowActions& a) { a.showReleaseNotes(); });
  return h;
}

SelectionHandlers LibraryWindow::selectionHandlers() {
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  SelectionHandlers h;
  h.playSelection = [self] {
    if (self) self->playSelection();
  };
  h.playSelectionNext = [self] {
    if (self) self->playNextFromWindow(songIdsOf(self->table_->state().selectedSongs()));
  };
  h.addToQueue = [self] {
    if (self) self->appendToQueueFromWindow(songIdsOf(self->table_->state().selectedSongs()));
  };
  h.addToPlaylist = [self, actions](const Playlist& playlist) {
    if (self && actions)
      actions->addSongsToPlaylist(self->playlistActionView(), playlist.id,
                                  songIdsOf(self->table_->state().selectedSongs()));
  };
  h.newPlaylistFromSelection = [self, actions] {
    if (!self || !actions) return;
    // The window stays on its section.
    actions->createPlaylist(self->playlistActionView(), songIdsOf(self->table_->state().selectedSongs()))
        .then(
            self.data(), [](std::optional<qint64>) {}, [](std::exception_ptr) {});
  };
  h.toggleFavorite = [self] {
    if (self) self->toggleFavoriteOfSelection();
  };
  h.goToAlbum = [self](const QString& key) {
    if (self) self->pushSection(albumSection(key));
  };
  h.goToArtist = [self](const QString& key) {
    if (self) self->pushSection(artistSection(key));
  };
  h.editInfo = [self] {
    if (self) self->editInfoOfSelection();
  };
  h.showInFolder = [self] {
    if (self) self->showFileOfSelection();
  };
  h.copyFiles = [self] {
    if (self) self->copyFilesOfSelection();
  };
  h.removeFromPlaylist = [self, actions] {
    if (!self || !actions) return;
    const SectionTarget section = self->sections_->state().current;
    if (section.kind != SectionKind::playlist || self->searchActive()) return;
    actions->removeSongsFromPlaylist(self->playlistActionView(), section.playlistId,
                                     songIdsOf(self->table_->state().selectedSongs()));
  };
  h.moveToTrash = [self, actions] {
    if (!self || !actions) return;
    const SongList songs = self->table_->state().selectedSongs();
    if (songs.isEmpty()) return;
    if (actions->accountUser())
      actions->deleteSongsFlow(self->actionWindow(), songs);
    else if (const LocalizationScope* scope = LocalizationScope::find(self))
      actions->moveToTrash(self->actionWindow(), songs, scope->harbeck().undo());
  };
  h.download = [self, actions] {
    if (self && actions)
      actions->download(self->actionWindow(), songIdsOf(self->table_->state().selectedSongs()));
  };
  h.removeFromThisComputer = [self, actions] {
    if (self && actions)
      actions->removeFromThisComputer(self->actionWindow(), self->table_->state().selectedSongs());
  };
  return h;
}

void LibraryWindow::rebuildCommands() {
  if (!menuBar_ || !bindings_) return;
  const SongsTableState& table = table_->state();
  const SectionState& sections = sections_->state();
  WindowActions* actions = services_.actions;
  const bool signedIn = actions && actions->accountUser().has_value();

  SelectionInputs selection;
  selection.selected = table.selectedSongs();
  selection.playlists = sections.playlists;
  selection.index = table.library ? table.library->index : LibraryIndexPtr();
  selection.availableFileKeys = table.importState.availableFileKeys;
  selection.section = sections.current;
  selection.searchActive = table.searchActive();
  selection.signedIn = signedIn;
  selection_ = buildSelectionActions(selection, selectionHandlers());

  WindowCommandInputs in;
  in.player = services_.player ? services_.player->mirror() : PlayerMirror{};
  in.signedIn = signedIn;
  in.backup = backup_;
  in.textFieldFocused = textFieldFocused_;
  in.tableHasRows = !table.rows.isEmpty();
  in.hiddenColumns = table.hiddenColumns;
  in.section = sections.current;
  in.undoAvailable = actions && (actions->playlistUndoNumber() || actions->trashUndoNumber());
  in.selection = selection_;
  const WindowCommandHandlers handlers = commandHandlers();
  commands_ = buildWindowCommands(in, handlers);

  const LocalizationScope* scope = LocalizationScope::find(this);
  const harbeck::HbWindowLayout& layout = services_.layout->layout();
  if (scope) {
    const WindowMenuTexts texts{scope->app(), scope->core(), scope->corvelleSync(), scope->harbeck()};
    menuBar_->setModel(buildWindowMenuBar(commands_, texts, layout.sidebarVisible, layout.inspectorVisible));
  }
  WindowIntentHandlers intents;
  intents.commands = handlers;
  QPointer<LibraryWindow> self(this);
  intents.cycleRepeat = [player = services_.player] {
    if (player)
      player->cycleRepeat().then(
          player, [] {}, [](std::exception_ptr) {});
  };
  intents.playSelectionNext = selectionHandlers().playSelectionNext;
  intents.moveToTrash = selectionHandlers().moveToTrash;
  if (sections.current.kind == SectionKind::playlist && table.manualOrderActive() && !table.searchActive())
    intents.moveInPlaylist = [self](int step) {
      if (self) self->moveSelectionInPlaylist(step);
    };
  bindings_->setActions(
      windowActionMap(commands_, intents, [self] { return self && self->textFieldFocused_; }));
  if (sidebar_) sidebar_->setSections(sections, sidebarCommands());
}

SidebarCommands LibraryWindow::sidebarCommands() {
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  SidebarCommands c;
  c.openSection = [self](const SectionTarget& target) {
    if (self) self->openSection(target);
  };
  c.addFolder = commands_.addFolder;
  c.newPlaylist = commands_.newPlaylist;
  c.folderMenu = [self, actions](const LibraryRoot& root) -> harbeck::HbMenuEntries {
    const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
    if (!scope || !actions) return {};
    FolderMenuInputs in{actions->excludedFromBackup(), actions->catalogueHasOwner()};
    FolderMenuHandlers h;
    h.rescan = [actions](const LibraryRoot& r) { actions->rescanRoot(r); };
    h.showInFolder = [actions](const LibraryRoot& r) { actions->showFolder(r); };
    h.setIncluded = [actions](const LibraryRoot& r, bool include) {
      actions->setRootIncluded(r.id, include);
    };
    h.remove = [self, actions](const LibraryRoot& r) {
      if (self) actions->removeRoot(self->actionWindow(), r);
    };
    return folderMenuEntries(root, in, h, scope->app());
  };
  c.playlistMenu = [self](const Playlist& playlist) {
    return self ? self->playlistMenu(playlist) : harbeck::HbMenuEntries{};
  };
  c.addSongsToPlaylist = [self, actions](const Playlist& playlist, QList<qint64> ids) {
    if (self && actions) actions->addSongsToPlaylist(self->playlistActionView(), playlist.id, std::move(ids));
  };
  c.newPlaylistFromSongs = [self, actions](QList<qint64> ids) {
    if (!self || !actions) return;
    actions->createPlaylist(self->playlistActionView(), std::move(ids))
        .then(
            self.data(), [](std::optional<qint64>) {}, [](std::exception_ptr) {});
  };
  if (backup_.binding == WindowBackupBinding::bound)
    c.cloudTrash = SidebarCommands::CloudTrash{backup_.cloudTrashCount, commands_.openCloudTrash};
  return c;
}

TransportCommands LibraryWindow::transportCommands() {
  QPointer<LibraryWindow> self(this);
  TransportCommands c;
  c.openAlbumOf = [self](const Song& song) {
    if (!self) return;
    const SongsTableState& t = self->table_->state();
    if (const auto key = albumOfSong(t.library ? t.library->index : LibraryIndexPtr(), song))
      self->pushSection(albumSection(*key));
  };
  c.openArtistOf = [self](const Song& song) {
    if (!self) return;
    const SongsTableState& t = self->table_->state();
    if (const auto key = artistOfSong(t.library ? t.library->index : LibraryIndexPtr(), song))
      self->pushSection(artistSection(*key));
  };
  c.inspectorShown = services_.layout->layout().inspectorVisible;
  c.toggleInspector = commands_.toggleInspector;
  return c;
}

NoticesCommands LibraryWindow::noticesCommands() {
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  NoticesCommands c;
  c.seeBackup = [self, actions] {
    if (self && actions) actions->openSettings(self, self->actionWindow(), SettingsPage::backup);
  };
  c.signIn = commands_.signIn;
  return c;
}

FolderCommands LibraryWindow::folderCommands() {
  QPointer<LibraryWindow> self(this);
  WindowActions* actions = services_.actions;
  FolderCommands c;
  c.addFolder = commands_.addFolder;
  c.removeFolder = [self, actions](const LibraryRoot& root) {
    if (self && actions) actions->removeRoot(self->actionWindow(), root);
  };
  c.rescanAll = commands_.rescanFolders;
  c.chooseAppFolder = [self, actions] {
    if (self && actions) actions->chooseAppFolder(self->actionWindow());
  };
  c.clearPlayHistory = [self, actions] {
    if (self && actions) actions->clearPlayHistory(self->actionWindow());
  };
  return c;
}

AccountCommands LibraryWindow::accountCommands() {
  WindowActions* actions = services_.actions;
  AccountCommands c;
  c.signIn = commands_.signIn;
  c.downloadEverything = commands_.downloadEverything;
  c.openCloudTrash = commands_.openCloudTrash;
  c.switchLibrary = [actions] {
    if (actions) actions->switchLibrary();
  };
  return c;
}

void LibraryWindow::showCurrentSong() {
  const std::optional<qint64> current =
      services_.player ? services_.player->mirror().currentSongId : std::nullopt;
  if (!current) return;
  if (table_->state().rowOf(*current)) {
    revealRow(*current);
    return;
  }
  pendingReveal_ = current;
  openSection(songsSection());
}

void LibraryWindow::revealRow(qint64 songId) {
  const std::optional<int> row = table_->state().rowOf(songId);
  if (!row) return;
  table_->setSelection(harbeck::HbRowSelection({*row}, *row, *row));
  // The row stands in the middle of the list.
  QScrollBar* bar = songsView_->list()->verticalScrollBar();
  const int offset = *row * 28 - (songsView_->list()->viewport()->height() - 28) / 2;
  bar->setValue(std::clamp(offset, bar->minimum(), bar->maximum()));
}

void LibraryWindow::showShortcuts() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope || sheet_) return;
  const WindowMenuTexts texts{scope->app(), scope->core(), scope->corvelleSync(), scope->harbeck()};
  const bool system = services_.actions && services_.actions->mediaSessionIsSystem();
  harbeck::HbModalOptions options{dialogBarrierColor(quillon::kitThemeOf(this)), true};
  harbeck::HbDialog* dialog = nullptr;
  harbeck::showShortcutSheet(this, windowShortcutSections(texts, system), options, &dialog)
      .then(
          this, [](std::optional<bool>) {}, [](std::exception_ptr) {});
  sheet_ = dialog;
}

void LibraryWindow::toggleFavoriteOfSelection() {
  WindowActions* actions = services_.actions;
  const SongList songs = table_->state().selectedSongs();
  if (!actions || songs.isEmpty()) return;
  const bool value =
      !std::all_of(songs.begin(), songs.end(), [](const SongPtr& s) { return s->isFavorite(); });
  const int count = int(songs.size());
  QPointer<LibraryWindow> self(this);
  actions->setFavorite(songIdsOf(songs), value)
      .then(
          this,
          [self, value, count] {
            const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
            if (!scope) return;
            self->showToast(value ? scope->core().songsAddedToFavorites(count)
                                  : scope->core().songsRemovedFromFavorites(count),
                            LibraryToastKind::success);
          },
          [self](std::exception_ptr e) {
            logLine(QStringLiteral("ações"),
                    QStringLiteral("o favoritar falhou (") + errorTypeName(e) + QStringLiteral(")"));
            const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
            if (scope) self->showToast(scope->core().couldNotFinishPleaseTryAgain(), LibraryToastKind::error);
          });
}

void LibraryWindow::editInfoOfSelection() {
  WindowActions* actions = services_.actions;
  const SongList songs = table_->state().selectedSongs();
  if (!actions || songs.size() != 1) return;
  QPointer<LibraryWindow> self(this);
  actions->editSongInfo(this, *songs.first())
      .then(
          this,
          [self](bool saved) {
            const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
            if (saved && scope) self->showToast(scope->app().infoSaved(), LibraryToastKind::success);
          },
          [](std::exception_ptr) {});
}

void LibraryWindow::showFileOfSelection() {
  WindowActions* actions = services_.actions;
  const SongList songs = table_->state().selectedSongs();
  if (!actions || songs.isEmpty()) return;
  QPointer<LibraryWindow> self(this);
  QPointer<WindowActions> guard(actions);
  actions->resolveSongFile(*songs.first()).then(this, [self, guard](std::optional<QString> path) {
    const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
    if (!scope || !guard) return;
    if (!path) {
      self->showToast(scope->app().songFolderUnavailable(), LibraryToastKind::error);
      return;
    }
    guard->revealFile(*path).then(self.data(), [self](bool shown) {
      const LocalizationScope* s = self ? LocalizationScope::find(self) : nullptr;
      if (!shown && s) self->showToast(s->app().couldNotShowFile(), LibraryToastKind::error);
    });
  });
}

void LibraryWindow::copyFilesOfSelection() {
  WindowActions* actions = services_.actions;
  const SongList songs = table_->state().selectedSongs();
  if (!actions || songs.isEmpty()) return;
  QPointer<LibraryWindow> self(this);
  QPointer<WindowActions> guard(actions);
  // Every path resolved in row order; the ones that resolve are copied.
  auto paths = std::make_shared<QStringList>();
  auto left = std::make_shared<int>(int(songs.size()));
  auto results = std::make_shared<std::vector<std::optional<QString>>>(songs.size());
  for (int i = 0; i < songs.size(); ++i) {
    actions->resolveSongFile(*songs[i]).then(
        this, [self, guard, results, left, i](std::optional<QString> path) {
          (*results)[i] = std::move(path);
          if (--*left > 0) return;
          const LocalizationScope* scope = self ? LocalizationScope::find(self) : nullptr;
          if (!scope || !guard) return;
          QStringList found;
          for (const auto& p : *results)
            if (p) found << *p;
          if (found.isEmpty()) {
            self->showToast(scope->app().songFolderUnavailable(), LibraryToastKind::error);
            return;
          }
          const int count = int(found.size());
          guard->copyFilesToClipboard(found).then(self.data(), [self, count](bool copied) {
            const LocalizationScope* s = self ? LocalizationScope::find(self) : nullptr;
            if (!s) return;
            if (copied)
              self->showToast(s->app().filesCopied(count), LibraryToastKind::success);
            else
              self->showToast(s->app().couldNotCopy(), LibraryToastKind::error);
          });
        });
  }
}

void LibraryWindow::moveSelectionInPlaylist(int step) {
  const SectionTarget section = sections_->state().current;
  const SongsTableState& table = table_->state();
  if (section.kind != SectionKind::playlist || !table.manualOrderActive() || table.searchActive()) return;
  QList<int> rows;
  for (int i = 0; i < table.rows.size(); ++i)
    if (table.selectedIds.contains(table.rows[i]->id)) rows << i;
  const std::optional<int> target = moveInPlaylistTarget(rows, step, int(table.rows.size()));
  if (!target || !services_.actions) return;
  QList<qint64> ids;
  for (int row : rows) ids << table.rows[row]->id;
  services_.actions->reorderPlaylist(section.playlistId, ids, *target);
}

void LibraryWindow::undoLastAction() {
  WindowActions* actions = services_.actions;
  if (!actions) return;
  const std::optional<int> playlist = actions->playlistUndoNumber();
  const std::optional<int> trash = actions->trashUndoNumber();
  switch (pickUndo(playlist ? &*playlist : nullptr, trash ? &*trash : nullptr)) {
    case UndoTarget::playlistRemoval: actions->undoPlaylistRemoval(); break;
    case UndoTarget::trashMove: actions->undoTrash(actionWindow()); break;
    case UndoTarget::none: break;
  }
}

void LibraryWindow::newPlaylistFlow() {
  WindowActions* actions = services_.actions;
  if (!actions) return;
  QPointer<LibraryWindow> self(this);
  actions->createPlaylist(playlistActionView(), {})
      .then(
          this,
          [self](std::optional<qint64> id) {
            if (self && id && self->isVisible()) self->openSection(playlistSection(*id));
          },
          [](std::exception_ptr) {});
}

void LibraryWindow::runQuit() {
  quitApplication(services_.actions);
}

}  // namespace shell

void quitApplication(WindowActions* actions) {
  if (!actions) return;
  quitInProgressFlag() = true;
  // Cleared in every outcome, so a refused quit leaves later closes as plain hides.
  actions->quit().then(
      actions, [] { quitInProgressFlag() = false; },
      [](std::exception_ptr) { quitInProgressFlag() = false; });
}

}  // namespace velodia

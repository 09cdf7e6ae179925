#include "app/ui/shell/library_window.h"

#include "app/core/clock.h"
#include "app/messages/localization_scope.h"
#include "app/ui/library/library_menus.h"
#include "app/ui/library/playlist_flows.h"
#include "app/ui/library/section_body.h"
#include "app/ui/library/song_texts.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/player/transport_bar.h"
#include "kits/harbeck/hb_column_list.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_header_bar.h"
#include "kits/harbeck/hb_icon_button.h"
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

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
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

quillon::QlColor dialogBarrierColor(const quillon::QlColorScheme& scheme) {
  return quillon::lerp(scheme.background, scheme.text, 0.5).withAlpha(0.3);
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
class WindowActionPort : public LibraryWindow {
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

class PlaylistPort : public PlaylistActionView {
 public:
  explicit PlaylistPort(shell::LibraryWindow* window) : window_(window), texts_(window) {}
  bool isAttached() const override {
    return window_ && window_->isVisible() && LocalizationScope::find(window_) != nullptr;
  }
  const PlaylistNoticeTexts& texts() const override { return texts_; }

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
  body->addWidget(panes_, 1);
  if (services_.transport) {
    transport_ = new TransportBar(*services_.transport, surface);
    body->addWidget(transport_);
  }
  connect(controller, &harbeck::HbWindowLayoutController::layoutChanged, this, &LibraryWindow::onLayout);

  // The window's own focus node: it takes focus when nothing inside does.
  setFocusPolicy(Qt::ClickFocus);
  setAccessibleName(QStringLiteral("janela"));

  connect(sections_.get(), &SectionNavigator::stateChanged, this, &LibraryWindow::onSectionState);
  connect(table_.get(), &SongsTableController::stateChanged, this, &LibraryWindow::onTableState);
  connect(services_.player, &WindowPlayer::mirrorChanged, this, &LibraryWindow::refreshToolbar);
  connect(services_.player, &WindowPlayer::notice, this, &LibraryWindow::onNotice);
  connect(services_.player, &WindowPlayer::songFailed, this, [this](const QString& title) {
    if (const LocalizationScope* scope = LocalizationScope::find(this); scope && isVisible())
      showToast(scope->app().couldntPlay(title), LibraryToastKind::error);
  });

  applyTexts();
  sections_->start();
  table_->load();
  if (services_.startImport) services_.startImport();
  onLayout();
  refreshToolbar();
}

LibraryWindow::~LibraryWindow() {
  searchTimer_.reset();
  if (sections_) sections_->close();
  if (table_) table_->close();
}

QWidget* LibraryWindow::buildSidebar() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const auto label = [scope](QString (AppLocalizations::*text)() const) {
    return scope ? (scope->app().*text)() : QString();
  };
  const auto item = [this, &label](const char* key, QlIcons icon, SectionTarget target,
                                   QString (AppLocalizations::*text)() const) {
    auto* row = new harbeck::HbSidebarItem(label(text), icon, [this, target] { openSection(target); });
    row->setObjectName(QString::fromLatin1(key));
    sidebarItems_.emplace_back(row, target);
    return row;
  };
  using A = AppLocalizations;
  std::vector<QWidget*> library{item("sidebar-songs", QlIcons::musicNote, songsSection(), &A::songs),
                                item("sidebar-albums", QlIcons::disc, albumsSection(), &A::albums),
                                item("sidebar-artists", QlIcons::person, artistsSection(), &A::artists)};
  for (QWidget* w : std::vector<QWidget*>{
           item("sidebar-favorites", QlIcons::heart, collectionSection(LibraryCollection::favorites),
                &A::favoritesLabel),
           item("sidebar-most-played", QlIcons::barChart, collectionSection(LibraryCollection::mostPlayed),
                &A::mostPlayedLabel),
           item("sidebar-recently-played", QlIcons::clock,
                collectionSection(LibraryCollection::recentlyPlayed), &A::recentlyPlayedLabel),
           item("sidebar-recently-added", QlIcons::plus, collectionSection(LibraryCollection::recentlyAdded),
                &A::recentlyAddedLabel)})
    library.push_back(w);
  auto* libraryGroup = new harbeck::HbDisclosureGroup(label(&A::settingsLibrary), library);
  libraryGroup->setObjectName(QStringLiteral("sidebar-group-library"));
  sidebar_ = new harbeck::HbSidebar({libraryGroup}, nullptr, services_.nativeWindow, label(&A::sidebar));
  sidebar_->setObjectName(QStringLiteral("sidebar"));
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
    if (services_.renamePlaylist) services_.renamePlaylist(playlistActionView(), playlist, name);
  };
  bodies.playlistMenu = [this](const Playlist& p) {
    std::function<void()> remove;
    if (services_.deletePlaylist)
      remove = [this, p] { deletePlaylistFlow(actionWindow(), services_.deletePlaylist, p); };
    std::function<void()> rename;
    if (services_.renamePlaylist)
      rename = [this, p] {
        if (sections_->state().current == playlistSection(p.id) && body_->titleEditor())
          body_->titleEditor()->beginInlineEdit();
      };
    const LocalizationScope* scope = LocalizationScope::find(this);
    harbeck::HbMenuEntries extra;
    if (scope) extra = playlistExtraItems(rename, remove, scope->app());
    return groupMenu(p.songIds, PlaylistSource{p.id}, extra);
  };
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

  footer_ = new harbeck::HbStatusBar({}, {});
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
      [this](int page) { inspectorPage_ = page; }, [this] { services_.layout->setInspectorVisible(false); },
      new QWidget);
  inspector_->setObjectName(QStringLiteral("window-inspector"));
  return inspector_;
}

void LibraryWindow::applyTexts() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const AppLocalizations& app = scope->app();
  const HarbeckLocalizations& kit = scope->harbeck();
  search_->setPlaceholder(app.searchTheLibrary());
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

std::shared_ptr<velodia::LibraryWindow> LibraryWindow::actionWindow() {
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

void LibraryWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
}

void LibraryWindow::onSectionState() {
  const SectionState& state = sections_->state();
  if (state.current != table_->state().section) {
    songsView_->list()->verticalScrollBar()->setValue(0);
    if (searchActive() || !search_->text().isEmpty()) clearSearch();
  }
  table_->setSection(state.current);
  refreshToolbar();
  refreshBody();
}

void LibraryWindow::onTableState() {
  const SongsTableState& state = table_->state();
  diskFull_->setVisible(state.importState.noSpace);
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
  in.signedIn = accountId_.has_value();
  in.library = table_->state().library;
  in.extra = std::move(extra);
  GroupMenuHandlers handlers;
  handlers.playNext = [this](SongIdList list) { playNextFromWindow(list); };
  handlers.appendToQueue = [this](SongIdList list) { appendToQueueFromWindow(list); };
  return groupContextMenuItems(in, handlers, scope->app());
}

void LibraryWindow::refreshBody() {
  body_->showState(sections_->state(), table_->state());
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
  for (const AlbumPtr& album : library->index->albums)
    for (const SongPtr& song : album->songs)
      if (song->id == songId) return pushSection(albumSection(album->key));
}

void LibraryWindow::openArtistOfSong(qint64 songId) {
  const LibrarySnapshotPtr& library = table_->state().library;
  if (!library) return;
  for (const ArtistPtr& artist : library->index->artists)
    for (const SongPtr& song : artist->songs)
      if (song->id == songId) return pushSection(artistSection(artist->key));
}

void LibraryWindow::refreshTableInputs() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const SongsTableState& table = table_->state();
  const SectionTarget& section = sections_->state().current;
  SongsTableViewInputs in = songsView_->inputs();
  in.activate = [this](int row) { playFromRow(row); };
  in.playingSongId = services_.player->mirror().currentSongId;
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
  // The sidebar marks the section the centre shows; a search shows none of them.
  for (const auto& [item, target] : sidebarItems_)
    item->setSelected(!searching && target == sections.current);
  if (scope) {
    const QString title = buildWindowTitle(sections, table, scope->app(), scope->core());
    if (title != title_->text()) title_->setText(title);
  }
  refreshTableInputs();
}

void LibraryWindow::refreshStatus() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const AppLocalizations& app = scope->app();
  status_ = buildStatusLine(table_->state(), backup_, app, scope->core());
  std::vector<harbeck::HbMetaEntry> leading, trailing;
  if (status_.songsShown) leading.push_back({app.songCount(*status_.songsShown), std::nullopt, false});
  if (status_.albumsOrArtists) leading.push_back({*status_.albumsOrArtists, std::nullopt, false});
  if (status_.selected > 0) leading.push_back({app.selectedSongCount(status_.selected), std::nullopt, true});
  std::optional<double> progress;
  if (status_.readProgress) {
    const ReadProgress& p = *status_.readProgress;
    trailing.push_back({app.readingFolderProgress(p.rootName, p.done, p.total), std::nullopt, true});
    if (p.total > 0) progress = double(p.done) / p.total;
  }
  if (status_.unavailableFolders > 0)
    trailing.push_back({app.unavailableFolderCount(status_.unavailableFolders), QlIcons::warning, true});
  if (status_.backup) trailing.push_back({*status_.backup, QlIcons::cloudStorageUpload, true});
  footer_->setLeading(std::move(leading));
  footer_->setTrailing(std::move(trailing));
  footer_->setProgress(progress);
}

}  // namespace shell
}  // namespace velodia

/*
 * Runs the application around one content widget: it applies language and theme, prepares the
 * library and then shows either the main window or a failure view. prepareLibraryAtStart decides
 * which; from the failure view, retry reopens the databases and prepares again. The first success
 * also starts the background services, the import before the backup, whose feed then fills the
 * window. The seeds hold the appearance in force and change with each loaded application state. A
 * change of language deletes and rebuilds the window, so callbacks that may outlast it hold
 * guarded pointers.
 */
#include "app/startup/app_root.h"

#include "app/ui/notices/notices_panel.h"
#include "app/ui/shell/service_window_actions.h"
#include "app/ui/shell/window_backup_summary.h"

#include "app/cloud/account/account_session.h"
#include "app/cloud/media/backup_service.h"
#include "app/cloud/sync/settings_sync_adapter.h"
#include "app/cloud/sync/sync_engine.h"
#include "app/cloud/sync/sync_starter.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/app_folder.h"
#include "app/library/drop_importer.h"
#include "app/library/library_import_service.h"
#include "app/library/library_root_store.h"
#include "app/library/root_files.h"
#include "app/messages/app_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/model/artwork_folder.h"
#include "app/model/library_view_model.h"
#include "app/model/playlist_use_cases.h"
#include "app/platform/native_bridges_accessibility.h"
#include "app/platform/settings_store.h"
#include "app/playback/playback_controller.h"
#include "app/playback/player_facade.h"
#include "app/startup/app_services.h"
#include "app/startup/backup_services.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "app/ui/account/account_photo_view.h"
#include "app/ui/account/before_start_flow.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/library_open_failed.h"
#include "app/ui/player/transport_player.h"
#include "app/ui/player/up_next_panel.h"
#include "app/ui/settings/sign_in_dialog.h"
#include "app/ui/shell/app_state.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/window/native_window_holder.h"
#include "app/ui/window/window_prefs_access.h"
#include "app/ui/window/window_service.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_window_layout_controller.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"
#include "kits/quillon/ql_theme_variants.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QVBoxLayout>

namespace velodia {

using quillon::QlBrightness;

namespace {

// The interface locale of each language.
Locale localeOf(AppLanguages language) {
  // This language needs its region as well; the others go by their code alone.
  if (language == AppLanguages::brazillianPortuguese)
    return Locale{QStringLiteral("pt"), {}, QStringLiteral("BR")};
  const QString code = appLanguageCode(language);
  return Locale{code, {}, {}};
}

// The next moment the scheduled theme changes: 08:00 or 18:00 local time.
qint64 msUntilNextSwitch(const QDateTime& now) {
  const QTime t = now.time();
  // At 07:30 this gives 08:00 today, at 12:00 it gives 18:00, and at 20:00 it gives 08:00, which
  // the next line moves to tomorrow. An exact 08:00 counts as passed, so a timer that fires on the
  // hour aims at 18:00.
  QDateTime next(now.date(), t < QTime(8, 0) ? QTime(8, 0) : t < QTime(18, 0) ? QTime(18, 0) : QTime(8, 0));
  if (t >= QTime(18, 0)) next = next.addDays(1);
  // Never zero or less, so the timer always gets a real delay.
  return std::max<qint64>(1, now.msecsTo(next));
}

}  // namespace

AppRoot::AppRoot(AppServices& services, AppearanceSeeds seeds, harbeck::HbWindowLayout windowLayout,
                 NativeWindowHolder& windowHolder, AccessibilityNotifier* accessibility, QWidget* content,
                 QObject* parent)
    : QObject(parent),
      services_(services),
      seeds_(seeds),
      windowLayout_(std::move(windowLayout)),
      windowHolder_(windowHolder),
      accessibility_(accessibility),
      windowService_(services.platform.windows),
      content_(content) {
  if (content) {
    // A layout already there is kept; the main window and the failure view are both added to it
    // later.
    auto* layout = content->layout() ? content->layout() : new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    // Installed before a view is made: showFailure takes its texts from this scope and shows
    // nothing without it.
    LocalizationScope::install(content, localeOf(seeds_.language));
  }

  // The application state decides the appearance from here on; the seeds
  // only bridge the first load.
  appState_ = services_.platform.appState;
  // Connected before the load, so its result is not missed.
  connect(appState_.get(), &AppStateHolder::stateChanged, this, &AppRoot::onAppState);
  appState_->load(seeds_);
  // A setting that arrives through the sync is read into the state just like one saved on this
  // computer.
  connect(services_.platform.settingsSync.get(), &SettingsSyncAdapter::settingApplied, this,
          [this](const QString&) { appState_->reload(); });

  // 1-2: the window service, then this root's hooks after the import service's.
  windowService_->attachWindowService();
  // The hooks are held by the window service, so they must not count on this root being there.
  QPointer<AppRoot> self(this);
  flushHook_ = windowService_->addBeforeCloseHook(
      [self]() -> Task<bool> {
        if (!self) return readyTask(true);
        Task<void> flushed = self->layoutController().flushPendingWindowLayout();
        // Both outcomes of the flush answer true, so window bounds that could not be saved do not
        // hold up the close.
        TaskSource<bool> agreed;
        flushed.then(
            self.data(), [agreed] { agreed.setValue(true); },
            [agreed](std::exception_ptr) { agreed.setValue(true); });
        return agreed.task();
      },
      QStringLiteral("flushWindowBoundsOnExit"));
  // Weak, so the hook does not keep the player alive. While the player exists its own answer is
  // passed on, unlike the flush above.
  std::weak_ptr<PlayerFacade> facade = services_.playback.facade;
  playerHook_ = windowService_->addBeforeCloseHook(
      [facade]() -> Task<bool> {
        if (auto f = facade.lock()) return f->savePositionNow();
        return readyTask(true);
      },
      QStringLiteral("playerSaveHook"));

  // Window moves are saved through the layout controller.
  connect(&windowHolder_, &NativeWindowHolder::boundsChanged, this,
          [this](const harbeck::HbWindowBounds& bounds) { layoutController().onBoundsChanged(bounds); });

  // Needed here too, because onAppState does nothing until a state has loaded.
  applyAppearance();
  if (accessibility_)
    connect(accessibility_, &AccessibilityNotifier::changed, this, &AppRoot::applyAppearance);

  // Artwork views draw placeholders until the store has said where its folder is.
  auto folder = std::make_shared<std::optional<QString>>();
  // The lookup shares the holder rather than reading this root, so it keeps working after the root
  // goes. If the folder cannot be read, the holder stays empty.
  setArtworkFolderLookup([folder] { return *folder; });
  services_.library.artworkFolder->artworkFolder().then(
      this, [folder](QString path) { *folder = path; }, [](std::exception_ptr) {});

  // Comes last because it leads to showWindow or showFailure, which use the layout and the scope
  // set up above. It is not waited for; the outcome is announced by preparationChanged.
  prepareLibraryAtStart();
}

shell::LibraryWindow* AppRoot::window() const {
  // The cast holds because showWindow alone sets window_, and to this type. Null stays null.
  return static_cast<shell::LibraryWindow*>(window_.data());
}

LibraryOpenFailed* AppRoot::failureView() const {
  return failed_.data();
}

void AppRoot::settingsSaved() {
  // The new values come back through stateChanged to onAppState.
  appState_->reload();
}

void AppRoot::onAppState() {
  const AppState& state = appState_->state();
  // Until a state has loaded, the seeds in force stay as they are.
  if (state.status != AppStateStatus::loaded) return;
  AppearanceSeeds next;
  // A value missing from the state keeps the one in force instead of falling back to a default.
  next.themeMode = state.themeMode.value_or(seeds_.themeMode);
  next.language = state.language.value_or(seeds_.language);
  next.lightVariant = state.lightVariant.value_or(seeds_.lightVariant);
  next.darkVariant = state.darkVariant.value_or(seeds_.darkVariant);
  next.fontFamily = state.fontFamily.value_or(seeds_.fontFamily);
  // Compared before the seeds are replaced on the next line.
  const bool languageChanged = next.language != seeds_.language;
  seeds_ = next;
  if (languageChanged) {
    // Every catalogue anew; the window is built again in the new language.
    const Locale locale = localeOf(seeds_.language);
    if (content_) LocalizationScope::install(content_, locale);
    // The view got its texts when it was made, and showFailure(true) does nothing while one
    // exists, so it is taken down first.
    if (failed_) {
      showFailure(false);
      showFailure(true);
    }
    // Deleting the window also clears the guarded pointer; otherwise showWindow would return at
    // once.
    if (window_) {
      delete window_.data();
      showWindow();
    }
  }
  // Runs for each loaded state, as a variant or font may have changed without the language.
  applyAppearance();
}

void AppRoot::showWindow() {
  if (window_ || !content_) return;
  // The closures below hold plain pointers into the services, which therefore have to outlive the
  // window.
  AppServices* app = &services_;
  LibraryWindowServices services;
  services.layout = &layoutController();
  services.nativeWindow = &windowHolder_;
  services.sections = [app] { return app->ui.sectionNavigator(); };
  services.songsTable = [app] { return app->ui.songsTable(); };
  services.player = services_.ui.windowPlayer.get();
  services.transport = services_.ui.transport.get();
  LibraryRootStore* roots = services_.library.roots.get();
  LibraryIndexDatabase* index = services_.storage.indexDatabase.get();
  services.rootFiles = [roots, index](QString key) { return rootFilesForHashes(*roots, *index, key); };
  services.toaster = services_.platform.toaster.get();
  services.clock = services_.platform.clock.get();
  services.appFolder = [roots]() -> Task<AppFolderPresence> {
    // No root gives none, a root that cannot be reached gives unavailable. A failed lookup also
    // answers none, so the window needs no error path.
    TaskSource<AppFolderPresence> answer;
    roots->appFolderRoot().then(
        roots,
        [answer](std::optional<LibraryRoot> root) {
          answer.setValue(!root             ? AppFolderPresence::none
                          : root->available ? AppFolderPresence::available
                                            : AppFolderPresence::unavailable);
        },
        [answer](std::exception_ptr) { answer.setValue(AppFolderPresence::none); });
    return answer.task();
  };
  DropImporter* importer = services_.library.dropImporter.get();
  // The outcome is not used here, whether result or failure; the importer gets the window itself
  // to report to.
  services.dropImport = [importer](std::shared_ptr<ActionWindow> window, QList<HbDroppedFile> items) {
    importer->importDroppedPaths(std::move(window), std::move(items))
        .then(
            importer, [](DropImportResult) {}, [](std::exception_ptr) {});
  };
  services.actions = services_.ui.actions.get();
  services.upNext = [app] { return app->ui.upNext(); };
  DeletePlaylist* deletePlaylist = services_.library.deletePlaylist.get();
  services.deletePlaylist = [deletePlaylist](qint64 id) { return deletePlaylist->run(id); };
  AccountSession* session = services_.account.session.get();
  services.accountAvatar = [session]() -> QWidget* { return new AccountPhotoView(session, 28); };
  WindowActions* actions = services.actions;
  services.addFolder = [actions](std::shared_ptr<ActionWindow> window) {
    actions->addFolder(std::move(window));
  };
  services.revealSong = [this](const Song& song) { revealSong(song); };
  services.openSignIn = [this] { openSignIn(); };
  services.signInDialogOpen = [] { return openSignInDialogCount() > 0; };
  services.otherOwnerFlow = [actions] { actions->switchLibrary(); };
  services.noticesPanel = [app](NoticesCommands commands) -> QWidget* {
    return new NoticesPanel({app->ui.notices.get(), app->platform.toaster.get(), app->platform.clock.get(),
                             commands.seeBackup, commands.signIn});
  };
  // window_ is read when the flow runs, not now: it is still null while these services are being
  // filled in.
  services.firstRunFlow = [this, app] {
    if (window_) app->ui.beforeStart->runBeforeStartFlow(window_);
  };
  window_ = new shell::LibraryWindow(std::move(services), content_);
  // The actions outlive a window that is rebuilt. The guarded pointer gives them null once this
  // one is deleted, and each new window sets the context again.
  if (auto* program = qobject_cast<ServiceWindowActions*>(actions)) {
    QPointer<QWidget> shown = window_;
    program->setShellContext([shown]() -> QWidget* { return shown.data(); });
  }
  content_->layout()->addWidget(window_);
  window_->show();
  // A window rebuilt while the feed is running would otherwise show no account or backup until the
  // next change.
  feedWindowBackup();
}

void AppRoot::startWindowBackupFeed() {
  // The feed doubles as the flag that this has run, so the signals are connected once.
  if (backupFeed_) return;
  backupFeed_ = services_.ui.backupFeed.get();
  connect(backupFeed_, &WindowBackupFeed::changed, this, &AppRoot::feedWindowBackup);
  connect(services_.account.session.get(), &AccountSession::userChanged, this, &AppRoot::feedWindowBackup);
  feedWindowBackup();
}

void AppRoot::feedWindowBackup() {
  auto* window = static_cast<shell::LibraryWindow*>(window_.data());
  // The window and the feed can appear in either order. showWindow and startWindowBackupFeed both
  // call this, so whichever comes second fills the window.
  if (!window || !backupFeed_) return;
  window->setAccountId(services_.account.signedInUserId());
  window->setBackupSummary(backupFeed_->summary());
}

void AppRoot::showFailure(bool shown) {
  if (!shown) {
    // Deleting null does nothing, so this may be called with no view up, as it is after a first
    // start that succeeds. The guarded pointer clears itself.
    delete failed_.data();
    return;
  }
  // A second failure keeps the view that is already there.
  if (failed_ || !content_) return;
  const LocalizationScope* scope = LocalizationScope::find(content_);
  if (!scope) return;
  // The files stay as they were; the user is told where they are.
  const QString folder = QFileInfo(services_.storage.appDatabase->filePath()).absolutePath();
  failed_ = new LibraryOpenFailed(
      scope->app(), [this] { retry(); }, folder, content_);
  content_->layout()->addWidget(failed_);
  failed_->show();
}

void AppRoot::revealSong(const Song& song) {
  std::shared_ptr<WindowActions> actions = services_.ui.actions;
  // The lookup takes time and the window may be gone by its end; the toast is then dropped.
  QPointer<QWidget> window = window_;
  const auto toast = [window](QString text) {
    if (auto* w = static_cast<shell::LibraryWindow*>(window.data()))
      w->showToast(text, LibraryToastKind::error);
  };
  // Looked up when needed rather than kept, since a change of language installs new texts. Null
  // means the window is gone or has no scope, and the callbacks below use it as that test.
  const auto texts = [window]() -> const AppLocalizations* {
    const LocalizationScope* scope = window ? LocalizationScope::find(window) : nullptr;
    return scope ? &scope->app() : nullptr;
  };
  // The callback holds the actions by a guarded pointer, so a pending lookup does not keep them
  // alive.
  QPointer<WindowActions> guard(actions.get());
  actions->resolveSongFile(song).then(this, [guard, toast, texts, this](std::optional<QString> path) {
    if (!texts() || !guard) return;
    // No path is a normal answer: the song's file could not be resolved, and the user is told so.
    if (!path) {
      toast(texts()->songFolderUnavailable());
      return;
    }
    guard->revealFile(*path).then(this, [toast, texts](bool shown) {
      if (!shown && texts()) toast(texts()->couldNotShowFile());
    });
  });
}

void AppRoot::openSignIn() {
  if (!window_) return;
  // Both callbacks are empty: neither the dialog's answer nor a failure is used here.
  openSignInDialog(window_).then(
      this, [](bool) {}, [](std::exception_ptr) {});
}

AppRoot::~AppRoot() {
  // The window uses the layout controller, which goes with this root.
  delete window_.data();
  // The hooks go before the controller is disposed of, because the flush hook calls
  // layoutController() and must not start on a disposed one.
  windowService_->removeBeforeCloseHook(flushHook_);
  windowService_->removeBeforeCloseHook(playerHook_);
  // Set only once the services have started, which a failed preparation never reaches.
  if (backupHook_) windowService_->removeBeforeCloseHook(backupHook_);
  // The controller is made on first use, so there may be none.
  if (layoutController_) layoutController_->disposeLayoutController();
}

harbeck::HbWindowLayoutController& AppRoot::layoutController() {
  // Made by whoever needs it first: the window, a change of bounds or the flush hook. It then
  // stays until this root goes, so a rebuilt window gets the same controller.
  if (!layoutController_) {
    layoutController_ = std::make_unique<harbeck::HbWindowLayoutController>(
        harbeck::HbWindowPrefs(windowPrefsAccess(SettingsStore())), windowLayout_, *services_.platform.clock);
  }
  return *layoutController_;
}

void AppRoot::applyAppearance() {
  const AccessibilityOptions options = accessibility_ ? accessibility_->value() : AccessibilityOptions{};
  const bool contrast = options.increaseContrast;
  // Reduced motion stops every kit animation; the kit's fall-back schemes follow the variants.
  quillon::setAnimationsOff(options.reduceMotion);
  // Increased contrast overrides both schemes, so the chosen variants have no effect while it is
  // on.
  if (contrast)
    quillon::setDefaultSchemes(quillon::highContrastScheme(), quillon::highContrastScheme());
  else
    quillon::setDefaultSchemes(quillon::paletteFor(QlBrightness::light, seeds_.lightVariant),
                               quillon::paletteFor(QlBrightness::dark, seeds_.darkVariant));
  quillon::QlAppliedThemeMode mode = quillon::effectiveThemeMode(seeds_.themeMode, *services_.platform.clock);
  // The system mode is settled by the window colour, whose lightness runs from 0 to 255: 40 gives
  // dark, 240 gives light.
  if (mode == quillon::QlAppliedThemeMode::system)
    mode = QGuiApplication::palette().color(QPalette::Window).lightness() < 128
               ? quillon::QlAppliedThemeMode::dark
               : quillon::QlAppliedThemeMode::light;
  // After the step above, a mode other than dark is light.
  const QlBrightness brightness =
      mode == quillon::QlAppliedThemeMode::dark ? QlBrightness::dark : QlBrightness::light;
  const quillon::QlThemeVariant variant =
      brightness == QlBrightness::dark ? seeds_.darkVariant : seeds_.lightVariant;
  const quillon::QlKitTheme theme =
      contrast
          ? quillon::defaultThemeForFont(seeds_.fontFamily)
          : quillon::themeForFont(brightness, seeds_.fontFamily, quillon::paletteFor(brightness, variant));
  quillon::applyApplicationTheme(theme);
  // Each change of appearance ends here, so the timer follows the theme mode in both directions.
  armScheduledTheme();
}

void AppRoot::armScheduledTheme() {
  // Leaving the scheduled mode drops the timer, and with it the pending switch.
  if (seeds_.themeMode != quillon::QlThemeMode::scheduled) {
    themeTimer_.reset();
    return;
  }
  // A running timer is kept: its hour does not depend on the font, variant or language that may
  // have changed.
  if (themeTimer_ && themeTimer_->isActive()) return;
  Clock& clock = *services_.platform.clock;
  QPointer<AppRoot> self(this);
  themeTimer_ = clock.startTimer(msUntilNextSwitch(clock.now().toLocalTime()), [self] {
    if (!self) return;
    // Dropped before the reload, so the applyAppearance that follows finds no timer and arms the
    // next switch.
    self->themeTimer_.reset();
    // The state's effective mode follows the hour; a load re-reads it.
    self->appState_->reload().then(self.data(), [self] {
      // Applied whether or not the reload changed a value, because the hour alone can change the
      // effective mode.
      if (self) self->applyAppearance();
    });
  });
}

// Opens the index, loads the library and then sets up the player, each waited for in turn. The
// first failure skips the rest and counts as a failure of the whole, so a player that cannot start
// brings up the failure view too. Runs at start and again on each retry.
Task<void> AppRoot::prepareLibraryAtStart() {
  co_await bindTo(this);
  bool failed = false;
  try {
    // The index of marked folders too: without it the import cannot run, and
    // the user is told here rather than by a quiet log line.
    Task<void> index = services_.storage.indexDatabase->opened();
    co_await index;
    Task<LibrarySnapshotPtr> snapshot = services_.library.viewModel->loadLibrarySnapshot();
    // Only the end of the load matters here; the snapshot itself is not used.
    const LibrarySnapshotPtr loaded = co_await snapshot;
    (void)loaded;
    Task<void> player = services_.playback.controller->ensureInitialized();
    co_await player;
  } catch (...) {
    failed = true;
    logLine(QStringLiteral("app"),
            QStringLiteral("falha ao preparar a biblioteca: ") + errorTypeName(std::current_exception()));
  }
  if (!failed) startServicesOnce();
  preparation_ = failed ? LibraryPreparation::failed : LibraryPreparation::ready;
  // On success this takes down a view left from before, so the window does not share the layout
  // with it.
  showFailure(failed);
  if (!failed) showWindow();
  // Announced last, so a listener that asks for the window or the failure view finds it already
  // made.
  Q_EMIT preparationChanged(preparation_);
}

void AppRoot::retry() {
  // The databases open again: the user may have mended the folder or the file.
  services_.storage.appDatabase->executor()->retryOpening();
  // Both databases are reopened, because nothing here records which of them failed.
  services_.storage.indexDatabase->executor()->retryOpening();
  preparation_ = LibraryPreparation::preparing;
  // Deleted after this click has been handled: the retry button is its child.
  if (failed_) {
    failed_->hide();
    failed_->deleteLater();
    // Cleared by hand, as deleteLater leaves the pointer set until the event loop runs. Otherwise
    // a second failure could find the old view and show nothing.
    failed_ = nullptr;
  }
  Q_EMIT preparationChanged(preparation_);
  prepareLibraryAtStart();
}

void AppRoot::startServicesOnce() {
  // A second run would register the close hook and the foreground connection twice.
  if (servicesStarted_) return;
  servicesStarted_ = true;
  AppServices* app = &services_;
  WindowService* windows = windowService_.get();
  // The hook holds the services and the window service, not this root; the destructor takes it
  // out.
  backupHook_ =
      windowService_->addBeforeCloseHook([app, windows] { return backupBeforeCloseHook(*app, *windows); },
                                         QStringLiteral("stopBackupBeforeExit"));
  // A return to the foreground nudges the sync and the backup.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [app](Qt::ApplicationState state) {
    // Going to the background or becoming inactive does nothing.
    if (state != Qt::ApplicationActive) return;
    // The socket connects at once instead of waiting out its back-off.
    app->account.syncStarter->resumeSync();
    BackupService* backup = app->backup.service.get();
    backup->kickDownloadsIfAllowed();
    backup->requestBackupCycle();
  });
  startBackgroundServices().then(
      this, [] {},
      [](std::exception_ptr e) {
        logLine(QStringLiteral("app"), QStringLiteral("falha ao iniciar os serviços: ") + errorTypeName(e));
      });
}

Task<void> AppRoot::startBackgroundServices() {
  co_await bindTo(this);
  LibraryImportService* import = services_.library.import.get();
  Task<void> started = import->startLibraryImport();
  // Only ready() is waited for; the task of the import's start is held here without waiting for
  // its end.
  Task<void> ready = import->ready();
  co_await ready;
  (void)started;
  // The backup, with the sync services before it, starts once the library is
  // ready; it is not waited for, so this task holds no service while it runs.
  startBackupServices(services_).then(
      this, [this] { startWindowBackupFeed(); },
      [](std::exception_ptr e) {
        logLine(QStringLiteral("app"), QStringLiteral("falha ao iniciar os serviços: ") + errorTypeName(e));
      });
  // Copies that a quit cut short on their way into the app folder.
  try {
    // In a try of its own: leftovers that cannot be removed are logged and stay, and the services
    // started above run on.
    Task<std::optional<LibraryRoot>> finding = services_.library.roots->appFolderRoot();
    const std::optional<LibraryRoot> root = co_await finding;
    // With no app folder, or one out of reach, there is nothing to remove now; the next start
    // looks again.
    if (root && root->available) {
      Task<int> removing = AppFolder::removeMoveLeftovers(root->path);
      co_await removing;
    }
  } catch (const TaskCanceled&) {
    // A cancelled task is no failure, so it is passed on instead of being logged as one.
    throw;
  } catch (...) {
    logLine(QStringLiteral("app"), QStringLiteral("as sobras da pasta do Velodia ficaram: ") +
                                       errorTypeName(std::current_exception()));
  }
}

}  // namespace velodia

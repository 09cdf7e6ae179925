#include "app/startup/entry_sequence.h"

#include "app/core/log.h"
#include "app/library/library_import_service.h"
#include "app/messages/esperanto_locale_data.h"
#include "app/platform/computer_name.h"
#include "app/platform/native_bridges_accessibility.h"
#include "app/platform/settings_store.h"
#include "app/playback/media_session.h"
#include "app/playback/media_session_handler.h"
#include "app/playback/mpv_library.h"
#include "app/playback/volume_settings.h"
#include "app/startup/app_host.h"
#include "app/startup/app_root.h"
#include "app/startup/app_services.h"
#include "app/startup/service_locator.h"
#include "app/startup/window_services_check.h"
#include "app/storage/app_database.h"
#include "app/ui/shell/appearance_seeds.h"
#include "app/ui/shell/licence_registry.h"
#include "app/ui/shell/window_layout_rules.h"
#include "app/ui/window/native_window_holder.h"
#include "app/ui/window/window_prefs_access.h"
#include "app/ui/window/window_service.h"
#include "kits/harbeck/hb_window_layout.h"
#include "kits/quillon/ql_typography.h"

#include <QLocale>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace velodia {

// Opens libmpv once, on a thread of its own. Outside the anonymous namespace:
// the entry sequence's coroutine frame holds one.
class EntryLibmpvLoader {
 public:
  explicit EntryLibmpvLoader(QString name) : name_(std::move(name)) {}

  void start() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (opening_.valid()) return;
    opening_ = std::async(std::launch::async, [name = name_] {
                 Opened opened;
                 try {
                   opened.library = MpvLibrary::load(name);
                 } catch (const std::exception& e) {
                   opened.failure = errorTypeName(e);
                 }
                 return opened;
               }).share();
  }

  // Waits for the load; null when it failed, which is logged once, here,
  // on the thread that asks.
  std::shared_ptr<const MpvLibrary> library() {
    start();
    std::shared_future<Opened> opening;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      opening = opening_;
    }
    const Opened& opened = opening.get();
    if (!opened.library && !logged_.exchange(true))
      logLine(QStringLiteral("audio"), QStringLiteral("a libmpv não abriu (") + opened.failure + u')');
    return opened.library;
  }

 private:
  struct Opened {
    std::shared_ptr<const MpvLibrary> library;
    QString failure;  // the error's type when it did not open
  };
  const QString name_;
  std::mutex lock_;
  std::shared_future<Opened> opening_;
  std::atomic<bool> logged_{false};
};

namespace {

// A function, not a lambda: the entry sequence's frame would hold the lambda.
void traceEntryStep(const StartOptions& options, const char* name) {
  if (options.trace) options.trace(QLatin1String(name));
}

Task<void> nextTurn() {
  TaskSource<void> source;
  QTimer::singleShot(0, QCoreApplication::instance(), [source] { source.setValue(); });
  return source.task();
}

}  // namespace

Task<AppRoot*> runEntrySequence(seam::HostContext host, ServiceLocator* locator, StartOptions options) {
  ServiceLocator& l = *locator;

  traceEntryStep(options, "bind");
  AppHost::bind(host);

  traceEntryStep(options, "registerMediaLicenses");
  registerMediaLicenses();

  traceEntryStep(options, "readComputerName");
  StartValues values;
  Task<std::optional<QString>> name = readComputerName();
  values.computerName = co_await name;

  // Opening libmpv and the many libraries it links takes a good part of the
  // start, and other loads of the start wait while it runs: it opens on a
  // thread of its own once the library is shown (or at the first player, if
  // that comes first).
  traceEntryStep(options, "checkLibmpv");
  auto libmpv = std::make_shared<EntryLibmpvLoader>(
      options.libmpvName.isEmpty() ? QString::fromLatin1(MpvLibrary::defaultName) : options.libmpvName);
  values.awaitLibmpv = [libmpv] { return libmpv->library(); };

  traceEntryStep(options, "configureDependencies");
  values.dataFolder = options.dataFolder.isEmpty() ? AppDatabase::defaultFolder() : options.dataFolder;
  configureDependencies(l, values);
  if (options.replaceServices) {
    l.setAllowReassignment(true);
    options.replaceServices(l);
    l.setAllowReassignment(false);
  }
  Task<void> yielded = nextTurn();
  co_await yielded;

  traceEntryStep(options, "startMediaSession");
  const MediaSessionStart session = startMediaSession(true);
  if (session.handler) {
    l.setAllowReassignment(true);
    l.registerSingleton<MediaSessionBridge>(session.handler);
    l.setAllowReassignment(false);
    std::weak_ptr<NativeWindowHolder> holder = l.get<NativeWindowHolder>();
    session.handler->setRaiseAction([holder] {
      if (auto h = holder.lock()) h->showWindow();
    });
  }

  traceEntryStep(options, "restoreVolume");
  auto volume = l.get<VolumeSettings>();
  Task<void> restored = volume->restoreVolume();
  co_await restored;
  if (session.handler) session.handler->attachVolume(volume.get());

  // Fonts come from the system and the kit; nothing is fetched over the network.
  traceEntryStep(options, "noNetworkFonts");
  traceEntryStep(options, "registerFontLicenses");
  registerFontLicenses();
  // ICU ships the date data of every locale it knows.
  traceEntryStep(options, "installDateData");
  traceEntryStep(options, "registerEsperantoDatePatterns");
  registerEsperantoDatePatterns();
  traceEntryStep(options, "registerEsperantoNumberSymbols");
  registerEsperantoNumberSymbols();

  traceEntryStep(options, "loadAppearanceSeeds");
  const QStringList locales =
      options.preferredLocales.isEmpty() ? QLocale::system().uiLanguages() : options.preferredLocales;
  const QString localeName = options.localeName.isEmpty() ? QLocale::system().name() : options.localeName;
  Task<AppearanceSeeds> seedsTask = loadAppearanceSeeds(SettingsStore(), locales, localeName);
  const AppearanceSeeds seeds = co_await seedsTask;

  traceEntryStep(options, "preloadFonts");
  quillon::prepareFontFamily(seeds.fontFamily);
  traceEntryStep(options, "awaitFontsLoaded");

  traceEntryStep(options, "loadWindowLayout");
  const harbeck::HbWindowPrefs prefs{windowPrefsAccess(SettingsStore())};
  Task<harbeck::HbWindowLayout> layoutTask = prefs.load();
  const harbeck::HbWindowLayout loaded = co_await layoutTask;
  const harbeck::HbWindowLayout layout = withUsableBounds(loaded);

  traceEntryStep(options, "setUpMainWindow");
  auto holder = l.get<NativeWindowHolder>();
  holder->setUpMainWindow(layout.bounds);

  traceEntryStep(options, "addImportHook");
  // Weak: the locator owns the service and ends it in its own order.
  std::weak_ptr<LibraryImportService> import = l.get<LibraryImportService>();
  l.get<WindowService>()->addBeforeCloseHook(
      [import]() -> Task<bool> {
        if (auto service = import.lock()) return service->settlePendingTrashOnClose();
        return readyTask(true);
      },
      QStringLiteral("settlePendingTrashOnClose"));

  traceEntryStep(options, "listenAccessibility");
  auto* accessibility = new AccessibilityNotifier(accessibilityOverrides(), holder.get());
  Task<void> listening = listenAccessibility(host.messenger, accessibility);
  co_await listening;

  // Every service the window will use, looked up now: a fault fails the start.
  traceEntryStep(options, "checkWindowServices");
  checkWindowServices(l);

  traceEntryStep(options, "runAppRoot");
  auto* root = new AppRoot(l, seeds, layout, *holder, accessibility, host.content, holder.get());
  QObject::connect(
      root, &AppRoot::preparationChanged, root,
      [libmpv](LibraryPreparation preparation) {
        if (preparation != LibraryPreparation::preparing) libmpv->start();
      },
      Qt::QueuedConnection);
  co_return root;
}

void endApp(ServiceLocator& locator, AppRoot* root) {
  delete root;
  QThreadPool::globalInstance()->clear();
  QThreadPool::globalInstance()->waitForDone();
  locator.shutDown();
}

}  // namespace velodia

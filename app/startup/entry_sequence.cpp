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
#include <vector>

namespace velodia {

// Opens libmpv once, on a thread of its own. Outside the anonymous namespace:
// the entry sequence's coroutine frame holds one.
class EntryLibmpvLoader {
 public:
  EntryLibmpvLoader(QString name, std::function<void()> starting)
      : name_(std::move(name)), starting_(std::move(starting)) {}

  void start() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (opening_.valid()) return;
    if (starting_) starting_();
    opening_ = std::async(std::launch::async, [name = name_, ended = ended_] {
                 Opened opened;
                 try {
                   opened.library = MpvLibrary::load(name);
                 } catch (const std::exception& e) {
                   opened.failure = errorTypeName(e);
                 }
                 ended->end();
                 return opened;
               }).share();
  }

  // Starts the load and ends once it has, either way.
  Task<void> opened() {
    Task<void> ended = ended_->wait();
    start();
    return ended;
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
  // Tells the waiting tasks the load has ended.
  struct Ended {
    std::mutex lock;
    bool ended = false;
    std::vector<TaskSource<void>> waiting;
    Task<void> wait() {
      const std::lock_guard<std::mutex> hold(lock);
      if (ended) return readyTask();
      waiting.emplace_back();
      return waiting.back().task();
    }
    void end() {
      std::vector<TaskSource<void>> told;
      {
        const std::lock_guard<std::mutex> hold(lock);
        ended = true;
        told.swap(waiting);
      }
      for (const TaskSource<void>& source : told) source.setValue();
    }
  };
  const QString name_;
  const std::function<void()> starting_;
  const std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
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

Task<AppRoot*> runEntrySequence(seam::HostContext host, std::unique_ptr<AppServices>* services,
                                StartOptions options) {
  traceEntryStep(options, "bind");
  AppHost::bind(host);

  traceEntryStep(options, "registerMediaLicenses");
  registerMediaLicenses();

  traceEntryStep(options, "readComputerName");
  StartValues values;
  Task<std::optional<QString>> name = readComputerName();
  values.computerName = co_await name;

  // Opening libmpv and the many libraries it links takes ~80 ms and ~35 MB
  // of resident memory, and other loads wait while it runs: it opens on a
  // thread of its own when the first song loads, which waits for it.
  traceEntryStep(options, "checkLibmpv");
  auto libmpv = std::make_shared<EntryLibmpvLoader>(
      options.libmpvName.isEmpty() ? QString::fromLatin1(MpvLibrary::defaultName) : options.libmpvName,
      [trace = options.trace] {
        if (trace) trace(QStringLiteral("openLibmpv"));
      });
  values.awaitLibmpv = [libmpv] { return libmpv->library(); };
  values.openLibmpv = [libmpv] { return libmpv->opened(); };

  // Before the services: the player announces itself through it.
  traceEntryStep(options, "startMediaSession");
  const MediaSessionStart session = startMediaSession(true);
  values.mediaSession = session.handler;

  traceEntryStep(options, "buildServices");
  values.dataFolder = options.dataFolder.isEmpty() ? AppDatabase::defaultFolder() : options.dataFolder;
  *services =
      std::make_unique<AppServices>(std::move(values), options.outside ? *options.outside : OutsideWorld{});
  AppServices& s = **services;
  if (session.handler) {
    NativeWindowHolder* holder = s.platform.nativeWindow.get();
    session.handler->setRaiseAction([holder] { holder->showWindow(); });
  }
  Task<void> yielded = nextTurn();
  co_await yielded;

  traceEntryStep(options, "restoreVolume");
  VolumeSettings* volume = s.playback.volume.get();
  Task<void> restored = volume->restoreVolume();
  co_await restored;
  if (session.handler) session.handler->attachVolume(volume);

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
  NativeWindowHolder* holder = s.platform.nativeWindow.get();
  holder->setUpMainWindow(layout.bounds);

  traceEntryStep(options, "addImportHook");
  LibraryImportService* import = s.library.import.get();
  s.platform.windows->addBeforeCloseHook([import] { return import->settlePendingTrashOnClose(); },
                                         QStringLiteral("settlePendingTrashOnClose"));

  traceEntryStep(options, "listenAccessibility");
  auto* accessibility = new AccessibilityNotifier(accessibilityOverrides(), holder);
  Task<void> listening = listenAccessibility(host.messenger, accessibility);
  co_await listening;

  traceEntryStep(options, "runAppRoot");
  auto* root = new AppRoot(s, seeds, layout, *holder, accessibility, host.content, holder);
  co_return root;
}

void endApp(std::unique_ptr<AppServices>& services, AppRoot* root) {
  delete root;
  QThreadPool::globalInstance()->clear();
  QThreadPool::globalInstance()->waitForDone();
  services.reset();
}

}  // namespace velodia

#pragma once

#include "app/core/task.h"
#include "app/model/library_snapshot.h"
#include "app/ui/shell/appearance_seeds.h"
#include "kits/harbeck/hb_window_layout.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace harbeck {
class HbWindowLayoutController;
}

namespace velodia::shell {
class LibraryWindow;
}

namespace velodia {

class AccessibilityNotifier;
class AppServices;
class AppStateHolder;
class WindowBackupFeed;
class LibraryOpenFailed;
class NativeWindowHolder;
class Timer;
class WindowService;

enum class LibraryPreparation { preparing, ready, failed };

// The root of the interface: prepares the library and the player, starts the
// long-running services once, adds the window's before-close hooks and shows
// the library window (nothing while preparing, a failure notice with a retry).
class AppRoot : public QObject {
  Q_OBJECT
 public:
  AppRoot(AppServices& services, AppearanceSeeds seeds, harbeck::HbWindowLayout windowLayout,
          NativeWindowHolder& windowHolder, AccessibilityNotifier* accessibility, QWidget* content,
          QObject* parent = nullptr);
  ~AppRoot() override;

  LibraryPreparation preparation() const { return preparation_; }
  bool servicesStarted() const { return servicesStarted_; }
  // The failure notice while the library could not be prepared, else none.
  LibraryOpenFailed* failureView() const;
  // The library window once the library is prepared.
  shell::LibraryWindow* window() const;
  AppearanceSeeds appearance() const { return seeds_; }

  // The settings dialog saved a section: the application state reads again.
  void settingsSaved();

  Task<void> prepareLibraryAtStart();
  void retry();

 Q_SIGNALS:
  void preparationChanged(velodia::LibraryPreparation preparation);

 private:
  Task<void> startBackgroundServices();
  void startServicesOnce();
  void applyAppearance();
  void armScheduledTheme();
  void onAppState();
  void showWindow();
  void showFailure(bool shown);
  void revealSong(const Song& song);
  void openSignIn();
  // The backup's overview and the signed-in account reach the window once the
  // backup has started.
  void startWindowBackupFeed();
  void feedWindowBackup();
  harbeck::HbWindowLayoutController& layoutController();

  AppServices& services_;
  AppearanceSeeds seeds_;
  harbeck::HbWindowLayout windowLayout_;
  NativeWindowHolder& windowHolder_;
  AccessibilityNotifier* accessibility_;
  std::shared_ptr<WindowService> windowService_;
  std::unique_ptr<harbeck::HbWindowLayoutController> layoutController_;
  std::unique_ptr<Timer> themeTimer_;
  std::shared_ptr<AppStateHolder> appState_;
  QWidget* content_;
  QPointer<LibraryOpenFailed> failed_;
  QPointer<QWidget> window_;  // the shell's LibraryWindow
  LibraryPreparation preparation_ = LibraryPreparation::preparing;
  bool servicesStarted_ = false;
  int flushHook_ = 0;
  int playerHook_ = 0;
  int backupHook_ = 0;
  // The services': they go after this root does.
  QPointer<WindowBackupFeed> backupFeed_;
};

}  // namespace velodia

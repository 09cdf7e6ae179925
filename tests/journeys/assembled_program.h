#pragma once

// The program as its start-up puts it together: the entry sequence and the
// same registrations, over a private profile (a data folder with real
// databases and a settings file), the real window drawn offscreen, the host's
// real channels.

#include "app/platform/settings_store.h"
#include "app/startup/app_root.h"
#include "app/startup/app_services.h"
#include "app/startup/entry_sequence.h"
#include "app/ui/shell/library_window.h"
#include "app/ui/shell/window_actions.h"
#include "kits/harbeck/hb_menu_model.h"
#include "seam/messenger.h"

#include "app/library/library_import_service.h"
#include "app/model/library_view_model.h"
#include "host/host_channels.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_menu_bar.h"

#include "app/cloud/account/account_records.h"
#include "app/cloud/account/session_store.h"
#include "app/cloud/cloud_api_client.h"
#include "app/core/clock.h"

#include "tests/support/await.h"
#include "tests/support/fake_native_window.h"
#include "tests/support/fakecloud/fake_cloud.h"
#include "tests/support/fakecloud/fake_media.h"
#include "tests/support/fakecloud/fake_object_store.h"
#include "tests/support/fakecloud/fake_sync_families.h"
#include "tests/support/fakecloud/memory_secret_store.h"
#include "tests/support/settled_files.h"

#include <sqlite3.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThreadPool>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <QVariant>

#include <functional>
#include <memory>

namespace velodia::testing {

// The world outside the program that an account needs: the cloud with its
// media and sync routes, the object store, the desktop's keyring. It outlives
// restarts, as a server and a keyring would.
struct FakeOutside {
  FakeCloud cloud{Clock::system()};
  FakeObjectStore store{Clock::system()};
  FakeMedia media{cloud, store};
  FakeSyncFamilies families{cloud};
  MemorySecretStore keyring;

  FakeOutside() { media.liveCatalogue = true; }

  // Requests the cloud saw whose path starts with `prefix`.
  int requestsTo(const QString& prefix, const QByteArray& method = {}) const {
    int count = 0;
    for (const FakeRequest& r : cloud.server().requests())
      if (r.path.startsWith(prefix) && (method.isEmpty() || r.method == method)) ++count;
    return count;
  }
};

class AssembledProgram {
 public:
  AssembledProgram() {
    QDir().mkpath(data());
    QDir().mkpath(music());
    QDir().mkpath(QFileInfo(settingsFile()).path());
    useSettingsFile();
  }
  ~AssembledProgram() { end(); }

  QString data() const { return dir_.filePath("data"); }
  QString music() const { return dir_.filePath("music"); }
  QString settingsFile() const { return dir_.filePath("config/velodia.conf"); }

  // The settings file as the next start reads it; none: the real file.
  std::shared_ptr<PreferencesBackend> settingsBackend;

  // Copies the audio fixtures into the music folder and marks it as a library
  // folder, as an earlier version left it in the settings file.
  void markMusicFolder() {
    const QDir fixtures(QStringLiteral(VELODIA_SOURCE_DIR) + "/tests/fixtures/audio");
    for (const QString& name : fixtures.entryList(QDir::Files)) {
      QFile::copy(fixtures.filePath(name), music() + "/" + name);
      settle(music() + "/" + name);
    }
    const QJsonArray roots{QJsonObject{{"id", "legacy-1"},
                                       {"path", music()},
                                       {"displayName", "music"},
                                       {"addedAt", "2024-05-01T10:00:00.000Z"}}};
    {
      QSettings ini(settingsFile(), QSettings::IniFormat);
      ini.setValue("desktop_library_roots",
                   QString::fromUtf8(QJsonDocument(roots).toJson(QJsonDocument::Compact)));
    }
    useSettingsFile();
  }
  static void settle(const QString& path) { markSettled(path); }
  // A song of its own in the music folder: a fixture's copy with a different ending.
  void addSong(const QString& fixture, const QString& name) {
    const QString path = music() + "/" + name;
    QFile::copy(music() + "/" + fixture, path);
    {
      QFile extra(path);
      if (extra.open(QIODevice::Append)) extra.write(QByteArray(64, '\0'));
    }
    settle(path);
  }
  static int fixtureSongs() {
    return int(
        QDir(QStringLiteral(VELODIA_SOURCE_DIR) + "/tests/fixtures/audio").entryList(QDir::Files).size());
  }

  // The program talks to a fake cloud and keeps its session in a keyring of
  // the test's; set before the start.
  std::unique_ptr<FakeOutside> outside;
  void useFakeCloud() { outside = std::make_unique<FakeOutside>(); }
  // As if the user had signed in on an earlier run: a session of theirs in the
  // keyring, and the settings file's note that one is held there.
  void signedInBefore(const QString& userId) {
    if (!outside) useFakeCloud();
    const QString email = userId + QStringLiteral("@example.org");
    if (!outside->cloud.users().contains(userId)) outside->cloud.addUser(userId, email, userId);
    const FakeCloud::Issued issued =
        outside->cloud.issueSession(userId, QStringLiteral("0123456789abcdef0123456789abcdef"));
    StoredSession s;
    s.accessToken = issued.accessToken;
    s.refreshToken = issued.refreshToken;
    s.accessExpiresAtMs = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    s.user = AccountUser{userId, userId, email};
    s.provider = QStringLiteral("google");
    s.photoResolved = true;
    outside->keyring.values.insert(kSessionSecretKey, QString::fromUtf8(s.toJson()));
    {
      QSettings ini(settingsFile(), QSettings::IniFormat);
      ini.setValue(PreferencesSessionPresence::kKey, "1");
    }
    useSettingsFile();
  }

  // The backup was turned on for `userId` on an earlier run.
  void backupOnBefore(const QString& userId) {
    {
      QSettings ini(settingsFile(), QSettings::IniFormat);
      ini.setValue("backup_owner", userId);
      ini.setValue("backup_enabled", "true");
    }
    useSettingsFile();
  }

  // Starts the program and waits until the window shows the library and the
  // import is done; false when it did not within the time.
  bool start(int songsExpected = 0) {
    hub_ = std::make_unique<seam::MessageHub>();
    window_ = std::make_unique<FakeNativeWindow>();
    content_ = std::make_unique<QWidget>();
    content_->resize(1280, 820);
    content_->show();
    host::installHostChannels(hub_->host());
    StartOptions options;
    options.dataFolder = data();
    options.libmpvName = "libmpv-not-here.so";  // no media engine: nothing plays aloud
    options.preferredLocales = {"en-US"};
    options.localeName = "en_US.UTF-8";
    if (outside) {
      auto world = std::make_shared<velodia::OutsideWorld>();
      const auto origin = outside->cloud.origin();
      world->cloudApi = [origin](Clock& clock) {
        CloudApiClientOptions api;
        api.baseUrl = origin;
        api.urlPolicy.allowLoopbackHttp = true;
        return std::make_shared<CloudApiClient>(api, clock);
      };
      world->secrets = std::shared_ptr<SecretStore>(&outside->keyring, [](SecretStore*) {});
      options.outside = world;
    }
    root_ = await(runEntrySequence(seam::HostContext{hub_->app(), window_.get(), content_.get(), {}},
                                   &services_, options),
                  20000);
    if (!root_) return false;
    const bool shown = waitUntil(
        [&] {
          return window() && window()->songsTable().state().rows.size() >= songsExpected &&
                 services_->library.import->currentImportState().ready;
        },
        30000);
    drainEvents();
    return shown;
  }
  // Ends the program as it ends after Quit, then starts it again over the
  // same profile, the settings file read afresh.
  bool restart(int songsExpected = 0) {
    quit();
    end();
    useSettingsFile();
    return start(songsExpected);
  }
  // File → Quit: the before-close hooks run, then the window closes for good.
  bool quit() {
    if (!root_ || !services_) return false;
    quitApplication(services_->ui.actions.get());
    return waitUntil([&] { return window_->closed; }, 20000);
  }
  void end() {
    if (!hub_) return;
    if (services_) {
      try {
        await(services_->library.import->ready(), 30000);
      } catch (...) {
      }
    }
    drainEvents();
    endApp(services_, root_);
    root_ = nullptr;
    // The process would end here: what the ended services left queued never runs.
    QCoreApplication::removePostedEvents(nullptr);
    content_.reset();
    window_.reset();
    hub_.reset();
  }

  AppRoot* root() const { return root_; }
  shell::LibraryWindow* window() const { return root_ ? root_->window() : nullptr; }
  AppServices& services() { return *services_; }
  FakeNativeWindow& nativeWindow() { return *window_; }
  seam::MessageHub& hub() { return *hub_; }
  QWidget& content() { return *content_; }

  // The settings file's value of `key` as the file holds it now.
  QString settingInFile(const QString& key) const {
    QSettings ini(settingsFile(), QSettings::IniFormat);
    return ini.value(key).toString();
  }
  // One value of the main database, read through a connection of its own.
  QVariant queryMain(const QString& sql) const { return query("velodia.sqlite", sql); }
  QVariant queryIndex(const QString& sql) const { return query("library.sqlite", sql); }
  QVariant query(const QString& file, const QString& sql) const {
    sqlite3* db = nullptr;
    QVariant value;
    const QByteArray path = (data() + "/" + file).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        switch (sqlite3_column_type(statement, 0)) {
          case SQLITE_INTEGER: value = qint64(sqlite3_column_int64(statement, 0)); break;
          case SQLITE_NULL: break;
          default:
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
  }
  // The window's menu bar as drawn now.
  harbeck::HbMenuBarModel menuBar() const {
    auto* bar = window() ? window()->findChild<harbeck::HbMenuBar*>() : nullptr;
    return bar ? bar->model() : harbeck::HbMenuBarModel{};
  }

 private:
  void useSettingsFile() {
    std::shared_ptr<PreferencesBackend> file =
        settingsBackend ? settingsBackend : std::make_shared<IniPreferences>(settingsFile());
    PreferencesStore::setShared(std::make_shared<PreferencesStore>(file));
  }

  QTemporaryDir dir_;
  // Anew for each start, as a new process would have them.
  std::unique_ptr<seam::MessageHub> hub_;
  std::unique_ptr<FakeNativeWindow> window_;
  std::unique_ptr<QWidget> content_;
  std::unique_ptr<AppServices> services_;
  AppRoot* root_ = nullptr;
};

// Every enabled command of a menu model, by its path ("File › Settings…"),
// depth first in menu order.
struct MenuCommand {
  QString path;
  std::function<void()> run;
};
inline QList<MenuCommand> enabledCommands(const harbeck::HbMenuEntries& entries, const QString& prefix = {}) {
  QList<MenuCommand> found;
  for (const harbeck::HbMenuEntry& entry : entries) {
    if (const harbeck::HbMenuItem* item = entry.item()) {
      if (item->onSelected) found.append({prefix + item->label, item->onSelected});
    } else if (const harbeck::HbSubmenu* sub = entry.submenu()) {
      if (sub->enabled) found.append(enabledCommands(sub->children, prefix + sub->label + " › "));
    }
  }
  return found;
}
inline QList<MenuCommand> enabledCommands(const harbeck::HbMenuBarModel& bar) {
  QList<MenuCommand> found;
  for (const harbeck::HbSubmenu& menu : bar.menus)
    if (menu.enabled) found.append(enabledCommands(menu.children, menu.label + " › "));
  return found;
}

}  // namespace velodia::testing

#pragma once

// The whole App started over the real host channels with songs in its
// library, its window shown offscreen, and a fake media engine on a
// hand-driven clock, so a song can play through its half without waiting.

#include "app/core/clock.h"
#include "app/library/library_import_service.h"
#include "app/platform/settings_store.h"
#include "app/playback/playback_controller.h"
#include "app/playback/playback_ports.h"
#include "app/playback/player_engine.h"
#include "app/library/song_file_locator.h"
#include "app/startup/app_root.h"
#include "app/startup/app_services.h"
#include "app/startup/entry_sequence.h"
#include "app/ui/shell/library_window.h"
#include "host/host_channels.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "seam/messenger.h"

#include "tests/support/await.h"
#include "tests/support/fake_native_window.h"
#include "tests/support/playback/fake_media_player.h"
#include "tests/support/settled_files.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace velodia::testing {

struct KeyboardRig : ::testing::Test {
  QTemporaryDir dir;
  QString data = dir.filePath("data");
  QString music = dir.filePath("music");
  QString settingsFile = dir.filePath("config/velodia.conf");
  seam::MessageHub hub;
  FakeNativeWindow nativeWindow;
  QWidget content;
  std::unique_ptr<AppServices> services;
  ManualClock playerClock;
  FakeMediaPlayer* engine = nullptr;
  AppRoot* root = nullptr;

  void SetUp() override {
    QDir().mkpath(data);
    QDir().mkpath(music);
    QDir().mkpath(QFileInfo(settingsFile).path());
    PreferencesStore::setShared(
        std::make_shared<PreferencesStore>(std::make_shared<IniPreferences>(settingsFile)));
    host::installHostChannels(hub.host());
    const QDir fixtures(QStringLiteral(VELODIA_SOURCE_DIR) + "/tests/fixtures/audio");
    for (const QString& name : fixtures.entryList(QDir::Files))
      velodia::testing::copySettled(fixtures.filePath(name), music + "/" + name);
    const QJsonArray roots{QJsonObject{{"id", "legacy-1"},
                                       {"path", music},
                                       {"displayName", "music"},
                                       {"addedAt", "2024-05-01T10:00:00.000Z"}}};
    {
      QSettings ini(settingsFile, QSettings::IniFormat);
      ini.setValue("desktop_library_roots",
                   QString::fromUtf8(QJsonDocument(roots).toJson(QJsonDocument::Compact)));
      ini.setValue("theme_mode", "light");
    }
    content.resize(1280, 820);
    content.show();
    StartOptions options;
    options.dataFolder = data;
    options.preferredLocales = {"en-US"};
    options.localeName = "en_US.UTF-8";
    // Playback gets the fake engine.
    auto outside = std::make_shared<OutsideWorld>();
    outside->players = [this]() -> std::unique_ptr<MediaPlayer> {
      auto player = std::make_unique<FakeMediaPlayer>();
      player->loadDuration = 30;
      engine = player.get();
      return player;
    };
    outside->playerClock = &playerClock;
    options.outside = outside;
    root =
        await(runEntrySequence(seam::HostContext{hub.app(), &nativeWindow, &content, {}}, &services, options),
              20000);
    ASSERT_TRUE(root);
    ASSERT_TRUE(waitUntil(
        [&] { return root->window() && root->window()->songsTable().state().rows.size() >= 11; }, 30000));
    // The player restores its saved queue first; keys sent before that is done are lost.
    Task<void> ready = controller().ensureInitialized();
    ASSERT_TRUE(runPlayerUntil([&] { return ready.isDone(); }));
    // ... and plays only songs it knows to be on disk.
    ASSERT_TRUE(runPlayerUntil([&] {
      const auto songs = services->playback.songs->currentSongs();
      if (!songs) return false;
      for (const SongPtr& row : window()->songsTable().state().rows) {
        const auto song = songs->constFind(row->id);
        if (song == songs->constEnd() || !song->hasFile) return false;
        if (!services->library.songFiles->isOnDisk(row->fileName)) return false;
      }
      return true;
    }));
    content.activateWindow();
    QApplication::setActiveWindow(&content);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&content));
    drainEvents();
    if (qEnvironmentVariableIsSet("KEYBOARD_TRACE"))
      QObject::connect(qApp, &QApplication::focusChanged, &content, [](QWidget* a, QWidget* b) {
        std::cerr << "  focus " << describe(a).toStdString() << " -> " << describe(b).toStdString() << "\n";
      });
  }

  void TearDown() override {
    while (auto* layer = harbeck::HbModalLayer::topOf(&content)) {
      layer->pop();
      drainEvents();
    }
    if (services) {
      try {
        await(services->library.import->ready(), 30000);
      } catch (...) {
      }
    }
    QThreadPool::globalInstance()->waitForDone();
    drainEvents();
  }

  // Runs the player's clock on, a little at a time, until `condition` holds.
  template <typename F>
  bool runPlayerUntil(F condition, int limitMs = 10000) {
    return waitUntil(
        [&] {
          playerClock.advance(50);
          return condition();
        },
        limitMs);
  }

  shell::LibraryWindow* window() const { return root->window(); }
  PlaybackController& controller() { return *services->playback.controller; }

  // The control that has keyboard focus, as a person would name it: its key
  // (object name) and its accessible name.
  static QString describe(QWidget* w) {
    if (!w) return QStringLiteral("<nothing>");
    QString name;
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) name = a->text(QAccessible::Name);
    return QStringLiteral("%1 [%2] \"%3\"").arg(w->objectName(), w->metaObject()->className(), name);
  }
  static QWidget* focused() { return QApplication::focusWidget(); }

  // Whether `w` is the control a step names: by its key or its accessible name.
  static bool is(const QWidget* w, const QString& who) {
    if (!w) return false;
    if (w->objectName() == who) return true;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
    return a && a->text(QAccessible::Name) == who;
  }

  // One key to the focused control (the window when nothing has focus),
  // then everything it started runs. Focus never rests on nothing.
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = focused() ? focused() : &content;
    QTest::keyClick(target, Qt::Key(k), mods);
    drainEvents();
    EXPECT_TRUE(focused() && focused() != &content)
        << "after key " << QKeySequence(QKeyCombination(mods, Qt::Key(k))).toString().toStdString()
        << " focus is on " << describe(focused()).toStdString();
  }
  // A key, then focus lands on `who` (it may take a few turns: dialogs open
  // when their task runs).
  void key(int k, Qt::KeyboardModifiers mods, const QString& who) {
    key(k, mods);
    if (!waitUntil([&] { return is(focused(), who); }, 3000))
      ADD_FAILURE() << "after key "
                    << QKeySequence(QKeyCombination(mods, Qt::Key(k))).toString().toStdString()
                    << " focus is on " << describe(focused()).toStdString() << ", not " << who.toStdString();
  }
  void key(int k, const QString& who) { key(k, Qt::NoModifier, who); }
  // Typing into the focused field.
  void type(const QString& text) {
    QTest::keyClicks(focused(), text);
    drainEvents();
  }
  // Tab (or Shift+Tab) until `who` has focus; the stops passed on the way.
  QStringList tabTo(const QString& who, bool forward = true, int limit = 80) {
    QStringList passed;
    for (int i = 0; i < limit && !is(focused(), who); ++i) {
      key(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
      passed << describe(focused());
    }
    EXPECT_TRUE(is(focused(), who)) << who.toStdString()
                                    << " is not reached by Tab: " << passed.join("\n").toStdString();
    return passed;
  }
  // The playing song runs on through the middle of its 30 s, where its play is
  // recorded; focus stays where it was all along.
  void playThroughHalf() {
    QWidget* before = focused();
    for (int s = 1; s <= 20; ++s) {
      engine->position = s;
      playerClock.advance(1000);
      drainEvents();
      ASSERT_EQ(focused(), before) << "at " << s << " s focus moved to " << describe(focused()).toStdString();
    }
  }
};

}  // namespace velodia::testing

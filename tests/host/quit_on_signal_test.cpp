// The built program, run as a desktop runs it, asked to end by a signal: it
// quits as File → Quit does, with its data saved and no log left behind.

#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <csignal>
#include <memory>

using velodia::testing::waitUntilQuietly;

namespace {

// A private profile: home, folders of the desktop and a music folder marked
// in the settings as an earlier version kept it.
class SignalledProgram : public ::testing::Test {
 protected:
  // Everything the program reads or writes in these tests lies under `dir`, so a failed temporary
  // folder ends the test before anything could touch the real profile.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    for (const char* sub : {"home", "config/velodia", "data", "cache", "run", "music"})
      QDir().mkpath(dir.filePath(sub));
    // The XDG base directory rules want the runtime folder open to its owner alone, while mkpath
    // leaves the mode to the umask.
    QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
    // Sound goes nowhere, so playback runs without a sound card.
    QFile asound(dir.filePath("home/.asoundrc"));
    ASSERT_TRUE(asound.open(QIODevice::WriteOnly));
    asound.write("pcm.!default {\n  type null\n}\n");
  }

  // `copies` of each audio fixture in the music folder, marked for import.
  void markMusic(int copies) {
    const QDir fixtures(QStringLiteral(VELODIA_SOURCE_DIR "/tests/fixtures/audio"));
    for (const QFileInfo& file : fixtures.entryInfoList(QDir::Files))
      for (int i = 0; i < copies; ++i) {
        // The copy number keeps names apart: two copies of tone.flac become tone-0.flac and
        // tone-1.flac.
        QFile::copy(file.filePath(), dir.filePath(QStringLiteral("music/%1-%2.%3")
                                                      .arg(file.baseName())
                                                      .arg(i)
                                                      .arg(file.suffix())));
        // Counts across all fixtures, because the tests compare it with the number of rows in the
        // song table.
        ++files;
      }
    // The setting holds one text, a compact JSON array with an object per folder, and not a native
    // QSettings list.
    const QJsonArray roots{QJsonObject{{"id", "legacy-1"},
                                       {"path", dir.filePath("music")},
                                       {"displayName", "music"},
                                       {"addedAt", "2024-05-01T10:00:00.000Z"}}};
    QSettings ini(settingsFile(), QSettings::IniFormat);
    // QSettings writes the file at the latest when `ini` is destroyed on return, so markMusic has
    // to run before start for the program to find the folder.
    ini.setValue("desktop_library_roots", QString::fromUtf8(QJsonDocument(roots).toJson(QJsonDocument::Compact)));
  }

  void TearDown() override {
    // A failed ASSERT can leave a test with the program still running. It must be gone before
    // `dir` is destroyed, or it would write into a folder that is being removed.
    if (program && program->state() != QProcess::NotRunning) {
      program->kill();
      program->waitForFinished();
    }
  }

  QString settingsFile() const { return dir.filePath("config/velodia/velodia.conf"); }
  QString database() const { return dir.filePath("data/velodia/velodia.sqlite"); }

  // May run more than once in a test: each call makes a new process on the same profile, which is
  // how a second run sees what the first one saved. End the earlier run with endWith first, since
  // destroying a running QProcess kills it.
  void start() {
    program = std::make_unique<QProcess>();
    // The rest of the environment is inherited, including the session bus address if one is set,
    // so that the program and the test's own D-Bus calls meet on the same bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    // With the offscreen platform and both display variables removed, no window can reach a real
    // desktop and the test runs without one.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->setStandardOutputFile(QProcess::nullDevice());
    program->start(QStringLiteral(VELODIA_PROGRAM), {});
    ASSERT_TRUE(program->waitForStarted());
  }

  // Sends `signal` and waits for the end: true when the program quit by
  // itself with status 0.
  bool endWith(int signal) {
    ::kill(pid_t(program->processId()), signal);
    // A program that ignores the signal is killed after the 60 seconds, so the failure is reported
    // as false and no process outlives the call.
    if (!waitUntilQuietly([&] { return program->state() == QProcess::NotRunning; }, 60000)) {
      program->kill();
      program->waitForFinished();
      return false;
    }
    // A process that dies from the signal itself counts as CrashExit. NormalExit with code 0
    // therefore shows that the program caught the signal and left through its own exit.
    return program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0;
  }

  // One value read from outside, as any other program may.
  QString query(const QString& sql) const {
    // Before the program has made its database the answer is an empty text, which songs() turns
    // into 0, so polling can begin right after start.
    if (!QFileInfo::exists(database())) return {};
    sqlite3* db = nullptr;
    QString out;
    const QByteArray uri = "file:" + database().toUtf8() + "?mode=ro";
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
      // The running program may hold a lock while it writes; the read waits up to two seconds for
      // it before giving up.
      sqlite3_busy_timeout(db, 2000);
      sqlite3_stmt* statement = nullptr;
      // A table that does not exist yet makes the prepare fail and leaves `out` empty, the same
      // answer as for a missing file.
      if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      // The statement goes before the connection, because sqlite3_close refuses to close one with
      // open statements. Both calls accept null, so the failed paths need no branch.
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out;
  }
  int songs() const { return query("SELECT count(*) FROM song_model").toInt(); }

  // SQLite removes the -wal and -shm files when the last connection to a WAL database closes
  // properly; one left behind means a connection was cut off. The files are looked for before the
  // query, since opening the database here could create them again.
  void expectClosedCleanly() {
    for (const char* file : {"velodia.sqlite", "library.sqlite"}) {
      const QString path = dir.filePath(QStringLiteral("data/velodia/") + file);
      EXPECT_FALSE(QFileInfo::exists(path + "-wal")) << file;
      EXPECT_FALSE(QFileInfo::exists(path + "-shm")) << file;
    }
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok");
  }

  // Declared before `program`, so it is destroyed after it and the folder outlasts the process.
  QTemporaryDir dir;
  std::unique_ptr<QProcess> program;
  int files = 0;
};

TEST_F(SignalledProgram, EndsCleanlyWhenSignalledDuringAnImport) {
  // Sixty copies of each fixture make the import long enough to be caught halfway.
  markMusic(60);
  start();
  ASSERT_TRUE(waitUntilQuietly([&] { return songs() > 0; }, 60000));
  const int before = songs();
  ASSERT_LT(before, files) << "the import was over before the signal";
  EXPECT_TRUE(endWith(SIGTERM));
  expectClosedCleanly();
  // More songs may be stored between the count and the signal, so the total may grow; songs
  // already counted must not be lost.
  EXPECT_GE(songs(), before);
}

TEST_F(SignalledProgram, KeepsTheQueueAndPlaceWhenSignalledDuringPlayback) {
  markMusic(1);
  start();
  ASSERT_TRUE(waitUntilQuietly([&] { return songs() == files; }, 60000));
  // The first run has to end before the queue is written below, so that the program neither holds
  // the database nor saves its own settings over these. SIGINT is used here, which covers the
  // second signal.
  ASSERT_TRUE(endWith(SIGINT));
  // A queue of every song, kept at its start.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Numbers the songs from 0 in id order: ids 3, 7 and 9 give the rows (0, 3, 0), (1, 7, 1) and
    // (2, 9, 2). No columns are named, so the SELECT must follow the column order of the table.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO queue_entry_model SELECT row_number() OVER (ORDER BY id) - 1, id, "
                           "row_number() OVER (ORDER BY id) - 1 FROM song_model",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    QSettings ini(settingsFile(), QSettings::IniFormat);
    ini.setValue("queue_index", 0);
    ini.setValue("queue_position_ms", 0);
  }
  start();
  QDBusInterface player("org.mpris.MediaPlayer2.velodia", "/org/mpris/MediaPlayer2",
                        "org.mpris.MediaPlayer2.Player", QDBusConnection::sessionBus());
  // An error reply, as when the player is not on the bus yet, becomes an empty text, so the wait
  // below simply tries again.
  const auto status = [&] {
    QDBusInterface properties("org.mpris.MediaPlayer2.velodia", "/org/mpris/MediaPlayer2",
                              "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> reply =
        properties.call("Get", "org.mpris.MediaPlayer2.Player", "PlaybackStatus");
    return reply.isValid() ? reply.value().variant().toString() : QString();
  };
  // Play reaches the player once its queue is restored; asked until it plays.
  ASSERT_TRUE(waitUntilQuietly(
      [&] {
        if (status() == "Playing") return true;
        player.call("Play");
        return false;
      },
      60000, 50))
      << status().toStdString();
  EXPECT_TRUE(endWith(SIGTERM));
  expectClosedCleanly();
  EXPECT_EQ(query("SELECT count(*) FROM queue_entry_model").toInt(), files);
  // A new QSettings reads what the ended program left. Playback may have moved on before the
  // signal, so no exact place is expected.
  QSettings ini(settingsFile(), QSettings::IniFormat);
  EXPECT_TRUE(ini.contains("queue_position_ms"));
  EXPECT_GE(ini.value("queue_index").toInt(), 0);
}

}  // namespace

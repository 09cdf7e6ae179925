/*
 * Checks that sessions are kept through the Secret Service, first with no such service on the bus
 * and then with a real gnome-keyring-daemon. Both tests share one PrivateSession, built on the
 * first call to session(), which starts a bus and points the process environment at it. Each test
 * therefore asks for session().ready() before it builds a store. A started keyring stays up until
 * the global environment ends the session, so the test that needs it absent has to run first.
 */
#include "app/cloud/account/account_session.h"
#include "app/cloud/account/session_store.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/account_rig.h"
#include "tests/support/fakecloud/log_scan.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::AccountRig;
using velodia::testing::await;

namespace {

const auto* const kCloudLogScan = ::testing::AddGlobalTestEnvironment(new velodia::testing::CloudLogScan);

// A D-Bus session of this program's own, without service activation, so
// nothing answers for the Secret Service until the test starts
// gnome-keyring-daemon on it; HOME and the runtime folder are temporary.
class PrivateSession {
 public:
  // Writes the bus configuration, starts the daemon on it and redirects the environment. It
  // reports nothing itself: address_ is filled only when the daemon has printed its address, and
  // ready() tests exactly that.
  PrivateSession() {
    const QString conf = dir_.filePath("bus.conf");
    QFile file(conf);
    file.open(QIODevice::WriteOnly);
    file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>)");
    file.close();
    QDir(dir_.path()).mkpath("home");
    QDir(dir_.path()).mkpath("run");
    // The runtime folder has to be private to its owner, as the XDG base directory rules demand of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(dir_.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // With --nofork the daemon stays the direct child of bus_, so the destructor's terminate()
    // reaches it. --print-address=1 sends the address to standard output, where it is read below
    // as one line.
    bus_.start("dbus-daemon", {"--config-file=" + conf, "--nofork", "--print-address=1"});
    // Leaving here keeps address_ empty and the environment as it was, so the tests stop at their
    // ready() assertion.
    if (!bus_.waitForStarted(30000) || !bus_.waitForReadyRead(30000)) return;
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    // Child processes inherit these values when they start, so the keyring started later joins
    // this bus and keeps its files under the temporary home.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_DATA_HOME", (home() + "/.local/share").toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir_.filePath("run").toUtf8());
  }
  ~PrivateSession() {
    // The keyring is a client of the bus, so it is stopped first. Each process gets three seconds
    // to leave by itself before it is killed.
    for (QProcess* p : {&keyring_, &bus_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
    }
  }

  bool ready() const { return !address_.isEmpty(); }
  QString home() const { return dir_.filePath("home"); }

  // Starts the keyring, making its login collection with a password of the
  // test's, and waits until it answers on the bus.
  bool startKeyring() {
    // A second call while the daemon runs succeeds at once instead of starting another one.
    if (keyring_.state() != QProcess::NotRunning) return true;
    keyring_.start("gnome-keyring-daemon", {"--unlock", "--components=secrets", "--foreground"});
    if (!keyring_.waitForStarted(30000)) return false;
    // With --unlock the daemon reads the password from standard input up to its end, so the
    // channel has to be closed after the write.
    keyring_.write("velodia-test-login");
    keyring_.closeWriteChannel();
    QDBusConnection bus = QDBusConnection::connectToBus(address_, "keyring-probe");
    // A started process has not yet claimed its bus name. Polling for the name keeps the test from
    // talking to the bus too early.
    return velodia::testing::waitUntil([&] {
      return bus.interface() && bus.interface()->isServiceRegistered("org.freedesktop.secrets").value();
    });
  }

 private:
  // Declared first and so destroyed last, after both process objects that work inside the folder.
  QTemporaryDir dir_;
  QProcess bus_;
  QProcess keyring_;
  QString address_;
};

// The session lives from the first test that needs it to the end of the
// run, and goes before the application object does.
std::unique_ptr<PrivateSession>& sessionHolder() {
  static std::unique_ptr<PrivateSession> s;
  return s;
}
PrivateSession& session() {
  if (!sessionHolder()) sessionHolder() = std::make_unique<PrivateSession>();
  return *sessionHolder();
}
class EndPrivateSession : public ::testing::Environment {
 public:
  // Resetting an empty holder does nothing, so a filtered run that never made a session ends
  // normally.
  void TearDown() override { sessionHolder().reset(); }
};
// Environments are torn down in reverse order of registration, so this one ends before the log
// scan registered above.
const auto* const kEndPrivateSession = ::testing::AddGlobalTestEnvironment(new EndPrivateSession);

// Compares raw bytes, so it finds a token only where it was written unencoded. Files that cannot
// be opened are skipped. The Hidden filter matters because the data home lies under the hidden
// folder .local.
bool anyFileHolds(const QString& folder, const QByteArray& needle) {
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) return true;
  }
  return false;
}

}  // namespace

// The tests run in this order: first without a keyring, then with one.
TEST(Keyring, WithoutASecretServiceSignInFailsClearly) {
  ASSERT_TRUE(session().ready());
  AccountRig rig;
  KeychainSecretStore keychain;
  SecureSessionStore store(keychain);
  AccountSession account(AccountSession::Parts{AccountApi(*rig.client), &store, DeviceIdentity{}, &rig.google,
                                               &rig.apple, rig.photos.get(), &rig.clock});
  rig.google.next = {rig.credentialFor("g-ada", "ada@example.org"), std::nullopt};
  try {
    // Reaching the next line means that no exception came, which is a failure; an exception of
    // another type escapes the catch and fails the test too.
    await(account.signInWithGoogle());
    ADD_FAILURE() << "signed in without a keyring";
  } catch (const SecureStoreException& e) {
    EXPECT_EQ(e.code, "no_keyring");
  }
  // The sign-in must fail before anything is sent, so the fake cloud has seen no request.
  EXPECT_TRUE(rig.cloud.server().requests().empty());
  EXPECT_FALSE(account.session());
}

TEST(Keyring, KeepsTheSessionInGnomeKeyringAndNowhereElse) {
  ASSERT_TRUE(session().ready());
  ASSERT_TRUE(session().startKeyring());

  StoredSession s;
  s.accessToken = "keyring-access-token-4f1e";
  s.refreshToken = "keyring-refresh-token-9c2a";
  s.accessExpiresAtMs = 1'700'000'000'000;
  s.user = AccountUser{"u1", "Ada", "ada@example.org"};
  s.provider = "google";
  QString deviceId;
  {
    // The first pair of stores ends with this block, so the reads below cannot be answered from
    // what those objects held in memory.
    KeychainSecretStore keychain;
    SecureSessionStore store(keychain);
    await(store.writeSession(s));
    // The id read here is compared with the one a new store reads, so it has to be stable across
    // store objects.
    deviceId = await(store.readDeviceId());
  }
  KeychainSecretStore keychain;
  SecureSessionStore store(keychain);
  EXPECT_EQ(await(store.readSession()), s);
  EXPECT_EQ(await(store.readDeviceId()), deviceId);
  EXPECT_FALSE(anyFileHolds(session().home(), "keyring-access-token-4f1e"));
  EXPECT_FALSE(anyFileHolds(session().home(), "keyring-refresh-token-9c2a"));

  await(store.deleteSession());
  EXPECT_FALSE(await(store.readSession()));
  await(store.deleteSession());  // nothing left to delete: no failure
}

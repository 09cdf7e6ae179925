/*
 * Plays the desktop on a second connection to the session bus and checks what the reveal,
 * appearance, activity and now-playing handlers ask of it and make of its answers. The fixture
 * owns that connection and one fake object, which records the calls and replies through a function
 * each test may set. The handlers use the default session connection. Since messages arrive only
 * while the event loop runs, tests wait for a condition, and drain events before they claim that
 * something did not happen. The settings signal is also tested in a child program, because QtDBus
 * keeps its type registrations for the whole process.
 */
#include "host/channels/activity_channel.h"
#include "host/channels/appearance_channel.h"
#include "host/channels/reveal_channel.h"
#include "host/channels/session_probe_channel.h"
#include "host/platform/sleep_inhibitor.h"
#include "host/platform/desktop_settings.h"
#include "tests/host/channel_harness.h"
#include "tests/support/await.h"
#include "tests/support/test_child.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace host = velodia::host;
namespace seam = velodia::seam;
namespace vt = velodia::testing;
using seam::Value;
using seam::ValueMap;
using vt::args;

namespace {

using SettingGroups = QMap<QString, QVariantMap>;

// A service object on the test's own connection that records each call and
// answers as the test says.
class FakeBusObject : public QDBusVirtualObject {
 public:
  // Makes the reply's arguments from the call. While it is unset, each call gets an empty reply.
  std::function<QVariantList(const QDBusMessage&)> respond;
  QList<QDBusMessage> calls;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Recorded before the reply is made, so a caller that has its answer can rely on the call
    // being in the list.
    calls.append(message);
    connection.send(message.createReply(respond ? respond(message) : QVariantList{}));
    // True tells QtDBus that the message is dealt with; on false it would answer with an error of
    // its own.
    return true;
  }
};

// A second connection to the private session bus, playing the desktop.
struct DesktopBusTest : ::testing::Test {
  // QtDBus finds connections by name across the process, so TearDown must release the name before
  // the next test connects with it.
  QString name = QStringLiteral("velodia-fake-desktop");
  std::optional<QDBusConnection> desktop;
  FakeBusObject object;

  void SetUp() override {
    // The skip leaves this function with `desktop` still empty, which TearDown and derived
    // fixtures have to allow for.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        !QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "no session bus (run the tests through scripts/test.sh)";
    desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    ASSERT_TRUE(desktop->isConnected());
  }
  void TearDown() override {
    if (!desktop) return;
    desktop->unregisterObject(path_);
    if (!service_.isEmpty()) desktop->unregisterService(service_);
    // The connection closes only when no QDBusConnection refers to it any more, so this copy goes
    // before the name is disconnected.
    desktop.reset();
    QDBusConnection::disconnectFromBus(name);
  }

  // Puts the fake object on the bus under a service name. Call it at most once in a test, as only
  // the last service and path are remembered for TearDown.
  void serve(const QString& service, const QString& path,
             QDBusConnection::VirtualObjectRegisterOption option = QDBusConnection::SingleNode) {
    service_ = service;
    path_ = path;
    // The object comes before the name, so whoever sees the service appear finds the object
    // already there.
    ASSERT_TRUE(desktop->registerVirtualObject(path, &object, option));
    ASSERT_TRUE(desktop->registerService(service));
  }

 private:
  QString service_;
  QString path_;
};

TEST_F(DesktopBusTest, RevealAsksTheFileManagerToShowTheItem) {
  serve("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
  vt::ChannelHarness h;
  int fallbacks = 0;
  h.install("velodia/reveal",
            std::make_shared<host::RevealChannel>(QDBusConnection::sessionBus(), [&](const QUrl&) {
              ++fallbacks;
              return true;
            }));
  QTemporaryDir dir;
  // The space and the '#' need escaping in a URI; left bare, the '#' would start a fragment and
  // cut the path to "a b".
  const QString song = dir.filePath("a b#1.flac");
  QFile(song).open(QIODevice::WriteOnly);

  EXPECT_EQ(h.call("velodia/reveal", "reveal", args({{"path", song}})).value, Value(true));
  // The reply to the app does not prove that the call has reached the fake desktop, so wait for
  // it.
  ASSERT_TRUE(vt::runUntil([&] { return !object.calls.isEmpty(); }));
  const QDBusMessage call = object.calls.constFirst();
  EXPECT_EQ(call.interface(), "org.freedesktop.FileManager1");
  EXPECT_EQ(call.member(), "ShowItems");
  ASSERT_EQ(call.arguments().size(), 2);
  const QStringList uris = call.arguments().at(0).toStringList();
  ASSERT_EQ(uris.size(), 1);
  EXPECT_EQ(QUrl(uris[0]).toLocalFile(), song);
  // A fallback that was merely late gets its chance to run here; without this the zero below would
  // prove little.
  vt::drainEvents();
  EXPECT_EQ(fallbacks, 0);
}

TEST_F(DesktopBusTest, RevealOpensTheFolderWhenNoFileManagerAnswers) {
  vt::ChannelHarness h;
  QList<QUrl> opened;
  h.install("velodia/reveal",
            std::make_shared<host::RevealChannel>(QDBusConnection::sessionBus(), [&](const QUrl& url) {
              opened.append(url);
              return true;
            }));
  QTemporaryDir dir;
  // Nothing serves the file manager's name in this test, so the bus call has nobody to answer it.
  EXPECT_EQ(h.call("velodia/reveal", "reveal", args({{"path", dir.path()}})).value, Value(true));
  ASSERT_TRUE(vt::runUntil([&] { return !opened.isEmpty(); }));
  // The folder that holds the item is opened, even when the item is a folder itself: "/tmp/x"
  // opens "/tmp".
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(dir.path()).path())});
}

// Adds a fake settings portal and an App end that collects change notices. The portal reads
// `settings` afresh for each call, so a test can alter the map between calls.
struct PortalTest : DesktopBusTest {
  SettingGroups settings;
  vt::ChannelHarness h;
  QList<Value> notices;

  void SetUp() override {
    DesktopBusTest::SetUp();
    // A skip in the base returns from the base's SetUp only. Going on would use the empty
    // `desktop` in serve().
    if (IsSkipped()) return;
    // QtDBus can only send a map of maps whose type it knows, so this precedes the first reply.
    qDBusRegisterMetaType<SettingGroups>();
    object.respond = [this](const QDBusMessage&) { return QVariantList{QVariant::fromValue(settings)}; };
    // The portal is on the bus before the handler is made, so the handler can find it from the
    // start.
    serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop");
    h.install("velodia/appearance",
              std::make_shared<host::AppearanceChannel>(h.hub.host(), QDBusConnection::sessionBus()));
    seam::MethodChannel(h.hub.app(), "velodia/appearance")
        .setHandler([this](const seam::MethodCall& call, seam::MethodResult) {
          if (call.method == "accessibilityChanged") notices.append(call.argument);
        });
  }

  // Sends the portal's change signal and nothing more: `settings` keeps the old value, so a later
  // ReadAll would not show the change.
  void change(const QString& group, const QString& key, const QVariant& value) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "SettingChanged");
    // The extra QDBusVariant makes the value travel as a variant, giving the signature "ssv";
    // without it a uint would go out as a plain "u".
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    desktop->send(signal);
  }

  static Value options(bool contrast, bool motion) {
    return ValueMap{
        {"increaseContrast", contrast}, {"reduceMotion", motion}, {"differentiateWithoutColor", false}};
  }
};

TEST_F(PortalTest, AccessibilityReadsContrastAndMotionFromThePortal) {
  // Contrast 1 raises contrast. Motion is reduced either by reduced-motion 1 or by GNOME's
  // animations being off. In the last case the contrast is a text instead of a number and counts
  // as not set.
  const struct {
    QVariantMap appearance;
    QVariantMap gnome;
    Value expected;
  } cases[] = {
      {{}, {}, options(false, false)},
      {{{"contrast", 1u}}, {}, options(true, false)},
      {{{"contrast", 0u}, {"reduced-motion", 1u}}, {}, options(false, true)},
      {{}, {{"enable-animations", false}}, options(false, true)},
      {{{"contrast", "high"}}, {{"enable-animations", true}}, options(false, false)},
  };
  for (const auto& c : cases) {
    settings.clear();
    // An empty case leaves the group out altogether, so the first case is a portal that has
    // neither group.
    if (!c.appearance.isEmpty()) settings.insert("org.freedesktop.appearance", c.appearance);
    if (!c.gnome.isEmpty()) settings.insert("org.gnome.desktop.interface", c.gnome);
    EXPECT_EQ(h.call("velodia/appearance", "accessibility").value, c.expected);
  }
  ASSERT_FALSE(object.calls.isEmpty());
  EXPECT_EQ(object.calls.constFirst().member(), "ReadAll");
}

TEST_F(PortalTest, ChangesOfTheOptionsReachTheAppAndOthersDoNot) {
  settings.insert("org.freedesktop.appearance", {{"contrast", 0u}});
  EXPECT_EQ(h.call("velodia/appearance", "accessibility").value, options(false, false));

  // Sent first on purpose. The bus keeps one sender's order, so a notice for this unrelated key
  // would stand ahead of the contrast notice in the final list.
  change("org.freedesktop.appearance", "color-scheme", 1u);
  change("org.freedesktop.appearance", "contrast", 1u);
  ASSERT_TRUE(vt::runUntil([&] { return !notices.isEmpty(); }));
  change("org.gnome.desktop.interface", "enable-animations", false);
  ASSERT_TRUE(vt::runUntil([&] { return notices.size() >= 2; }));
  vt::drainEvents();
  // Each notice carries the whole state. The second still has contrast on although `settings` says
  // 0, so the handler keeps what the signals told it.
  EXPECT_EQ(notices, (QList<Value>{options(true, false), options(true, true)}));
}

// While a folder read runs the portal is asked once to keep the computer from
// suspending (suspend only); the last end closes the portal's request.
TEST_F(DesktopBusTest, ActivitiesHoldOneSuspendInhibitUntilTheLastEnds) {
  const QString handle = "/org/freedesktop/portal/desktop/request/1/velodia";
  // Inhibit is answered with the path of a request object, on which Close is called later; other
  // calls get an empty reply.
  object.respond = [&](const QDBusMessage& call) {
    if (call.member() == "Inhibit") return QVariantList{QVariant::fromValue(QDBusObjectPath(handle))};
    return QVariantList{};
  };
  // SubPath also delivers calls to paths below the portal's. The request handle is such a path,
  // and with SingleNode its Close would not be seen.
  serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", QDBusConnection::SubPath);
  vt::ChannelHarness h;
  auto inhibitor = std::make_shared<host::SleepInhibitor>(QDBusConnection::sessionBus());
  h.install("velodia/activity", std::make_shared<host::ActivityChannel>(inhibitor));
  // Spells each recorded call as "path interface.member", so one comparison covers both target and
  // order.
  const auto members = [&] {
    QStringList out;
    for (const QDBusMessage& m : object.calls) out.append(m.path() + " " + m.interface() + "." + m.member());
    return out;
  };

  EXPECT_EQ(h.call("velodia/activity", "begin", args({{"reason", "Velodia: lendo as pastas"}})).value,
            Value(1));
  // Wait for the portal's answer, so that the second begin happens while the request is already
  // held.
  ASSERT_TRUE(vt::runUntil([&] { return !inhibitor->handle().isEmpty(); }));
  EXPECT_EQ(h.call("velodia/activity", "begin").value, Value(2));
  EXPECT_TRUE(h.call("velodia/activity", "end", args({{"token", 1}})).value.isNull());
  // Token 2 is still open, so ending token 1 must send nothing; draining would bring a wrong Close
  // into the count of 1.
  vt::drainEvents();
  ASSERT_EQ(object.calls.size(), 1);
  const QDBusMessage inhibit = object.calls.constFirst();
  EXPECT_EQ(members(), QStringList{"/org/freedesktop/portal/desktop org.freedesktop.portal.Inhibit.Inhibit"});
  ASSERT_EQ(inhibit.arguments().size(), 3);
  EXPECT_EQ(inhibit.arguments().at(1).toUInt(), 4u) << "suspend only";
  // The options map arrives still packed as a QDBusArgument, which qdbus_cast unpacks.
  EXPECT_EQ(qdbus_cast<QVariantMap>(inhibit.arguments().at(2)).value("reason").toString(),
            "Velodia: lendo as pastas");

  EXPECT_TRUE(h.call("velodia/activity", "end", args({{"token", 2}})).value.isNull());
  ASSERT_TRUE(vt::runUntil([&] { return object.calls.size() == 2; }));
  EXPECT_EQ(members().last(), handle + " org.freedesktop.portal.Request.Close");
  EXPECT_TRUE(inhibitor->handle().isEmpty());

  // Begun and ended before the portal answered: the request is closed once it comes.
  EXPECT_EQ(h.call("velodia/activity", "begin").value, Value(3));
  // No wait between begin and end, so the handle has not been seen here when the token ends.
  EXPECT_TRUE(h.call("velodia/activity", "end", args({{"token", 3}})).value.isNull());
  // Four calls in all: Inhibit and Close from the first round, and the same pair again.
  ASSERT_TRUE(vt::runUntil([&] { return object.calls.size() == 4; }));
  EXPECT_EQ(members().mid(2),
            (QStringList{"/org/freedesktop/portal/desktop org.freedesktop.portal.Inhibit.Inhibit",
                         handle + " org.freedesktop.portal.Request.Close"}));
}

// The now-playing probe reads the player the desktop sees on the bus.
TEST_F(DesktopBusTest, TheNowPlayingProbeReadsThePlayerOnTheBus) {
  const QString service = "org.mpris.MediaPlayer2.velodia-probe";
  vt::ChannelHarness h;
  h.install("velodia/session",
            std::make_shared<host::SessionProbeChannel>(QDBusConnection::sessionBus(), service));
  const auto state = [](bool info, int keys, int playback) {
    return Value(ValueMap{{"hasInfo", info}, {"infoKeys", keys}, {"playbackState", playback}});
  };
  // Asked before anything is served: a missing player is a plain empty state and not an error.
  EXPECT_EQ(h.call("velodia/session", "nowPlayingState").value, state(false, 0, 0)) << "no player on the bus";

  QVariantMap properties;
  // Holds `properties` by reference, so the loop below changes the player just by assigning the
  // map.
  object.respond = [&](const QDBusMessage& call) {
    if (call.member() != "GetAll") return QVariantList{};
    return QVariantList{properties};
  };
  serve(service, "/org/mpris/MediaPlayer2");
  // MPRIS reserves this path for "no current track". The metadata has one entry, yet the state
  // expected for it is no info and zero keys.
  const QVariantMap noTrack{
      {"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
  const QVariantMap track{{"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/com/velodia/track/7"))},
                          {"xesam:title", "Tone"},
                          {"xesam:artist", QStringList{"Tester"}}};
  // With a track, infoKeys counts its three metadata entries, and Playing, Paused and Stopped
  // become 1, 2 and 3. Without one the playback state is 0, so 0 and 3 tell the two kinds of
  // "Stopped" apart.
  const struct {
    QVariantMap metadata;
    QString status;
    Value expected;
  } cases[] = {
      {noTrack, "Stopped", state(false, 0, 0)},
      {track, "Playing", state(true, 3, 1)},
      {track, "Paused", state(true, 3, 2)},
      {track, "Stopped", state(true, 3, 3)},
  };
  for (const auto& c : cases) {
    properties = {{"Metadata", c.metadata}, {"PlaybackStatus", c.status}};
    EXPECT_EQ(h.call("velodia/session", "nowPlayingState").value, c.expected) << c.status.toStdString();
  }
  ASSERT_FALSE(object.calls.isEmpty());
  // The argument of GetAll names the interface whose properties are wanted.
  EXPECT_EQ(object.calls.constLast().arguments().value(0).toString(), "org.mpris.MediaPlayer2.Player");
}

// Without a portal the tokens work as ever and nothing is held.
TEST_F(DesktopBusTest, ActivitiesWithoutAPortalAreQuiet) {
  vt::ChannelHarness h;
  auto inhibitor = std::make_shared<host::SleepInhibitor>(QDBusConnection::sessionBus());
  h.install("velodia/activity", std::make_shared<host::ActivityChannel>(inhibitor));
  EXPECT_EQ(h.call("velodia/activity", "begin").value, Value(1));
  // Gives the portal call time to fail before the token ends.
  vt::drainEvents();
  EXPECT_TRUE(h.call("velodia/activity", "end", args({{"token", 1}})).value.isNull());
  // The token count goes on to 2: tokens do not depend on whether a suspend request could be made.
  EXPECT_EQ(h.call("velodia/activity", "begin").value, Value(2));
  vt::drainEvents();
  EXPECT_TRUE(inhibitor->handle().isEmpty());
}

// Run in a fresh program, where nothing has taught QtDBus the types of the
// settings signal before the settings listen for it, as in the program itself.
int settingChangeChild(const QJsonObject&) {
  const QString name = QStringLiteral("velodia-child-desktop");
  QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  // Owns the portal's name before the settings subscribe, since a subscription by service name
  // only lets that owner's signals through. Exit code 2 means the setup failed.
  if (!desktop.isConnected() || !desktop.registerService("org.freedesktop.portal.Desktop")) return 2;
  // No settings object is served, only the name, so a raised contrast can come from the signal
  // alone.
  host::DesktopSettings settings(QDBusConnection::sessionBus());
  std::optional<host::AccessibilityState> heard;
  QObject::connect(&settings, &host::DesktopSettings::accessibilityChanged,
                   [&](host::AccessibilityState state) { heard = state; });
  QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                   "org.freedesktop.portal.Settings", "SettingChanged");
  signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("contrast")
         << QVariant::fromValue(QDBusVariant(1u));
  desktop.send(signal);
  const bool arrived = vt::runUntil([&] { return heard.has_value(); });
  desktop.unregisterService("org.freedesktop.portal.Desktop");
  // `heard` is read only if the signal arrived. The result is 0 for a signal heard with contrast
  // on and 1 otherwise.
  return arrived && heard->increaseContrast ? 0 : 1;
}
// Initialised before main runs, so the child's name is registered by the time a started program
// could look for it.
const bool kSettingChangeChild = vt::registerTestChild("setting-change", settingChangeChild);

TEST(DesktopSettingsTest, AChangeOnTheDesktopIsHeardInAFreshProgram) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "no session bus (run the tests through scripts/test.sh)";
  ASSERT_TRUE(kSettingChangeChild);
  std::unique_ptr<QProcess> child = vt::startTestChild("setting-change", {});
  // Compared as an optional, so a child without an exit code fails just as one with a wrong code
  // does.
  EXPECT_EQ(vt::waitForTestChild(*child), std::optional<int>(0));
}

}  // namespace

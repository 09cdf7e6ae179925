/*
 * Calls the small host channels by name through a ChannelHarness and checks how each one answers
 * good, odd and unknown requests. Every test builds its own harness, so no state passes between
 * them; where install's result is kept, the test also looks at the channel's state behind the
 * replies. The replies fall into three groups: a value, success with null, and not implemented.
 * The appearance and reveal channels get a connection to no bus, which keeps the running desktop
 * out of the results.
 */
#include "host/channels/activity_channel.h"
#include "host/channels/appearance_channel.h"
#include "host/channels/disk_channel.h"
#include "host/channels/reveal_channel.h"
#include "host/channels/session_probe_channel.h"
#include "tests/host/channel_harness.h"

#include <QDBusConnection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace host = velodia::host;
namespace seam = velodia::seam;
namespace vt = velodia::testing;
using seam::MethodReply;
using seam::Value;
using seam::ValueMap;
using vt::args;

namespace {

// A connection to no bus at all: the desktop services are absent.
QDBusConnection noBus() {
  // Qt gives a disconnected QDBusConnection for a name that was never registered with
  // connectToBus, so calls on it fail instead of reaching the session bus.
  return QDBusConnection(QStringLiteral("velodia-no-bus"));
}

TEST(ActivityChannel, TokensCountUpAndEndIsQuiet) {
  vt::ChannelHarness h;
  auto channel = h.install("velodia/activity", std::make_shared<host::ActivityChannel>());
  EXPECT_EQ(h.call("velodia/activity", "begin").value, Value(1));
  // Without a reason the activity is listed under the plain text "Velodia".
  EXPECT_EQ(channel->activities().value(1), "Velodia");
  EXPECT_TRUE(h.call("velodia/activity", "end", args({{"token", 1}})).value.isNull());
  EXPECT_EQ(h.call("velodia/activity", "begin", args({{"reason", "Velodia: lendo as pastas"}})).value,
            Value(2));
  // Token 1 has ended, yet the next activity gets 2: the number is not handed out again, so a late
  // second end for 1 cannot stop a newer activity.
  EXPECT_EQ(channel->activities().keys(), QList<qint64>{2});
  EXPECT_EQ(channel->activities().value(2), "Velodia: lendo as pastas");
  // An ended token, a token sent as text and a missing argument all succeed with null and end
  // nothing; "2" as text must not match the running token 2.
  for (const Value& argument : {args({{"token", 1}}), args({{"token", "2"}}), Value()}) {
    const MethodReply reply = h.call("velodia/activity", "end", argument);
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_TRUE(reply.value.isNull());
  }
  EXPECT_EQ(channel->activities().size(), 1);
  EXPECT_TRUE(h.call("velodia/activity", "pause").isNotImplemented());
}

TEST(DiskChannel, FreeBytesOfTheVolumeOrNull) {
  vt::ChannelHarness h;
  h.install("velodia/disk", std::make_shared<host::DiskChannel>());
  QTemporaryDir dir;
  // The expected figure is the blocks open to ordinary users times the fragment size: 1000 blocks
  // of 4096 bytes make 4096000. The reply may differ from it by 64 MiB.
  struct statvfs st {};
  ASSERT_EQ(::statvfs(QFile::encodeName(dir.path()).constData(), &st), 0);
  const MethodReply reply = h.call("velodia/disk", "freeBytes", args({{"path", dir.path()}}));
  ASSERT_TRUE(reply.value.isInt());
  // Other writers may change the figure a little between the two readings.
  EXPECT_NEAR(double(reply.value.toInt()), double(st.f_bavail) * double(st.f_frsize), 64.0 * 1024 * 1024);

  // A path given as text that cannot be measured is a normal question with the answer null. The
  // calls further down, with no path or a number as path, count as not implemented instead.
  for (const QString& path :
       {dir.filePath("missing"), QString("relative"), QString(), dir.filePath("a\nb")}) {
    const MethodReply none = h.call("velodia/disk", "freeBytes", args({{"path", path}}));
    EXPECT_TRUE(none.isSuccess());
    EXPECT_TRUE(none.value.isNull()) << path.toStdString();
  }
  EXPECT_TRUE(h.call("velodia/disk", "freeBytes").isNotImplemented());
  EXPECT_TRUE(h.call("velodia/disk", "freeBytes", args({{"path", 1}})).isNotImplemented());
  EXPECT_TRUE(h.call("velodia/disk", "totalBytes", args({{"path", dir.path()}})).isNotImplemented());
}

TEST(SessionProbeChannel, AnswersWhatWasPublished) {
  vt::ChannelHarness h;
  h.install("velodia/session", std::make_shared<host::SessionProbeChannel>());
  // The callback supplies the state to report, and its three fields come back as hasInfo, infoKeys
  // and playbackState. The channel above has no callback and answers false, 0 and 0.
  h.install("velodia/session-b", std::make_shared<host::SessionProbeChannel>([] {
              return host::NowPlayingState{true, 5, 2};
            }));
  EXPECT_EQ(h.call("velodia/session", "nowPlayingState", "ignored").value,
            Value(ValueMap{{"hasInfo", false}, {"infoKeys", 0}, {"playbackState", 0}}));
  EXPECT_EQ(h.call("velodia/session-b", "nowPlayingState").value,
            Value(ValueMap{{"hasInfo", true}, {"infoKeys", 5}, {"playbackState", 2}}));
  EXPECT_TRUE(h.call("velodia/session", "play").isNotImplemented());
}

TEST(AppearanceChannel, SetTakesOnlyTextsAndOnlyDarkIsDark) {
  vt::ChannelHarness h;
  auto channel =
      h.install("velodia/appearance", std::make_shared<host::AppearanceChannel>(h.hub.host(), noBus()));
  // A missing argument and a bool are both turned down before any appearance is set; the bool does
  // not pass as a dark switch.
  EXPECT_TRUE(h.call("velodia/appearance", "set").isNotImplemented());
  EXPECT_TRUE(h.call("velodia/appearance", "set", true).isNotImplemented());
  // The comparison is exact, so "Dark" with a capital gives light. Unknown text is no error: it
  // succeeds and falls back to light.
  const struct {
    QString text;
    QString appearance;
  } cases[] = {{"dark", "dark"}, {"Dark", "light"}, {"light", "light"}, {"", "light"}};
  for (const auto& c : cases) {
    const MethodReply reply = h.call("velodia/appearance", "set", c.text);
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_TRUE(reply.value.isNull());
    EXPECT_EQ(channel->appearance(), c.appearance) << c.text.toStdString();
  }
  EXPECT_TRUE(h.call("velodia/appearance", "tint").isNotImplemented());
}

TEST(AppearanceChannel, WithoutADesktopPortalEveryOptionIsOff) {
  vt::ChannelHarness h;
  h.install("velodia/appearance", std::make_shared<host::AppearanceChannel>(h.hub.host(), noBus()));
  // The three keys are present even with no desktop to ask, so a caller gets a full map of false
  // values and not an error.
  EXPECT_EQ(h.call("velodia/appearance", "accessibility").value,
            Value(ValueMap{
                {"increaseContrast", false}, {"reduceMotion", false}, {"differentiateWithoutColor", false}}));
}

TEST(RevealChannel, AnswersFalseForNothingAndNotImplementedWithoutPath) {
  vt::ChannelHarness h;
  QList<QUrl> opened;
  // Stands in for the desktop's opener: it records the URL and reports success, so no file manager
  // starts during the test.
  h.install("velodia/reveal", std::make_shared<host::RevealChannel>(noBus(), [&opened](const QUrl& url) {
              opened.append(url);
              return true;
            }));
  QTemporaryDir dir;
  for (const QString& path : {dir.filePath("missing"), QString("relative"), QString(), dir.filePath("a\nb")})
    EXPECT_EQ(h.call("velodia/reveal", "reveal", args({{"path", path}})).value, Value(false));
  // The false answers must come without trying to open anything, not even the parent folder of the
  // missing file.
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(h.call("velodia/reveal", "reveal").isNotImplemented());
  EXPECT_TRUE(h.call("velodia/reveal", "open", args({{"path", dir.path()}})).isNotImplemented());

  // No bus at all: the folder that holds the file opens instead.
  EXPECT_EQ(h.call("velodia/reveal", "reveal", args({{"path", dir.path()}})).value, Value(true));
  // The opener may run after the reply has been given, so the test waits for the recorded URL
  // before comparing.
  vt::runUntil([&] { return !opened.isEmpty(); });
  // The parent is opened, not the path itself: for /tmp/abc the URL is that of /tmp.
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(dir.path()).path())});
}

}  // namespace

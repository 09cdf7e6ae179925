/*
 * Tests the app's bridges to the desktop: keep-awake requests, free disk space, revealing files,
 * appearance, launching and the clipboard. Most tests script a reply on a fake host, await the
 * bridge call, then compare the result, the arguments sent and the log lines left behind. Failures
 * come back as an empty or false result instead of an exception, and some are logged too. The last
 * test swaps the fake for the real host handlers, joined to the bridges by an in-process hub.
 */
#include "app/core/log.h"
#include "app/platform/native_bridges_appearance.h"
#include "app/platform/native_bridges_disk.h"
#include "app/platform/native_bridges_keep_awake.h"
#include "app/platform/native_bridges_launcher.h"
#include "app/platform/native_bridges_reveal.h"
#include "host/channels/activity_channel.h"
#include "host/channels/disk_channel.h"
#include "host/channels/reveal_channel.h"
#include "tests/support/await.h"
#include "tests/support/fake_host.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace seam = velodia::seam;
namespace vt = velodia::testing;
using seam::MethodReply;
using seam::Value;
using seam::ValueMap;
using velodia::logLine;

namespace {

// Calls scripted on a fake host, with the log lines they leave.
struct BridgeTest : ::testing::Test {
  vt::FakeHost host;
  QStringList lines;

  void SetUp() override {
    velodia::setLogSink([this](const QString& line) { lines.append(line); });
  }
  // The sink captures this fixture, so it has to be replaced before the fixture is destroyed.
  // Otherwise a later log line would append to a dead list.
  void TearDown() override { velodia::setLogSink({}); }
};

const MethodReply kMissing = MethodReply::notImplemented();
// The detail text appears in none of the expected log lines, so a bridge that logs the whole error
// fails these tests.
MethodReply platformError(const QString& code) {
  return MethodReply::error(code, QStringLiteral("some detail"));
}

TEST_F(BridgeTest, KeepAwakeGivesATokenOrNothing) {
  const velodia::KeepAwakeBridge bridge(host.appMessenger());
  // A token must be a number, so the text "7" gives none. A missing handler and a "not
  // implemented" reply both stay silent; just the platform error leaves a line, with its code.
  const struct {
    std::optional<MethodReply> reply;  // none: no handler at all
    std::optional<qint64> token;
    QStringList lines;
  } cases[] = {
      {MethodReply::success(7), 7, {}},
      {MethodReply::success("7"), std::nullopt, {}},
      {std::nullopt, std::nullopt, {}},
      {kMissing, std::nullopt, {}},
      {platformError("denied"), std::nullopt, {"sistema: o pedido para não dormir falhou: denied"}},
  };
  for (const auto& c : cases) {
    // A new host for each case keeps one case's handler from answering the next, which matters for
    // the case that needs no handler at all.
    vt::FakeHost fresh;
    if (c.reply) fresh.answer("velodia/activity", "begin", *c.reply);
    lines.clear();
    EXPECT_EQ(
        vt::await(velodia::KeepAwakeBridge(fresh.appMessenger()).beginKeepAwake("Velodia: lendo as pastas")),
        c.token);
    EXPECT_EQ(lines, c.lines);
    if (c.reply) {
      EXPECT_EQ(fresh.callsTo("velodia/activity", "begin").value(0).argument,
                Value(ValueMap{{"reason", "Velodia: lendo as pastas"}}));
    }
  }

  lines.clear();
  host.answer("velodia/activity", "end", platformError("gone"));
  // Without a token there is nothing to end, so no message may be sent. The loop above used its
  // own hosts, so this host's call list is still empty here.
  vt::await(bridge.endKeepAwake(std::nullopt));
  EXPECT_TRUE(host.calls().isEmpty());
  // The reply is an error, yet awaiting the call doesn't throw; the failure shows up in the log
  // alone.
  vt::await(bridge.endKeepAwake(3));
  EXPECT_EQ(host.callsTo("velodia/activity", "end").value(0).argument, Value(ValueMap{{"token", 3}}));
  EXPECT_EQ(lines, QStringList{"sistema: o fim do pedido para não dormir falhou: gone"});
}

TEST_F(BridgeTest, FreeBytesReadsANumberAndLogsEveryFailureByType) {
  // Zero is a real answer and differs from none, and the first number doesn't fit in 32 bits. A
  // reply of the wrong kind gives none without a log line. Here a missing handler is logged,
  // unlike for keep-awake, and the line names the error's type instead of its code.
  const struct {
    std::optional<MethodReply> reply;
    std::optional<qint64> bytes;
    QStringList lines;
  } cases[] = {
      {MethodReply::success(qint64(5'000'000'000)), 5'000'000'000, {}},
      {MethodReply::success(0), 0, {}},
      {MethodReply::success(Value()), std::nullopt, {}},
      {MethodReply::success("lots"), std::nullopt, {}},
      {platformError("io"), std::nullopt, {"disco: o espaço livre não foi lido: PlatformException"}},
      {std::nullopt, std::nullopt, {"disco: o espaço livre não foi lido: MissingPluginException"}},
  };
  for (const auto& c : cases) {
    vt::FakeHost fresh;
    if (c.reply) fresh.answer("velodia/disk", "freeBytes", *c.reply);
    lines.clear();
    EXPECT_EQ(vt::await(velodia::DiskSpaceBridge(fresh.appMessenger()).requestFreeBytes("/home/ana/Música")),
              c.bytes);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(BytesMissingForSize, KeepsTheReserveFree) {
  // The reserve is 2'000'000'000 bytes, and the result is size plus reserve minus free, but not
  // below zero: 1'000'000'000 + 2'000'000'000 - 2'500'000'000 = 500'000'000. One byte short of the
  // sum gives 1. When the free space is unknown nothing counts as missing, so an unread disk
  // doesn't block the caller.
  const struct {
    qint64 size;
    std::optional<qint64> free;
    qint64 missing;
  } cases[] = {
      {1'000'000'000, 5'000'000'000, 0}, {1'000'000'000, 2'500'000'000, 500'000'000},
      {1'000'000'000, 3'000'000'000, 0}, {1'000'000'000, 2'999'999'999, 1},
      {1'000'000'000, std::nullopt, 0},  {0, 0, 2'000'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(velodia::bytesMissingForSize(c.size, c.free), c.missing) << c.size;
}

TEST_F(BridgeTest, RevealIsTrueOnlyForAnExactTrue) {
  // The number 1 and an empty value count as not shown, but they are ordinary replies and leave no
  // log line.
  const struct {
    std::optional<MethodReply> reply;
    bool shown;
    QStringList lines;
  } cases[] = {
      {MethodReply::success(true), true, {}},
      {MethodReply::success(false), false, {}},
      {MethodReply::success(Value()), false, {}},
      {MethodReply::success(1), false, {}},
      {platformError("x"), false, {"lançador: o arquivo não apareceu no Finder (PlatformException)"}},
      {std::nullopt, false, {"lançador: o arquivo não apareceu no Finder (MissingPluginException)"}},
  };
  for (const auto& c : cases) {
    vt::FakeHost fresh;
    if (c.reply) fresh.answer("velodia/reveal", "reveal", *c.reply);
    lines.clear();
    EXPECT_EQ(vt::await(velodia::showInFolder(fresh.appMessenger(), "/home/ana/song.flac")), c.shown);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(BridgeTest, AppearanceIsSentOnlyToHostsThatHaveOneAndOnlyOnChange) {
  host.answer("velodia/appearance", "set", MethodReply::success());
  // The flag says that the host has an appearance to set. The second dark equals the last one sent
  // and is dropped, so three calls make two messages.
  velodia::NativeAppearanceSync apple(host.appMessenger(), true);
  for (auto b : {velodia::AppearanceBrightness::dark, velodia::AppearanceBrightness::dark,
                 velodia::AppearanceBrightness::light})
    apple.syncNativeAppearance(b);
  // syncNativeAppearance gives the test nothing to await, so the event loop has to run before the
  // host's calls are counted.
  vt::drainEvents();
  const auto sent = host.callsTo("velodia/appearance", "set");
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].argument, Value("dark"));
  EXPECT_EQ(sent[1].argument, Value("light"));

  vt::FakeHost linux;
  velodia::NativeAppearanceSync other(linux.appMessenger(), false);
  other.syncNativeAppearance(velodia::AppearanceBrightness::dark);
  vt::drainEvents();
  EXPECT_TRUE(linux.calls().isEmpty());
  EXPECT_FALSE(velodia::NativeAppearanceSync::hostHasNativeAppearance());

  // Failures of "set" stay silent.
  vt::FakeHost failing;
  failing.answer("velodia/appearance", "set", platformError("no"));
  vt::await(velodia::setNativeAppearance(failing.appMessenger(), velodia::AppearanceBrightness::dark));
  // The temporary host lives until the end of the whole statement, so it outlasts the await. It
  // has no handler, which covers the missing case next to the error above.
  vt::await(velodia::setNativeAppearance(vt::FakeHost().appMessenger(), velodia::AppearanceBrightness::dark));
  EXPECT_TRUE(lines.isEmpty());
}

TEST_F(BridgeTest, LauncherOpensFileUrisAndLinks) {
  QList<QUrl> opened;
  // The callback stands in for the desktop's opener. Its result is passed on, so refusing one
  // scheme shows up as false without a log line.
  velodia::SystemLauncher launcher([&](const QUrl& url) {
    opened.append(url);
    return url.scheme() != "refuse";
  });
  EXPECT_TRUE(vt::await(launcher.openFolder("/home/ana/Música antiga")));
  EXPECT_TRUE(vt::await(launcher.openExternalUrl("https://example.org/help?q=1")));
  EXPECT_FALSE(vt::await(launcher.openExternalUrl("refuse://x")));
  EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile("/home/ana/Música antiga"),
                                 QUrl("https://example.org/help?q=1"), QUrl("refuse://x")}));
  EXPECT_TRUE(lines.isEmpty());

  // The exception's message holds a path. The expected lines name just the exception's type, so a
  // path in a message stays out of the log.
  velodia::SystemLauncher broken([](const QUrl&) -> bool { throw std::runtime_error("/home/ana/secret"); });
  EXPECT_FALSE(vt::await(broken.openFolder("/home/ana")));
  EXPECT_FALSE(vt::await(broken.openExternalUrl("https://example.org")));
  EXPECT_EQ(lines, (QStringList{"lançador: a pasta não abriu (runtime_error)",
                                "lançador: o link não abriu (runtime_error)"}));
}

TEST_F(BridgeTest, ClipboardGetsTheFilesAsUrisForFileManagers) {
  const velodia::ClipboardBridge clipboard;
  // Known text goes in first, to show that an empty file list leaves the clipboard alone instead
  // of clearing it.
  QGuiApplication::clipboard()->setText("before");
  EXPECT_FALSE(vt::await(clipboard.writeFilesToClipboard({})));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  ASSERT_TRUE(vt::await(clipboard.writeFilesToClipboard({"/music/a b.flac", "/music/ç.mp3"})));
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->urls(),
            (QList<QUrl>{QUrl::fromLocalFile("/music/a b.flac"), QUrl::fromLocalFile("/music/ç.mp3")}));
  // This format is the word "copy" followed by one encoded URI per line, with no line break at the
  // end. The space becomes %20 and "ç" its two UTF-8 bytes, %C3%A7.
  EXPECT_EQ(data->data("x-special/gnome-copied-files"),
            QByteArray("copy\nfile:///music/a%20b.flac\nfile:///music/%C3%A7.mp3"));
  EXPECT_TRUE(lines.isEmpty());
}

// The bridges against the host's real handlers.
TEST_F(BridgeTest, BridgesWorkAgainstTheRealHostHandlers) {
  // The hub carries messages between its two ends: handlers are installed on host() and the
  // bridges call through app().
  seam::MessageHub hub;
  velodia::host::installChannel(hub.host(), "velodia/activity",
                                std::make_shared<velodia::host::ActivityChannel>());
  velodia::host::installChannel(hub.host(), "velodia/disk", std::make_shared<velodia::host::DiskChannel>());
  int fallbacks = 0;
  // No connection with this name was ever opened, so it isn't connected and the reveal can't go
  // over D-Bus. It must use the callback instead, which counts its calls.
  velodia::host::installChannel(hub.host(), "velodia/reveal",
                                std::make_shared<velodia::host::RevealChannel>(
                                    QDBusConnection(QStringLiteral("velodia-no-bus")), [&](const QUrl&) {
                                      ++fallbacks;
                                      return true;
                                    }));
  const velodia::KeepAwakeBridge keepAwake(hub.app());
  EXPECT_EQ(vt::await(keepAwake.beginKeepAwake("Velodia: lendo as pastas")), 1);
  vt::await(keepAwake.endKeepAwake(1));
  // Tokens count up from 1, and an ended token isn't handed out again.
  EXPECT_EQ(vt::await(keepAwake.beginKeepAwake("again")), 2);

  QTemporaryDir dir;
  const auto free = vt::await(velodia::DiskSpaceBridge(hub.app()).requestFreeBytes(dir.path()));
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0);
  // A path that doesn't exist gives none. The log must still be empty at the end, so the real
  // handler doesn't report this as an error.
  EXPECT_FALSE(vt::await(velodia::DiskSpaceBridge(hub.app()).requestFreeBytes(dir.filePath("gone"))));

  EXPECT_TRUE(vt::await(velodia::showInFolder(hub.app(), dir.path())));
  EXPECT_FALSE(vt::await(velodia::showInFolder(hub.app(), dir.filePath("gone"))));
  vt::drainEvents();
  // Just the existing folder reached the callback; the missing path was turned down before it.
  EXPECT_EQ(fallbacks, 1);
  EXPECT_TRUE(lines.isEmpty());
}

}  // namespace

/*
 * Exercises the desktop media session in stages: the handler alone, fed with hand-made NowPlaying
 * values, then the handler behind a real controller, then the whole path over MPRIS on the session
 * bus. Playback state flows from the controller through the handler to signals and D-Bus
 * properties, while commands travel the opposite way. Commands finish asynchronously, so a test
 * settles the rig or waits for a condition before it reads the outcome. Time is manual and split
 * over two clocks, one for the controller's rig and one for the handler. Bus tests skip themselves
 * without a session bus, and the playerctl ones also without that program.
 */
#include "app/playback/media_session.h"
#include "app/core/log.h"
#include "app/messages/locale_resolution.h"
#include "app/playback/mpris_service.h"
#include "app/playback/volume_settings.h"

#include "tests/support/await.h"
#include "tests/support/playback/controller_rig.h"
#include "tests/support/playback/dbus_signal_recorder.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

using namespace velodia;
using namespace velodia::testing;
using namespace std::chrono;
using velodia::testing::await;

namespace {

// Starts from songNumbered, so the remaining fields, such as the 180 s library duration, keep
// their defaults. Leaving out the artist clears the field instead of keeping the default one.
PlayableSong songTitled(qint64 id, QString title, std::optional<QString> artist = std::nullopt) {
  PlayableSong song = songNumbered(id);
  song.title = std::move(title);
  song.artist = std::move(artist);
  return song;
}

// Index, position and repeat stay at their defaults, so a test that depends on them sets them
// afterwards. The duration of 200 s differs from the songs' own 180 s, which keeps a learned
// duration distinguishable from the library's.
NowPlaying nowPlayingOf(const PlayableSong& song, QList<PlayableSong> queue, bool playing = true) {
  NowPlaying now;
  // Read before the queue is moved from below; afterwards the list's content could no longer be
  // relied on.
  now.queueEmpty = queue.isEmpty();
  now.playing = playing;
  now.current = song;
  now.queueSongs = std::move(queue);
  now.duration = seconds(200);
  return now;
}

}  // namespace

// ---- the handler and start-up, without a bus

TEST(MediaItem, TakesTheSongsFieldsAndTrimsTheArtist) {
  PlayableSong song = songTitled(42, "Title", "  Artist  ");
  song.album = "Album";
  // The learned duration of 3 s wins over the 180 s of the song, and the absolute path becomes a
  // file URI, which gives the three slashes in a row.
  MediaItem item = mediaItemOf(song, QStringLiteral("/art/k.jpg"), seconds(3));
  EXPECT_EQ(item.id, "42");
  EXPECT_EQ(item.artist, "Artist");
  EXPECT_EQ(item.album, "Album");
  EXPECT_EQ(item.duration, seconds(3));
  EXPECT_EQ(item.artUri, "file:///art/k.jpg");

  // An artist of spaces only trims to nothing and must then be absent, not an empty string that a
  // desktop would show as a blank line.
  song.artist = "   ";
  item = mediaItemOf(song, std::nullopt, Micros(0));  // no learned duration: the library's
  EXPECT_FALSE(item.artist.has_value());
  EXPECT_EQ(item.duration, milliseconds(180'000));
  EXPECT_FALSE(item.artUri.has_value());
  // With neither a learned duration nor one from the library the item has no duration at all; zero
  // would read as a song of no length.
  song.durationMs = 0;
  EXPECT_FALSE(mediaItemOf(song, std::nullopt, Micros(0)).duration.has_value());
}

// Counts the handler's signals to tell apart what is pushed once per song or queue from what is
// pushed with every publish.
TEST(MediaSessionHandler, ReplacesItemAndQueueOnlyWhenTheirIdsChange) {
  ManualClock clock;
  MediaSessionHandler handler(clock);
  int items = 0;
  int queues = 0;
  int states = 0;
  QObject::connect(&handler, &MediaSessionHandler::itemChanged, [&] { ++items; });
  QObject::connect(&handler, &MediaSessionHandler::queueChanged, [&] { ++queues; });
  QObject::connect(&handler, &MediaSessionHandler::playbackStateChanged, [&] { ++states; });

  const PlayableSong one = songNumbered(1);
  handler.publish(nowPlayingOf(one, {one, songNumbered(2)}));
  // Same song id and same queue ids, but paused and with artwork: only the playback state differs
  // in a way the handler passes on.
  NowPlaying again = nowPlayingOf(one, {one, songNumbered(2)}, false);
  again.artworkPath = "/new/art.png";
  handler.publish(again);
  EXPECT_EQ(items, 1);  // the same song with new artwork is not pushed again
  EXPECT_FALSE(handler.currentItem()->artUri.has_value());
  EXPECT_EQ(queues, 1);
  EXPECT_EQ(states, 2);  // the playback state always is
  // The middle control depends on the state: play while paused, as here, and pause while playing.
  EXPECT_EQ(handler.playbackState().controls,
            (QList<MediaControl>{MediaControl::previous, MediaControl::play, MediaControl::next}));
  EXPECT_EQ(handler.playbackState().controlLabels, (QStringList{"Previous", "Play", "Next"}));

  // A queue whose songs the library no longer knows publishes no queue.
  NowPlaying unknown = nowPlayingOf(songNumbered(3), {});
  // nowPlayingOf derived true from the empty list. Setting it back describes a queue that has
  // entries of which none could be resolved to a song; the item then moves on to song 3 while the
  // two songs published earlier remain.
  unknown.queueEmpty = false;
  handler.publish(unknown);
  EXPECT_EQ(items, 2);
  EXPECT_EQ(queues, 1);
  EXPECT_EQ(handler.queue().size(), 2);
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::ready);

  // Clearing resets only the playback state, to idle and not playing.
  handler.clear();
  EXPECT_FALSE(handler.playbackState().playing);
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::idle);
  EXPECT_EQ(handler.currentItem()->id, "3");  // item and queue stay
}

// The desktop reads the player's own position, the one the window shows; it
// foresees the rest from the playing state, so only jumps are told.
TEST(MediaSessionHandler, ThePositionIsThePlayersOwnAndOnlyJumpsAreTold) {
  ManualClock clock;
  MediaSessionHandler handler(clock);
  QList<Micros> seeks;
  QObject::connect(&handler, &MediaSessionHandler::seeked, [&](Micros p) { seeks << p; });
  NowPlaying now = nowPlayingOf(songNumbered(1), {songNumbered(1)});
  now.position = seconds(10);
  handler.publish(now);

  // Playing on, reported as unevenly as a busy player does: no jump, and no
  // guess ahead of the last report (the window shows none either).
  Micros at = seconds(10);
  // Each report lags the clock by 40 ms: 200 ms of time brings 160 ms of song, 900 ms brings 860
  // ms. Over the five rounds the clock moves 1.8 s and the position 1.6 s, from 10 s to 11.6 s,
  // and that drift must not count as a jump.
  for (const int ms : {200, 120, 380, 200, 900}) {
    clock.advance(ms);
    at += milliseconds(ms - 40);
    handler.updatePosition(at, 1, false);
  }
  // 150 ms after the last report the position still reads 11.6 s, not 11.75 s.
  clock.advance(150);
  EXPECT_EQ(handler.currentPosition(), at);
  EXPECT_TRUE(seeks.isEmpty());

  // The rows run in order and each is judged against the one before. The first goes from 11.6 s to
  // 11.9 s and is told because it is flagged as a jump, whatever its size. The second falls back
  // to 0.15 s without a flag and is told as well. The fourth gains 10 ms in 200 ms, which is a
  // stall and stays silent.
  struct Step {
    const char* name;
    Micros position;
    qint64 songId;
    bool jumped;
    bool told;
  } steps[] = {
      {"a seek, however short", at + milliseconds(300), 1, true, true},
      {"the song starting over by itself", milliseconds(150), 1, false, true},
      {"playing on", milliseconds(350), 1, false, false},
      {"a stall of the output", milliseconds(360), 1, false, false},
      {"the next song's first place, before its item", milliseconds(10), 2, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    seeks.clear();
    clock.advance(200);
    // The last row carries song id 2 while the published item is still song 1. Its position is
    // taken over, but no seek is told, since the new place belongs to another song.
    handler.updatePosition(step.position, step.songId, step.jumped);
    EXPECT_EQ(handler.currentPosition(), step.position);
    EXPECT_EQ(seeks, step.told ? QList<Micros>{step.position} : QList<Micros>{});
  }

  // Paused, any move beyond the unevenness of the last report is a jump.
  now.playing = false;
  now.position = seconds(5);
  handler.publish(now);
  // Drops whatever publishing the move to 5 s may have signalled, so that only the two updates
  // below are counted.
  seeks.clear();
  clock.advance(60'000);
  // 5.1 s lies 100 ms from the paused place and passes as unevenness, even after a minute; 40 s is
  // almost 35 s away and must be told.
  handler.updatePosition(milliseconds(5'100), 1, false);
  EXPECT_TRUE(seeks.isEmpty());
  handler.updatePosition(seconds(40), 1, false);
  EXPECT_EQ(seeks, QList<Micros>{seconds(40)});
}

TEST(MediaSessionStart, ReportsOffUnavailableOrSystem) {
  QStringList lines;
  // The sink refers to a local list, so it has to be removed before this test ends; a later log
  // line would otherwise write to a list that is gone.
  setLogSink([&](const QString& line) { lines << line; });
  bool called = false;
  // Switched off, the start must not even call the factory, so nothing is set up on the desktop's
  // side.
  MediaSessionStart off = startMediaSession(false, [&] {
    called = true;
    return std::make_shared<MediaSessionHandler>();
  });
  EXPECT_EQ(off.kind, DesktopMediaSessionKind::off);
  EXPECT_FALSE(called);

  // An exception from the factory ends here: it becomes the kind unavailable with a null handler
  // and one log line, which names the exception's type but not its text.
  MediaSessionStart failed =
      startMediaSession(true, []() -> std::shared_ptr<MediaSessionHandler> { throw std::logic_error("x"); });
  EXPECT_EQ(failed.kind, DesktopMediaSessionKind::unavailable);
  EXPECT_EQ(failed.handler, nullptr);
  // Exactly one line also shows that the start that was switched off logged nothing. The assertion
  // stops the test before first() could run on an empty list.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines.first(), "audio: a sessão de mídia do sistema não subiu (logic_error)");

  // No bus at all: unavailable, and playback goes on without it.
  QDBusConnection nowhere =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
  // connectToBus hands back a connection object even when nothing listens at the address; it is
  // merely not connected. The failure therefore comes up inside initMediaSession, under an
  // exception type of its own.
  MediaSessionStart noBus = startMediaSession(true, [nowhere] { return initMediaSession(nowhere); });
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
  EXPECT_EQ(noBus.kind, DesktopMediaSessionKind::unavailable);
  EXPECT_EQ(desktopMediaSessionKind(), DesktopMediaSessionKind::unavailable);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines.last(), "audio: a sessão de mídia do sistema não subiu (MediaSessionUnavailable)");
  setLogSink({});
  // The kind is shared by the whole process, so it is put back for the tests that follow.
  setDesktopMediaSessionKind(DesktopMediaSessionKind::off);
}

TEST(MediaSessionLabels, ComeFromTheCataloguesOfTheLanguage) {
  // Default-constructed labels are the English ones, so the handler has usable labels before a
  // language is set.
  EXPECT_EQ(mediaSessionLabels(Locale{"en", {}, {}}), MediaSessionLabels{});
  const MediaSessionLabels de = mediaSessionLabels(Locale{"de", {}, {}});
  EXPECT_EQ(de.play, "Abspielen");
  EXPECT_EQ(de.previous, "Zurück");
  EXPECT_EQ(de.next, "Weiter");
  EXPECT_EQ(de.stop, "Stoppen");
}

// ---- the controller behind a session

namespace {

// Members are destroyed in reverse order, so the rig, which holds a pointer to the handler, goes
// first, and the handler goes before its clock. The rig has a separate clock for the controller.
struct SessionControllerTest : ::testing::Test {
  ManualClock sessionClock;
  MediaSessionHandler handler{sessionClock};
  ControllerRig rig{&handler};

  // The library is filled before the controller initializes. Ids run from 1 and indexes from 0, so
  // the song at index 4 has id 5.
  void startPlaying(int songs) {
    rig.songs(songs);
    await(rig.controller->ensureInitialized());
    SongIds ids;
    for (int i = 1; i <= songs; ++i) ids << i;
    await(rig.controller->playSourceCommand(SingleSource{}, ids, 0));
    rig.settle();
  }
};

TEST_F(SessionControllerTest, TheMediaButtonTogglesAndCommandsGoThroughTheChain) {
  startPlaying(10);
  ASSERT_TRUE(rig.snap().playing);
  EXPECT_TRUE(handler.playbackState().playing);
  EXPECT_EQ(handler.currentItem()->id, "1");
  EXPECT_EQ(handler.queue().size(), 10);

  // One click toggles between playing and paused; the session's state has to follow the
  // controller's each time.
  handler.onClick(1);
  rig.settle();
  EXPECT_FALSE(rig.snap().playing);
  EXPECT_FALSE(handler.playbackState().playing);
  handler.onClick(1);
  rig.settle();
  EXPECT_TRUE(rig.snap().playing);

  // At the start of the song there is nothing to go back to, so the negative value lands at zero
  // and not before it.
  handler.onSeek(seconds(-5));
  rig.settle();
  EXPECT_EQ(rig.snap().position, Micros(0));

  // Two clicks mean the next song.
  handler.onClick(2);
  rig.settle();
  EXPECT_EQ(rig.snap().index, 1);
  EXPECT_EQ(handler.currentItem()->id, "2");

  // The ten songs have the indexes 0 to 9, so 12 has no entry and the current song must stay.
  handler.onSkipToQueueItem(12);  // outside the queue: nothing happens
  rig.settle();
  EXPECT_EQ(rig.snap().index, 1);
  handler.onSkipToQueueItem(4);
  rig.settle();
  EXPECT_EQ(rig.snap().index, 4);
}

TEST_F(SessionControllerTest, NewLabelsArePublishedAndStopClearsTheSession) {
  startPlaying(2);
  MediaSessionLabels labels = mediaSessionLabels(Locale{"de", {}, {}});
  // New labels are published at once, without waiting for a change in playback, so a switch of
  // language shows immediately.
  rig.controller->setMediaSessionLabels(labels);
  EXPECT_EQ(handler.playbackState().controlLabels.at(0), "Zurück");

  // Stopping goes through the controller and ends in the same state as clearing the handler: idle,
  // with the item still shown.
  handler.onStop();
  rig.settle();
  EXPECT_FALSE(handler.playbackState().playing);
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::idle);
  EXPECT_EQ(handler.currentItem()->id, "1");
}

TEST_F(SessionControllerTest, TenMinutesPausedReleaseTheSessionUntilTheNextPlay) {
  startPlaying(2);
  handler.onPause();
  rig.settle();
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::ready);
  // The release is timed by the rig's clock, which the controller uses; advancing the session's
  // clock would not trigger it. Until then a paused session counts as ready.
  rig.clock.advance(PlaybackController::idleReleaseMs);
  rig.settle();
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::idle);
  EXPECT_FALSE(handler.playbackState().playing);

  // While released the session goes on showing the queue, as stopped; the
  // next play makes it active again.
  rig.controller->setMediaSessionLabels(mediaSessionLabels(Locale{"de", {}, {}}));
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::idle);
  EXPECT_FALSE(handler.playbackState().playing);
  handler.onPlay();
  rig.settle();
  EXPECT_TRUE(handler.playbackState().playing);
  // The middle control is pause again because the song plays.
  EXPECT_EQ(handler.playbackState().controlLabels.at(1), "Pause");
}

TEST_F(SessionControllerTest, ARestoredQueueIsShownStoppedAndFollowedUntilPlayStartsIt) {
  rig.songs(12);
  SongIds ids;
  for (int i = 1; i <= 12; ++i) ids << i;
  // The saved state has to be in the store before ensureInitialized, which restores from it. Index
  // 2 is the third entry, hence song id 3 below.
  await(rig.store.saveQueue(QueueState{ids, ids, 2, false, RepeatMode::off}, SingleSource{}));
  await(rig.store.saveIndexAndPosition(2, seconds(42)));
  await(rig.controller->ensureInitialized());
  rig.settle();
  ASSERT_TRUE(handler.currentItem());
  EXPECT_EQ(handler.currentItem()->id, "3");
  EXPECT_EQ(handler.queue().size(), 12);
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::idle);
  EXPECT_FALSE(handler.playbackState().playing);
  EXPECT_EQ(handler.playbackState().queueIndex, 2);
  EXPECT_EQ(handler.currentPosition(), seconds(42));
  // The player comes into being only when something is to be played; restoring shows the queue
  // without opening any audio.
  EXPECT_EQ(rig.player, nullptr);  // shown, not loaded

  // Play starts the restored song where it stood.
  handler.onPlay();
  rig.settle();
  ASSERT_NE(rig.player, nullptr);
  // The player is new and starts at zero, so the saved 42 s have to reach it as a seek.
  EXPECT_TRUE(rig.player->calls.contains("seek 42")) << rig.player->calls.join(", ").toStdString();
  EXPECT_TRUE(handler.playbackState().playing);
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::ready);
}

TEST_F(SessionControllerTest, MovingARestoredQueueBeforePlayingShowsTheNewSong) {
  rig.songs(3);
  await(rig.store.saveQueue(QueueState{{1, 2, 3}, {1, 2, 3}, 0, false, RepeatMode::off}, SingleSource{}));
  await(rig.controller->ensureInitialized());
  // Skipping moves the index from 0 to 1 in a queue that was never loaded. The item follows, but
  // the skip must not start playback or make the session active.
  handler.onSkipToNext();
  rig.settle();
  EXPECT_EQ(rig.snap().index, 1);
  EXPECT_EQ(handler.currentItem()->id, "2");
  EXPECT_FALSE(handler.playbackState().playing);
  EXPECT_EQ(handler.playbackState().processing, MediaProcessing::idle);
}

TEST_F(SessionControllerTest, AnEmptyRestoredQueueShowsNothing) {
  rig.songs(3);
  // The library has songs but no queue was saved, so the handler has never been given an item.
  await(rig.controller->ensureInitialized());
  rig.settle();
  EXPECT_FALSE(handler.currentItem());
  EXPECT_TRUE(handler.queue().isEmpty());
}

}  // namespace

// ---- MPRIS on the session bus

namespace {

// The MPRIS interfaces: the root one carries what concerns the application, such as Raise and
// Identity, the player one carries the transport. Their properties are read and written through
// the standard properties interface.
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The player's name for this test program: other test programs on the same
// bus (the start-up tests) hold the plain "velodia" meanwhile.
QString playerName() {
  // The process id keeps two runs of this program on one bus from asking for the same name.
  return QStringLiteral("velodia.instance%1").arg(QCoreApplication::applicationPid());
}

// A desktop client on a connection of its own; calls never block the loop the
// service answers on.
struct MprisClient {
  QDBusConnection bus;
  QString service = QStringLiteral("org.mpris.MediaPlayer2.") + playerName();

  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(MprisService::objectPath), interface, method);
    message.setArguments(args);
    // The service answers from this same thread, so a blocking call would wait for a reply that
    // cannot be sent until it returns. Waiting with the event loop running lets the service work;
    // the call itself gives up after 5 s.
    QDBusPendingCall pending = bus.asyncCall(message, 5000);
    waitUntil([&] { return pending.isFinished(); });
    return pending.reply();
  }
  QDBusMessage player(const QString& method, const QVariantList& args = {}) {
    return call(kPlayer, method, args);
  }
  QVariant property(const QString& interface, const QString& name) {
    const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, name});
    // Get returns its value wrapped in a D-Bus variant, which is unwrapped here. A reply without a
    // usable value yields an invalid QVariant, which reads as an empty string, 0 or false.
    return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
  }
  QVariant playerProperty(const QString& name) { return property(kPlayer, name); }
  QDBusMessage set(const QString& name, const QVariant& value) {
    // Set expects a variant as its third argument, so the value is wrapped; unwrapped it would be
    // sent under its own type and the signature would not match.
    return call(kProperties, QStringLiteral("Set"),
                {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
  }
  // A map nested in a variant arrives still marshalled, as a QDBusArgument, and qdbus_cast unpacks
  // it; toMap would give an empty map.
  QVariantMap metadata() { return qdbus_cast<QVariantMap>(playerProperty(QStringLiteral("Metadata"))); }
};

// Artwork under /art, named by key.
struct FakeArtwork : ArtworkFiles {
  Task<std::optional<QString>> nowPlayingArtworkPath(QString key, bool) override {
    return readyTask(std::optional<QString>(QStringLiteral("/art/") + key + QStringLiteral(".jpg")));
  }
};

// Handler, rig and client are created in SetUp, not as plain members, because nothing should be
// built without a bus and because TearDown has to choose the order in which they go.
struct MprisTest : ::testing::Test {
  FakeArtwork artwork;
  ManualClock sessionClock;
  std::unique_ptr<MediaSessionHandler> handler;
  std::unique_ptr<ControllerRig> rig;
  std::optional<MprisClient> client;

  void SetUp() override {
    // A skip here leaves the three members empty. The test body is then left out but TearDown
    // still runs, and resetting an empty member does nothing.
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    handler = std::make_unique<MediaSessionHandler>(sessionClock);
    MprisConfig config;
    config.serviceName = QStringLiteral("org.mpris.MediaPlayer2.") + playerName();
    // The service is attached before the controller exists, so it is already listening when the
    // first state is published.
    MprisService::start(*handler, QDBusConnection::sessionBus(), config);
    rig = std::make_unique<ControllerRig>(handler.get(), &artwork);
    client.emplace(MprisClient{
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-test-client"))});
  }
  void TearDown() override {
    // The rig goes first because its controller points to the handler. The client gives up its
    // connection before that connection's name is closed.
    rig.reset();
    handler.reset();
    client.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
  }

  void startPlaying(int songs) {
    rig->songs(songs);
    await(rig->controller->ensureInitialized());
    SongIds ids;
    for (int i = 1; i <= songs; ++i) ids << i;
    await(rig->controller->playSourceCommand(SingleSource{}, ids, 0));
    rig->settle();
  }
  QString status() { return client->playerProperty(QStringLiteral("PlaybackStatus")).toString(); }
  // Runs playerctl against this test's player; its output.
  static QString playerctl(QStringList args) {
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{"--player=" + playerName()} + args);
    // playerctl sends its questions to this very process, so waitForFinished would block the
    // answers it is waiting for. A program that fails to start also ends up as not running and
    // gives an empty output.
    waitUntil([&] { return process.state() == QProcess::NotRunning; });
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  }
};

TEST_F(MprisTest, PlayPauseTogglesAndTheStatusFollows) {
  EXPECT_EQ(status(), "Stopped");
  startPlaying(3);
  EXPECT_EQ(status(), "Playing");
  client->player("PlayPause");
  rig->settle();
  EXPECT_FALSE(rig->snap().playing);
  EXPECT_EQ(status(), "Paused");
  client->player("PlayPause");
  rig->settle();
  EXPECT_TRUE(rig->snap().playing);
  client->player("Pause");
  rig->settle();
  client->player("Play");
  rig->settle();
  EXPECT_EQ(status(), "Playing");
  // The song still stands at its start, so there is no place to keep and the status becomes
  // Stopped; with a place kept it would be Paused.
  client->player("Stop");
  rig->settle();
  EXPECT_EQ(status(), "Stopped");
}

TEST_F(MprisTest, SeekingMovesWithinTheSongAndBeforeZeroLandsAtZero) {
  startPlaying(3);
  // Seek takes an offset in microseconds, so this is 30 s forward. The cast makes it a 64-bit
  // integer on the bus; a plain int would be sent as a 32-bit one.
  client->player("Seek", {qlonglong(30'000'000)});
  rig->settle();
  EXPECT_EQ(rig->snap().position, seconds(30));
  EXPECT_EQ(client->playerProperty("Position").toLongLong(), 30'000'000);

  // 60 s back from 30 s would be -30 s.
  client->player("Seek", {qlonglong(-60'000'000)});
  rig->settle();
  EXPECT_EQ(rig->snap().position, Micros(0));

  // Past the end acts as next.
  client->player("Seek", {qlonglong(500'000'000)});
  rig->settle();
  EXPECT_EQ(rig->snap().index, 1);
}

// Position is the player's own, as the window's slider shows it, whatever
// time passes between two of its reports; Seeked comes with seeks only.
TEST_F(MprisTest, PositionIsTheSlidersAndSeekedComesWithSeeks) {
  DbusSignalRecorder seeked(client->bus, client->service, MprisService::objectPath, kPlayer, "Seeked");
  ASSERT_TRUE(seeked.connected());
  startPlaying(3);
  // The rig's clock makes the controller pick up the player's position, the session's clock is the
  // handler's sense of time. Both move by 200 ms so that the reports look like ordinary playing:
  // 0.1 s becomes 100,000 microseconds on the bus.
  for (const double at : {0.1, 0.3, 0.5}) {
    rig->player->position = at;
    rig->clock.advance(200);
    sessionClock.advance(200);
    drainEvents();
    EXPECT_EQ(rig->snap().position, Micros(qint64(at * 1e6)));
    // Read at once, or late while the output has not moved on.
    EXPECT_EQ(client->playerProperty("Position").toLongLong(), rig->snap().position.count());
    sessionClock.advance(150);
    EXPECT_EQ(client->playerProperty("Position").toLongLong(), rig->snap().position.count());
  }
  // Delivers signals still on their way first; the list could otherwise be empty only because they
  // had not arrived.
  drainEvents();
  EXPECT_TRUE(seeked.messages.isEmpty());

  client->player("Seek", {qlonglong(30'000'000)});
  rig->settle();
  ASSERT_TRUE(waitUntil([&] { return !seeked.messages.isEmpty(); }));
  // The offset counts from the 0.5 s reached above, and the signal carries the resulting place,
  // not the offset.
  EXPECT_EQ(seeked.messages.front().arguments().value(0).toLongLong(), 30'500'000);
  EXPECT_EQ(client->playerProperty("Position").toLongLong(), 30'500'000);

  // A change of song also sets the position back, but clients learn of it from the metadata, so no
  // Seeked may follow.
  seeked.messages.clear();
  client->player("Next");
  rig->settle();
  rig->player->position = 0.2;
  rig->clock.advance(200);
  drainEvents();
  EXPECT_EQ(client->playerProperty("Position").toLongLong(), 200'000);
  EXPECT_TRUE(seeked.messages.isEmpty());
}

TEST_F(MprisTest, NextAndPreviousMoveThroughTheQueueAndMetadataFollows) {
  DbusSignalRecorder changes(client->bus, client->service, MprisService::objectPath, kProperties,
                             "PropertiesChanged");
  ASSERT_TRUE(changes.connected());
  startPlaying(3);
  QVariantMap meta = client->metadata();
  EXPECT_EQ(meta.value("xesam:title").toString(), "Song 1");
  // The track id is an object path that ends in the song's id, not its place in the queue.
  EXPECT_EQ(qvariant_cast<QDBusObjectPath>(meta.value("mpris:trackid")).path(), "/org/velodia/track/1");
  EXPECT_EQ(meta.value("mpris:length").toLongLong(), 180'000'000);

  client->player("Next");
  rig->settle();
  EXPECT_EQ(rig->snap().index, 1);
  meta = client->metadata();
  EXPECT_EQ(meta.value("xesam:title").toString(), "Song 2");
  // From index 1 to 2 and back to 1, so Previous really goes back a song here.
  client->player("Next");
  rig->settle();
  client->player("Previous");
  rig->settle();
  EXPECT_EQ(rig->snap().index, 1);
  EXPECT_EQ(client->metadata().value("xesam:title").toString(), "Song 2");

  // The desktop heard about the new song without asking.
  ASSERT_TRUE(waitUntil([&] {
    // The second argument of PropertiesChanged maps the changed names to their new values. The
    // search covers all recorded messages, since others may carry only the status or an earlier
    // song.
    for (const QDBusMessage& m : changes.messages) {
      const QVariantMap changed = qdbus_cast<QVariantMap>(m.arguments().value(1));
      if (changed.contains("Metadata") &&
          qdbus_cast<QVariantMap>(changed.value("Metadata")).value("xesam:title") == "Song 2")
        return true;
    }
    return false;
  }));
}

TEST_F(MprisTest, ArtistAlbumAndArtworkReachTheMetadata) {
  PlayableSong song = songTitled(7, "Lied", "Künstler");
  song.album = "Platte";
  // The key runs through FakeArtwork: "k" gives the path /art/k.jpg, which the metadata carries as
  // a URI. The artist is a list there even for a single name.
  song.artworkKey = "k";
  rig->library.setSongs({song});
  await(rig->controller->ensureInitialized());
  await(rig->controller->playSourceCommand(SingleSource{}, {7}, 0));
  rig->settle();
  const QVariantMap meta = client->metadata();
  EXPECT_EQ(meta.value("xesam:artist").toStringList(), QStringList{"Künstler"});
  EXPECT_EQ(meta.value("xesam:album").toString(), "Platte");
  EXPECT_EQ(meta.value("mpris:artUrl").toString(), "file:///art/k.jpg");
}

TEST_F(MprisTest, LoopStatusAndShuffleFollowTheQueueBothWays) {
  startPlaying(4);
  EXPECT_EQ(client->playerProperty("LoopStatus").toString(), "None");
  // One step of the cycle leads from off to repeating the whole queue, which MPRIS calls Playlist;
  // repeating one song is Track.
  await(rig->controller->cycleRepeatCommand());
  EXPECT_EQ(client->playerProperty("LoopStatus").toString(), "Playlist");

  client->set("LoopStatus", QStringLiteral("Track"));
  rig->settle();
  EXPECT_EQ(rig->snap().repeat, RepeatMode::one);
  // An unknown word must leave the mode as it is, here at one, and not fall back to off.
  client->set("LoopStatus", QStringLiteral("Sideways"));  // no such status
  rig->settle();
  EXPECT_EQ(rig->snap().repeat, RepeatMode::one);
  client->set("LoopStatus", QStringLiteral("None"));
  rig->settle();
  EXPECT_EQ(rig->snap().repeat, RepeatMode::off);

  client->set("Shuffle", true);
  rig->settle();
  EXPECT_TRUE(rig->snap().shuffle);
  EXPECT_TRUE(client->playerProperty("Shuffle").toBool());
  // Setting the same value twice tells a setter from a toggle, which would have switched shuffle
  // off again.
  client->set("Shuffle", true);  // already on: stays on
  rig->settle();
  EXPECT_TRUE(rig->snap().shuffle);
}

TEST_F(MprisTest, SetPositionIgnoresStaleTracksAndPositionsOutsideTheSong) {
  startPlaying(2);
  const auto track = [](const char* path) {
    return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(path)));
  };
  struct Case {
    const char* track;
    qlonglong position;
  };
  // Song 1 is current and lasts 180 s. The first case names song 2, as a client would that acts on
  // an outdated track; the others lie just below zero and one second past the end. SetPosition is
  // absolute, so each would show if it got through.
  for (const Case& c : {Case{"/org/velodia/track/2", 10'000'000}, Case{"/org/velodia/track/1", -1},
                        Case{"/org/velodia/track/1", 181'000'000}}) {
    client->player("SetPosition", {track(c.track), c.position});
    rig->settle();
    EXPECT_EQ(rig->snap().position, Micros(0)) << c.track << " " << c.position;
  }
  client->player("SetPosition", {track("/org/velodia/track/1"), qlonglong(42'000'000)});
  rig->settle();
  EXPECT_EQ(rig->snap().position, seconds(42));
}

TEST_F(MprisTest, CallsOnAnEmptyQueueAreIgnored) {
  rig->songs(0);
  await(rig->controller->ensureInitialized());
  for (const char* method : {"Play", "PlayPause", "Next", "Previous", "Pause", "Stop"}) {
    // Ignored does not mean refused: each method still answers normally, so a desktop does not get
    // an error for pressing a key.
    const QDBusMessage reply = client->player(method);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method;
  }
  client->player("Seek", {qlonglong(-5)});
  client->player("SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/velodia/track/1")), qlonglong(1)});
  client->set("Volume", std::nan(""));
  rig->settle();
  EXPECT_TRUE(rig->snap().songIds.isEmpty());
  EXPECT_FALSE(rig->snap().playing);
  EXPECT_EQ(status(), "Stopped");
  EXPECT_FALSE(client->playerProperty("CanPlay").toBool());
  // An object path cannot be empty on D-Bus, so MPRIS reserves this path for the absence of a
  // track.
  EXPECT_EQ(qvariant_cast<QDBusObjectPath>(client->metadata().value("mpris:trackid")).path(),
            "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

TEST_F(MprisTest, RaiseAndVolumeReachTheirServices) {
  int raised = 0;
  EXPECT_FALSE(client->property(kRoot, "CanRaise").toBool());
  // CanRaise follows from whether an action is set, so it changes on the running service.
  handler->setRaiseAction([&] { ++raised; });
  EXPECT_TRUE(client->property(kRoot, "CanRaise").toBool());
  EXPECT_EQ(client->property(kRoot, "Identity").toString(), "Velodia");
  EXPECT_EQ(client->property(kRoot, "DesktopEntry").toString(), "com.fernwicks.velodia");
  client->call(kRoot, "Raise");
  EXPECT_EQ(raised, 1);

  VolumeSettings volume(rig->settings.store, *rig->engine);
  handler->attachVolume(&volume);
  client->set("Volume", 0.4);
  // The volume is set asynchronously, so its arrival is awaited before the property is read back.
  ASSERT_TRUE(waitUntil([&] { return std::abs(volume.volume() - 0.4) < 1e-9; }));
  EXPECT_NEAR(client->playerProperty("Volume").toDouble(), 0.4, 1e-9);
  // Values above full volume are limited to 1.0.
  client->set("Volume", 3.0);
  ASSERT_TRUE(waitUntil([&] { return volume.volume() == 1.0; }));
  // While muted the property reads 0, so the desktop's slider shows what is heard.
  await(volume.toggleMuted());
  EXPECT_EQ(client->playerProperty("Volume").toDouble(), 0.0);
  // The handler holds only a pointer to the local settings object, which is gone when the test
  // ends, so it is detached first.
  handler->attachVolume(nullptr);
}

TEST_F(MprisTest, NextAndPreviousAreOfferedWhenTheQueueLetsThemMoveOn) {
  struct Case {
    int songs;
    int index;
    RepeatMode repeat;
    bool next;
    bool previous;
  };
  // A single song offers neither direction, even when the queue repeats. At the first of three,
  // previous is offered only if repeating lets it wrap round. At the last of three, next stays
  // offered even without repeat.
  const Case cases[] = {
      {1, 0, RepeatMode::off, false, false}, {1, 0, RepeatMode::all, false, false},
      {3, 0, RepeatMode::off, true, false},  {3, 0, RepeatMode::all, true, true},
      {3, 2, RepeatMode::off, true, true},   {3, 1, RepeatMode::one, true, true},
  };
  for (const Case& c : cases) {
    QList<PlayableSong> queue;
    for (int id = 1; id <= c.songs; ++id) queue << songTitled(id, QStringLiteral("Song %1").arg(id));
    NowPlaying now = nowPlayingOf(queue.at(c.index), queue, false);
    now.index = c.index;
    now.repeat = c.repeat;
    // Published straight to the handler, past the controller, so each row sets exactly the state
    // to be judged. The item changes with the index: index 2 is song 3.
    handler->publish(now);
    const auto label = ::testing::Message() << c.songs << " songs at " << c.index << " repeat "
                                            << repeatModeName(c.repeat).toStdString();
    EXPECT_EQ(client->playerProperty("CanGoNext").toBool(), c.next) << label;
    EXPECT_EQ(client->playerProperty("CanGoPrevious").toBool(), c.previous) << label;
    EXPECT_TRUE(client->playerProperty("CanPlay").toBool()) << label;
  }
}

TEST_F(MprisTest, AfterARestartPlayerctlShowsTheSavedSongAndDrivesIt) {
  if (QStandardPaths::findExecutable("playerctl").isEmpty()) GTEST_SKIP() << "playerctl is not installed";
  {
    // The run before: twelve songs, the third one paused at 0:42.
    ControllerRig before;
    // This rig is built without the handler, so nothing of the earlier run appears on the bus.
    before.songs(12);
    await(before.controller->ensureInitialized());
    SongIds ids;
    for (int i = 1; i <= 12; ++i) ids << i;
    await(before.controller->playSourceCommand(SingleSource{}, ids, 2));
    await(before.controller->seekCommand(seconds(42)));
    await(before.controller->pause());
    before.settle();
    // Copying the stored rows and settings stands in for the files that survive a restart. It has
    // to come after settling, when the earlier run has written its last state, and before the new
    // controller initializes and reads it.
    rig->table.rows = before.table.rows;
    rig->settings.backend->content = before.settings.backend->content;
  }
  rig->songs(12);
  await(rig->controller->ensureInitialized());
  rig->settle();

  EXPECT_EQ(playerctl({"metadata", "title"}), "Song 3");
  // Paused at the saved place, where Play goes on: desktops show a stopped
  // player at 0.
  EXPECT_EQ(playerctl({"status"}), "Paused");
  // The same place in two units: the bus counts in microseconds, playerctl prints seconds.
  EXPECT_EQ(client->playerProperty("Position").toLongLong(), 42'000'000);
  EXPECT_EQ(playerctl({"position"}).toDouble(), 42.0);
  for (const char* can : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"})
    EXPECT_TRUE(client->playerProperty(can).toBool()) << can;

  playerctl({"play"});
  // playerctl has ended by now, but the command may still be working its way through the
  // controller, so the state is awaited.
  ASSERT_TRUE(waitUntil([&] { return rig->snap().playing; }));
  EXPECT_EQ(rig->snap().index, 2);
  EXPECT_TRUE(rig->player->calls.contains("seek 42")) << rig->player->calls.join(", ").toStdString();
  EXPECT_EQ(playerctl({"status"}), "Playing");

  playerctl({"next"});
  ASSERT_TRUE(waitUntil([&] { return rig->snap().index == 3; }));
  rig->settle();
  EXPECT_EQ(playerctl({"metadata", "title"}), "Song 4");

  playerctl({"pause"});
  ASSERT_TRUE(waitUntil([&] { return !rig->snap().playing; }));
  rig->settle();
  EXPECT_EQ(playerctl({"status"}), "Paused");

  // Stop keeps the place too; only without one is the player stopped.
  rig->player->position = 7.5;
  // The controller has to pick up the 7.5 s before the stop, or an older place would be kept.
  rig->clock.advance(200);
  drainEvents();
  playerctl({"stop"});
  ASSERT_TRUE(waitUntil([&] { return rig->player->calls.contains("stop"); }));
  rig->settle();
  EXPECT_EQ(playerctl({"status"}), "Paused");
  EXPECT_EQ(playerctl({"position"}).toDouble(), 7.5);
  // At zero no place is left to go on from, so the same stopped player now reports Stopped.
  await(rig->controller->seekCommand(Micros(0)));
  rig->settle();
  EXPECT_EQ(playerctl({"status"}), "Stopped");
}

TEST_F(MprisTest, PlayerctlPausesAndResumesARunningPlayer) {
  if (QStandardPaths::findExecutable("playerctl").isEmpty()) GTEST_SKIP() << "playerctl is not installed";
  startPlaying(3);
  EXPECT_EQ(playerctl({"status"}), "Playing");
  playerctl({"pause"});
  ASSERT_TRUE(waitUntil([&] { return !rig->snap().playing; }));
  EXPECT_EQ(playerctl({"status"}), "Paused");
  playerctl({"play"});
  ASSERT_TRUE(waitUntil([&] { return rig->snap().playing; }));
  // Resuming stays with the same song.
  EXPECT_EQ(playerctl({"metadata", "title"}), "Song 1");
}

}  // namespace

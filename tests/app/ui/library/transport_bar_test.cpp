/*
 * Drives the transport bar with a fake player and checks both directions. Published snapshots turn
 * into labels, icons, slider positions and spoken text; clicks, keys, drags and screen reader
 * actions come back as logged commands, seeks or volume changes. The fake holds one current
 * snapshot and signals each change. Volume runs through the real settings class over an in-memory
 * store, so saved values can be read back, while download progress comes from a process-wide
 * notifier.
 */
#include "app/ui/player/transport_bar.h"

#include "app/messages/localization_scope.h"
#include "app/playback/volume_settings.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/cloud_indicator.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_slider.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_tooltip.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QVBoxLayout>

using namespace velodia;
using std::chrono::seconds;
using velodia::testing::findByKey;
namespace ui = velodia::testing;

namespace {

// Finishes at once, so waiting on a volume change in a test never waits for audio.
class TransportSilentOutput : public VolumeOutput {
 public:
  Task<void> engineSetVolume(double) override { return readyTask(); }
};

// The facade's commands as a log; the volume is the real one over memory settings.
class FakeTransportPlayer : public TransportPlayer {
 public:
  PlaybackSnapshot current;
  QStringList calls;
  std::vector<Micros> seeks;
  // Three states: empty while the answer is not known, then true or false. Only false brings up
  // the install hint.
  std::optional<bool> engine;
  ui::MemorySettings settings;
  TransportSilentOutput output;
  // Declared after the store and the output because members are built in declaration order and
  // this one is constructed from both.
  VolumeSettings volumeSettings{settings.store, output};

  // Passes the settings' change signal on as the player's own, so a change made directly on
  // volumeSettings is announced as well.
  FakeTransportPlayer() {
    connect(&volumeSettings, &VolumeSettings::changed, this, &TransportPlayer::volumeChanged);
  }
  // Stores first and signals second, because a listener reads the new state back through
  // snapshot().
  void publish(PlaybackSnapshot s) {
    current = std::move(s);
    Q_EMIT snapshotChanged();
  }
  PlaybackSnapshot snapshot() const override { return current; }
  void togglePlayPause() override { calls << "togglePlayPause"; }
  void skipToNext() override { calls << "next"; }
  void skipToPrevious() override { calls << "previous"; }
  void toggleShuffle() override { calls << "shuffle"; }
  void cycleRepeat() override { calls << "repeat"; }
  // Kept apart from the command log so that the exact time can be compared.
  void seekTo(Micros at) override { seeks.push_back(at); }
  void toggleFavoriteOfCurrent() override { calls << "favorite"; }
  double volume() const override { return volumeSettings.volume(); }
  bool muted() const override { return volumeSettings.muted(); }
  void setVolumeLive(double v) override { volumeSettings.setVolumeLive(v); }
  // Waits for the save, so a test can read the store right after a key press. The live variant
  // above has nothing to wait for.
  void setVolume(double v) override { ui::await(volumeSettings.setVolume(v)); }
  void toggleMuted() override { ui::await(volumeSettings.toggleMuted()); }
  std::optional<bool> engineAvailable() const override { return engine; }
};

// Song 1 of a queue of two, 30 s into a track of 3723 s, which is 1:02:03. Tests change single
// fields of this value and publish it again.
PlaybackSnapshot playingSnapshot(bool playing) {
  PlaybackSnapshot s;
  s.songIds = {1, 2};
  PlayableSong song;
  song.id = 1;
  song.title = "Lullaby";
  song.artist = "Band";
  song.album = "Night";
  song.hasFile = true;
  s.song = song;
  s.playing = playing;
  s.position = seconds(30);
  s.duration = seconds(3723);
  return s;
}

class TransportBarTest : public ui::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(1100, 120);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    auto* layout = new QVBoxLayout(window());
    bar = new TransportBar(player);
    layout->addWidget(bar);
    layout->addStretch();
    // In order: whether Up next is open, its toggle, then the openers for album and artist. With
    // both openers empty here, a test that needs the links sets its own inputs.
    bar->setInputs({false, [this] { ++upNextToggles; }, {}, {}});
    showWindow();
  }
  harbeck::HbIconButton* button(const char* key) { return findByKey<harbeck::HbIconButton>(bar, key); }
  QString text(harbeck::HbTextBlock* t) { return t ? t->text() : QString(); }

  FakeTransportPlayer player;
  TransportBar* bar = nullptr;
  int upNextToggles = 0;
};

TEST_F(TransportBarTest, AnEmptyQueueDisablesEverythingButUpNext) {
  // Nothing has been published yet, so the bar shows the default snapshot, which has no song.
  for (const char* key : {"transport-play", "transport-shuffle", "transport-previous", "transport-next",
                          "transport-repeat", "transport-mute"})
    EXPECT_FALSE(button(key)->isActionEnabled()) << key;
  EXPECT_FALSE(findByKey<harbeck::HbMediaSlider>(bar, "transport-position")->sliderEnabled());
  EXPECT_FALSE(findByKey<harbeck::HbSlider>(bar, "transport-volume")->sliderEnabled());
  // A click on the disabled button must not reach the player, while Up next right after still
  // works.
  ui::click(button("transport-play"));
  EXPECT_TRUE(player.calls.isEmpty());
  ui::click(button("transport-up-next"));
  EXPECT_EQ(upNextToggles, 1);
  EXPECT_EQ(button("transport-up-next")->label(), "Show Up next");
  // The empty text follows the engine.
  const auto texts = bar->findChildren<harbeck::HbTextBlock*>();
  const auto shows = [&](const QString& wanted) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](auto* t) { return t->isVisible() && t->text() == wanted; });
  };
  EXPECT_TRUE(shows("Nothing playing"));
  EXPECT_TRUE(shows("0:00"));
  // Every button a screen reader meets has a name; the artwork leads nowhere and is left out.
  QStringList nameless;
  // Walks the accessible tree, not the widgets, because that is what a screen reader meets. An
  // invisible node ends its branch. A nameless button is listed by class name so the failure tells
  // which one it is.
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || node->state().invisible) return;
    if (node->role() == QAccessible::Button && node->text(QAccessible::Name).isEmpty())
      nameless << node->object()->metaObject()->className();
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(ui::accessibleOf(bar));
  EXPECT_TRUE(nameless.isEmpty()) << nameless.join(", ").toStdString();
  // The field is set before the signal, so the bar finds the new answer when it asks.
  player.engine = false;
  Q_EMIT player.engineChanged();
  EXPECT_TRUE(shows("To play, install libmpv: sudo apt install libmpv2"));
}

TEST_F(TransportBarTest, PlayPausesAndShowsTheState) {
  player.publish(playingSnapshot(false));
  auto* play = button("transport-play");
  ASSERT_TRUE(play->isActionEnabled());
  // The label names what a click will do, not the current state: "Play" while paused.
  EXPECT_EQ(play->label(), "Play");
  EXPECT_EQ(play->icon(), quillon::QlIcons::playerPlay);
  ui::click(play);
  EXPECT_EQ(player.calls, QStringList{"togglePlayPause"});
  // The fake only logs the click, so the button changes with this snapshot and not with the click
  // itself.
  player.publish(playingSnapshot(true));
  EXPECT_EQ(play->label(), "Pause");
  EXPECT_EQ(play->icon(), quillon::QlIcons::playerPause);
  // Space on the focused button is the button's, once.
  play->setFocus();
  // The log then holds two entries, one from the earlier click and one from this key. A window
  // shortcut reacting to the same key would add a third.
  ui::key(Qt::Key_Space, Qt::NoModifier, play);
  EXPECT_EQ(player.calls, (QStringList{"togglePlayPause", "togglePlayPause"}));
  // Repeat shows its mode.
  PlaybackSnapshot one = playingSnapshot(true);
  one.repeat = RepeatMode::one;
  player.publish(one);
  EXPECT_EQ(button("transport-repeat")->label(), "Repeat: one");
  EXPECT_EQ(button("transport-repeat")->icon(), quillon::QlIcons::repeatOne);
  EXPECT_TRUE(button("transport-repeat")->isSelected());
}

TEST_F(TransportBarTest, DraggingThePositionSeeksOnceOnRelease) {
  player.publish(playingSnapshot(true));
  auto* slider = findByKey<harbeck::HbMediaSlider>(bar, "transport-position");
  ASSERT_TRUE(slider->sliderEnabled());
  const int y = slider->height() / 2;
  ui::press(slider, QPoint(10, y));
  // Moves in steps of 10 px as a real drag does, so a seek sent for any position on the way would
  // show up in the list.
  for (int x = 20; x <= 80; x += 10) ui::moveHeld(slider, QPoint(x, y));
  EXPECT_TRUE(bar->dragPosition().has_value());
  EXPECT_TRUE(player.seeks.empty()) << "nothing reaches the player while dragging";
  // A snapshot meanwhile does not move the shown position.
  const Micros dragged = *bar->dragPosition();
  // One second later than the snapshot before, like the regular updates that keep arriving during
  // a drag.
  PlaybackSnapshot tick = playingSnapshot(true);
  tick.position = seconds(31);
  player.publish(tick);
  EXPECT_EQ(slider->position(), dragged);
  ui::release(slider, QPoint(80, y));
  ASSERT_EQ(player.seeks.size(), 1u);
  // The seek carries exactly the position the user last saw, and the drag value is dropped
  // afterwards.
  EXPECT_EQ(player.seeks[0], dragged);
  EXPECT_FALSE(bar->dragPosition());
}

TEST_F(TransportBarTest, VolumeKeysSaveTheVolume) {
  player.publish(playingSnapshot(true));
  // Starts from a known 50. Up adds 5 and gives 55, Page Down takes off 25 and gives 30, Home goes
  // to 0. The store holds whole percents as text, not the fraction the player uses.
  ui::await(player.volumeSettings.setVolume(0.5));
  auto* volume = findByKey<harbeck::HbSlider>(bar, "transport-volume");
  volume->setFocus();
  ui::key(Qt::Key_Up, Qt::NoModifier, volume);
  EXPECT_EQ(ui::await(player.settings.store.readSetting("desktop_volume")), QString("55"));
  ui::key(Qt::Key_PageDown, Qt::NoModifier, volume);
  EXPECT_EQ(ui::await(player.settings.store.readSetting("desktop_volume")), QString("30"));
  ui::key(Qt::Key_Home, Qt::NoModifier, volume);
  EXPECT_EQ(ui::await(player.settings.store.readSetting("desktop_volume")), QString("0"));
  // Volume zero reads and looks like mute although the mute button was not used.
  EXPECT_EQ(volume->accessibleValueText(0), "Mute");
  EXPECT_EQ(button("transport-mute")->icon(), quillon::QlIcons::volumeOff);
  // Muted at 0.6: the slider shows 0 and the button unmutes.
  ui::await(player.volumeSettings.setVolume(0.6));
  ui::click(button("transport-mute"));
  EXPECT_EQ(volume->value(), 0);
  EXPECT_EQ(button("transport-mute")->label(), "Unmute");
  // Muting is saved under a key of its own, apart from the volume.
  EXPECT_EQ(ui::await(player.settings.store.readSetting("desktop_volume_muted")), QString("true"));
}

// Screen readers on Linux read a slider's number and description: whole
// seconds and percents, with the spoken text, and a change only when it shows.
TEST_F(TransportBarTest, TheSlidersReadAsTimeAndPercentAndTellTheirChanges) {
  PlaybackSnapshot s = playingSnapshot(true);
  // 25.056 s, so the accessible value has to drop the fraction and report 25.
  s.position = std::chrono::microseconds(25'056'159);
  s.duration = seconds(30);
  player.publish(s);
  ui::await(player.volumeSettings.setVolume(0.65));
  auto* position = findByKey<harbeck::HbMediaSlider>(bar, "transport-position");
  auto* volume = findByKey<harbeck::HbSlider>(bar, "transport-volume");
  QAccessibleInterface* pos = ui::accessibleOf(position);
  QAccessibleInterface* vol = ui::accessibleOf(volume);
  EXPECT_EQ(pos->text(QAccessible::Name), "Song position");
  EXPECT_EQ(pos->text(QAccessible::Value), "0:25 of 0:30");
  EXPECT_EQ(pos->text(QAccessible::Description), "0:25 of 0:30");
  EXPECT_EQ(pos->valueInterface()->currentValue().toDouble(), 25);
  EXPECT_EQ(pos->valueInterface()->maximumValue().toDouble(), 30);
  EXPECT_EQ(vol->text(QAccessible::Value), "65 %");
  EXPECT_EQ(vol->text(QAccessible::Description), "65 %");
  EXPECT_DOUBLE_EQ(vol->valueInterface()->currentValue().toDouble(), 65);
  EXPECT_DOUBLE_EQ(vol->valueInterface()->maximumValue().toDouble(), 100);

  // Created after the first snapshot, so only changes from here on are counted.
  ui::AccessibleEventLog events;
  // 25.9 s is still 25 because seconds are cut off, not rounded: no event. The step to 26 below
  // makes exactly one.
  s.position = std::chrono::microseconds(25'900'000);
  player.publish(s);
  EXPECT_EQ(events.count(position, QAccessible::ValueChanged), 0) << "0:25 still";
  s.position = seconds(26);
  player.publish(s);
  EXPECT_EQ(events.count(position, QAccessible::ValueChanged), 1);
  volume->setFocus();
  ui::key(Qt::Key_Up, Qt::NoModifier, volume);
  EXPECT_EQ(vol->text(QAccessible::Value), "70 %");
  EXPECT_EQ(events.count(volume, QAccessible::ValueChanged), 1);
  // The accessible range is 0 to 100 while the player works from 0 to 1, so 40 has to arrive as
  // 0.4.
  vol->valueInterface()->setCurrentValue(40);
  EXPECT_DOUBLE_EQ(player.volume(), 0.4) << "a screen reader sets the percent";
}

TEST_F(TransportBarTest, ANewSongIsSpokenOnceAndNothingPlayingLeavesTheTree) {
  // Starts before the first snapshot so that the first announcement is counted too.
  ui::AccessibleEventLog events;
  player.publish(playingSnapshot(true));
  auto* announcer = bar->findChild<quillon::QlAnnouncer*>();
  ASSERT_NE(announcer, nullptr);
  // The role and the show event together make the announcement: the text sits in the name of an
  // alert, and each ObjectShow marks one new thing to say.
  EXPECT_EQ(ui::accessibleOf(announcer)->role(), QAccessible::AlertMessage);
  EXPECT_EQ(ui::accessibleOf(announcer)->text(QAccessible::Name), "Lullaby, Band, now playing");
  EXPECT_EQ(events.count(announcer, QAccessible::ObjectShow), 1);

  // A tick, a pause: the same song, nothing new to say.
  PlaybackSnapshot paused = playingSnapshot(false);
  paused.position = seconds(31);
  player.publish(paused);
  EXPECT_EQ(events.count(announcer, QAccessible::ObjectShow), 1);

  PlaybackSnapshot next = playingSnapshot(true);
  // Another id and title make it another song, so the count rises to 2.
  next.song->id = 2;
  next.song->title = "Dawn";
  player.publish(next);
  EXPECT_EQ(ui::accessibleOf(announcer)->text(QAccessible::Name), "Dawn, Band, now playing");
  EXPECT_EQ(events.count(announcer, QAccessible::ObjectShow), 2);

  // A default snapshot has no song, so the announcer is hidden instead of keeping the old name.
  player.publish(PlaybackSnapshot{});
  EXPECT_FALSE(announcer->isVisible()) << "nothing playing says nothing";
}

TEST_F(TransportBarTest, NowPlayingLinksAndTheDownloadingLine) {
  std::vector<qint64> albums, artists;
  // Up next counts as open here, which turns its label into "Hide Up next". Both openers only note
  // the id they are given.
  bar->setInputs(
      {true, {}, [&](qint64 id) { albums.push_back(id); }, [&](qint64 id) { artists.push_back(id); }});
  player.publish(playingSnapshot(true));
  auto* artist = findByKey<DetailLink>(bar, "transport-artist");
  ASSERT_NE(artist, nullptr);
  EXPECT_EQ(artist->text(), "Band");
  // The shown text is just the name; the spoken one adds where the link leads.
  EXPECT_EQ(artist->semanticsLabel(), "Band, Go to artist");
  ui::click(artist);
  // The openers receive the id of the playing song, not an artist or album name.
  EXPECT_EQ(artists, std::vector<qint64>{1});
  ui::click(findByKey<harbeck::HbInteractive>(bar, "transport-artwork"));
  EXPECT_EQ(albums, std::vector<qint64>{1});
  EXPECT_EQ(button("transport-up-next")->label(), "Hide Up next");
  ui::click(button("transport-favorite"));
  EXPECT_EQ(player.calls, QStringList{"favorite"});
  // A cloud song downloading shows the percent instead of the links.
  PlaybackSnapshot cloud = playingSnapshot(false);
  // No file, so the download line applies. Album and artist are removed as well, to see what is
  // left once the download is over.
  cloud.song->hasFile = false;
  cloud.song->album = QString();
  cloud.song->artist.reset();
  // Keyed by song id 1 and set before the snapshot, so the bar finds the progress on its first
  // refresh for this song.
  MediaDownloadStatusNotifier::instance().set({{{1, 0.42}}, true});
  player.publish(cloud);
  auto* downloading = findByKey<harbeck::HbTextBlock>(bar, "transport-downloading");
  EXPECT_TRUE(downloading->isVisible());
  EXPECT_EQ(downloading->text(), "Downloading · 42%");
  EXPECT_FALSE(artist->isVisible());
  // No snapshot follows: the bar has to react to the notifier alone and bring the links back. This
  // also leaves the shared status empty for later tests.
  MediaDownloadStatusNotifier::instance().set({});
  EXPECT_TRUE(artist->isVisible());
  EXPECT_EQ(artist->text(), "Unknown artist");
  EXPECT_EQ(bar->findChild<harbeck::HbInteractive*>("transport-artwork"), nullptr)
      << "no album: the artwork is a plain picture";
}

TEST_F(TransportBarTest, TheArtistLinkFallsBackToTheAlbumArtist) {
  struct Case {
    std::optional<QString> artist, albumArtist;
    QString shown;
  };
  // An empty text counts as absent for both fields. The third row has an empty artist and shows
  // "Label"; the fourth has an empty album artist and ends at "Unknown artist".
  const Case cases[] = {
      {QString("Band"), QString("Label"), "Band"},    {std::nullopt, QString("Label"), "Label"},
      {QString(), QString("Label"), "Label"},         {std::nullopt, QString(), "Unknown artist"},
      {std::nullopt, std::nullopt, "Unknown artist"},
  };
  for (const Case& c : cases) {
    PlaybackSnapshot s = playingSnapshot(true);
    s.song->artist = c.artist;
    s.song->albumArtist = c.albumArtist;
    // The song id is the same in each round, so the link has to follow the names and not just a
    // change of song.
    player.publish(s);
    EXPECT_EQ(findByKey<DetailLink>(bar, "transport-artist")->text(), c.shown) << c.shown.toStdString();
  }
}

TEST_F(TransportBarTest, TooltipsNameTheWindowsShortcuts) {
  // Arrow keys appear as signs and Space as a word. Only the tooltip's text is checked; no key is
  // pressed.
  const std::pair<const char*, const char*> cases[] = {
      {"transport-shuffle", "Ctrl+S"},      {"transport-previous", "Ctrl+←"},
      {"transport-play", "Space"},          {"transport-next", "Ctrl+→"},
      {"transport-repeat", "Ctrl+R"},       {"transport-mute", "Ctrl+Alt+↓"},
      {"transport-up-next", "Ctrl+Alt+\\"},
  };
  for (const auto& [key, shortcut] : cases) {
    harbeck::HbIconButton* b = button(key);
    ASSERT_NE(b->tooltip(), nullptr) << key;
    EXPECT_EQ(b->tooltip()->shortcutText(), QString::fromUtf8(shortcut)) << key;
  }
}

TEST(TransportTexts, VolumeAndRepeat) {
  auto app = lookupAppLocalizations(Locale{"en", {}, {}});
  // Takes a fraction from 0 to 1 and shows a percent, except that zero is worded as "Mute".
  EXPECT_EQ(volumeValueText(0, *app), "Mute");
  EXPECT_EQ(volumeValueText(0.05, *app), "5 %");
  EXPECT_EQ(volumeValueText(0.37, *app), "37 %");
  EXPECT_EQ(repeatLabel(RepeatMode::off, *app), "Repeat: off");
  EXPECT_EQ(repeatLabel(RepeatMode::all, *app), "Repeat: all");
  // An engine state that is not known yet reads like a working one, so no install hint appears
  // before the answer is in.
  EXPECT_EQ(nowPlayingEmptyText(std::nullopt, *app), "Nothing playing");
  EXPECT_EQ(nowPlayingEmptyText(true, *app), "Nothing playing");
}

}  // namespace

// The position moves ten times a second: each control the bar refreshes keeps
// its focus, and a name that did not change is not announced again.
TEST_F(TransportBarTest, ARefreshWithTheSameSongLeavesFocusAndNamesAlone) {
  // Both openers are set because the artwork and artist must be real controls here to take focus.
  bar->setInputs({true, {}, [](qint64) {}, [](qint64) {}});
  // Published before the observer is installed, so the names set for the first song are not
  // counted.
  player.publish(playingSnapshot(true));
  QStringList renamed;
  // Notes class and object name, so a failure says which control was renamed.
  quillon::setAccessibleEventObserver([&](QAccessibleEvent& e) {
    if (e.type() == QAccessible::NameChanged && e.object())
      renamed << QString::fromLatin1(e.object()->metaObject()->className()) + ":" + e.object()->objectName();
  });
  for (const char* key : {"transport-artwork", "transport-artist", "transport-favorite", "transport-play",
                          "transport-next", "transport-mute", "transport-volume", "transport-position"}) {
    auto* control = bar->findChild<QWidget*>(key);
    ASSERT_NE(control, nullptr) << key;
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus()) << key;
    for (int tick = 1; tick <= 9; ++tick) {  // within one second: the time text stays
      PlaybackSnapshot s = playingSnapshot(true);
      // Runs from 30.1 s to 30.9 s, so the shown time stays 0:30 and no name has a reason to
      // change.
      s.position = seconds(30) + std::chrono::milliseconds(100 * tick);
      player.publish(s);
    }
    EXPECT_TRUE(control->hasFocus()) << key;
  }
  // The observer refers to the local list and must not stay installed past this test.
  quillon::setAccessibleEventObserver({});
  EXPECT_TRUE(renamed.isEmpty()) << renamed.join(", ").toStdString();
}

// The artwork button's picture covers it, so the picture draws its focus ring.
TEST_F(TransportBarTest, TheFocusedArtworkShowsItsRing) {
  // The album opener, with the album in the snapshot, is what makes the artwork a button that can
  // be focused.
  bar->setInputs({true, {}, [](qint64) {}, [](qint64) {}});
  player.publish(playingSnapshot(true));
  auto* button = bar->findChild<harbeck::HbInteractive*>("transport-artwork");
  ASSERT_NE(button, nullptr);
  auto* picture = button->findChild<ArtworkImage*>();
  ASSERT_NE(picture, nullptr);
  // Taken before the focus moves, so the two pictures differ by the ring alone.
  const QImage plain = ui::renderWidget(picture);
  button->setFocus(Qt::TabFocusReason);
  // Whether focus rings are drawn is a switch shared by all controls, so the test turns it on
  // itself instead of relying on the focus reason.
  harbeck::HbFocusHighlight::instance().setVisible(true);
  const QImage ringed = ui::renderWidget(picture);
  // A point on the top edge, 20 px in from the left, where the ring has the theme's accent colour.
  EXPECT_EQ(ui::pixelAt(ringed, {20, 0}), quillon::kitThemeOf(bar).accent.toArgb());
  // Guards against a picture that already had the accent colour at this point, which would make
  // the check above pass without a ring.
  EXPECT_NE(ui::pixelAt(plain, {20, 0}), ui::pixelAt(ringed, {20, 0}));
}

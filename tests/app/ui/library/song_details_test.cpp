/*
 * Tests the song details panel and the cloud indicator, along with the functions that order a
 * song's files and decide whether one can be revealed. The panel takes two callbacks: one looks up
 * the locations for a file key and returns a task, the other reveals a song. The fixture records
 * both and leaves each lookup open until the test answers it, so the panel can be checked before
 * and after the answer. The indicator is driven through the shared download status.
 */
#include "app/ui/library/song_details.h"
#include "app/library/root_files.h"
#include "app/messages/localization_scope.h"
#include "app/ui/library/cloud_indicator.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_icon.h"
#include "kits/quillon/ql_motion.h"
#include "tests/app/ui/shell/shell_fixtures.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace velodia;
using velodia::testing::findByKey;
using velodia::testing::shellSong;
namespace ui = velodia::testing;

namespace {

// The path follows from the id, so "r" lies at /media/r and the expected paths can be read off the
// id.
LibraryRoot detailsRoot(const char* id, bool available, LibraryRootKind kind = LibraryRootKind::folder) {
  LibraryRoot r;
  r.id = id;
  r.displayName = QString("Root %1").arg(id);
  r.path = QString("/media/%1").arg(id);
  r.available = available;
  r.kind = kind;
  return r;
}

// A set missingSinceScan is what makes the row count as missing later on.
LibraryFileRow detailsFileRow(const char* root, const char* path, bool missing = false) {
  LibraryFileRow row;
  row.rootId = root;
  row.relativePath = path;
  row.fileKey = "k";
  if (missing) row.missingSinceScan = 3;
  return row;
}

class SongDetailsTest : public ui::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    window()->resize(360, 900);
    LocalizationScope::install(window(), Locale{"en", {}, {}});
    auto* layout = new QVBoxLayout(window());
    panel = new SongDetailsPanel(
        [this](QString key) {
          asked << key;
          // Shared with the pending list, so the source outlives this callback and the test can
          // answer it later.
          auto source = std::make_shared<TaskSource<QList<RootFile>>>();
          pending.push_back(source);
          return source->task();
        },
        [this](const Song& s) { revealed << s.id; });
    layout->addWidget(panel);
    showWindow();
  }
  // Processes events first so that lookup answers have reached the panel. Visibility is asked
  // relative to the panel, so only hiding at or below it leaves a text out.
  QStringList shownTexts() {
    QCoreApplication::processEvents();
    QStringList texts;
    for (auto* t : panel->findChildren<harbeck::HbTextBlock*>())
      if (t->isVisibleTo(panel)) texts << t->text();
    return texts;
  }

  SongDetailsPanel* panel = nullptr;
  QStringList asked;
  std::vector<std::shared_ptr<TaskSource<QList<RootFile>>>> pending;
  QList<qint64> revealed;
};

TEST(RootFiles, KnownRootsOnlyAvailableAndPresentFirst) {
  // The row of "gone" is dropped because no root has that id, leaving three of four. A missing
  // file comes last even though its root is available, so being missing weighs more than an
  // unavailable root.
  const QList<LibraryRoot> roots = {detailsRoot("dark", false), detailsRoot("lit", true)};
  const QList<LibraryFileRow> rows = {detailsFileRow("dark", "a.mp3"), detailsFileRow("gone", "b.mp3"),
                                      detailsFileRow("lit", "missing.mp3", true),
                                      detailsFileRow("lit", "c.mp3")};
  const QList<RootFile> files = rootFilesOf(roots, rows);
  ASSERT_EQ(files.size(), 3);
  EXPECT_EQ(files[0].relativePath, "c.mp3");
  EXPECT_EQ(files[1].relativePath, "a.mp3");
  EXPECT_EQ(files[2].relativePath, "missing.mp3");
  EXPECT_TRUE(files[2].missing);
}

TEST(SongLocationTexts, PathsAndTheRevealRule) {
  // "." and an empty path both stand for the root itself, and neither leaves a trailing slash.
  const RootFile dot{false, ".", detailsRoot("r", true)};
  const RootFile nested{false, "A/b.mp3", detailsRoot("r", true)};
  EXPECT_EQ(locationFullPath(dot), "/media/r");
  EXPECT_EQ(locationFullPath(RootFile{false, "", detailsRoot("r", true)}), "/media/r");
  EXPECT_EQ(locationFullPath(nested), "/media/r/A/b.mp3");
  const Song song = *shellSong(1, "a");
  ImportState state;
  state.availableFileKeys = {song.fileName};
  // Reveal needs a song with a file, its key among the available ones, and a location that is
  // present on an available root. Each line below takes away one of these and expects false.
  EXPECT_TRUE(revealEnabled(song, state, {nested}));
  EXPECT_FALSE(revealEnabled(song, ImportState{}, {nested}));
  EXPECT_FALSE(revealEnabled(song, state, {RootFile{true, "x", detailsRoot("r", true)}}));
  EXPECT_FALSE(revealEnabled(song, state, {RootFile{false, "x", detailsRoot("r", false)}}));
  Song cloud = song;
  cloud.hasFile = false;
  EXPECT_FALSE(revealEnabled(cloud, state, {nested}));
}

TEST_F(SongDetailsTest, NothingSeveralAndOneSong) {
  // With no song given, the count alone picks the text: 0 is nothing selected, 2 is shown as a
  // number.
  panel->showSong(std::nullopt, 0, {});
  EXPECT_TRUE(shownTexts().contains("Nothing selected"));
  panel->showSong(std::nullopt, 2, {});
  EXPECT_TRUE(shownTexts().contains("2 selected"));
  Song song = *shellSong(1, "Lullaby", "Band", "Night");
  song.durationMs = 61'000;
  // Just at the rounding limit, so the panel must show 1.0 MB. The format is stored in lower case
  // and shown as FLAC. The import state passed below is empty, which gives "Not on this computer".
  song.sizeBytes = 999'500;
  song.format = "flac";
  song.sourceName = "lullaby.flac";
  panel->showSong(song, 1, {});
  const QStringList texts = shownTexts();
  for (const char* wanted : {"Lullaby", "Band", "1:01", "1.0 MB", "FLAC", "lullaby.flac", "Never",
                             "Where it is", "Not on this computer"})
    EXPECT_TRUE(texts.contains(wanted)) << wanted << " in " << texts.join(" | ").toStdString();
  song.durationMs = 0;
  panel->showSong(song, 1, {});
  EXPECT_TRUE(shownTexts().contains("Unknown"));
}

TEST_F(SongDetailsTest, ASongOnAMissingDriveCannotBeRevealed) {
  Song song = *shellSong(1, "Lullaby");
  ImportState state;
  state.roots = {detailsRoot("usb", false)};
  // Lets the panel name the root at once, before the lookup is answered. The path inside the root
  // is not known yet, so the provisional entry has an empty one.
  state.rootIdsByFileKey[song.fileName] = {"usb"};
  panel->showSong(song, 1, state);
  ASSERT_EQ(asked, QStringList{song.fileName});
  // The provisional list stands in until the lookup answers.
  ASSERT_EQ(panel->locations()->shown().size(), 1);
  EXPECT_TRUE(panel->locations()->shown()[0].relativePath.isEmpty());
  pending.back()->setValue(QList<RootFile>{RootFile{false, "A/lullaby.mp3", detailsRoot("usb", false)}});
  QCoreApplication::processEvents();
  auto* reveal = findByKey<harbeck::HbButton>(panel, "details-show-in-file-manager");
  ASSERT_NE(reveal, nullptr);
  EXPECT_EQ(reveal->label(), "Show in folder");
  EXPECT_FALSE(reveal->isActionEnabled());
  EXPECT_TRUE(shownTexts().contains("This song's folder is unavailable"));
  // The button is there but disabled, and a real click must not get through to the callback.
  ui::click(reveal);
  EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(SongDetailsTest, AnAvailableFileRevealsAndANewSongAsksAgain) {
  Song song = *shellSong(1, "Lullaby");
  ImportState state;
  state.roots = {detailsRoot("home", true, LibraryRootKind::velodia)};
  state.rootIdsByFileKey[song.fileName] = {"home"};
  // Together with the available root in the answer below, this key is what enables the button.
  state.availableFileKeys = {song.fileName};
  panel->showSong(song, 1, state);
  pending.back()->setValue(
      QList<RootFile>{RootFile{false, "x.mp3", detailsRoot("home", true, LibraryRootKind::velodia)}});
  QCoreApplication::processEvents();
  ui::click(findByKey<harbeck::HbButton>(panel, "details-show-in-file-manager"));
  EXPECT_EQ(revealed, QList<qint64>{1});
  // The same song again asks nothing; another one does, keeping the list meanwhile.
  panel->showSong(song, 1, state);
  EXPECT_EQ(asked.size(), 1);
  Song other = *shellSong(2, "Other");
  panel->showSong(other, 1, state);
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(panel->locations()->shown().size(), 1);
  // A cloud-only song says so and offers no reveal.
  Song cloud = other;
  cloud.id = 3;
  cloud.hasFile = false;
  panel->showSong(cloud, 1, state);
  // For a song without a file the button is absent, not disabled as it is for a missing drive.
  EXPECT_NE(findByKey<harbeck::HbTextBlock>(panel, "details-cloud"), nullptr);
  EXPECT_EQ(panel->findChild<QWidget*>("details-show-in-file-manager"), nullptr);
}

class CloudIndicatorTest : public ui::KitUiRig {
 protected:
  // The notifier and the animation switch belong to the whole process, so progress or reduced
  // motion left here would reach later tests.
  void TearDown() override {
    MediaDownloadStatusNotifier::instance().set({});
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }
};

TEST_F(CloudIndicatorTest, FollowsTheDownloadAndTurnsIntoAPercentWithReducedMotion) {
  LocalizationScope::install(window(), Locale{"en", {}, {}});
  auto* layout = new QHBoxLayout(window());
  // The flag decides what shows without a download: true gives the cloud glyph, false an indicator
  // that takes no space until progress arrives.
  auto* idle = new CloudIndicator(5, true);
  auto* quiet = new CloudIndicator(6, false);
  layout->addWidget(idle);
  layout->addWidget(quiet);
  showWindow();
  ASSERT_EQ(findByKey<CloudIndicator>(window(), "cloud-indicator-5"), idle);
  EXPECT_EQ(idle->look().kind, CloudIndicatorLook::Kind::glyph);
  EXPECT_EQ(idle->toolTip(), "Only in the cloud");
  EXPECT_EQ(quiet->sizeHint(), QSize(0, 0));

  MediaDownloadStatus status;
  // Progress is keyed by song id. The ring never gets smaller than 0.05 at this low end, so 0.003
  // is still drawn as an arc while its text truthfully says 0%.
  status.progress = {{5, 0.003}, {6, 0.42}};
  MediaDownloadStatusNotifier::instance().set(status);
  EXPECT_EQ(idle->look().kind, CloudIndicatorLook::Kind::ring);
  EXPECT_DOUBLE_EQ(idle->look().ringFraction, 0.05);
  EXPECT_EQ(idle->toolTip(), "Downloading · 0%");
  EXPECT_EQ(quiet->toolTip(), "Downloading · 42%");
  EXPECT_EQ(quiet->sizeHint(), QSize(16, 16));

  // Reduced motion: the number instead of the ring, and no node of its own.
  quillon::setAnimationsOff(true);
  // Being offline does not replace the percent while the song still has progress. The "No
  // connection" text appears only after the progress is cleared below.
  status.online = false;
  MediaDownloadStatusNotifier::instance().set(status);
  EXPECT_EQ(quiet->look().kind, CloudIndicatorLook::Kind::percent);
  EXPECT_EQ(cloudIndicatorPercentText(0.42, *lookupVelodiaCoreLocalizations(Locale{"en", {}, {}})), "42%");
  // The percent text needs more room than the 16 px ring, so the size hint has to grow with the
  // look.
  EXPECT_GT(quiet->sizeHint().width(), 16);
  EXPECT_TRUE(quiet->accessibleInfo().hidden);
  status.progress.clear();
  MediaDownloadStatusNotifier::instance().set(status);
  EXPECT_EQ(idle->toolTip(), "No connection: this song is only in the cloud");
  EXPECT_FALSE(idle->accessibleInfo().hidden);
}

}  // namespace

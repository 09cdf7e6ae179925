// What is left of songs the Trash took out of the library: their rows, the
// copies of their files and the covers only they used.
#include "app/library/song_removal_hook.h"
#include "app/model/cloud_library_visibility.h"
#include "tests/app/library/library_harness.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace vt = velodia::testing;

namespace {

// An 8 by 8 PNG of one colour. The same colour gives the same bytes, which is how two songs come
// to share a cover, while another colour makes a different one.
QByteArray removalCover(Qt::GlobalColor colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Sorted by name, so two listings can be compared as they are.
QStringList removalArtworkFiles(const QString& folder) {
  return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Three songs: "gone" with a cover of its own, "shared" with the cover of
// "kept", and "kept".
struct SongRemovalHookTest : ::testing::Test {
  vt::LibraryHarness h;
  std::shared_ptr<vt::MemoryPreferences> visibilityPrefs = std::make_shared<vt::MemoryPreferences>();
  velodia::PreferencesStore visibilityStore{visibilityPrefs};
  std::unique_ptr<velodia::CloudLibraryVisibility> visibility;
  QStringList copiesRemoved;
  std::unique_ptr<velodia::SongRemovalHook> hook;

  void SetUp() override {
    h.start();
    h.put("gone.mp3",
          vt::id3({vt::textFrame("TIT2", "gone"), vt::pictureFrame("image/png", 3, removalCover(Qt::red))}) +
              vt::bareMp3Audio());
    // Both files carry the same blue picture; only their titles differ.
    for (const char* title : {"shared", "kept"})
      h.put(
          QString("%1.mp3").arg(title),
          vt::id3({vt::textFrame("TIT2", title), vt::pictureFrame("image/png", 3, removalCover(Qt::blue))}) +
              vt::bareMp3Audio());
    // The files have to be in place before the root is added, as the count right after expects all
    // three to be imported.
    h.addMusicRoot();
    ASSERT_EQ(h.songList().size(), 3);
    visibility = std::make_unique<velodia::CloudLibraryVisibility>(velodia::SettingsStore(visibilityStore));
    velodia::SongRemovalHook::Services s;
    // The hook gets plain pointers. It is declared after the harness and the visibility, so it is
    // destroyed before them.
    s.songs = h.songs.get();
    s.visibility = visibility.get();
    s.artwork = &h.artwork;
    // Only notes the key and deletes nothing, so the tests see which songs were asked about.
    s.removeLocalCopies = [this](QString fileKey) {
      copiesRemoved.append(fileKey);
      return velodia::readyTask();
    };
    hook = std::make_unique<velodia::SongRemovalHook>(s);
  }
  // Looks in the present list and gives -1 for a title that is not there, so an id has to be taken
  // before its song is removed.
  qint64 idOf(const QString& title) {
    for (const auto& line : h.songList())
      if (line.title == title) return line.id;
    return -1;
  }
  QString fileNameOf(const QString& title) {
    for (const auto& line : h.songList())
      if (line.title == title) return line.fileName;
    return {};
  }
  QStringList titles() {
    QStringList out;
    for (const auto& line : h.songList()) out.append(line.title);
    out.sort();
    return out;
  }
};

TEST_F(SongRemovalHookTest, TheRowsCopiesAndCoversOnlyTheRemovedSongsUsedGo) {
  const QString folder = h.support + "/artwork";
  const QStringList before = removalArtworkFiles(folder);
  ASSERT_FALSE(before.isEmpty());
  // Taken before the removals; afterwards these titles are no longer listed and the names would be
  // empty.
  const QString gone = fileNameOf("gone"), shared = fileNameOf("shared");

  vt::await(hook->songsRemoved({idOf("shared")}));
  EXPECT_EQ(titles(), (QStringList{"gone", "kept"}));
  EXPECT_EQ(copiesRemoved, QStringList{shared});
  EXPECT_EQ(removalArtworkFiles(folder), before) << "the cover of \"kept\" stays";

  vt::await(hook->songsRemoved({idOf("gone")}));
  EXPECT_EQ(titles(), QStringList{"kept"});
  EXPECT_EQ(copiesRemoved, (QStringList{shared, gone}));
  const QStringList after = removalArtworkFiles(folder);
  // The red cover was used by "gone" alone, so there are fewer files now. The blue one remains,
  // and the loop shows that nothing new was written.
  EXPECT_LT(after.size(), before.size());
  EXPECT_FALSE(after.isEmpty());
  for (const QString& file : after) EXPECT_TRUE(before.contains(file)) << file.toStdString();
}

// Copies are looked for only of songs the library showed: with the account's
// library hidden, a song without a file of its own has none here.
TEST_F(SongRemovalHookTest, ASongTheLibraryDidNotShowHasNoCopiesToRemove) {
  vt::await(h.songs->run([](velodia::SqliteConnection& c) {
    c.execute(QStringLiteral("UPDATE song_model SET has_file = 0 WHERE title = 'kept'"));
  }));
  // The row is removed all the same; only the search for copies is left out.
  vt::await(hook->songsRemoved({idOf("kept")}));
  EXPECT_TRUE(copiesRemoved.isEmpty());
  EXPECT_EQ(titles(), (QStringList{"gone", "shared"}));

  // An empty list is allowed and changes nothing.
  vt::await(hook->songsRemoved({}));
  EXPECT_TRUE(copiesRemoved.isEmpty());
  EXPECT_EQ(titles().size(), 2);
}

}  // namespace

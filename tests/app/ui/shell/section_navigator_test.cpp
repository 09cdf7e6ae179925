/*
 * Checks how section ids are read from text and how a SectionNavigator keeps its current section,
 * its back history and the stored choice in step. The navigator works on an in-memory source that
 * records the ids written to it and counts follow calls, so a test can tell a choice that was
 * saved from a fallback that was not. The source is filled first, then start reads the stored
 * section and the roots, and after that the tests open sections or deliver new roots and
 * playlists.
 */
#include "app/ui/shell/section_navigator.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;
using velodia::testing::await;

namespace {

class FakeSectionSources : public SectionSources {
 public:
  std::optional<QString> stored;
  bool readFails = false;
  QList<LibraryRoot> roots;
  QStringList writes;
  int follows = 0;

  Task<std::optional<QString>> readSection() override {
    // The failure is carried by the returned task, so the navigator meets it when it awaits the
    // read, not at the call.
    if (readFails) return Task<std::optional<QString>>::fromException(std::runtime_error("gone"));
    return readyTask(stored);
  }
  Task<void> writeSection(QString id) override {
    writes << id;
    return readyTask();
  }
  Task<QList<LibraryRoot>> currentRoots() override { return readyTask(roots); }
  void follow() override { ++follows; }
  void stopFollowing() override {}
};

LibraryRoot navRoot(const QString& id) {
  LibraryRoot r;
  r.id = id;
  r.displayName = id;
  r.available = true;
  return r;
}

Playlist navPlaylist(qint64 id, const QString& name) {
  Playlist p;
  p.id = id;
  p.name = name;
  return p;
}

struct NavigatorRig {
  std::shared_ptr<FakeSectionSources> sources = std::make_shared<FakeSectionSources>();
  // Members are built in declaration order, so sources has to stay above the navigator that takes
  // it.
  SectionNavigator navigator{sources};
  void start() { await(navigator.start()); }
};

}  // namespace

// Ids are matched with their case, so Albums is unknown. An unknown id, or a prefix with nothing
// usable after it, gives all songs. The text after the first colon is kept whole:
// album:night:::band yields the key night:::band.
TEST(ParseSectionId, Table) {
  struct Case {
    std::optional<QString> text;
    SectionTarget expected;
  };
  const Case cases[] = {
      {std::nullopt, songsSection()},
      {"", songsSection()},
      {"songs", songsSection()},
      {"albums", albumsSection()},
      {"albums:whatever", albumsSection()},
      {"artists", artistsSection()},
      {"Albums", songsSection()},
      {"folder:abc", folderSection("abc")},
      {"folder:", songsSection()},
      {"album:", songsSection()},
      {"album:night:::band", albumSection("night:::band")},
      {"artist:the band", artistSection("the band")},
      {"collection:favorites", collectionSection(LibraryCollection::favorites)},
      {"collection:mostPlayed", collectionSection(LibraryCollection::mostPlayed)},
      {"collection:recentlyPlayed", collectionSection(LibraryCollection::recentlyPlayed)},
      {"collection:recentlyAdded", collectionSection(LibraryCollection::recentlyAdded)},
      {"collection:Favorites", songsSection()},
      {"collection:", songsSection()},
      {"playlist:42", playlistSection(42)},
      {"playlist:abc", songsSection()},
      {"playlist:", songsSection()},
      {"nothing", songsSection()},
  };
  for (const Case& c : cases) {
    // A missing id gets a placeholder in the trace, which keeps it apart from the case with empty
    // text.
    SCOPED_TRACE(c.text.value_or("<none>").toStdString());
    EXPECT_EQ(parseSectionId(c.text), c.expected);
  }
  // Every target reads back as itself.
  for (const SectionTarget& t : {songsSection(), albumsSection(), folderSection("r1"), albumSection("a:::b"),
                                 collectionSection(LibraryCollection::recentlyAdded), playlistSection(7)})
    EXPECT_EQ(parseSectionId(sectionId(t)), t) << sectionId(t).toStdString();
}

TEST(SectionNavigatorTest, StartOpensTheStoredSectionAndWritesNothing) {
  NavigatorRig rig;
  rig.sources->stored = "folder:r1";
  // The root has to be known before start, or folder:r1 would fall back to all songs like the
  // folder at the end of this test.
  rig.sources->roots = {navRoot("r1")};
  EXPECT_FALSE(rig.navigator.state().ready);
  rig.start();
  EXPECT_TRUE(rig.navigator.state().ready);
  EXPECT_EQ(rig.navigator.state().current, folderSection("r1"));
  EXPECT_TRUE(rig.sources->writes.isEmpty());
  EXPECT_EQ(rig.sources->follows, 1);
  // A repeated start must not follow the sources a second time.
  rig.start();
  EXPECT_EQ(rig.sources->follows, 1);

  NavigatorRig failing;
  // A stored choice that can't be read counts as none, so start still ends with a usable section.
  failing.sources->readFails = true;
  failing.start();
  EXPECT_EQ(failing.navigator.state().current, songsSection());

  // A stored folder that is gone falls back to all songs, without a write.
  NavigatorRig gone;
  gone.sources->stored = "folder:gone";
  gone.start();
  EXPECT_EQ(gone.navigator.state().current, songsSection());
  EXPECT_TRUE(gone.sources->writes.isEmpty());
}

TEST(SectionNavigatorTest, OpenPushAndBack) {
  NavigatorRig rig;
  rig.start();
  SectionNavigator& nav = rig.navigator;
  // Without push, the songs section that was current after start stays out of the history. The two
  // pushed opens that follow put the section being left on it.
  nav.open(albumsSection(), false);
  nav.open(albumSection("a:::b"), true);
  nav.open(artistSection("x"), true);
  EXPECT_EQ(nav.state().history, (QList<SectionTarget>{albumsSection(), albumSection("a:::b")}));
  // Opening the current section again changes and writes nothing.
  int emitted = 0;
  // Connected after the first three opens, so the counter sees just the repeated one.
  QObject::connect(&nav, &SectionNavigator::stateChanged, [&] { ++emitted; });
  nav.open(artistSection("x"), true);
  EXPECT_EQ(emitted, 0);
  nav.back();
  EXPECT_EQ(nav.state().current, albumSection("a:::b"));
  EXPECT_EQ(nav.state().history, QList<SectionTarget>{albumsSection()});
  // Opening without push clears the history.
  nav.open(songsSection(), false);
  EXPECT_TRUE(nav.state().history.isEmpty());
  nav.back();  // nothing to go back to
  // Going back is written like an open, hence the second album:a:::b. The repeated artist and the
  // back with an empty history add nothing.
  EXPECT_EQ(rig.sources->writes, (QStringList{"albums", "album:a:::b", "artist:x", "album:a:::b", "songs"}));
}

TEST(SectionNavigatorTest, ThirtyOnePushesKeepThirty) {
  NavigatorRig rig;
  rig.start();
  // A push stores the section being left: songs first, then artists 1 to 30. That makes 31 entries
  // for a limit of 30, so songs, the oldest, goes, and artist 31 is current without being in the
  // history.
  for (int i = 1; i <= 31; ++i) rig.navigator.open(artistSection(QString::number(i)), true);
  const auto& history = rig.navigator.state().history;
  ASSERT_EQ(history.size(), 30);
  // songs and artist 1 dropped off the front.
  EXPECT_EQ(history.first(), artistSection("1"));
  EXPECT_EQ(history.last(), artistSection("30"));
  for (int i = 30; i >= 1; --i) {
    rig.navigator.back();
    EXPECT_EQ(rig.navigator.state().current, artistSection(QString::number(i)));
  }
  EXPECT_TRUE(rig.navigator.state().history.isEmpty());
}

TEST(SectionNavigatorTest, InvalidSectionsAreDropped) {
  NavigatorRig rig;
  rig.sources->roots = {navRoot("r1"), navRoot("r2")};
  rig.start();
  SectionNavigator& nav = rig.navigator;
  // Names decide the order, not ids or arrival: A comes before b, so playlist 2 leads.
  nav.onPlaylistsChanged({navPlaylist(1, "b"), navPlaylist(2, "A")});
  EXPECT_EQ(nav.state().playlists[0].id, 2);  // by folded name
  nav.open(folderSection("r2"), true);
  nav.open(artistSection("x"), true);
  // The history is now songs, folder r2 and artist x. Losing playlist 1 takes the artist off its
  // end as the new current section and leaves the other two.
  nav.open(playlistSection(1), true);
  // Deleting the current playlist goes back to the artist.
  nav.onPlaylistsChanged({navPlaylist(2, "A")});
  EXPECT_EQ(nav.state().current, artistSection("x"));
  EXPECT_EQ(nav.state().history, (QList<SectionTarget>{songsSection(), folderSection("r2")}));
  // A removed root on the history only shortens it.
  nav.onRootsChanged({navRoot("r1")});
  EXPECT_EQ(nav.state().current, artistSection("x"));
  EXPECT_EQ(nav.state().history, QList<SectionTarget>{songsSection()});
  // The fallbacks were not written.
  EXPECT_EQ(rig.sources->writes.last(), "playlist:1");
}

TEST(SectionNavigatorTest, APlaylistOpenedBeforeTheSnapshotListsItStays) {
  NavigatorRig rig;
  rig.sources->stored = "playlist:9";
  rig.start();
  EXPECT_EQ(rig.navigator.state().current, playlistSection(9));  // playlists not known yet
  // The first snapshot settles the stored choice: playlist 9 isn't listed, so all songs takes its
  // place.
  rig.navigator.onPlaylistsChanged({});
  EXPECT_EQ(rig.navigator.state().current, songsSection());

  // Created and opened at once: pending until the snapshot has it.
  rig.navigator.open(playlistSection(10), false);
  rig.navigator.onPlaylistsChanged({});
  EXPECT_EQ(rig.navigator.state().current, playlistSection(10));
  // Being listed once ends the pending state, so the next snapshot without playlist 10 counts as
  // its removal.
  rig.navigator.onPlaylistsChanged({navPlaylist(10, "new")});
  EXPECT_EQ(rig.navigator.state().current, playlistSection(10));
  rig.navigator.onPlaylistsChanged({});
  EXPECT_EQ(rig.navigator.state().current, songsSection());
}

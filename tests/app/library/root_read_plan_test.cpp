/*
 * Checks the three planning steps for reading a library folder. planRootListing decides whether a
 * listing can be believed, planRootRead compares it with the indexed rows, and planMissingFiles
 * decides what becomes of the rows that were not listed. The time and the disk's answers are
 * passed in as plain values, so the cases need no files and can sit exactly on the settle limit.
 */
#include "app/library/root_read_plan.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

constexpr qint64 kNow = 1'700'000'000'000;
constexpr qint64 kSettle = 3000;
constexpr qint64 kOld = kNow - 60'000;  // long settled

// The defaults match those of listed, so a row and a listed file with the same path count as
// unchanged unless a test alters one of them. The key is the path with "key-" in front, which the
// tests rely on when they name songs.
LibraryFileRow indexed(qint64 id, const QString& path, qint64 size = 100, qint64 modified = kOld,
                       std::optional<qint64> missingSince = std::nullopt) {
  LibraryFileRow row;
  row.id = id;
  row.rootId = QStringLiteral("root");
  row.relativePath = path;
  row.size = size;
  row.modifiedAt = modified;
  row.fileKey = QStringLiteral("key-") + path;
  row.missingSinceScan = missingSince;
  return row;
}

WalkedFile listed(const QString& path, qint64 size = 100, qint64 modified = kOld) {
  return {path, size, modified};
}

FolderWalkResult walkOf(QList<WalkedFile> files, bool complete = true, QStringList unreadable = {}) {
  return {true, complete, std::move(files), std::move(unreadable)};
}

QStringList pathsOf(const QList<WalkedFile>& files) {
  QStringList paths;
  for (const WalkedFile& file : files) paths.append(file.relativePath);
  return paths;
}

QStringList pathsOf(const QList<LibraryFileRow>& rows) {
  QStringList paths;
  for (const LibraryFileRow& row : rows) paths.append(row.relativePath);
  return paths;
}

TEST(RootReadPlan, ListingIsTrustedUnlessItLooksLikeAnEmptyMount) {
  struct Case {
    const char* name;
    FolderWalkResult walk;
    bool filesIndexed;
    bool emptiedBefore;
    // The first value says whether the root counts as reachable. The second is the new state of
    // the emptied mark, where nullopt leaves it as it was.
    RootListingPlan expected;
  };
  const FolderWalkResult failed{false, false, {}, {}};
  // An empty listing of a root with indexed files is believed only the second time, and only if it
  // is complete; otherwise a drive that is not mounted would look like a deleted library.
  const QList<Case> cases = {
      {"the root cannot be listed", failed, true, false, {false, std::nullopt}},
      {"a failed listing leaves the empty mark", failed, true, true, {false, std::nullopt}},
      {"files listed: reachable, mark cleared", walkOf({listed("a.mp3")}), true, true, {true, false}},
      {"empty and nothing indexed: reachable", walkOf({}), false, false, {true, false}},
      {"empty the first time: unreachable, marked", walkOf({}), true, false, {false, true}},
      {"empty again: the files went", walkOf({}), true, true, {true, true}},
      {"empty again but incomplete: still unreachable", walkOf({}, false), true, true, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planRootListing(c.walk, c.filesIndexed, c.emptiedBefore), c.expected);
  }
}

TEST(RootReadPlan, SortsFilesIntoNewChangedReappearedAndUnseen) {
  // Each row differs from its listed file in one way: 2 in size, 3 in its time by 1, and 4 by
  // being marked missing. Row 5 is not listed at all.
  const QList<LibraryFileRow> known = {
      indexed(1, "same.mp3"),
      indexed(2, "grown.mp3", 100),
      indexed(3, "touched.mp3", 100, kOld - 1),
      indexed(4, "back.mp3", 100, kOld, kNow - 10'000),
      indexed(5, "gone.mp3"),
      indexed(6, "songless.mp3"),
      indexed(7, "settling.mp3", 100),
      indexed(8, "unreadable.mp3"),
  };
  // The keys that have a song. "songless.mp3" is left out, which is what makes row 6 stale.
  QSet<QString> names;
  for (const LibraryFileRow& row : known)
    if (row.relativePath != QLatin1String("songless.mp3")) names.insert(row.fileKey);
  // "edge.mp3" is exactly kSettle old and is read, while "fresh.mp3" is 1 short of it and has to
  // wait. "settling.mp3" has changed in size but was modified just now, so it waits too and is not
  // listed as changed.
  const FolderWalkResult walk = walkOf(
      {listed("same.mp3"), listed("grown.mp3", 200), listed("touched.mp3"), listed("back.mp3"),
       listed("new.mp3"), listed("fresh.mp3", 100, kNow - kSettle + 1), listed("settling.mp3", 300, kNow),
       listed("songless.mp3"), listed("edge.mp3", 100, kNow - kSettle)},
      true, {"unreadable.mp3"});

  const RootReadPlan plan = planRootRead(known, names, walk, kNow, kSettle);

  EXPECT_EQ(plan.staleIds, QList<qint64>{6});
  // A listed file whose row went stale is read again as new.
  EXPECT_EQ(pathsOf(plan.newFiles), (QStringList{"new.mp3", "songless.mp3", "edge.mp3"}));
  ASSERT_EQ(plan.changed.size(), 2);
  EXPECT_EQ(plan.changed[0].first.id, 2);
  EXPECT_EQ(plan.changed[0].second, listed("grown.mp3", 200));
  EXPECT_EQ(plan.changed[1].first.id, 3);
  EXPECT_EQ(plan.reappeared, QList<qint64>{4});
  // An unreadable file is neither new nor gone.
  EXPECT_EQ(pathsOf(plan.unseen), QStringList{"gone.mp3"});
  // Set by the two files that are still settling, so that a later read picks them up.
  EXPECT_TRUE(plan.deferred);
  EXPECT_TRUE(plan.complete);
}

TEST(RootReadPlan, IncompleteListingNeverCallsFilesUnseen) {
  const RootReadPlan plan = planRootRead({indexed(1, "a.mp3"), indexed(2, "b.mp3")},
                                         {QStringLiteral("key-a.mp3"), QStringLiteral("key-b.mp3")},
                                         walkOf({listed("a.mp3")}, false), kNow, kSettle);
  // "b.mp3" was not listed, but in an incomplete listing that does not prove it is gone.
  EXPECT_TRUE(plan.unseen.isEmpty());
  EXPECT_FALSE(plan.complete);
  EXPECT_FALSE(plan.deferred);
  EXPECT_TRUE(plan.newFiles.isEmpty());
  EXPECT_TRUE(plan.changed.isEmpty());
}

TEST(RootReadPlan, MissingFilesAreMarkedThenDroppedAfterSettling) {
  struct Case {
    const char* name;
    QList<LibraryFileRow> unseen;
    // Matched to unseen by position; a row beyond the end of this list counts as still on disk.
    QList<bool> exists;
    // In order: ids to mark as missing, ids to drop, the file keys of the dropped rows, and
    // whether to read again soon.
    MissingFilesPlan expected;
  };
  const LibraryFileRow fresh = indexed(1, "fresh.mp3");
  const LibraryFileRow recent = indexed(2, "recent.mp3", 100, kOld, kNow - kSettle + 1);
  // Missing for exactly kSettle, which is already enough to be dropped; the row above is 1 short
  // and is kept.
  const LibraryFileRow settled = indexed(3, "settled.mp3", 100, kOld, kNow - kSettle);
  const QList<Case> cases = {
      {"still on disk: nothing", {fresh, settled}, {true, true}, {}},
      {"just gone: marked, read again soon", {fresh}, {false}, {{1}, {}, {}, true}},
      {"gone a moment: read again soon", {recent}, {false}, {{}, {}, {}, true}},
      {"gone past the settle time: dropped", {settled}, {false}, {{}, {3}, {"key-settled.mp3"}, false}},
      {"a short answer counts as still there", {fresh, settled}, {false}, {{1}, {}, {}, true}},
      {"all three at once",
       {fresh, recent, settled},
       {false, false, false},
       {{1}, {3}, {"key-settled.mp3"}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planMissingFiles(c.unseen, c.exists, kNow, kSettle), c.expected);
  }
}

}  // namespace

/*
 * Checks how a delete pass is planned, without a database or files. PlanWorld builds the rows,
 * catalogue entries and disk facts in memory; its plan() runs collectDeleteCandidates before
 * planDeletePass, because the facts answer the file names that collecting returns. The table tests
 * flatten a plan to one line of text and compare it. The later tests take a plan on through
 * checkedDeleteRequests and planDeleteRemovals, and check which contents and partial downloads a
 * pass looks at.
 */
#include "app/cloud/media/delete_pass_plan.h"
#include "app/cloud/sync/hybrid_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace velodia;

namespace {

constexpr qint64 kPlanNow = 1'700'000'000'000;
constexpr qint64 kPlanTrashed = kPlanNow - 3'600'000;
constexpr qint64 kPlanGeneration = 3;
constexpr int kPlanSongs = 10;

QString planId(int n) {
  // Zero padding to 64 hex digits makes text order match number order and leaves the number in the
  // last digits, where requestText reads it back.
  return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0'));
}

CatalogEntry planMedia(int n, std::optional<qint64> trashedAt, qint64 stampMs) {
  MediaEntry m;
  m.contentId = planId(n);
  m.format = "mp3";
  m.mime = "audio/mpeg";
  m.name = QStringLiteral("song%1.mp3").arg(n);
  m.size = 5000;
  m.tags.title = QStringLiteral("Song %1").arg(n);
  m.addedAt = 1'600'000'000'000;
  m.trashedAt = trashedAt;
  if (trashedAt) m.trashedBy = QStringLiteral("user");
  // The stamp decides which entry for the same id stands. A trashing stamped at kPlanTrashed
  // outranks the song's first entry at 1,600,000,000,000, so tests append entries and do not
  // replace them.
  return putEntry(encodeMediaEntry(m), "media", formatHlc({stampMs, 0, QString(32, 'e')}), planId(n));
}

RemoteDeleteModelData planRequest(int n, const char* state, std::optional<QString> reason = std::nullopt) {
  RemoteDeleteModelData r;
  r.contentId = planId(n);
  r.trashedAt = kPlanTrashed;
  r.origin = QStringLiteral("remote");
  r.state = QString::fromLatin1(state);
  r.reason = reason;
  r.generation = kPlanGeneration;
  r.seenAt = kPlanNow - 60'000;
  return r;
}

// Ten account songs with their files on the disk; the catalogue has them all,
// the ones in `trashed` moved to the account's Trash by the person.
struct PlanWorld {
  DeletePassReads reads;
  DeletePassFacts facts;
  QList<CatalogEntry> entries;

  PlanWorld() {
    reads.nowMs = kPlanNow;
    reads.state.generation = kPlanGeneration;
    addSongs(1, kPlanSongs);
    facts.foreground = true;
    facts.caughtUp = true;
  }
  void addSongs(int first, int last) {
    for (int n = first; n <= last; ++n) {
      SongModelData song;
      song.id = 100 + n;
      song.fileName = QStringLiteral("song%1.mp3").arg(n);
      song.sizeBytes = 5000;
      song.contentId = planId(n);
      song.hasFile = true;
      song.fromAccount = true;
      reads.songs.append(song);
      entries.append(planMedia(n, std::nullopt, 1'600'000'000'000));
    }
  }
  // Index n - 1 holds because addSongs runs from 1 upwards without gaps. The song row and the
  // catalogue get the same trash time and must stay in step.
  void trashElsewhere(int n) {
    reads.songs[n - 1].cloudTrashedAt = QDateTime::fromMSecsSinceEpoch(kPlanTrashed);
    entries.append(planMedia(n, kPlanTrashed, kPlanTrashed));
  }
  void fileGone(int n) { goneFiles.insert(QStringLiteral("song%1.mp3").arg(n)); }

  QSet<QString> goneFiles;
  // Songs with their files that the pass does not read: no order names them.
  qint64 unreadSongsWithFile = 0;

  // Adds up songsWithFile afresh but appends to the paths and lengths, so a world is planned once.
  // A second call would leave the answers of the first in front and shift them against the file
  // names.
  DeletePassPlan plan() {
    reads.catalog = catalogFromEntries(entries);
    reads.songsWithFile = unreadSongsWithFile;
    for (const SongModelData& song : reads.songs)
      if (song.hasFile) ++reads.songsWithFile;
    const DeleteCandidates collected = collectDeleteCandidates(reads);
    // Paths and lengths follow fileNames index by index; a gone file keeps its place with an empty
    // path and no length.
    for (const QString& name : collected.fileNames) {
      const bool gone = goneFiles.contains(name);
      facts.paths.append(gone ? QString() : QStringLiteral("/music/") + name);
      facts.lengths.append(gone ? std::nullopt : std::optional<qint64>(5000));
    }
    return planDeletePass(reads, collected, facts);
  }
};

QString requestText(const RemoteDeleteModelData& r) {
  // The last two hex digits give the song number, enough for the numbers below 256 used here. A
  // request of song 1 held for its size reads "1 pending size"; a doneAt equal to the pass time
  // adds "now".
  QString text = QString::number(r.contentId.right(2).toInt(nullptr, 16)) + QLatin1Char(' ') + r.state;
  if (r.reason) text += QLatin1Char(' ') + *r.reason;
  if (r.doneAt) text += r.doneAt == kPlanNow ? QStringLiteral(" now") : QStringLiteral(" at");
  return text;
}

// The plan as text, to compare in one line.
QString planText(const DeletePassPlan& p) {
  QStringList parts;
  for (const SongTrashed& t : p.recovered)
    parts.append(QStringLiteral("recorded %1 (%2)").arg(t.songId).arg(requestText(t.request)));
  for (const RemoteDeleteModelData& r : p.writes) parts.append("write " + requestText(r));
  for (int i : p.go) parts.append("go " + requestText(p.candidates[i].request));
  if (p.braked) parts.append(QStringLiteral("braked %1").arg(p.braked));
  return parts.join(", ");
}

struct PlanCase {
  const char* name;
  std::function<void(PlanWorld&)> setUp;
  const char* plan;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class DeletePassPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DeletePassPlanTest, DecidesWhatThePassWritesChecksAndRecords) {
  PlanWorld world;
  GetParam().setUp(world);
  EXPECT_EQ(planText(world.plan()), QString::fromLatin1(GetParam().plan));
}

const PlanCase kPlanCases[] = {
    {"quiet", [](PlanWorld&) {}, ""},
    {"new_order_is_written_and_goes", [](PlanWorld& w) { w.trashElsewhere(1); },
     "write 1 pending, go 1 pending"},
    {"stored_request_goes_without_a_rewrite",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.reads.stored.append(planRequest(1, "pending"));
     },
     "go 1 pending"},
    {"order_already_done_is_not_asked_again",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       // A done request stays as the record of this trashing; without it the order would be asked
       // for anew.
       w.reads.stored.append(planRequest(1, "done"));
     },
     ""},
    {"restored_song_ends_its_request", [](PlanWorld& w) { w.reads.stored.append(planRequest(1, "pending")); },
     "write 1 ended restored now"},
    {"song_not_from_the_account_is_not_ordered",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.reads.songs[0].fromAccount = false;
     },
     ""},
    {"closed_window_holds_and_says_why",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.facts.foreground = false;
     },
     "write 1 pending app_closed"},
    {"hold_for_the_same_reason_is_not_rewritten",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.reads.stored.append(planRequest(1, "pending", QStringLiteral("app_closed")));
       w.facts.foreground = false;
     },
     ""},
    {"hold_for_a_new_reason_is_rewritten",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.reads.stored.append(planRequest(1, "pending", QStringLiteral("app_closed")));
       w.facts.caughtUp = false;
     },
     "write 1 pending catalog_behind"},
    {"more_than_a_fifth_of_the_songs_brakes",
     [](PlanWorld& w) {
       for (int n = 1; n <= 3; ++n) w.trashElsewhere(n);
     },
     "write 1 brake brake, write 2 brake brake, write 3 brake brake, braked 3"},
    {"the_brake_weighs_against_every_song_with_its_file",
     [](PlanWorld& w) {
       for (int n = 1; n <= 3; ++n) w.trashElsewhere(n);
       // 90 unread songs and the 10 here make 100; three orders are below a fifth of that, 20.
       w.unreadSongsWithFile = 90;
     },
     "write 1 pending, write 2 pending, write 3 pending, go 1 pending, go 2 pending, go 3 pending"},
    {"deletions_done_today_count_towards_the_brake",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.trashElsewhere(2);
       RemoteDeleteModelData done = planRequest(9, "done");
       // 2 orders and 1 done today make 3, against 10 + 1 = 11 songs, a fifth of which is 2.2.
       // Without the done one, 2 of 10 would be exactly a fifth and go.
       done.doneAt = kPlanNow - 60'000;
       w.reads.stored.append(done);
     },
     "write 1 brake brake, write 2 brake brake, braked 2"},
    {"deleting_here_turned_off_brakes_even_one",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.facts.remoteDeleteHere = false;
     },
     "write 1 brake brake, braked 1"},
    {"file_gone_on_an_unrecorded_order_is_recorded_not_judged",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.trashElsewhere(2);
       w.reads.stored.append(planRequest(1, "pending"));
       w.fileGone(1);
       // The key marks the missing file as moved by a remote order, so the request is closed as
       // done without a judgement.
       w.facts.remoteOrderTrashedKeys.insert(QStringLiteral("song1.mp3"));
     },
     "recorded 101 (1 done now), write 2 pending, go 2 pending"},
    {"recorded_file_leaves_fewer_songs_under_the_brake",
     [](PlanWorld& w) {
       for (int n = 1; n <= 3; ++n) w.trashElsewhere(n);
       w.reads.stored.append(planRequest(1, "pending"));
       w.fileGone(1);
       // Song 1 leaves the count once recorded: 2 orders remain against 9 songs, a fifth of which
       // is 1.8, so both brake.
       w.facts.remoteOrderTrashedKeys.insert(QStringLiteral("song1.mp3"));
     },
     "recorded 101 (1 done now), write 2 brake brake, write 3 brake brake, braked 2"},
    {"gone_file_not_in_the_trash_is_still_judged",
     [](PlanWorld& w) {
       for (int n = 1; n <= 3; ++n) w.trashElsewhere(n);
       w.reads.stored.append(planRequest(1, "pending"));
       // Order 1 holds for its size and so does not weigh on the brake. The other two are exactly
       // a fifth of 10 and go; three would have braked.
       w.fileGone(1);
     },
     "write 1 pending size, write 2 pending, write 3 pending, go 2 pending, go 3 pending"},
    {"file_gone_otherwise_holds_on_its_size",
     [](PlanWorld& w) {
       w.trashElsewhere(1);
       w.fileGone(1);
     },
     "write 1 pending size"},
};

// The case name becomes part of the test name, so it must be unique and use letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DeletePassPlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST(DeletePassPlan, RecordedFileNoLongerCountsAsOnThisComputer) {
  PlanWorld world;
  world.trashElsewhere(1);
  world.reads.stored.append(planRequest(1, "pending"));
  world.fileGone(1);
  world.facts.remoteOrderTrashedKeys.insert(QStringLiteral("song1.mp3"));
  const DeletePassPlan plan = world.plan();
  EXPECT_FALSE(plan.songs[0].hasFile);
  EXPECT_TRUE(plan.songs[1].hasFile);
  EXPECT_TRUE(plan.candidates.isEmpty());
}

TEST(DeletePassPlan, RemovesOnlyWhatTheChecksPassedAndTheCatalogueStillOrders) {
  PlanWorld world;
  world.addSongs(11, 20);  // two orders stay under the brake
  for (int n = 1; n <= 2; ++n) world.trashElsewhere(n);
  const DeletePassPlan plan = world.plan();
  ASSERT_EQ(plan.go.size(), 2);

  // Reasons are keyed by the index in candidates, the same numbers as in go. An entry here means
  // that the check of that copy failed.
  const QHash<int, QString> reasons{{plan.go[0], QStringLiteral("cloud_missing")}};
  const QList<RemoteDeleteModelData> checked = checkedDeleteRequests(plan, reasons);
  ASSERT_EQ(checked.size(), 1);
  EXPECT_EQ(requestText(checked[0]), QStringLiteral("1 pending cloud_missing"));

  DeleteRemovals removals = planDeleteRemovals(plan, reasons, world.reads.catalog);
  ASSERT_EQ(removals.requests.size(), 1);
  EXPECT_EQ(removals.requests[0].contentId, planId(2));
  ASSERT_TRUE(removals.songs[0]);
  EXPECT_EQ(removals.songs[0]->fileName, QStringLiteral("song2.mp3"));
  EXPECT_EQ(removals.songIds, QSet<qint64>{102});

  // Restored on another device while the copies were checked: nothing goes.
  QList<CatalogEntry> moved = world.entries;
  // The later stamp makes song 2 live again in the catalogue. The go list is filtered by the
  // catalogue passed in, so song 2 drops out, while song 1, with no failed check this time,
  // remains.
  moved.append(planMedia(2, std::nullopt, kPlanNow));
  removals = planDeleteRemovals(plan, {}, catalogFromEntries(moved));
  EXPECT_EQ(removals.requests.size(), 1);
  EXPECT_EQ(removals.requests[0].contentId, planId(1));
}

TEST(DeletePassPlan, LooksAtTheContentsOfRequestsDeletionsAndTheTrash) {
  // Content 1 is live with no request and is left out. Contents 2 and 3 come from the catalogue as
  // trashed and deleted, 4 from its request though it is live, and 5, stored twice, appears once.
  const QList<CatalogEntry> entries{planMedia(1, std::nullopt, 1'600'000'000'000),
                                    planMedia(2, kPlanTrashed, kPlanTrashed),
                                    delEntry("media", formatHlc({kPlanNow, 0, QString(32, 'e')}), planId(3)),
                                    planMedia(4, std::nullopt, 1'600'000'000'000)};
  const QStringList ids =
      deletePassContentIds(catalogFromEntries(entries),
                           {planRequest(4, "pending"), planRequest(5, "done"), planRequest(5, "brake")});
  EXPECT_EQ(ids, (QStringList{planId(2), planId(3), planId(4), planId(5)}));
}

TEST(DeletePassPlan, WantsThePartsOfSongsToDownloadOnly) {
  // A part is wanted when the song has no file here and is not in the account's Trash; the second
  // song fails the first condition and the third the other.
  QList<SongModelData> songs(3);
  songs[0].contentId = planId(1);  // to download
  songs[1].contentId = planId(2);
  songs[1].hasFile = true;
  songs[2].contentId = planId(3);
  songs[2].cloudTrashedAt = QDateTime::fromMSecsSinceEpoch(kPlanTrashed);
  EXPECT_EQ(wantedDownloadParts(songs), QSet<QString>{planId(1)});
}

}  // namespace

/*
 * Checks the rules that decide whether a delete request may remove a local song. A test starts
 * from a candidate and a context that together lead to go, changes a field or two, and compares
 * the kind and reason from judgeDeleteCandidates. The rules for one request come first, then the
 * brake, which weighs the pending remote requests of a call together. The last test covers
 * isAppInForeground, which yields the kind of value the context takes as foreground.
 */
#include "app/cloud/media/delete_judging.h"
#include "app/cloud/media/backup_engine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velodia;

namespace {

constexpr qint64 kJudgeNow = 1'700'000'000'000;
constexpr qint64 kJudgeTrashed = kJudgeNow - 3'600'000;
const QString kJudgeId = QString(64, QLatin1Char('a'));

// A remote request that every rule lets through: an account song with its
// file, sizes agreeing, trashed an hour ago by the person.
DeleteCandidate goingCandidate() {
  // The id, trash time, generation and size must agree between request, entry, song, disk and
  // context; a test that changes one without its counterpart meets a mismatch rule.
  DeleteCandidate c;
  c.request.contentId = kJudgeId;
  c.request.trashedAt = kJudgeTrashed;
  c.request.origin = QStringLiteral("remote");
  c.request.state = QStringLiteral("pending");
  c.request.generation = 3;
  c.request.seenAt = kJudgeNow;
  MediaEntry entry;
  entry.contentId = kJudgeId;
  entry.size = 5000;
  entry.trashedAt = kJudgeTrashed;
  entry.trashedBy = QStringLiteral("user");
  c.entry = entry;
  c.hasSong = true;
  c.songContentId = kJudgeId;
  c.hasFile = true;
  c.fromAccount = true;
  c.sizeBytes = 5000;
  c.diskLength = 5000;
  return c;
}

DeletePassContext calmContext() {
  DeletePassContext context;
  context.nowMs = kJudgeNow;
  context.foreground = true;
  context.caughtUp = true;
  context.generation = 3;
  // With 1000 songs a lone request is far below a fifth of them, so the brake stays out of tests
  // that do not shrink this number.
  context.songsWithFile = 1000;
  return context;
}

struct JudgeCase {
  const char* name;
  std::function<void(DeleteCandidate&, DeletePassContext&)> change;
  DeleteDecisionKind kind;
  const char* reason;
};

DeleteDecision judgeWith(const JudgeCase& test) {
  DeleteCandidate c = goingCandidate();
  DeletePassContext context = calmContext();
  test.change(c, context);
  return judgeDeleteCandidates({c}, context).first();
}

// Moves both trash times together. Were just one changed, the request would end as changed and the
// age rules would not show. The entry must be set, because it is dereferenced here.
void trashBoth(DeleteCandidate& c, qint64 at) {
  c.request.trashedAt = at;
  c.entry->trashedAt = at;
}

using K = DeleteDecisionKind;
using C = DeleteCandidate;
using X = DeletePassContext;

TEST(DeleteJudging, OneRequestThroughEveryRule) {
  // The time cases pin both limits to the millisecond. Ahead of the clock, 3,600,000 ms still goes
  // and 3,600,001 holds as odd_time. Behind it, 29 days are 29 × 86,400,000 = 2,505,600,000 ms:
  // one millisecond less goes, exactly that holds as expiring.
  const JudgeCase cases[] = {
      {"everything agrees", [](C&, X&) {}, K::go, ""},
      {"tombstone",
       [](C& c, X&) {
         c.tombstone = true;
         c.entry.reset();
       },
       K::end, "tombstone"},
      {"tombstone wins over the rest",
       [](C& c, X& x) {
         // A hidden window alone would hold; the tombstone must win so that the request closes.
         c.tombstone = true;
         x.foreground = false;
       },
       K::end, "tombstone"},
      {"no media entry", [](C& c, X&) { c.entry.reset(); }, K::end, "no_ficha"},
      {"restored in the cloud", [](C& c, X&) { c.entry->trashedAt.reset(); }, K::end, "restored"},
      {"trashed again later", [](C& c, X&) { c.entry->trashedAt = kJudgeTrashed + 1; }, K::end, "changed"},
      {"trashed by the system", [](C& c, X&) { c.entry->trashedBy = QStringLiteral("quota"); }, K::end,
       "changed"},
      {"trashed by nobody named", [](C& c, X&) { c.entry->trashedBy.reset(); }, K::end, "changed"},
      {"another generation", [](C&, X& x) { x.generation = 4; }, K::end, "generation"},
      {"no song", [](C& c, X&) { c.hasSong = false; }, K::end, "no_file"},
      {"song without its file", [](C& c, X&) { c.hasFile = false; }, K::end, "no_file"},
      {"song of another content", [](C& c, X&) { c.songContentId = QString(64, QLatin1Char('b')); }, K::end,
       "changed"},
      {"song of this computer only", [](C& c, X&) { c.fromAccount = false; }, K::end, "kept"},
      {"song of this computer, approved",
       [](C& c, X&) {
         // Approval lifts the kept rule for a song that is not from the account.
         c.fromAccount = false;
         c.request.state = QStringLiteral("approved");
       },
       K::go, ""},
      {"window hidden", [](C&, X& x) { x.foreground = false; }, K::hold, "app_closed"},
      {"window hidden and behind",
       [](C&, X& x) {
         x.foreground = false;
         x.caughtUp = false;
       },
       K::hold, "app_closed"},
      {"catalogue behind", [](C&, X& x) { x.caughtUp = false; }, K::hold, "catalog_behind"},
      {"braked earlier", [](C& c, X&) { c.request.state = QStringLiteral("brake"); }, K::hold, "brake"},
      {"own, not on the server yet",
       [](C& c, X&) {
         // The pending-trash flag holds just the computer's own request; the remote case after
         // this sets the same flag and goes.
         c.request.origin = QStringLiteral("own");
         c.inPendingTrash = true;
       },
       K::hold, "not_on_server"},
      {"remote, in a pending request", [](C& c, X&) { c.inPendingTrash = true; }, K::go, ""},
      {"row size differs", [](C& c, X&) { c.sizeBytes = 4999; }, K::hold, "size"},
      {"disk length differs", [](C& c, X&) { c.diskLength = 5001; }, K::hold, "size"},
      {"file gone from the disk", [](C& c, X&) { c.diskLength.reset(); }, K::hold, "size"},
      {"row and disk agree, catalogue differs", [](C& c, X&) { c.entry->size = 6000; }, K::hold, "size"},
      {"trashed just under an hour ahead", [](C& c, X&) { trashBoth(c, kJudgeNow + 3'600'000); }, K::go, ""},
      {"trashed over an hour ahead", [](C& c, X&) { trashBoth(c, kJudgeNow + 3'600'001); }, K::hold,
       "odd_time"},
      {"28 days and 23 hours old", [](C& c, X&) { trashBoth(c, kJudgeNow - 2'505'600'000 + 3'600'000); },
       K::go, ""},
      {"29 days less a millisecond", [](C& c, X&) { trashBoth(c, kJudgeNow - 2'505'600'000 + 1); }, K::go,
       ""},
      {"exactly 29 days", [](C& c, X&) { trashBoth(c, kJudgeNow - 2'505'600'000); }, K::hold, "expiring"},
      {"30 days", [](C& c, X&) { trashBoth(c, kJudgeNow - 2'592'000'000); }, K::hold, "expiring"},
  };
  for (const JudgeCase& test : cases) {
    const DeleteDecision d = judgeWith(test);
    EXPECT_EQ(d.kind, test.kind) << test.name;
    EXPECT_EQ(d.reason, QString::fromLatin1(test.reason)) << test.name;
  }
}

struct BrakeCase {
  const char* name;
  int remotePending;
  qint64 songsWithFile;
  qint64 done24;
  qint64 braked24;
  std::optional<qint64> limit;
  bool brakes;
};

TEST(DeleteJudging, BrakeOverBursts) {
  // Pending, done24 and braked24 add up against a ceiling of 100: 1 + 95 + 5 = 101 brakes. The
  // share rule allows exactly a fifth: 2 of 10 goes, 3 of 10 brakes. Songs done today are added
  // back, so 1 + 2 = 3 against 13 + 2 = 15 is a fifth and goes, while 3 against 13 would brake.
  const BrakeCase cases[] = {
      {"one of many", 1, 5000, 0, 0, std::nullopt, false},
      {"100 of thousands", 100, 5000, 0, 0, std::nullopt, false},
      {"101 of thousands", 101, 5000, 0, 0, std::nullopt, true},
      {"the day's deletions count", 1, 5000, 95, 5, std::nullopt, true},
      {"the day's brakes count", 2, 5000, 0, 99, std::nullopt, true},
      {"5 of 10 songs", 5, 10, 0, 0, std::nullopt, true},
      {"a fifth exactly", 2, 10, 0, 0, std::nullopt, false},
      {"over a fifth", 3, 10, 0, 0, std::nullopt, true},
      // Songs the day already took still count as held here.
      {"a fifth with the day's", 1, 13, 2, 0, std::nullopt, false},
      {"option off", 1, 5000, 0, 0, qint64(0), true},
      {"under a limit", 3, 5000, 0, 0, qint64(3), false},
      {"over a limit", 4, 5000, 0, 0, qint64(3), true},
  };
  for (const BrakeCase& test : cases) {
    // The list repeats one candidate, content id included, so the brake counts requests and not
    // distinct ids.
    QList<DeleteCandidate> candidates(test.remotePending, goingCandidate());
    DeletePassContext context = calmContext();
    context.songsWithFile = test.songsWithFile;
    context.done24 = test.done24;
    context.braked24 = test.braked24;
    context.limit = test.limit;
    const QList<DeleteDecision> decisions = judgeDeleteCandidates(candidates, context);
    // A burst brakes as a whole: no part of it goes up to the limit while the rest waits.
    for (const DeleteDecision& d : decisions) {
      EXPECT_EQ(d.kind, test.brakes ? K::brake : K::go) << test.name;
      EXPECT_EQ(d.reason, test.brakes ? QStringLiteral("brake") : QString()) << test.name;
    }
  }
}

// Own and approved requests go beside a braked burst; held ones stay held.
TEST(DeleteJudging, BrakeTakesOnlyRemotePendingGoes) {
  DeletePassContext context = calmContext();
  // A limit of 0 brakes even a single remote request, so the three others show what the brake
  // leaves alone.
  context.limit = 0;
  DeleteCandidate own = goingCandidate();
  own.request.origin = QStringLiteral("own");
  DeleteCandidate approved = goingCandidate();
  approved.request.state = QStringLiteral("approved");
  DeleteCandidate held = goingCandidate();
  held.sizeBytes = 1;
  // Decisions come back in the order of the candidates, which lets the checks below use positions.
  const QList<DeleteDecision> decisions =
      judgeDeleteCandidates({goingCandidate(), own, approved, held}, context);
  ASSERT_EQ(decisions.size(), 4);
  EXPECT_EQ(decisions[0].kind, K::brake);
  EXPECT_EQ(decisions[1].kind, K::go);
  EXPECT_EQ(decisions[2].kind, K::go);
  EXPECT_EQ(decisions[3], (DeleteDecision{K::hold, QStringLiteral("size")}));
}

// Both conditions are needed: a visible window and an application state of active or inactive. An
// unknown state counts as background, and so does a null window.
TEST(DeleteJudging, ForegroundIsAVisibleWindowOfAnActiveOrInactiveApp) {
  const struct {
    bool visible;
    std::optional<int> state;
    bool foreground;
  } cases[] = {
      {true, Qt::ApplicationActive, true},   {true, Qt::ApplicationInactive, true},
      {true, Qt::ApplicationHidden, false},  {true, Qt::ApplicationSuspended, false},
      {false, Qt::ApplicationActive, false}, {true, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isAppInForeground(c.visible, c.state), c.foreground)
        << c.visible << " " << c.state.value_or(-1);
  EXPECT_FALSE(isAppInForeground(nullptr));
}

}  // namespace

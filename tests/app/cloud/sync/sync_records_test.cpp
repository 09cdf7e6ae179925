/*
 * Pins down the sync record format and the rule that decides between two versions of a record.
 * Changes and push requests are compared as exact text and read back, and replies are read from
 * literals that are complete, incomplete or mistyped. The last test passes an incoming change,
 * with the live and parked versions held locally, to judgeIncomingRecord() and expects one
 * verdict. The tests are pure calls without a server, a clock or shared mutable state, so their
 * order does not matter.
 */
#include "app/cloud/sync/sync_records.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace velodia;

namespace {

// Text that does not parse gives an empty object, not an error. A typo in a literal that is meant
// to fail would therefore still throw, but for the wrong reason.
QJsonObject recordsJson(const char* text) {
  return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A stamp is 13 digits of milliseconds, a four-digit counter and a 32-digit device id. The zero
// stamp matters below because equal zero stamps do not prove that two changes are the same, so
// their contents are compared.
const QString kRecordsZero = QStringLiteral("0000000000000-0000-00000000000000000000000000000000");
const QString kRecordsReal = QStringLiteral("1700000000000-0001-0123456789abcdef0123456789abcdef");

}  // namespace

// Devices must produce the same text for the same value, whatever order its keys were written in.
// Arrays keep their order; only the keys of the objects inside them are sorted.
TEST(SyncRecords, CanonicalJsonSortsKeysByUtf16CodeUnitAtEveryDepth) {
  const QJsonObject value = recordsJson(
      "{\"b\": [{\"z\": 1, \"a\": true}], \"\\uffff\": 1, \"\\ud83d\\ude00\": 2, \"a\": {\"y\": null, \"x\": "
      "\"t\"}}");
  // U+1F600 is a surrogate pair, which sorts below U+FFFF by code unit.
  EXPECT_EQ(
      canonicalJson(QJsonValue(value)),
      QString::fromUtf8("{\"a\":{\"x\":\"t\",\"y\":null},\"b\":[{\"a\":true,\"z\":1}],\"\xF0\x9F\x98\x80\":2,"
                        "\"\xEF\xBF\xBF\":1}"));
  // A missing payload and a JSON null give the same text, so a record without a payload can still
  // be compared.
  EXPECT_EQ(canonicalJson(std::nullopt), "null");
  EXPECT_EQ(canonicalJson(QJsonValue("dark")), "\"dark\"");
}

// The outer keys follow a fixed order that is not alphabetical, which a QJsonObject could not keep
// because it sorts its keys. That is why the bytes are compared and not the parsed objects. The
// payload is sorted: "value" is given first here but written after "key".
TEST(SyncRecords, AChangeIsWrittenInItsKeyOrderAndReadBack) {
  SyncChange change{"settings", "u", kRecordsReal,
                    false,      1,   QJsonObject{{"value", "dark"}, {"key", "theme_mode"}}};
  EXPECT_EQ(change.toJson().toJson(), "{\"entity\":\"settings\",\"uid\":\"u\",\"hlc\":\"" +
                                          kRecordsReal.toUtf8() +
                                          "\",\"deleted\":false,\"schema_version\":1,\"payload\":{\"key\":"
                                          "\"theme_mode\",\"value\":\"dark\"}}");
  EXPECT_EQ(SyncChange::read(QJsonDocument::fromJson(change.toJson().toJson()).object()), change);
  // A deletion writes its payload as an explicit null instead of leaving the key out.
  SyncChange tomb{"settings", "u", kRecordsReal, true, 1, std::nullopt};
  EXPECT_TRUE(tomb.toJson().toJson().endsWith("\"payload\":null}"));
  EXPECT_EQ(tomb.debugText(), "SyncChange(settings:u hlc=" + kRecordsReal + " deleted=true v1)");

  // A payload that is not an object, here an array, is read as no payload and does not fail the
  // whole change.
  const SyncChange listed = SyncChange::read(recordsJson(
      R"({"entity":"settings","uid":"u","hlc":"h","deleted":false,"schema_version":1,"payload":[1]})"));
  EXPECT_EQ(listed.payload, std::nullopt);

  const PushRequest request{"b1", 4, {tomb}};
  EXPECT_TRUE(request.toJson().startsWith("{\"batch_id\":\"b1\",\"cursor\":4,\"changes\":[{\"entity\""));
}

// One bad field fails the whole page, so a cursor is never taken from a reply that was only half
// understood.
TEST(SyncRecords, RepliesMissingOrMistypingAFieldFail) {
  // The first four break the page itself: has_more missing, next_cursor as text, next_cursor as
  // 3.5, changes as an object. The other three break a change: no seq, deleted as text, device_id
  // as a number. An absent device_id is accepted, a mistyped one is not.
  const char* const bad[] = {
      R"({"next_cursor":3,"max_schema_version":1,"changes":[]})",
      R"({"next_cursor":"3","has_more":false,"max_schema_version":1,"changes":[]})",
      R"({"next_cursor":3.5,"has_more":false,"max_schema_version":1,"changes":[]})",
      R"({"next_cursor":3,"has_more":false,"max_schema_version":1,"changes":{}})",
      R"({"next_cursor":3,"has_more":false,"max_schema_version":1,"changes":[{"entity":"settings","uid":"u","hlc":"h","deleted":false,"schema_version":1}]})",
      R"({"next_cursor":3,"has_more":false,"max_schema_version":1,"changes":[{"seq":1,"entity":"settings","uid":"u","hlc":"h","deleted":"no","schema_version":1}]})",
      R"({"next_cursor":3,"has_more":false,"max_schema_version":1,"changes":[{"seq":1,"entity":"settings","uid":"u","hlc":"h","deleted":false,"schema_version":1,"device_id":7}]})",
  };
  for (const char* text : bad)
    EXPECT_THROW(PullPage::read(recordsJson(text)), SyncReplyFormatException) << text;

  // A change without a device came from another device.
  const PullPage page = PullPage::read(recordsJson(
      R"({"next_cursor":3,"has_more":true,"max_schema_version":1,"changes":[{"seq":3,"entity":"settings","uid":"u","hlc":"h","deleted":true,"schema_version":1,"payload":null}]})"));
  ASSERT_EQ(page.changes.size(), 1);
  EXPECT_EQ(page.changes[0].deviceId, std::nullopt);
  EXPECT_TRUE(page.hasMore);

  // next_after has to be present even on the last page, where it is null. Leaving it out is an
  // error, so a truncated reply cannot pass for the end of the snapshot.
  EXPECT_THROW(
      SnapshotPage::read(recordsJson(R"({"state":[],"has_more":false,"cursor":1,"max_schema_version":1})")),
      SyncReplyFormatException);
  const SnapshotPage last = SnapshotPage::read(
      recordsJson(R"({"state":[],"next_after":null,"has_more":false,"cursor":1,"max_schema_version":1})"));
  EXPECT_EQ(last.nextAfter, std::nullopt);
}

// The rejected list is read leniently, unlike the required fields: an unusable entry is skipped
// and the rest of the reply still counts.
TEST(SyncRecords, PushRepliesReadOnlyIntegerRejectedIndexes) {
  // Has no braces, so each case can put its own "rejected" member, with its trailing comma, in
  // front.
  const char* const base =
      R"("accepted_until_seq":9,"first_seq":8,"server_time":5,"max_schema_version":1,"replayed":false)";
  struct Case {
    QString rejected;
    QList<int> expected;
  };
  // A missing list and one that is an object both give no indexes. In the last case only 2
  // survives: "1" is text, 1.5 is fractional, 3 is not an object and -1 is negative.
  const Case cases[] = {{"", {}},
                        {R"("rejected":{"index":1},)", {}},
                        {R"("rejected":[{"index":2},{"index":"1"},{"index":1.5},3,{"index":-1}],)", {2}}};
  for (const Case& c : cases) {
    const QByteArray text = "{" + c.rejected.toUtf8() + base + "}";
    EXPECT_EQ(PushResult::read(QJsonDocument::fromJson(text).object()).rejected, c.expected)
        << text.constData();
  }
  // Here server_time is missing, and as a required field it fails the reply.
  EXPECT_THROW(PushResult::read(recordsJson(
                   R"({"accepted_until_seq":9,"first_seq":8,"max_schema_version":1,"replayed":false})")),
               SyncReplyFormatException);
}

// The later stamp wins, and an equal real stamp means the same change, skipped even if the
// payloads differ. Only equal zero stamps go on to the contents: a deletion beats a value, and
// between two values the greater one wins.
TEST(SyncRecords, WhichVersionWins) {
  // The two payloads first differ at "dark" against "light", and d sorts before l, so light is the
  // greater one in the ties below.
  const QJsonObject dark{{"key", "theme_mode"}, {"value", "dark"}};
  const QJsonObject light{{"key", "theme_mode"}, {"value", "light"}};
  const QString older = QStringLiteral("1600000000000-0000-0123456789abcdef0123456789abcdef");
  struct Case {
    const char* name;
    SyncChange incoming;
    std::optional<HeldRecordVersion> live, parked;
    IncomingVerdict expected;
  };
  // A parked version guards like a live one: an older value cannot bring back a record whose
  // deletion is parked. The verdicts differ in a lost zero tie, though: against a live value it is
  // tieKeptLocal, against a parked one skippedOlder.
  const Case cases[] = {
      {"nothing held",
       {"settings", "u", older, false, 1, dark},
       std::nullopt,
       std::nullopt,
       IncomingVerdict::apply},
      {"older",
       {"settings", "u", older, false, 1, dark},
       HeldRecordVersion{kRecordsReal, false, light},
       std::nullopt,
       IncomingVerdict::skippedOlder},
      {"older than a tombstone",
       {"settings", "u", older, false, 1, dark},
       std::nullopt,
       HeldRecordVersion{kRecordsReal, true, std::nullopt},
       IncomingVerdict::skippedOlder},
      {"same change again",
       {"settings", "u", kRecordsReal, false, 1, dark},
       HeldRecordVersion{kRecordsReal, false, light},
       std::nullopt,
       IncomingVerdict::skippedOlder},
      {"two zero deletions",
       {"settings", "u", kRecordsZero, true, 1, std::nullopt},
       HeldRecordVersion{kRecordsZero, true, std::nullopt},
       std::nullopt,
       IncomingVerdict::skippedOlder},
      {"zero deletion against a value",
       {"settings", "u", kRecordsZero, true, 1, std::nullopt},
       HeldRecordVersion{kRecordsZero, false, light},
       std::nullopt,
       IncomingVerdict::apply},
      {"zero tie, local greater",
       {"settings", "u", kRecordsZero, false, 1, dark},
       HeldRecordVersion{kRecordsZero, false, light},
       std::nullopt,
       IncomingVerdict::tieKeptLocal},
      {"zero tie, parked greater",
       {"settings", "u", kRecordsZero, false, 1, dark},
       std::nullopt,
       HeldRecordVersion{kRecordsZero, false, light},
       IncomingVerdict::skippedOlder},
      {"zero tie, incoming greater",
       {"settings", "u", kRecordsZero, false, 1, light},
       HeldRecordVersion{kRecordsZero, false, dark},
       std::nullopt,
       IncomingVerdict::apply},
      {"zero tie, equal values",
       {"settings", "u", kRecordsZero, false, 1, light},
       HeldRecordVersion{kRecordsZero, false, light},
       std::nullopt,
       IncomingVerdict::skippedOlder},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judgeIncomingRecord(c.incoming, c.live, c.parked), c.expected) << c.name;

  // A missing stamp loses to one that exists; otherwise the later one is returned, 1700000000000
  // over 1600000000000.
  EXPECT_EQ(newerHlc(std::nullopt, older), older);
  EXPECT_EQ(newerHlc(kRecordsReal, older), kRecordsReal);
  EXPECT_EQ(applyOutcomeDebugText(ApplyOutcome::tieKeptLocal), "ApplyOutcome.tieKeptLocal");
}

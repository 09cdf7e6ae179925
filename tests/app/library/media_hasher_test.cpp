/*
 * Checks that file digests come out the same whether the host computes them over the seam channel
 * or the app computes them itself. The host side is a FakeHost with scripted replies, a HeldHost
 * that delays them, or the real HashChannel; a null messenger leaves the app on its own. The reply
 * decides the path: a map or an error is taken as the answer, an empty success makes the app hash
 * that one file, and "not implemented" makes the hasher stop asking for good. Batches, streams and
 * piecewise digests are then held to the results of single requests or to known hashes.
 */
#include "app/library/media_hasher.h"
#include "host/channels/hash_channel.h"
#include "seam/method_channel.h"
#include "tests/app/library/qt_printers.h"
#include "tests/support/await.h"
#include "tests/support/fake_host.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace seam = velodia::seam;
namespace vt = velodia::testing;
using velodia::FileDigests;
using velodia::MediaHasher;
using velodia::MediaHashException;

namespace {

// Both constants are the published digests of the three bytes "abc", so hashing in the app is
// checked against a value that no code here computes.
const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char* kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";

// The directory and its files are removed when this struct goes out of scope, so it has to outlive
// any task that still reads from it.
struct Files {
  QTemporaryDir dir;
  QString write(const QString& name, const QByteArray& bytes) const {
    // The QFile closes as it goes out of scope on return, which flushes the bytes to disk before a
    // hasher opens the returned path.
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
  }
};

// Gives the code of a MediaHashException, or an empty string when f throws nothing. An exception
// of another type passes through and fails the test. The await has to happen inside f, since that
// is where a task's failure is thrown.
QString codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const MediaHashException& e) {
    return e.code();
  }
  return {};
}

TEST(MediaHasher, TakesTheHostsAnswerAndAsksForTheChosenDigests) {
  vt::FakeHost host;
  host.answer("velodia/hash", "digests",
              seam::MethodReply::success(seam::ValueMap{{"sha256", "aa"}, {"sha1", "bb"}}));
  MediaHasher hasher(host.appMessenger());
  EXPECT_EQ(vt::await(hasher.fileDigests("/x/y.mp3", true, true)), (FileDigests{"aa", "bb"}));
  const auto calls = host.callsTo("velodia/hash", "digests");
  // Both digests are asked for in one call, with flags in the argument map. The size is asserted
  // first because the next check reads calls[0].
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].argument,
            seam::Value(seam::ValueMap{{"path", "/x/y.mp3"}, {"sha256", true}, {"sha1", true}}));
  EXPECT_EQ(vt::await(hasher.fileSha256("/x/y.mp3")), "aa");
}

TEST(MediaHasher, AnAbsentDigestIsAbsentAndFailsFileSha256) {
  vt::FakeHost host;
  host.answer("velodia/hash", "digests", seam::MethodReply::success(seam::ValueMap{{"sha1", "bb"}}));
  MediaHasher hasher(host.appMessenger());
  EXPECT_EQ(vt::await(hasher.fileDigests("/a", true, true)), (FileDigests{std::nullopt, "bb"}));

  vt::FakeHost odd;
  // A reply of the wrong shape, here a list where a map is expected, reads as a map without
  // digests: no error, and the channel still counts as present.
  odd.answer("velodia/hash", "digests", seam::MethodReply::success(seam::ValueList{"x"}));
  MediaHasher oddHasher(odd.appMessenger());
  EXPECT_EQ(vt::await(oddHasher.fileDigests("/a", true, true)), FileDigests{});
  EXPECT_TRUE(oddHasher.channelAvailable());
  EXPECT_EQ(codeOf([&] { vt::await(hasher.fileSha256("/a")); }), "io");
  // In a batch, such a file is a failed hash: its slot stays empty.
  const auto slots = vt::await(velodia::hashNewFiles(&hasher, {"/a"}));
  // The reply did carry a sha1, so this also shows that a slot without sha256 is dropped whole and
  // not half filled.
  ASSERT_EQ(slots.size(), 1);
  EXPECT_FALSE(slots[0].has_value());
}

TEST(MediaHasher, HostErrorsKeepTheirCode) {
  for (const char* code : {"not_found", "io", "args"}) {
    vt::FakeHost host;
    host.answer("velodia/hash", "digests", seam::MethodReply::error(code));
    MediaHasher hasher(host.appMessenger());
    EXPECT_EQ(codeOf([&] { vt::await(hasher.fileDigests("/a")); }), code);
    // An error is still an answer, so it must neither mark the channel as missing nor start
    // hashing in the app. That fallback reports an unreadable file as "io", so "not_found" and
    // "args" can only have come from the host.
    EXPECT_TRUE(hasher.channelAvailable());
  }
  EXPECT_EQ(MediaHashException("not_found").toString(), "MediaHashException(not_found)");
}

TEST(MediaHasher, NoAnswerUsesTheFallbackOnceAndAMissingChannelForGood) {
  Files files;
  const QString path = files.write("abc.mp3", "abc");
  vt::FakeHost host;
  int answered = 0;
  // An empty value in a successful reply counts as no answer. The counter shows whether the hasher
  // keeps asking afterwards: two requests must give two calls.
  host.answer("velodia/hash", "digests", [&](const seam::Value&) {
    ++answered;
    return seam::MethodReply::success(seam::Value());
  });
  MediaHasher hasher(host.appMessenger());
  EXPECT_EQ(vt::await(hasher.fileDigests(path, true, true)), (FileDigests{kAbcSha256, kAbcSha1}));
  EXPECT_TRUE(hasher.channelAvailable());
  vt::await(hasher.fileDigests(path));
  EXPECT_EQ(answered, 2);

  vt::FakeHost bare;  // no handler: "not implemented"
  MediaHasher alone(bare.appMessenger());
  EXPECT_EQ(vt::await(alone.fileDigests(path, false, true)), (FileDigests{std::nullopt, kAbcSha1}));
  EXPECT_FALSE(alone.channelAvailable());
  EXPECT_EQ(vt::await(alone.fileDigests(path, false, false)), FileDigests{});
  EXPECT_EQ(bare.calls().size(), 0);  // never asked again
  // Once the app hashes by itself, a file that does not exist fails with "io", not with the host's
  // "not_found".
  EXPECT_EQ(codeOf([&] { vt::await(alone.fileDigests(files.dir.filePath("gone.mp3"))); }), "io");
}

TEST(MediaHasher, AgreesWithTheRealHostChannel) {
  Files files;
  QByteArray bytes;
  // The cast keeps the low byte, so the content cycles through all 256 byte values: i = 37 gives
  // 259, stored as 3.
  for (int i = 0; i < 3'000'000; ++i) bytes.append(char(i * 7));
  const QString path = files.write("big.flac", bytes);
  seam::MessageHub hub;
  auto channel = std::make_shared<velodia::host::HashChannel>();
  velodia::host::installChannel(hub.host(), "velodia/hash", channel);
  MediaHasher viaHost(hub.app());
  MediaHasher inApp(nullptr);
  EXPECT_EQ(vt::await(viaHost.fileDigests(path, true, true)), vt::await(inApp.fileDigests(path, true, true)));
  // Without this check the comparison could pass for nothing: with the channel missing, both
  // hashers would have hashed in the app.
  EXPECT_TRUE(viaHost.channelAvailable());
}

// A batch takes the same turns as fileDigests: no answer hashes that file in
// the App, a missing channel sends the rest of the process there.
TEST(HashNewFiles, FallsBackAsSingleRequestsDo) {
  Files files;
  const QString abc = files.write("abc.mp3", "abc");
  // The same path twice and one missing file: each position needs its own slot, and the failure
  // must not disturb the others.
  const QStringList paths{abc, abc, files.dir.filePath("gone.mp3")};
  const FileDigests both{kAbcSha256, kAbcSha1};

  vt::FakeHost silent;
  silent.answer("velodia/hash", "digests", seam::MethodReply::success(seam::Value()));
  MediaHasher silentHasher(silent.appMessenger());
  auto slots = vt::await(velodia::hashNewFiles(&silentHasher, paths));
  EXPECT_EQ(slots, (QList<std::optional<FileDigests>>{both, both, std::nullopt}));
  EXPECT_TRUE(silentHasher.channelAvailable());
  // One call per path, so the repeated file is asked for twice and not merged.
  EXPECT_EQ(silent.calls().size(), 3);

  vt::FakeHost missing;
  int asked = 0;
  // A handler that itself replies "not implemented" stands in for a missing one, so that the
  // requests can be counted.
  missing.answer("velodia/hash", "digests", [&](const seam::Value&) {
    ++asked;
    return seam::MethodReply::notImplemented();
  });
  MediaHasher missingHasher(missing.appMessenger());
  slots = vt::await(velodia::hashNewFiles(&missingHasher, paths));
  EXPECT_EQ(slots, (QList<std::optional<FileDigests>>{both, both, std::nullopt}));
  EXPECT_FALSE(missingHasher.channelAvailable());
  EXPECT_EQ(asked, 3);  // all three were in flight at once
  slots = vt::await(velodia::hashNewFiles(&missingHasher, {abc}));
  EXPECT_EQ(slots, (QList<std::optional<FileDigests>>{both}));
  // The count stays at 3 because the hasher remembers the missing channel from the first batch and
  // hashes the second one in the app.
  EXPECT_EQ(asked, 3);

  MediaHasher unwired(nullptr);
  slots = vt::await(velodia::hashNewFiles(&unwired, {abc}));
  EXPECT_EQ(slots, (QList<std::optional<FileDigests>>{both}));
  EXPECT_FALSE(unwired.channelAvailable());
}

// A stream hands out any range, in any order, as the whole batch answers it;
// a range already answered is ready at once.
TEST(FileHashStream, RangesAnswerAsTheWholeBatchDoes) {
  Files files;
  QStringList paths;
  // The contents repeat every five files, so f0 and f5 share a digest, while file 13 is never
  // written and must leave its slot empty.
  for (int i = 0; i < 21; ++i)
    paths.append(i == 13 ? files.dir.filePath("gone.mp3")
                         : files.write(QString("f%1.mp3").arg(i), QByteArray::number(i % 5)));
  MediaHasher hasher(nullptr);
  const auto whole = vt::await(velodia::hashNewFiles(&hasher, paths));
  ASSERT_EQ(whole.size(), paths.size());
  EXPECT_FALSE(whole[13].has_value());
  EXPECT_TRUE(whole[20].has_value());

  velodia::FileHashStream stream(&hasher, paths);
  const struct {
    // The last files are asked for first. {16, 10} runs past the end and yields 5 slots, {21, 3}
    // starts at the end and yields none, and {0, 21} overlaps the ranges before it.
    qsizetype from, count;
  } ranges[] = {{16, 10}, {0, 8}, {8, 8}, {0, 21}, {21, 3}, {5, 0}};
  QList<velodia::Task<QList<std::optional<FileDigests>>>> asked;
  // All ranges are requested before the first is awaited, so they overlap while work is still
  // open.
  for (const auto& r : ranges) asked.append(stream.digests(r.from, r.count));
  for (qsizetype k = 0; k < asked.size(); ++k) {
    // Clamps as the stream should: for {16, 10} the count is min(10, 21 - 16) = 5. A negative
    // length would make mid return the whole rest, hence the lower bound of 0 below.
    const qsizetype from = ranges[k].from, count = std::min(ranges[k].count, paths.size() - from);
    EXPECT_EQ(vt::await(asked[k]), whole.mid(from, std::max<qsizetype>(count, 0))) << k;
  }
  EXPECT_TRUE(stream.digests(3, 4).isDone());
}

TEST(HashFileOnWorker, RangesAlgorithmsAndFailures) {
  Files files;
  const QString path = files.write("range.bin", "0123456789abcdefghij");
  // The numbers are a start and a length: 10 bytes from offset 5. Read as an end offset, the 10
  // would leave just "56789".
  const auto md5 = vt::await(velodia::hashFileOnWorker(path, {"md5"}, 5, 10));
  // MD5 of "56789abcde".
  EXPECT_EQ(md5.value("md5"),
            QString::fromLatin1(QCryptographicHash::hash("56789abcde", QCryptographicHash::Md5).toHex()));
  EXPECT_EQ(md5.size(), 1);
  // An algorithm that is not supported fails with the same code as a file that cannot be read.
  EXPECT_EQ(codeOf([&] { vt::await(velodia::hashFileOnWorker(path, {"sha512"})); }), "io");
  EXPECT_EQ(codeOf([&] { vt::await(velodia::hashFileOnWorker(path + ".none", {"sha1"})); }), "io");
}

// A host that holds every request until the test answers it.
struct HeldHost {
  seam::MessageHub hub;
  // Requests in order of arrival, each with its path. One leaves the list when it is answered, so
  // the length is the number in flight.
  QList<std::pair<QString, seam::MethodResult>> held;
  int mostInFlight = 0;
  HeldHost() {
    // The handler captures this, so a HeldHost must stay where it was built and not be copied or
    // moved while its hub is in use.
    seam::MethodChannel(hub.host(), "velodia/hash")
        .setHandler([this](const seam::MethodCall& call, seam::MethodResult r) {
          held.append({seam::ArgMap(call.argument).text("path").value_or(""), r});
          mostInFlight = std::max(mostInFlight, int(held.size()));
        });
  }
  void answerFirst() {
    // The request is taken off before it is answered, so a new one sent in response is not counted
    // together with the finished one.
    auto [path, result] = held.takeFirst();
    if (path.endsWith("bad"))
      result.error("not_found");
    else
      result.success(seam::ValueMap{{"sha256", QString("256-" + path)}, {"sha1", QString("1-" + path)}});
  }
};

TEST(HashNewFiles, AtMostEightInFlightAndSlotsStayInOrder) {
  for (int n : {0, 3, 20}) {
    HeldHost host;
    MediaHasher hasher(host.hub.app());
    QStringList paths;
    // Every fifth path ends in "bad", such as "/f4bad", and gets an error from answerFirst.
    for (int i = 0; i < n; ++i) paths.append(QStringLiteral("/f%1%2").arg(i).arg(i % 5 == 4 ? "bad" : ""));
    auto task = velodia::hashNewFiles(&hasher, paths);
    vt::drainEvents();
    EXPECT_EQ(int(host.held.size()), std::min(n, 8)) << n;
    // Each answer frees one place, and draining the events lets the next request arrive before the
    // loop looks again. It ends once nothing is held.
    while (!host.held.isEmpty()) {
      host.answerFirst();
      vt::drainEvents();
    }
    const auto slots = vt::await(task);
    EXPECT_EQ(host.mostInFlight, std::min(n, 8));
    ASSERT_EQ(slots.size(), n);
    for (int i = 0; i < n; ++i) {
      if (i % 5 == 4) {
        EXPECT_FALSE(slots[i].has_value()) << i;
      } else {
        ASSERT_TRUE(slots[i].has_value()) << i;
        // The host builds the digest from the path, so a result in the wrong slot would show up
        // here.
        EXPECT_EQ(slots[i]->sha1, "1-" + paths[i]);
      }
    }
  }
}

// A digest fed a file's first bytes and then pieces is the digest of the
// whole; a file shorter than asked, or a digest already finished, gives none.
TEST(StreamSha256, FilePrefixesAndPiecesMakeTheWhole) {
  Files files;
  const QByteArray bytes = QByteArray("abcdefghij").repeated(300 * 1024);  // three blocks of the read
  const QString path = files.write("f", bytes);
  const QString whole =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  struct Case {
    const char* name;
    qint64 fromFile;
    bool read;
  } cases[] = {
      {"pieces only", 0, true},
      {"a prefix of the file", 1'234'567, true},
      {"all of the file", bytes.size(), true},
      {"more than the file holds", bytes.size() + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velodia::StreamSha256 digest;
    EXPECT_EQ(digest.addFile(path, c.fromFile), c.read);
    if (!c.read) continue;
    // Feeds what the file prefix left over. From 1'234'567 that is 26 pieces of 70'000 and a last
    // one of 17'433; with the whole file already added the loop does not run.
    for (qint64 at = c.fromFile; at < bytes.size(); at += 70'000)
      digest.add(bytes.constData() + at, std::min<qint64>(70'000, bytes.size() - at));
    EXPECT_EQ(digest.bytes(), bytes.size());
    EXPECT_EQ(digest.finish(), whole);
    EXPECT_EQ(digest.finish(), QString());
  }
  velodia::StreamSha256 missing;
  EXPECT_FALSE(missing.addFile(files.dir.filePath("none"), 1));
  velodia::StreamSha256 abc;
  abc.add("abc", 3);
  EXPECT_EQ(abc.finish(), kAbcSha256);
}

}  // namespace

// Hashing a large file through the "velodia/hash" channel: both digests from
// one read, beside the system's sha256sum and sha1sum on the same file.
//   hash_bench [size in MiB, default 1024]

#include "host/channels/hash_channel.h"
#include "seam/method_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <random>

namespace {

using velodia::seam::MethodReply;

// The fixed seed gives the same content on each run. One chunk is refilled for every write, and
// the last write is cut to the bytes left. The file is closed on return, before anything reads it.
void writeFile(const QString& path, qint64 bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
  std::mt19937_64 random(42);
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  for (qint64 written = 0; written < bytes; written += chunk.size()) {
    auto* words = reinterpret_cast<quint64*>(chunk.data());
    for (qsizetype i = 0; i < chunk.size() / 8; ++i) words[i] = random();
    f.write(chunk.constData(), std::min<qint64>(chunk.size(), bytes - written));
  }
}

// For a command-line tool only `sha256` is filled, with whatever digest that tool printed.
struct Run {
  double seconds = 0;
  QString sha1;
  QString sha256;
};

// Sends one call from the app side and runs the event loop until the answer arrives. The callback
// writes to the local `reply`, so this must not return before then. An error answer ends the
// program with status 1.
Run throughChannel(velodia::seam::MessageHub& hub, const QString& path) {
  std::optional<MethodReply> reply;
  QElapsedTimer timer;
  timer.start();
  velodia::seam::MethodChannel(hub.app(), QStringLiteral("velodia/hash"))
      .invoke(QStringLiteral("digests"), velodia::seam::ValueMap{{QStringLiteral("path"), path}},
              [&](const MethodReply& r) { reply = r; });
  while (!reply) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // The time is taken before the digests are unpacked, so it covers the call, the hashing and the
  // reply's delivery.
  Run run{timer.nsecsElapsed() / 1e9};
  if (!reply->isSuccess()) {
    std::fprintf(stderr, "channel answered %s\n", qPrintable(reply->code));
    std::exit(1);
  }
  run.sha1 = reply->value.toMap().value(QStringLiteral("sha1")).toText();
  run.sha256 = reply->value.toMap().value(QStringLiteral("sha256")).toText();
  return run;
}

// The time includes starting the process and its exit, which weighs more the smaller the file is.
// The wait has no time limit, since a large file may take long.
Run tool(const QString& program, const QString& path) {
  QProcess process;
  QElapsedTimer timer;
  timer.start();
  process.start(program, {path});
  process.waitForFinished(-1);
  Run run{timer.nsecsElapsed() / 1e9};
  // The tools print the digest, then spaces and the file name; the first field is the digest. For
  // sha1sum this is a SHA-1, despite the field's name.
  run.sha256 = QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
  const qint64 bytes = mib << 20;
  // The size is given in MiB but rates are in units of 10^6 bytes: 1024 MiB counts as 1073.7 MB.
  const double mb = bytes / 1e6;

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.bin"));
  std::printf("generating %lld MiB in %s\n", static_cast<long long>(mib), qPrintable(dir.path()));
  writeFile(path, bytes);

  velodia::seam::MessageHub hub;
  // The handler has to be installed on the host side before the first call is sent from the app
  // side.
  velodia::host::installChannel(hub.host(), QStringLiteral("velodia/hash"),
                                std::make_shared<velodia::host::HashChannel>());

  // The file was just written, so every run reads it from the page cache.
  throughChannel(hub, path);  // warm-up
  // Only this second pass is reported; the first also bears any one-time setup.
  const Run channel = throughChannel(hub, path);
  const Run sha256sum = tool(QStringLiteral("sha256sum"), path);
  const Run sha1sum = tool(QStringLiteral("sha1sum"), path);

  std::printf("%-34s %8.3f s %9.1f MB/s\n", "channel, SHA-1 + SHA-256, one read", channel.seconds,
              mb / channel.seconds);
  std::printf("%-34s %8.3f s %9.1f MB/s\n", "sha256sum", sha256sum.seconds, mb / sha256sum.seconds);
  std::printf("%-34s %8.3f s %9.1f MB/s\n", "sha1sum", sha1sum.seconds, mb / sha1sum.seconds);
  // Adds the two separate times, which is what running the tools one after the other costs, to set
  // against the channel's single read.
  std::printf("%-34s %8.3f s %9.1f MB/s\n", "sha256sum + sha1sum, two reads",
              sha256sum.seconds + sha1sum.seconds, mb / (sha256sum.seconds + sha1sum.seconds));
  // The SHA-1 is compared with sha1sum.sha256, where tool() puts the output of either program. A
  // mismatch also shows in the exit status, so a script can notice it.
  const bool same = channel.sha256 == sha256sum.sha256 && channel.sha1 == sha1sum.sha256;
  std::printf("digests %s the tools'\n", same ? "match" : "DIFFER FROM");
  return same ? 0 : 1;
}

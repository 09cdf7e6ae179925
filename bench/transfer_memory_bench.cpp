// Resident memory while the transfer client moves 1 GiB each way over
// loopback: the bodies must stream, never sit whole in memory.
#include "app/cloud/media/transfer_http_client.h"
#include "tests/support/fakecloud/bulk_http_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// VmHWM is the highest resident size the process has reached so far. It does not fall when memory
// is freed, so two readings differ by the growth between them. Gives -1 when the file cannot be
// opened or has no such line.
qint64 benchPeakResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // A line "VmHWM:   5120 kB" loses its six-character label, then its padding, and its first word
  // gives 5120.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

// The task moves on through this thread's event loop, so the loop is turned by hand until it is
// done. The result comes back by value and so outlasts the temporary tasks callers pass.
template <typename T>
T benchAwait(const velodia::Task<T>& task) {
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return task.result();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() << 20 : qint64(1) << 30;
  QTemporaryDir dir;
  velodia::TransferHttpClientOptions options;
  options.urlPolicy.allowLoopbackHttp = true;
  velodia::TransferHttpClient client(options, velodia::Clock::system());
  velodia::testing::BulkHttpPeer peer;
  peer.getSize = size;

  QFile source(dir.filePath(QStringLiteral("source")));
  source.open(QIODevice::WriteOnly);
  // Growing the empty file gives a body of zeros without building it in memory here.
  source.resize(size);
  source.close();

  // A small transfer first, so the figures leave out what any first request costs.
  benchAwait(client.putBytes(velodia::MediaPut{peer.url(), {}}, QByteArray(1024, 'w')));
  const qint64 base = benchPeakResidentKiB();

  QElapsedTimer timer;
  timer.start();
  const velodia::PutResult put =
      benchAwait(client.putFile(velodia::MediaPut{peer.url(), {}}, source.fileName()));
  const qint64 putMs = timer.restart();
  const qint64 afterPut = benchPeakResidentKiB();
  const QString target = dir.filePath(QStringLiteral("target"));
  const int status = benchAwait(client.streamDownload(peer.url(), {}, target, {}));
  const qint64 getMs = timer.elapsed();
  // Also compared with base below, so the download's figure includes any growth the upload caused.
  const qint64 afterGet = benchPeakResidentKiB();

  std::printf("transfer of %lld MiB each way\n", static_cast<long long>(size >> 20));
  // The peer's count includes the 1024 bytes of the small first transfer, so they are taken off.
  std::printf("putFile: status %d, %lld bytes received, %lld ms, peak resident growth %lld KiB\n", put.status,
              static_cast<long long>(peer.received - 1024), static_cast<long long>(putMs),
              static_cast<long long>(afterPut - base));
  std::printf("streamDownload: status %d, %lld bytes written, %lld ms, peak resident growth %lld KiB\n",
              status, static_cast<long long>(QFile(target).size()), static_cast<long long>(getMs),
              static_cast<long long>(afterGet - base));
  return 0;
}

// The marked folders of every library file at 100,000 files in ten folders:
// the first read, one question per file, and keeping up with an import that
// adds ten files per transaction.

#include "app/cloud/media/library_file_roots.h"
#include "app/storage/library_index_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velodia;

namespace {

// The batches add 500 x 10 = 5,000 files on top of these, numbered 100000 to 104999, so no key of
// the first fill comes up again.
constexpr int kRootsBenchFiles = 100000;
constexpr int kRootsBenchBatches = 500;

// Polls in slices of at most 1 ms instead of sleeping until an event, so a finished task is
// noticed even if no event announces it.
template <typename T>
decltype(auto) rootsBenchAwait(const Task<T>& task) {
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  QCoreApplication::processEvents();
  return task.result();
}

// One transaction per call, so the big fill commits once and each later batch of ten commits as a
// unit. File 100009 goes to root-9 with the key "key-100009.mp3"; the questions below build their
// keys by the same pattern, so change both together.
void rootsBenchInsert(SqliteConnection& c, int from, int count) {
  c.transaction([&] {
    for (int i = from; i < from + count; ++i)
      c.execute(
          QStringLiteral("INSERT INTO library_file_model (root_id, relative_path, size, modified_at, sha1, "
                         "file_key, seen_at) VALUES (?, ?, 1, 1, 'x', ?, 1)"),
          {QStringLiteral("root-%1").arg(i % 10), QStringLiteral("f%1.mp3").arg(i),
           QStringLiteral("key-%1.mp3").arg(i)});
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  LibraryIndexDatabase index(dir.path());
  // The roots are stored before the files that name them by root_id.
  rootsBenchAwait(index.run([](SqliteConnection& c) {
    for (int r = 0; r < 10; ++r)
      c.execute(QStringLiteral("INSERT INTO library_root_model (id, kind, path, display_name, available, "
                               "added_at) VALUES (?, 'folder', ?, 'r', 1, '2024-01-01T00:00:00.000Z')"),
                {QStringLiteral("root-%1").arg(r), QStringLiteral("/m/%1").arg(r)});
    rootsBenchInsert(c, 0, kRootsBenchFiles);
  }));
  // Handles events left over from the fill before the object under test exists.
  QCoreApplication::processEvents();

  QElapsedTimer timer;
  timer.start();
  // The constructor is inside the timed span, together with the wait for the first load.
  LibraryFileRoots roots(&index);
  rootsBenchAwait(roots.loaded());
  std::printf("first read of %d files: %lld ms\n", kRootsBenchFiles, static_cast<long long>(timer.elapsed()));

  timer.restart();
  // Each key was inserted once, under one root, so one id per key adds up to 100,000. A smaller
  // sum in the output shows questions left without an answer.
  qsizetype found = 0;
  for (int i = 0; i < kRootsBenchFiles; ++i)
    found += roots.rootIdsOf(QStringLiteral("key-%1.mp3").arg(i)).size();
  const qint64 askMs = timer.elapsed();
  // Milliseconds to nanoseconds, shared out: 50 ms over 100,000 questions is 500 ns each.
  std::printf("%d questions (%lld answered): %lld ms, %.0f ns each\n", kRootsBenchFiles,
              static_cast<long long>(found), static_cast<long long>(askMs), askMs * 1e6 / kRootsBenchFiles);

  // As an import does: ten files per transaction, each one waited for.
  std::vector<qint64> times;
  for (int b = 0; b < kRootsBenchBatches; ++b) {
    rootsBenchAwait(
        index.run([b](SqliteConnection& c) { rootsBenchInsert(c, kRootsBenchFiles + b * 10, 10); }));
    // Started once the insert is done, so the write itself is not counted.
    QElapsedTimer batch;
    batch.start();
    // Not catching up could also mean that the change has not been noticed yet, so the last key of
    // the batch must be found as well: key-100009.mp3 for batch 0.
    while (roots.isCatchingUp() ||
           roots.rootIdsOf(QStringLiteral("key-%1.mp3").arg(kRootsBenchFiles + b * 10 + 9)).isEmpty())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    times.push_back(batch.nsecsElapsed() / 1000);
  }
  // Sorted so that the middle element, number 250 of 500 counting from 0, is the median and the
  // last one the worst.
  std::sort(times.begin(), times.end());
  std::printf("%d batches of 10 new files: median %lld us, worst %lld us to follow one\n", kRootsBenchBatches,
              static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.back()));
  return 0;
}

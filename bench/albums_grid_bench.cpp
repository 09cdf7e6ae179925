// The albums grid over 10,000 albums with thumbnails: how long until the
// first grid is painted (with placeholders, then with the pictures in view),
// what one wheel step costs (moving the offset and painting the tiles in
// view, while their pictures decode and once they are decoded) and the
// resident memory after scrolling through the whole grid.
//
//   albums_grid_bench [albums]      (default 10000; runs on the offscreen platform)
#include "bench/bench_memory.h"
#include "app/messages/localization_scope.h"
#include "app/ui/library/albums_grid.h"
#include "app/ui/library/artwork_image.h"
#include "kits/quillon/ql_typography.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velodia;

namespace {


// A few distinct pictures in both thumbnail sizes; every album's key is a
// hard link to one of them, so each album has files of its own to decode.
void gridBenchThumbnails(const QString& folder, int albums) {
  constexpr int distinct = 48;
  for (int d = 0; d < distinct; ++d) {
    for (int size : {512, 256}) {
      QImage image(size, size, QImage::Format_RGB32);
      QPainter p(&image);
      QLinearGradient g(0, 0, size, size);
      g.setColorAt(0, QColor::fromHsv((d * 37) % 360, 160, 220));
      g.setColorAt(1, QColor::fromHsv((d * 37 + 120) % 360, 200, 90));
      p.fillRect(image.rect(), g);
      for (int i = 0; i < 40; ++i)
        p.fillRect(QRect((i * 53 + d * 11) % size, (i * 97 + d * 7) % size, size / 10, size / 10),
                   QColor::fromHsv((i * 29 + d) % 360, 120, 240));
      p.end();
      image.save(QStringLiteral("%1/base%2_%3.png").arg(folder).arg(d).arg(size));
    }
  }
  for (int i = 0; i < albums; ++i)
    for (int size : {512, 256}) {
      const QByteArray from =
          QStringLiteral("%1/base%2_%3.png").arg(folder).arg(i % distinct).arg(size).toLocal8Bit();
      const QByteArray to = QStringLiteral("%1/art%2_%3.png").arg(folder).arg(i).arg(size).toLocal8Bit();
      if (::link(from.constData(), to.constData()) != 0)
        QFile::copy(QString::fromLocal8Bit(from), QString::fromLocal8Bit(to));
    }
}

// Until every picture asked for is decoded and delivered; each arrives as an event.
void gridBenchDrain() {
  while (ArtworkDecodeCache::instance().pendingCount() > 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
}

// The UI thread's own CPU time: on a loaded machine wall time also counts
// the waits for a free core.
double gridBenchThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct GridBenchFigures {
  double mean, median, p95, max;
};

GridBenchFigures gridBenchSummary(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  return {sum / double(ms.size()), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
  quillon::prepareFontFamily(quillon::QlFontFamily::notoSans);

  QTemporaryDir dir;
  QElapsedTimer prep;
  prep.start();
  gridBenchThumbnails(dir.path(), count);
  const QString folder = dir.path();
  setArtworkFolderLookup([folder] { return std::optional<QString>(folder); });
  QList<AlbumPtr> albums;
  albums.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto a = std::make_shared<AlbumGroup>();
    a->title = QStringLiteral("Album title number %1 of the library").arg(i);
    a->albumArtist = QStringLiteral("Artist %1").arg(i / 4);
    a->key = QStringLiteral("album %1:::artist %2").arg(i).arg(i / 4);
    a->artworkKey = QStringLiteral("art%1").arg(i);
    albums << a;
  }
  std::printf("albums grid, %d albums with thumbnails (made in %.1f s)\n", count, prep.nsecsElapsed() / 1e9);
  const double rssBefore = velodia::bench::residentMemoryMb().first;

  QWidget window;
  window.resize(1100, 760);
  LocalizationScope::install(&window, Locale{"en", {}, {}});
  AlbumsGridState state;
  QImage frame(QSize(1100, 760), QImage::Format_ARGB32_Premultiplied);
  const auto paint = [&](AlbumsGridView& grid) {
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    grid.viewport()->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  };

  // From a new view to its first painted frame, then to the frame with every picture in view.
  QElapsedTimer t;
  t.start();
  const double cpu0 = gridBenchThreadMs();
  auto* grid = new AlbumsGridView(state, &window);
  grid->setSemanticsLabel(QStringLiteral("Albums"));
  grid->setAlbums(albums);
  grid->setGeometry(0, 0, 1100, 760);
  window.show();
  paint(*grid);
  const double firstPaint = t.nsecsElapsed() / 1e6, firstPaintCpu = gridBenchThreadMs() - cpu0;
  gridBenchDrain();
  paint(*grid);
  const double withPictures = t.nsecsElapsed() / 1e6;
  const AlbumsGridLayout layout = grid->currentLayout();
  std::printf("%dx%d viewport: %d columns of %.0f px, %d rows\n", grid->viewport()->width(),
              grid->viewport()->height(), layout.columns, layout.tileWidth,
              albumsGridRowCount(layout, count));
  std::printf("first painted grid              %.1f ms (placeholders; UI thread CPU %.1f ms)\n", firstPaint,
              firstPaintCpu);
  std::printf("first grid with its thumbnails  %.1f ms\n", withPictures);

  auto* bar = grid->verticalScrollBar();
  const int wheel = bar->singleStep() * QApplication::wheelScrollLines();
  const auto measure = [&](const char* name, auto valueOf) {
    std::vector<double> ms, cpu;
    QElapsedTimer step;
    for (int i = 0; i < 300; ++i) {
      const int value = valueOf(i);
      const double c0 = gridBenchThreadMs();
      step.start();
      bar->setValue(value);
      paint(*grid);
      ms.push_back(step.nsecsElapsed() / 1e6);
      cpu.push_back(gridBenchThreadMs() - c0);
      // Decoded pictures arrive as events of their own, between frames.
      QCoreApplication::processEvents();
    }
    const GridBenchFigures f = gridBenchSummary(ms), c = gridBenchSummary(cpu);
    std::printf(
        "%-38s wall median %.2f p95 %.2f max %.2f ms | UI thread CPU mean %.2f median %.2f p95 %.2f ms\n",
        name, f.median, f.p95, f.max, c.mean, c.median, c.p95);
  };
  measure("wheel step, pictures decoding", [&](int i) { return (i + 1) * wheel; });
  gridBenchDrain();
  measure("wheel step, pictures decoded (back and forth)", [&](int i) { return (i % 2) * wheel; });
  measure("wheel step in the middle, decoding", [&](int i) { return bar->maximum() / 2 + i * wheel; });
  measure("jump anywhere", [&](int i) { return int((i * 7919LL * 97) % std::max(1, bar->maximum())); });

  // Every row in view once, each with its pictures decoded.
  for (int value = 0; value <= bar->maximum(); value += grid->viewport()->height()) {
    bar->setValue(value);
    paint(*grid);
    gridBenchDrain();
  }
  const auto [rss, hwm] = velodia::bench::residentMemoryMb();
  std::printf(
      "resident memory after scrolling through: VmRSS %.0f MB, VmHWM %.0f MB (%.0f MB before the view)\n",
      rss, hwm, rssBefore);
  return 0;
}

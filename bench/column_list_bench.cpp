// Scrolls the kit table over 100,000 rows and prints what one scroll step
// costs: moving the offset one wheel step and painting the rows in view,
// the work a frame does while the user scrolls.
//
//   column_list_bench [rows]      (default 100000; runs on the offscreen platform)
#include "kits/harbeck/hb_column_list.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_typography.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace harbeck;

int main(int argc, char** argv) {
  // Qt picks its platform while the QApplication is built, so this has to come first; a value
  // already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
  quillon::prepareFontFamily(quillon::QlFontFamily::notoSans);

  // Titles and artists are made ahead, so the callback only hands out copies; the album, year and
  // time strings are built on each call and count in the timings. The callback refers to these
  // vectors, so they are declared before the list and outlive it.
  std::vector<QString> titles(rows), artists(rows);
  for (int i = 0; i < rows; ++i) {
    titles[i] = QStringLiteral("Song title number %1 of the library").arg(i);
    artists[i] = QStringLiteral("Artist %1").arg(i / 12);
  }
  HbColumnList list;
  HbColumn title{"title", "Title", 0, 160};
  title.flexible = true;
  list.setColumns({title, HbColumn{"artist", "Artist", 200, 80}, HbColumn{"album", "Album", 200, 80},
                   HbColumn{"year", "Year", 60, 48, 800, false, true, true},
                   HbColumn{"time", "Time", 64, 48, 800, false, true, true}});
  list.setRowCount(rows);
  list.setCellText([&](int row, const HbColumn& c) -> QString {
    if (c.key == "title") return titles[row];
    if (c.key == "artist") return artists[row];
    if (c.key == "album") return QStringLiteral("Album %1").arg(row / 12);
    if (c.key == "year") return QString::number(1960 + row % 60);
    return QStringLiteral("3:%1").arg(row % 60, 2, 10, QLatin1Char('0'));
  });
  list.setSelection(HbRowSelection({5, 6, 7}, 7, 5));
  list.resize(1100, 760);
  list.show();
  // Lets the show and its layout take effect before the viewport's size is read for the frame.
  app.processEvents();

  QImage frame(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  auto* bar = list.verticalScrollBar();
  // Moving the bar alone would leave the painting to a later event. Rendering into the image
  // paints at once, so the caller's timer covers both the move and the paint. The fill clears the
  // frame before.
  const auto step = [&](int value) {
    bar->setValue(value);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    list.viewport()->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  };
  for (int i = 0; i < 20; ++i) step(i * 84);  // warm the glyph caches

  // Times 300 steps one by one and sorts them, so the median is entry 150, the p95 entry 285 and
  // the maximum the last.
  const auto measure = [&](const char* name, auto valueOf) {
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < 300; ++i) {
      t.start();
      step(valueOf(i));
      ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-28s mean %.3f ms  median %.3f ms  p95 %.3f ms  max %.3f ms\n", name, sum / ms.size(),
                ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
  };
  std::printf("column list, %d rows, %dx%d viewport\n", rows, list.viewport()->width(),
              list.viewport()->height());
  // The offset runs from 0 to 99 * 84 = 8316 and then starts over, so two of the 300 steps are
  // jumps back to the top.
  measure("wheel step at the top", [](int i) { return (i % 100) * 84; });
  measure("wheel step in the middle", [&](int i) { return bar->maximum() / 2 + (i % 100) * 84; });
  // Counts back from the maximum, so these steps scroll upwards.
  measure("wheel step at the end", [&](int i) { return bar->maximum() - (i % 100) * 84; });
  // Neighbouring steps lie 7919 * 28 = 221,732 apart, wrapped into the bar's range, in the same
  // order on every run. The inner max avoids a modulo by zero when all rows fit in the view.
  measure("jump anywhere", [&](int i) { return int((i * 7919LL * 28) % std::max(1, bar->maximum())); });
  return 0;
}

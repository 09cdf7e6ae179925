#pragma once

// A cold start of the program as it starts itself (the entry sequence over
// the real main window and host channels), watched for its first paints.
// Made once per process, after the QApplication.

#include "app/core/task.h"
#include "app/platform/settings_store.h"
#include "app/startup/app_root.h"
#include "app/startup/entry_sequence.h"
#include "app/startup/app_services.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/shell/library_window.h"
#include "bench/bench_library.h"
#include "host/host_channels.h"
#include "host/main_window.h"
#include "kits/harbeck/hb_column_list.h"
#include "seam/messenger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <ctime>

#include <sys/resource.h>
#include <unistd.h>

namespace velodia::bench {

// Milliseconds since this process started, from the kernel's start time.
inline double msSinceProcessStart() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  const double startTicks = fields.value(19).toDouble();  // field 22 of the file
  const double ticks = double(sysconf(_SC_CLK_TCK));
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  return (boot.tv_sec + boot.tv_nsec / 1e9 - startTicks / ticks) * 1000.0;
}

// CPU of all the process's threads so far.
inline double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The first paint inside the library window (`shownAt`) and the first of the
// songs list once it lists `expect` songs (`at`; with `expect` 0 the first
// paint inside the window); `lastListPaint` follows the list's paints once
// it lists them, `listPaints` counts all of them.
class FirstPaint : public QObject {
 public:
  QPointer<shell::LibraryWindow> window;
  int expect = 0;
  double shownAt = -1;
  double at = -1;
  double cpuMs = 0;  // of all the process's threads until `at`
  double lastListPaint = -1;
  int listPaints = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && window && o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      harbeck::HbColumnList* list = window->songsTableView()->list();
      const bool inside = window->isAncestorOf(w);
      if (inside && shownAt < 0) shownAt = msSinceProcessStart();
      if (w == list->viewport()) ++listPaints;
      if (w == list->viewport() && list->rowCount() >= expect) lastListPaint = msSinceProcessStart();
      const bool listed = expect == 0 ? inside : (w == list->viewport() && list->rowCount() >= expect);
      if (listed && at < 0) {
        at = msSinceProcessStart();
        cpuMs = processCpuMs();
      }
    }
    return QObject::eventFilter(o, e);
  }
};

// The program started over `data`, with its preferences in `config`.
struct WindowStart {
  seam::MessageHub hub;
  host::MainWindow window;
  FirstPaint paint;
  std::unique_ptr<AppServices> services;
  // Each step of the entry sequence, with the time it began.
  std::vector<std::pair<QString, double>> steps;
  std::optional<Task<AppRoot*>> started;

  WindowStart(const QString& data, const QString& config, int expectSongs) {
    PreferencesStore::setShared(std::make_shared<PreferencesStore>(std::make_shared<IniPreferences>(config)));
    window.resize(1280, 800);
    paint.expect = expectSongs;
    QCoreApplication::instance()->installEventFilter(&paint);
    host::installHostChannels(hub.host());
    StartOptions options;
    options.dataFolder = data;
    options.trace = [this](const QString& step) { steps.emplace_back(step, msSinceProcessStart()); };
    started.emplace(runEntrySequence({hub.app(), &window, window.content(), {}}, &services, options));
  }

  // Until the songs are listed, or `limitMs`. Waits for events as the
  // program's own loop does: a loop that polls would take a core from the
  // workers that read and build the library.
  bool waitListed(int limitMs = 60000) {
    QElapsedTimer limit;
    limit.start();
    QTimer wake;
    wake.start(20);
    while (limit.elapsed() < limitMs) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (!started->isDone()) continue;
      if (!paint.window) paint.window = started->result()->window();
      if (paint.at >= 0) return true;
    }
    return false;
  }
};

// One change of the window timed from the call to the repainted table, with
// the CPU of all the process's threads over that time (the wait sleeps, so
// it is the change's work). `settled` says when the table's state has it.
struct WindowStep {
  double derivedMs = 0;
  double repaintedMs = 0;
  double cpuMs = 0;
  qint64 rows = 0;
};

template <typename Act, typename Settled>
WindowStep timedWindowStep(shell::LibraryWindow& window, Act act, Settled settled) {
  WindowStep out;
  const double cpu0 = processCpuSeconds();
  QElapsedTimer t;
  t.start();
  act();
  scaleBenchPump(settled, 60000);
  out.derivedMs = t.nsecsElapsed() / 1e6;
  // The layout, then the paint of what the change marked dirty, as the
  // program's own loop would do it; a forced repaint of the whole window
  // would also count the sidebar and toolbar, which nothing changed.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  out.repaintedMs = t.nsecsElapsed() / 1e6;
  out.cpuMs = (processCpuSeconds() - cpu0) * 1e3;
  out.rows = qint64(window.songsTable().state().rows.size());
  return out;
}

// The query handed to the table as the search field's debounce hands it.
inline WindowStep searchStep(shell::LibraryWindow& window, const QString& query) {
  SongsTableController& table = window.songsTable();
  return timedWindowStep(
      window, [&] { window.onSearchChanged(query, true); },
      [&] { return !table.isDeriving() && table.state().query == query; });
}

// A click on a column's header.
inline WindowStep sortStep(shell::LibraryWindow& window, const harbeck::HbColumnSort& sort) {
  SongsTableController& table = window.songsTable();
  return timedWindowStep(
      window, [&] { table.setSort(sort); },
      [&] { return !table.isDeriving() && table.state().effectiveSort() == sort; });
}

// One step of the wheel (three rows) scrolled and painted, `count` times.
inline std::vector<double> scrollSteps(shell::LibraryWindow& window, int count) {
  harbeck::HbColumnList* list = window.songsTableView()->list();
  QScrollBar* bar = list->verticalScrollBar();
  std::vector<double> steps;
  QElapsedTimer t;
  for (int i = 0; i < count; ++i) {
    t.start();
    bar->setValue(bar->value() + 3 * harbeck::HbColumnList::kRowHeight);
    list->viewport()->repaint();
    steps.push_back(t.nsecsElapsed() / 1e6);
  }
  return steps;
}

}  // namespace velodia::bench

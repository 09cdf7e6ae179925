/*
 * Works out which widgets Tab visits inside a region and in what order. tabStopsOf collects the
 * stops, nextTabStop steps through such a list with wrap-around, and revealInScrollAreas scrolls a
 * widget into view through the scroll areas around it. The code here neither moves the focus nor
 * keeps state between calls.
 */
#include "kits/harbeck/hb_focus_order.h"

#include <QScrollArea>

#include <algorithm>

namespace harbeck {

bool isTabStop(const QWidget* w) {
  return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
         !w->focusProxy();
}

namespace {

bool excluded(const QWidget* w, const HbFocusRegion& region) {
  return std::any_of(region.exclude.begin(), region.exclude.end(),
                     [w](const QWidget* part) { return part && (part == w || part->isAncestorOf(w)); });
}

// A stop's box in the coordinates of its window.
QRect boxOf(const QWidget* w) {
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

}  // namespace

QList<QWidget*> tabStopsOf(const HbFocusRegion& region) {
  QList<QWidget*> stops;
  if (!region.root || !region.root->isVisible()) return stops;
  // The focus chain holds every descendant in the order they were made.
  QWidget* w = region.root;
  do {
    // The chain is a ring through the whole window, so widgets outside the root are filtered out;
    // the root is no ancestor of itself and is left out too.
    if (region.root->isAncestorOf(w) && isTabStop(w) && !excluded(w, region)) stops.append(w);
    w = w->nextInFocusChain();
  } while (w && w != region.root);
  if (!region.byPosition) return stops;

  std::stable_sort(stops.begin(), stops.end(),
                   [](const QWidget* a, const QWidget* b) { return boxOf(a).top() < boxOf(b).top(); });
  // A stop whose middle lies above the bottom of a line's first stop reads on that line.
  QList<QWidget*> ordered;
  for (qsizetype start = 0; start < stops.size();) {
    // With a first stop at y 10 to 39, one at 20 to 49 has its middle at 34 and joins the line;
    // one at 30 to 59 has 44 and starts the next.
    const int bottom = boxOf(stops[start]).bottom();
    qsizetype end = start + 1;
    while (end < stops.size() && boxOf(stops[end]).center().y() <= bottom) ++end;
    QList<QWidget*> line = stops.mid(start, end - start);
    std::stable_sort(line.begin(), line.end(),
                     [](const QWidget* a, const QWidget* b) { return boxOf(a).left() < boxOf(b).left(); });
    ordered += line;
    start = end;
  }
  return ordered;
}

void revealInScrollAreas(QWidget* w) {
  if (!w) return;
  for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(up);
    if (area && area->widget() && area->widget()->isAncestorOf(w)) area->ensureWidgetVisible(w, 8, 8);
  }
}

QWidget* nextTabStop(const QList<QWidget*>& stops, const QWidget* from, bool forward) {
  if (stops.isEmpty()) return nullptr;
  const qsizetype at = stops.indexOf(const_cast<QWidget*>(from));
  if (at < 0) return forward ? stops.first() : stops.last();
  const qsizetype n = stops.size();
  // Adding n - 1 steps back without a negative index: from 0 of 4 stops, (0 + 3) % 4 is 3, the
  // last.
  return stops[(at + (forward ? 1 : n - 1)) % n];
}

}  // namespace harbeck

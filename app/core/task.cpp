#include "app/core/task.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace velodia::detail {

void postToUi(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

QObject* threadAnchor(QObject* context) {
  QCoreApplication* app = QCoreApplication::instance();
  // No context at all: the follow-up finds it gone, wherever it runs.
  if (!context) return app;
  QThread* thread = context->thread();
  if (app && app->thread() == thread) return app;
  // A thread's event dispatcher lives on that thread until its loop is over.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread)) return dispatcher;
  // A thread without a loop yet: nothing else of it to post through.
  return context;
}

void postVia(QObject* anchor, std::function<void()> fn) {
  QMetaObject::invokeMethod(anchor, std::move(fn), Qt::QueuedConnection);
}

}  // namespace velodia::detail

#include "app/core/task.h"

namespace velodia::detail {

void postToUi(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void postTo(QObject* context, std::function<void()> fn) {
  QPointer<QObject> guard(context);
  QMetaObject::invokeMethod(
      context,
      [guard, fn = std::move(fn)] {
        if (guard) fn();
      },
      Qt::QueuedConnection);
}

}  // namespace velodia::detail

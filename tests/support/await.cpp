/*
 * Pumps posted and dispatcher events until two tries in a row find the dispatcher idle, or 100
 * rounds pass because events keep posting more.
 */
#include "tests/support/await.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace velodia::testing {

void drainEvents() {
  for (int i = 0; i < 100; ++i) {
    QCoreApplication::sendPostedEvents();
    if (!QCoreApplication::instance()->thread()->eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
      QCoreApplication::sendPostedEvents();
      if (!QCoreApplication::instance()->thread()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
        return;
    }
  }
}

}  // namespace velodia::testing

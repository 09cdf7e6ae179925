/*
 * Mutes Qt logging categories by name prefix through one process-wide filter. muteQtLogCategories
 * adds to a shared list guarded by a mutex; filterMutedCategories checks a category's name against
 * that list and switches off its levels up to critical.
 */
#include "app/cloud/quiet_qt_logs.h"

#include <QLoggingCategory>
#include <QMutex>

namespace velodia {

namespace {

QMutex mutedMutex;
QStringList& mutedPrefixes() {
  static QStringList prefixes;
  return prefixes;
}
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void filterMutedCategories(QLoggingCategory* category) {
  if (previousFilter) previousFilter(category);
  const QString name = QString::fromLatin1(category->categoryName());
  QMutexLocker lock(&mutedMutex);
  for (const QString& prefix : mutedPrefixes()) {
    if (name.startsWith(prefix)) {
      for (QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
        category->setEnabled(type, false);
      return;
    }
  }
}

}  // namespace

void muteQtLogCategories(const QStringList& prefixes) {
  bool install = false;
  {
    // The lock must end with this block: installFilter runs the filter on existing categories
    // before it returns, and the filter locks mutedMutex itself, so holding it would deadlock.
    QMutexLocker lock(&mutedMutex);
    install = mutedPrefixes().isEmpty();
    for (const QString& p : prefixes)
      if (!mutedPrefixes().contains(p)) mutedPrefixes().append(p);
  }
  if (install) {
    previousFilter = QLoggingCategory::installFilter(filterMutedCategories);
  } else {
    // Categories made before see the new prefixes once the filter runs again.
    QLoggingCategory::installFilter(QLoggingCategory::installFilter(nullptr));
  }
}

}  // namespace velodia

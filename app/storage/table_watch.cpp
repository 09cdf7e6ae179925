/*
 * Reloads a query when one of its tables changes. However many changes arrive during a load,
 * again_ folds them into a single follow-up load.
 */
#include "app/storage/table_watch.h"

#include "app/storage/database_executor.h"

namespace velodia {

TableWatchBase::TableWatchBase(DatabaseExecutor* database, QStringList tables, QObject* parent)
    : QObject(parent), tables_(std::move(tables)) {
  connect(database, &DatabaseExecutor::tablesChanged, this, &TableWatchBase::onTablesChanged);
}

TableWatchBase::~TableWatchBase() = default;

void TableWatchBase::start() {
  beginLoad();
}

void TableWatchBase::onTablesChanged(const QSet<QString>& changed) {
  bool touches = false;
  for (const QString& table : tables_) touches = touches || changed.contains(table);
  if (!touches) return;
  if (loading_) {
    again_ = true;
    return;
  }
  beginLoad();
}

void TableWatchBase::beginLoad() {
  loading_ = true;
  // Cleared before load() starts, so a change reported from here on still counts as new.
  again_ = false;
  QPointer<TableWatchBase> self(this);
  load([self](std::exception_ptr error) {
    if (!self) return;
    self->loading_ = false;
    self->lastError_ = error;
    if (error) {
      Q_EMIT self->failed();
    } else {
      self->hasValue_ = true;
      Q_EMIT self->changed();
    }
    // Tested again because a slot connected to changed() or failed() may have deleted the watch.
    if (self && self->again_) self->beginLoad();
  });
}

}  // namespace velodia

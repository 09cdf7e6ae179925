#pragma once

#include "app/core/task.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace velodia {

class DatabaseExecutor;

// A query result that follows its tables: it loads once, then again after each
// committed change to one of the tables. Loads never overlap; changes that come
// in during a load cause exactly one more load after it, so the latest change
// always wins.
class TableWatchBase : public QObject {
  Q_OBJECT
 public:
  TableWatchBase(DatabaseExecutor* database, QStringList tables, QObject* parent = nullptr);
  ~TableWatchBase() override;

  const QStringList& tables() const { return tables_; }
  bool isLoading() const { return loading_; }
  bool hasValue() const { return hasValue_; }
  // The failure of the latest load, or null after a successful one.
  std::exception_ptr lastError() const { return lastError_; }

 Q_SIGNALS:
  // A new value is current().
  void changed();
  // The latest load failed; lastError() holds why. current() keeps the value
  // of the last successful load.
  void failed();

 protected:
  // Starts the first load; the derived class calls it once it is complete.
  void start();
  // Starts one load; `done` must be called once, on the UI thread, when it ends.
  virtual void load(std::function<void(std::exception_ptr)> done) = 0;

 private:
  void onTablesChanged(const QSet<QString>& tables);
  void beginLoad();

  QStringList tables_;
  bool loading_ = false;
  bool again_ = false;
  bool hasValue_ = false;
  std::exception_ptr lastError_;
};

// The typed watch: current() is the latest loaded value, shared and immutable.
template <typename T>
class TableWatch : public TableWatchBase {
 public:
  using Loader = std::function<Task<T>()>;

  TableWatch(DatabaseExecutor* database, QStringList tables, Loader loader, QObject* parent = nullptr)
      : TableWatchBase(database, std::move(tables), parent), loader_(std::move(loader)) {
    start();
  }

  std::shared_ptr<const T> current() const { return current_; }

 protected:
  void load(std::function<void(std::exception_ptr)> done) override {
    loader_().then(
        this,
        [this, done](const T& value) {
          current_ = std::make_shared<const T>(value);
          done(nullptr);
        },
        [done](std::exception_ptr error) { done(error); });
  }

 private:
  Loader loader_;
  std::shared_ptr<const T> current_;
};

// Base of the repositories: the database they work on and their watches.
class RepositoryBase {
 public:
  explicit RepositoryBase(DatabaseExecutor* database) : database_(database) {}
  virtual ~RepositoryBase() = default;

  DatabaseExecutor* database() const { return database_; }

  // A watch over `tables` that runs `loader` (a query on this repository's
  // database, typically) as described at TableWatchBase.
  template <typename T>
  std::unique_ptr<TableWatch<T>> watchTables(QStringList tables,
                                             typename TableWatch<T>::Loader loader) const {
    return std::make_unique<TableWatch<T>>(database_, std::move(tables), std::move(loader));
  }

 private:
  DatabaseExecutor* database_;
};

}  // namespace velodia

#pragma once

#include "app/cloud/media/computer_backup_options.h"
#include "app/core/task.h"
#include "app/storage/database_executor.h"
#include "app/storage/sqlite_connection.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace velodia {

class LibraryIndexDatabase;
struct LibraryFileRootsChanges;

// One present library file: its row and the root it lies under.
struct LibraryFilePlace {
  qint64 rowId = 0;
  QString rootId;
};

// The marked-folder roots of every library file, kept in step with the
// library-index database. Readers on any thread see one immutable state;
// a change of a few files copies only the shards those files fall in.
class LibraryFileRoots : public QObject, public FileRootIndex {
  Q_OBJECT

 public:
  static constexpr int kShards = 256;
  using Shard = QHash<QString, QList<LibraryFilePlace>>;
  struct State {
    std::array<std::shared_ptr<const Shard>, kShards> shards;
    // Roots of kind folder; the app's own folder is never left out.
    QSet<QString> markedRoots;
  };

  explicit LibraryFileRoots(LibraryIndexDatabase* index, QObject* parent = nullptr);
  ~LibraryFileRoots() override;

  // Ids of the marked roots holding a present file of the key, without repeats.
  QStringList rootIdsOf(const QString& fileKey) const override;

  // Completes once the first full read is in (also when it failed).
  Task<void> loaded() const { return loaded_.task(); }
  // True while changes wait to be read.
  bool isCatchingUp() const { return reading_; }

 Q_SIGNALS:
  // A new state is readable.
  void updated();

 private:
  void onRowsChanged(const TableChangesPtr& changes);
  void catchUp();
  Task<void> readChanges();
  void applyChanges(const LibraryFileRootsChanges& changes, const QList<qint64>& asked);
  void applyRows(State& next, const QList<qint64>& asked,
                 const QHash<qint64, std::pair<QString, LibraryFilePlace>>& found);
  void publish(std::shared_ptr<const State> state);
  std::shared_ptr<const State> state() const;

  // The index database may close before this goes.
  QPointer<DatabaseExecutor> index_;
  mutable QMutex mutex_;
  std::shared_ptr<const State> state_;
  // UI thread only: the key of every present row, to take a row out again.
  QHash<qint64, QString> keyOfRow_;
  bool reading_ = false;
  bool wantFull_ = true;
  bool wantRoots_ = true;
  QSet<qint64> wantRows_;
  TaskSource<void> loaded_;
  bool loadedOnce_ = false;
};

}  // namespace velodia

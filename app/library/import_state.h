#pragma once

#include "app/library/library_root.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace velodia {

// The running read of one root.
struct ReadProgress {
  QString rootName;
  int done = 0;
  int total = 0;

  bool operator==(const ReadProgress&) const = default;
};

// What the import service publishes.
struct ImportState {
  QList<LibraryRoot> roots;
  // File keys with a row not marked missing -> the roots holding such rows.
  QHash<QString, QSet<QString>> rootIdsByFileKey;
  // File keys with a row not marked missing under an available root.
  QSet<QString> availableFileKeys;
  std::optional<ReadProgress> progress;
  QSet<qint64> trashingSongIds;
  bool ready = false;
  // A read could not write for a full disk; cleared by the next read that
  // goes through.
  bool noSpace = false;

  bool operator==(const ImportState&) const = default;
};

// Counts one file row not marked missing in the state's maps. The full
// recompute over every row and a read's batches, which add only their own
// rows, both go through here, so the two always agree.
inline void addPresentFile(QHash<QString, QSet<QString>>& rootIdsByFileKey, QSet<QString>& availableFileKeys,
                           const QString& fileKey, const QString& rootId, bool rootAvailable) {
  rootIdsByFileKey[fileKey].insert(rootId);
  if (rootAvailable) availableFileKeys.insert(fileKey);
}

// The process-wide answer to "is this song's file here?". Before the import
// service's first publication every key counts as present.
class SongKeyFilter {
 public:
  using ReadCallback = std::function<void(const QString& rootId)>;

  bool containsOrAll(const QString& key) const { return !keys_ || keys_->contains(key); }
  // Calls the read callback once per root id; nothing before one is installed.
  void requestRootReads(const QStringList& rootIds) const {
    if (!readCallback_) return;
    for (const QString& id : rootIds) readCallback_(id);
  }

  // The import service's own set, read where it lives: a copy here would make
  // every batch of an import copy the whole set when it adds its keys. Null
  // (every key present) until the first publication and after the service.
  void setKeys(const QSet<QString>* keys) { keys_ = keys; }
  bool loaded() const { return keys_ != nullptr; }
  void setReadCallback(ReadCallback callback) { readCallback_ = std::move(callback); }

 private:
  const QSet<QString>* keys_ = nullptr;
  ReadCallback readCallback_;
};

}  // namespace velodia

#pragma once

#include "app/core/task.h"
#include "app/library/library_root.h"
#include "app/platform/settings_store.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace velodia {

class Clock;
class FolderBookmarkClient;
class LibraryIndexDatabase;

// The roots, as library_root_model holds them, cached after one load. The
// first load takes over the older preference list "desktop_library_roots".
class LibraryRootStore : public QObject {
  Q_OBJECT
 public:
  LibraryRootStore(LibraryIndexDatabase* database, SettingsStore settings, FolderBookmarkClient* bookmarks,
                   Clock* clock, QObject* parent = nullptr);

  // In store order: added_at, then id.
  Task<QList<LibraryRoot>> libraryRoots();
  Task<std::optional<LibraryRoot>> rootById(QString id);
  Task<std::optional<LibraryRoot>> appFolderRoot();
  // Fields given as none stay as they are; nothing is written when nothing
  // changes. None when no root has the id.
  Task<std::optional<LibraryRoot>> updateRoot(QString id, std::optional<QString> path = std::nullopt,
                                              std::optional<bool> available = std::nullopt,
                                              std::optional<QByteArray> bookmark = std::nullopt,
                                              std::optional<QDateTime> lastFullScanAt = std::nullopt);
  Task<AddRootResult> addRootChecked(QString path, LibraryRootKind kind);
  // Deletes the root and its file rows in one transaction; answers the file
  // keys those rows held.
  Task<QSet<QString>> removeRootRows(QString id);

  void setRoots(QList<LibraryRoot> roots);
  // The cached list; empty before the first load.
  const QList<LibraryRoot>& cachedRoots() const { return cache_; }

 Q_SIGNALS:
  void rootListChanged(const QList<velodia::LibraryRoot>& roots);

 private:
  Task<void> ensureLoaded();
  Task<void> load();
  Task<void> takeOverPreferenceList();

  LibraryIndexDatabase* database_;
  SettingsStore settings_;
  FolderBookmarkClient* bookmarks_;
  Clock* clock_;
  QList<LibraryRoot> cache_;
  bool loaded_ = false;
  std::optional<Task<void>> loading_;
};

inline const QString kLegacyRootsKey = QStringLiteral("desktop_library_roots");

}  // namespace velodia

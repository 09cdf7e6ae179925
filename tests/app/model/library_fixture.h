#pragma once

#include "app/model/artwork_folder.h"
#include "app/model/catalog_sync.h"
#include "app/model/cloud_library_visibility.h"
#include "app/model/library_repository.h"
#include "app/platform/settings_store.h"
#include "app/storage/app_database.h"
#include "app/storage/row_writer.h"
#include "tests/support/await.h"

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include <ostream>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace velodia::testing {

class CountingSync : public CatalogSyncScheduler {
 public:
  int calls = 0;
  void scheduleCatalogSync() override { ++calls; }
};

// An artwork folder under a temporary directory that counts how often it was
// asked for (once per measurement).
class FakeArtworkFolder : public ArtworkFolderSource {
 public:
  explicit FakeArtworkFolder(QString path) : path(std::move(path)) {}
  QString path;
  int asks = 0;
  Task<QString> artworkFolder() override {
    ++asks;
    return readyTask(path);
  }
};

// Named apart from the playback support's MemoryPreferences: a program may include both.
class ModelMemoryPreferences : public PreferencesBackend {
 public:
  QVariantMap content;
  std::atomic<bool> failLoad{false};
  std::atomic<int> loads{0};
  QVariantMap loadAll() override {
    ++loads;
    if (failLoad) throw std::runtime_error("load");
    return content;
  }
  void write(const QString& key, const QString& value) override { content.insert(key, value); }
  void remove(const QString& key) override { content.remove(key); }
};

// A main database in a temporary folder with its repository.
class LibraryFixture {
 public:
  LibraryFixture() : db(dir.path()), repo(db) {}
  // Over the database of `folder`, which a process before this one may have left.
  explicit LibraryFixture(const QString& folder) : db(folder.isEmpty() ? dir.path() : folder), repo(db) {}

  // Inserts a song and answers its id.
  qint64 addSong(const QString& title, const NewSongOptions& options = {}, qint64 sizeBytes = 100,
                 qint64 durationMs = 1000) {
    const QString key = QString::number(++songs_);
    const SongModelCompanion row = newSongCompanion(
        key, QStringLiteral("hash") + key, QStringLiteral("src"), QStringLiteral("mp3"), sizeBytes,
        durationMs, title, QDateTime::fromSecsSinceEpoch(1'700'000'000 + songs_), options);
    return await(db.run([row](SqliteConnection& c) { return insertCompanion(c, row); }));
  }
  qint64 addAccountSong(const QString& title, const QString& contentId) {
    NewSongOptions o;
    o.contentId = std::optional<QString>(contentId);
    o.fromAccount = true;
    return addSong(title, o);
  }
  void exec(QString sql, SqlArgs args = {}) {
    await(db.run([sql, args](SqliteConnection& c) { c.execute(sql, args); }));
  }
  QList<SqlRow> select(QString sql, SqlArgs args = {}) {
    return await(db.run([sql, args](SqliteConnection& c) { return c.select(sql, args); }));
  }
  qint64 scalar(QString sql, SqlArgs args = {}) {
    const QList<SqlRow> rows = select(sql, args);
    if (rows.isEmpty()) throw std::runtime_error("no row");
    return rows.first().at(0).toInt();
  }
  void bind() { exec("INSERT INTO catalog_state_model (id, owner_user_id) VALUES (1, 'user')"); }
  // "entity key" of every journal row, by seq then key.
  QStringList journal() {
    QStringList out;
    for (const SqlRow& r :
         select("SELECT entity, entry_key FROM library_outbox_model ORDER BY seq, entry_key"))
      out.append(r.at(0).toText() + " " + r.at(1).toText());
    return out;
  }

  // On a memory file system where there is one: opening and creating the
  // schema syncs to disk several times.
  QTemporaryDir dir{QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/velodia-test-XXXXXX")
                                                              : QDir::tempPath() + "/velodia-test-XXXXXX"};
  AppDatabase db;
  LibraryRepository repo;

 private:
  int songs_ = 0;
};

}  // namespace velodia::testing

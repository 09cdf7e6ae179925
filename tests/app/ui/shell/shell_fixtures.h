/*
 * Supplies the shell tests with songs, snapshots and in-memory replacements for the settings, the
 * sources and the player. Songs are built as constant shared objects and gathered into a snapshot,
 * whose lookup by id and index come from that same list. The replacements answer with finished
 * tasks, and FakeShellSettings alone records what is written to it. The free functions are inline
 * because several test files include this header.
 */
#pragma once

#include "app/core/task.h"
#include "app/model/library_index.h"
#include "app/model/library_snapshot.h"
#include "app/ui/library/songs_table_controller.h"
#include "app/ui/shell/play_commands.h"
#include "app/ui/shell/section_navigator.h"
#include "app/ui/shell/settings_access.h"
#include "kits/harbeck/hb_window_layout_controller.h"

#include <QHash>
#include <QStringList>

#include <map>
#include <memory>
#include <stdexcept>

namespace velodia::testing {

// A song with the fields the shell reads; the rest stay default.
inline SongPtr shellSong(qint64 id, QString title, std::optional<QString> artist = std::nullopt,
                         std::optional<QString> album = std::nullopt) {
  Song s;
  s.id = id;
  // The name follows from the id, so song 3 is file-3.mp3. Tests rely on this when they assign
  // songs to folders by file key.
  s.fileName = QStringLiteral("file-%1.mp3").arg(id);
  s.title = std::move(title);
  s.artist = std::move(artist);
  s.album = std::move(album);
  // One second per id, so different ids never share a date added and a sort by it follows the ids.
  s.addedAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000 + id * 1000, Qt::UTC);
  return std::make_shared<const Song>(std::move(s));
}

// Songs are shared as const, so the edit is made on a copy. The song passed in stays as it was,
// and snapshots that hold it don't see the change.
inline SongPtr editedSong(const SongPtr& song, const std::function<void(Song&)>& edit) {
  Song copy = *song;
  edit(copy);
  return std::make_shared<const Song>(std::move(copy));
}

// The lookup by id and the index are derived here once. A test that needs other songs has to build
// a new snapshot, because changing the list afterwards would leave both behind.
inline LibrarySnapshotPtr shellSnapshot(const SongList& songs, QList<Playlist> playlists = {}) {
  auto snapshot = std::make_shared<LibrarySnapshot>();
  snapshot->songs = songs;
  for (const SongPtr& s : songs) snapshot->songById.insert(s->id, s);
  snapshot->index = buildLibraryIndex(songs);
  snapshot->playlists = std::move(playlists);
  return snapshot;
}

// The message contains a home path, so a test can check that a log line names the type of the
// error without its text.
class ShellPrefsFault : public std::runtime_error {
 public:
  ShellPrefsFault() : std::runtime_error("/home/someone/.config/velodia.ini: unreadable") {}
};

// Settings in a map; reads of the listed keys fail.
struct FakeShellSettings {
  std::map<QString, QString> values;
  QStringList failingReads;
  QStringList failingWrites;
  std::vector<std::pair<QString, QString>> writes;

  // Both functions capture this, so the struct must outlive whatever holds the access and must not
  // be moved meanwhile.
  SettingsAccess access() {
    return {[this](QString key) -> Task<std::optional<QString>> {
              if (failingReads.contains(key))
                return Task<std::optional<QString>>::fromException(ShellPrefsFault());
              const auto it = values.find(key);
              // An absent key is a successful read without a value, which differs from a key
              // listed as failing.
              return readyTask(it == values.end() ? std::optional<QString>()
                                                  : std::optional<QString>(it->second));
            },
            [this](QString key, QString value) -> Task<void> {
              // A refused write leaves neither a record nor a changed value.
              if (failingWrites.contains(key)) return Task<void>::fromException(ShellPrefsFault());
              // writes keeps order and repeats, while values holds just the latest text of a key.
              writes.emplace_back(key, value);
              values[key] = value;
              return readyTask();
            }};
  }
};

// Sections with no stored choice and the roots the test sets.
class StillSections : public SectionSources {
 public:
  QList<LibraryRoot> roots;
  Task<std::optional<QString>> readSection() override { return readyTask(std::optional<QString>()); }
  Task<void> writeSection(QString) override { return readyTask(); }
  Task<QList<LibraryRoot>> currentRoots() override { return readyTask(roots); }
  void follow() override {}
  void stopFollowing() override {}
};

// The songs table's sources with the import state the test sets.
class StillSongs : public SongsTableSources {
 public:
  ImportState import;
  ImportState currentImportState() const override { return import; }
  void follow() override {}
  void stopFollowing() override {}
};

// A player that takes every command and does nothing.
class StillPlayer : public WindowPlayer {
 public:
  Task<void> playSource(PlaySource, SongIds, std::optional<int>, std::optional<bool>) override {
    return readyTask();
  }
  Task<void> appendToQueue(SongIds) override { return readyTask(); }
  Task<void> insertIntoQueue(int, SongIds) override { return readyTask(); }
  Task<void> playNext(SongIds) override { return readyTask(); }
};

// A window layout whose stored values are empty and whose writes go nowhere.
inline std::unique_ptr<harbeck::HbWindowLayoutController> stillWindowLayout(Clock& clock) {
  return std::make_unique<harbeck::HbWindowLayoutController>(
      harbeck::HbWindowPrefs({[](QString) { return readyTask(std::optional<QString>()); },
                              [](QString, QString) { return readyTask(); }}),
      harbeck::HbWindowLayout{}, clock);
}

}  // namespace velodia::testing

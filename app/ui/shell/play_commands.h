#pragma once

#include "app/core/task.h"
#include "app/playback/play_source.h"
#include "app/playback/playback_controller.h"
#include "app/playback/queue_state.h"
#include "app/ui/library/songs_table_state.h"
#include "app/ui/shell/section_navigator.h"

#include <QObject>

#include <functional>
#include <optional>

namespace velodia {

class VelodiaCoreLocalizations;

// The few player facts the window's commands need.
struct PlayerMirror {
  std::optional<qint64> currentSongId;
  bool queueNotEmpty = false;
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::off;
  bool operator==(const PlayerMirror&) const = default;
};

// What the window asks of the player and hears from it; the program's is the
// player facade over the playback controller.
class WindowPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual PlayerMirror mirror() const { return {}; }
  virtual PlaySource playingSource() const { return {}; }
  virtual Task<void> playSource(PlaySource source, SongIds ids, std::optional<int> startIndex,
                                std::optional<bool> shuffle) = 0;
  virtual Task<void> appendToQueue(SongIds ids) = 0;
  virtual Task<void> insertIntoQueue(int index, SongIds ids) = 0;
  virtual Task<void> playNext(SongIds ids) = 0;
  // The transport's commands; the player ignores them while the queue is empty.
  virtual Task<void> togglePlayPause() { return readyTask(); }
  virtual Task<void> skipToNext() { return readyTask(); }
  virtual Task<void> skipToPrevious() { return readyTask(); }
  virtual Task<void> seekForward5s() { return readyTask(); }
  virtual Task<void> seekBack5s() { return readyTask(); }
  virtual Task<void> volumeUp() { return readyTask(); }
  virtual Task<void> volumeDown() { return readyTask(); }
  virtual Task<void> toggleMute() { return readyTask(); }
  virtual Task<void> toggleShuffle() { return readyTask(); }
  virtual Task<void> cycleRepeat() { return readyTask(); }
  virtual Task<void> setRepeatMode(RepeatMode) { return readyTask(); }
  // The desktop's media controls, in the window's language.
  virtual void setMediaSessionLabels(MediaSessionLabels labels) { Q_UNUSED(labels); }

 Q_SIGNALS:
  // Only when one of the mirror's values changes.
  void mirrorChanged();
  void notice(const velodia::PlaybackNotice& notice);
  void songFailed(const QString& title);
};

// Where the queue of the current section comes from.
PlaySource currentQueueSource(const SectionTarget& section, const SongsTableState& table);

// The window's play and queue commands over the section and the songs table.
class PlayCommands : public QObject {
  Q_OBJECT
 public:
  // `toast` shows an information toast while the window can; `core` is the
  // core catalogue, null while none is available.
  PlayCommands(WindowPlayer& player, std::function<const VelodiaCoreLocalizations*()> core,
               std::function<void(const QString&)> toast, QObject* parent = nullptr);

  void playAllInSection(const SectionTarget& section, const SongsTableState& table);
  void shuffleAllInSection(const SectionTarget& section, const SongsTableState& table);
  void playFromRow(const SectionTarget& section, const SongsTableState& table, int row);
  void playSelection(const SectionTarget& section, const SongsTableState& table);
  void appendToQueue(SongIds ids, const PlayerMirror& mirror);
  void insertIntoQueue(int index, SongIds ids, const PlayerMirror& mirror);
  // A drop on the up-next panel: into the queue at `index`, or, on an empty
  // queue, the dropped songs start playing in their order.
  void dropIntoQueue(int index, SongIds ids, const PlayerMirror& mirror);
  void playNext(SongIds ids, const PlayerMirror& mirror);

  const std::optional<QString>& playedFolder() const { return playedFolder_; }
  // The played folder's name while the queue plays a selection.
  std::optional<QString> playedFolderName(const SectionState& sections, const PlaySource& playing) const;

 private:
  void rememberPlayedFolder(const SectionTarget& section, const SongsTableState& table);
  void afterQueued(Task<void> command, bool queueWasEmpty, int count, bool playingNext);

  WindowPlayer* player_;
  std::function<const VelodiaCoreLocalizations*()> core_;
  std::function<void(const QString&)> toast_;
  std::optional<QString> playedFolder_;
};

SongIds songIdsOf(const SongList& songs);

}  // namespace velodia

#pragma once

#include "app/core/clock.h"
#include "app/core/task.h"
#include "app/playback/engine_values.h"
#include "app/playback/engine_window.h"
#include "app/playback/media_session_bridge.h"
#include "app/playback/play_source.h"
#include "app/playback/playback_ports.h"
#include "app/playback/player_engine.h"
#include "app/playback/queue_state.h"
#include "app/playback/queue_store.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velodia {

struct PlaybackSnapshot {
  SongIds songIds;
  int index = 0;
  std::optional<PlayableSong> song;
  bool playing = false;
  bool buffering = false;
  Micros position{0};
  Micros duration{0};
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::off;
  PlaySource source;

  bool operator==(const PlaybackSnapshot&) const = default;
};

// What playback tells the user.
struct PlaybackNotice {
  enum class Kind { fetchFailed, needsMobileData, skipped };
  Kind kind = Kind::skipped;
  std::optional<PlayableSong> song;      // fetch failed
  SongFetch status = SongFetch::failed;  // fetch failed
  int count = 0;                         // skipped

  bool operator==(const PlaybackNotice&) const = default;
};

// Owns the play queue and the transport. Every change is a command on one
// serial chain; results are published as snapshots and notices.
class PlaybackController : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    PlayerEngine* engine;
    QueueStore* queueStore;
    PlaybackLibrary* library;
    SongFiles* files;
    PlayRecorder* playRecorder;
    FixDuration* fixDuration;
    SongFetcher* fetcher;
    Clock* clock;
    // Both may be null: no system session, no artwork.
    MediaSessionBridge* mediaSession = nullptr;
    ArtworkFiles* artwork = nullptr;
  };

  static constexpr qint64 fetchWaitMs = 10'000;
  static constexpr qint64 idleReleaseMs = 600'000;

  PlaybackController(Dependencies deps, QueueRandom random = QueueRandom::fromPlatform(),
                     QObject* parent = nullptr);
  ~PlaybackController() override;

  // Restores the saved queue once. Fails when restoring failed; then nothing
  // is saved over the stored queue until a later call restores it.
  Task<void> ensureInitialized();
  bool initialised() const { return initialised_; }

  const PlaybackSnapshot& snapshot() const { return lastSnapshot_; }
  // Calls `listener` with the current snapshot at once and with every later one.
  QMetaObject::Connection watchSnapshots(QObject* context,
                                         std::function<void(const PlaybackSnapshot&)> listener);

  // Commands; each completes once it has run and never fails.
  Task<void> nextCommand();
  Task<void> previousCommand();
  Task<void> play();
  Task<void> pause();
  Task<void> playOrPause();
  Task<void> stopCommand();
  Task<void> seekCommand(Micros position);
  Task<void> jumpCommand(int index);
  Task<void> cycleRepeatCommand();
  Task<void> toggleShuffleCommand();
  Task<void> insertIntoQueueCommand(int at, SongIds ids);
  Task<void> appendToQueueCommand(SongIds ids);
  Task<void> playNextCommand(SongIds ids);
  Task<void> removeFromQueueCommand(int index);
  Task<void> moveQueueItemCommand(int from, int to);
  Task<void> clearUpcomingCommand();
  Task<void> playSourceCommand(PlaySource source, SongIds ids, std::optional<int> startIndex = std::nullopt,
                               std::optional<bool> shuffle = std::nullopt);
  Task<void> removeSongsFromQueueCommand(QSet<qint64> ids);
  Task<void> markSongsOffDiskCommand(QSet<qint64> ids);

  // Appends an action to the chain.
  Task<void> enqueueCommand(std::function<Task<void>()> action);

  Task<void> persistQueue();
  Task<void> savePosition();
  std::optional<PlayableSong> currentSong() const;
  bool isSongOnDisk(qint64 songId) const;

  // The texts of the session's controls; new ones are published at once.
  void setMediaSessionLabels(MediaSessionLabels labels);
  const MediaSessionLabels& mediaSessionLabels() const { return labels_; }
  Task<std::optional<QString>> nowPlayingArtworkPath(QString key, bool withoutLocalFile);

 Q_SIGNALS:
  void snapshotChanged(const velodia::PlaybackSnapshot& snapshot);
  void notice(const velodia::PlaybackNotice& notice);
  void songFailed(const velodia::PlayableSong& song);

 private:
  struct SwitchFlags {
    bool pause = false;
    bool play = false;
    bool explicitChoice = false;
    bool noTimeLimit = true;
    std::optional<SongFetch> status;
    int direction = 1;
  };
  struct StartFlags {
    bool explicitChoice = false;
    bool noTimeLimit = false;
    std::optional<SongFetch> status;
    int direction = 1;
  };

  friend Task<void> runWrapped(PlaybackController* self, Task<void> previous,
                               std::function<Task<void>()> action);
  Task<void> initialise();
  void subscribe();
  void onLibrarySongs(std::shared_ptr<const PlayableSongs> songs);
  // Publishes the state as it now stands: the snapshot, and to the session
  // what changed in what it shows.
  void commitState();
  void publishNowPlayingOnChange(bool jumped);
  Task<void> publishWithArtwork(NowPlaying nowPlaying, QString key, bool withoutLocalFile,
                                quint64 generation);
  void onSessionCommand(const PlayerCommand& command);
  Task<void> setRepeatSteps(RepeatMode mode);
  void saveIndexAndPositionSoon(int index, Micros position);

  // The engine window.
  OnDiskAt queueOnDisk() const;
  int queueSize() const;
  void applyEngineLoopMode();
  Task<bool> loadEngineWindow();
  Task<std::vector<EngineEntry>> engineEntriesFor(SongIds ids);
  Task<void> extendEngineWindow();
  Task<void> reloadEngineWindow();
  Task<void> mirrorInsertInEngine(int position, SongIds ids, bool coveredBefore);
  Task<void> playCurrentWindow();
  // The engine lets go of its entries; the offset stays for its late reports.
  void dropEngineWindow();
  void stopEngineOutput();
  Task<void> switchTo(QueueState state, SwitchFlags flags);
  Task<void> startCurrentSong(bool playWanted, StartFlags flags);
  Task<void> fetchOrSkip(StartFlags flags);
  Task<void> fetchAndPlay(PlayableSong song, int direction, bool explicitChoice, bool noTimeLimit);
  Task<void> onFetchResult(quint64 generation, PlayableSong song, SongFetch status, int direction,
                           bool explicitChoice);
  Task<void> giveUpFetch(quint64 generation, int direction);
  void cancelPendingFetch();
  Task<void> skipUnavailable(int direction);
  void prefetchNext();
  void emitFetchNotice(const PlayableSong& song, SongFetch status);
  void emitSkippedNotice();
  Task<void> clearQueue();
  bool pendingFetch() const { return pendingFetchSongId_.has_value(); }
  std::optional<PlayableSong> songAt(int index) const;
  bool knownSong(qint64 id) const { return songsById_ && songsById_->contains(id); }
  SongIds knownOnly(const SongIds& ids) const;

  // Engine listeners.
  void onEnginePosition(Micros position);
  void onEngineState(const EngineState& state);
  void onEngineDuration(const EngineDuration& duration);
  void onEngineError(const EngineError& error);
  void onEngineEnd(int entryIndex);
  void countPlayedToEnd(int queueIndex);
  // The engine's play and pause, noting which one the controller wants.
  void playEngine();
  void pauseEngine();
  // A new playthrough of the current song: nothing of it has counted or played.
  void startPlaythrough();
  void recordPlay(qint64 songId);
  void replayDeferredEngineState();
  Task<void> onTrackCompleted();
  Task<void> skipAfterEngineError(int queueIndex);
  void releaseWhenIdle();
  Task<void> releaseIdleEngine();
  void releaseMediaSession();

  // Command bodies.
  Task<void> nextSteps();
  Task<void> previousSteps();
  Task<void> playSteps();
  Task<void> pauseSteps();
  Task<void> stopSteps();
  Task<void> seekSteps(Micros position);
  Task<void> jumpSteps(int index);
  Task<void> cycleRepeatSteps();
  Task<void> toggleShuffleSteps();
  Task<void> insertSteps(int at, SongIds ids);
  Task<void> appendSteps(SongIds ids);
  Task<void> playNextSteps(SongIds ids);
  Task<void> removeAtSteps(int index);
  Task<void> moveSteps(int from, int to);
  Task<void> clearUpcomingSteps();
  Task<void> playSourceSteps(PlaySource source, SongIds ids, std::optional<int> startIndex,
                             std::optional<bool> shuffle);
  Task<void> removeSongsSteps(QSet<qint64> ids);
  Task<void> markOffDiskSteps(QSet<qint64> ids);
  Task<void> songFetchedSteps(qint64 songId);

  Dependencies deps_;
  PlayerEngine& engine_;
  std::unique_ptr<MediaSessionBridge> defaultSession_;
  MediaSessionBridge* session_;
  MediaSessionLabels labels_;
  quint64 nowPlayingGeneration_ = 0;
  // What the session was last given, but the position.
  struct SessionShown {
    PlaybackSnapshot snapshot;
    MediaSessionLabels labels;
    bool released = false;

    bool operator==(const SessionShown&) const = default;
  };
  std::optional<SessionShown> shown_;

  QueueState queueState_;
  PlaySource source_;
  Micros currentPosition_{0};
  Micros lastSavedPosition_{0};
  std::shared_ptr<const PlayableSongs> songsById_;
  QHash<qint64, Micros> learnedDurations_;
  QHash<qint64, bool> onDiskOverrides_;
  bool enginePlaying_ = false;
  bool engineBuffering_ = false;
  bool playRequested_ = false;
  EngineWindow window_;
  // A window is planned and the engine not yet given it: what the engine
  // tells meanwhile is of the old one.
  bool windowLoading_ = false;
  std::optional<qint64> pendingFetchSongId_;
  quint64 generation_ = 0;
  std::unique_ptr<Timer> fetchTimeout_;
  int skippedCount_ = 0;
  bool completionHandled_ = false;
  bool playRecorded_ = false;
  // The controller last told the engine to play (not to pause or stop).
  bool playWanted_ = false;
  // The song the engine moved on from by itself, and whether it had counted.
  std::optional<int> leftIndex_;
  bool leftRecorded_ = false;
  // Songs counted at their end before the queue reached them.
  QSet<int> passedCounted_;
  // The engine moved on or completed while a command ran.
  bool engineStateDeferred_ = false;
  // A seek moved the position: the next published position is a jump.
  bool positionJumped_ = false;
  int engineErrorCount_ = 0;
  int runningCommands_ = 0;
  bool mediaSessionActive_ = false;
  std::unique_ptr<Timer> idleTimer_;
  bool initialised_ = false;
  bool restoreFailed_ = false;
  bool subscribed_ = false;
  std::optional<Task<void>> initRun_;
  TaskSource<void> firstSongs_;
  Task<void> commandChain_ = readyTask();
  PlaybackSnapshot lastSnapshot_;
  QueueRandom random_;
};

}  // namespace velodia

#pragma once

#include "app/core/clock.h"
#include "app/core/task.h"
#include "app/playback/engine_values.h"
#include "app/playback/media_player.h"
#include "app/playback/mpv_library.h"
#include "app/playback/volume_settings.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velodia {

// The engine was asked to open a player it cannot have.
class EngineStateException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One player, opened lazily, turned into four clean event streams (signals)
// for the playback controller: states, positions (polled every 200 ms),
// durations and errors. Hides the player's transient "completed" while the
// playlist switches entries and blames an error on the entry that failed.
class PlayerEngine : public QObject, public VolumeOutput {
  Q_OBJECT

 public:
  // Makes the player; throws when it cannot. Empty when libmpv is unavailable.
  using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>()>;

  PlayerEngine(PlayerFactory createPlayer, Clock& clock, EngineAvailability* availability = nullptr,
               QObject* parent = nullptr);
  ~PlayerEngine() override;

  // Awaited before the player is first made by a load, so a slow opening
  // (libmpv and the many libraries it links) runs off the UI thread.
  using EngineOpening = std::function<Task<void>()>;
  void setOpening(EngineOpening opening) { opening_ = std::move(opening); }

  // Players over `lib`; empty when `lib` is null (libmpv did not load).
  static PlayerFactory libmpvPlayers(std::shared_ptr<const MpvLibrary> lib, QStringList options = {});

  // The player, or null once opening failed (for good).
  MediaPlayer* openEngine();

  // Loads the entries as the playlist, paused at `index` and `position`.
  Task<void> engineLoad(std::vector<EngineEntry> entries, Micros position = Micros(0), int index = 0);
  void enginePlay();
  void enginePause();
  void engineStop();
  Task<void> engineSeek(Micros position, std::optional<int> index = std::nullopt);
  void engineSetLoop(RepeatMode mode);
  void engineInsertAt(int position, std::vector<EngineEntry> entries);
  void engineRemoveAt(int index);
  void engineMove(int from, int to);
  Task<void> engineSetVolume(double volume) override;

  double volume() const { return volume_; }
  // The last state told on `states`.
  const std::optional<EngineState>& lastState() const { return lastState_; }
  bool isActive() const { return active_; }
  RepeatMode loopMode() const { return loopMode_; }

 Q_SIGNALS:
  void states(const velodia::EngineState& state);
  void positions(velodia::Micros position);
  void durations(const velodia::EngineDuration& duration);
  void errors(const velodia::EngineError& error);
  // The entry at `index` played to its end and the player went on by itself;
  // the window's last entry reports `completed` instead.
  void ends(int index);

 private:
  struct HistoryRecord {
    bool reported = false;
    int index = 0;
    bool durationKnown = false;
  };

  bool ready() const { return player_ && active_; }
  Task<void> waitForEntry(int index);
  Task<void> probeDuration(int index);
  void reportLoadedDuration(int index);
  void tick();
  void holdSoughtPosition(Micros position);
  void tellSoughtPosition();
  void onPlaylistChanged();
  void onPlayerDuration();
  void onPlayerError(int failedIndex);
  void onPlayerEntryEnded(int index);
  void scheduleStateCheck();
  void recomputeState();
  void reportDuration(int index, Micros duration);
  void resetHistory();
  void applyVolumeToPlayer();
  bool stopwatchBelow(const std::optional<qint64>& startMs, qint64 limitMs) const;

  PlayerFactory createPlayer_;
  Clock* clock_;
  EngineAvailability* availability_;
  std::unique_ptr<MediaPlayer> player_;
  bool openFailed_ = false;
  bool active_ = false;
  bool loading_ = false;
  RepeatMode loopMode_ = RepeatMode::off;
  EngineOpening opening_;
  std::optional<EngineState> lastState_;
  std::optional<EngineDuration> lastDuration_;
  std::optional<Micros> lastPosition_;
  // The place the last seek asked for, held until the player has played
  // since and is done seeking: what it tells before is of the place it left,
  // and once there but paused it tells a place a little off the one asked for.
  std::optional<Micros> soughtPosition_;
  bool playedSinceSeek_ = false;
  qint64 soughtAtMs_ = 0;
  int lastReportedErrorIndex_ = 0;
  std::optional<qint64> errorWatchMs_;
  double volume_ = 1.0;
  std::optional<int> lastFailedIndex_;
  std::vector<HistoryRecord> history_;
  // The song of each playlist entry, kept in step with the player's edits.
  std::vector<qint64> entrySongs_;
  qint64 indexChangeMs_;
  int indexChangesSinceError_ = 1;
  std::unique_ptr<Timer> tickTimer_;
  std::unique_ptr<Timer> stateCheckTimer_;
};

}  // namespace velodia

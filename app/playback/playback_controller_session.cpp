/*
 * Turns the controller's latest snapshot into what the media session shows, and the session's
 * commands into controller calls. A publication is built only when something other than the
 * position differs from shown_, or when the position jumped. One with artwork waits for the
 * picture's path, and nowPlayingGeneration_ decides whether it is still the newest when the path
 * arrives. Repeat and shuffle arrive as wanted values and are turned into cycle and toggle steps.
 */
#include "app/playback/playback_controller.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace velodia {

// The system media session: what it shows and the commands it sends.

void PlaybackController::setMediaSessionLabels(MediaSessionLabels labels) {
  if (labels == labels_) return;
  labels_ = std::move(labels);
  commitState();
}

void PlaybackController::publishNowPlayingOnChange(bool jumped) {
  // An inactive session still shows the queue, as stopped: MPRIS stays on the
  // bus and answers for it.
  if (queueState_.order.isEmpty()) {
    // Forgotten, so that the next filled queue is published even if it equals the one shown
    // before.
    shown_.reset();
    return;
  }
  SessionShown shown{lastSnapshot_, labels_, !mediaSessionActive_};
  // The session runs the position on by itself; only a jump is published.
  shown.snapshot.position = Micros(0);
  if (shown == shown_ && !jumped) return;
  shown_ = std::move(shown);
  const PlaybackSnapshot& s = lastSnapshot_;
  NowPlaying now;
  now.queueEmpty = s.songIds.isEmpty();
  now.index = s.index;
  now.playing = s.playing;
  now.buffering = s.buffering;
  now.released = !mediaSessionActive_;
  now.position = s.position;
  now.duration = s.duration;
  now.shuffle = s.shuffle;
  now.repeat = s.repeat;
  now.current = s.song;
  now.labels = labels_;
  if (songsById_) {
    now.queueSongs.reserve(queueState_.order.size());
    // Songs the library does not know are left out, so queueSongs can be shorter than the order.
    for (qint64 id : queueState_.order) {
      const auto it = songsById_->constFind(id);
      if (it != songsById_->constEnd()) now.queueSongs.append(*it);
    }
  }
  // Raised for publications without artwork too. If lookup 4 is still running when a song without
  // a picture publishes as 5, the late result of 4 is dropped.
  const quint64 generation = ++nowPlayingGeneration_;
  if (now.current && now.current->artworkKey && deps_.artwork) {
    // Key and file flag are copied out first, because the call below moves now away.
    const QString key = *now.current->artworkKey;
    const bool withoutLocalFile = !now.current->hasFile;
    publishWithArtwork(std::move(now), key, withoutLocalFile, generation);
    return;
  }
  session_->publish(now);
}

Task<void> PlaybackController::publishWithArtwork(NowPlaying now, QString key, bool withoutLocalFile,
                                                  quint64 generation) {
  co_await bindTo(this);
  try {
    Task<std::optional<QString>> finding = nowPlayingArtworkPath(key, withoutLocalFile);
    now.artworkPath = co_await finding;
  } catch (...) {
    now.artworkPath.reset();  // published without artwork
  }
  // A later publication supersedes this one.
  if (generation == nowPlayingGeneration_) session_->publish(now);
}

Task<std::optional<QString>> PlaybackController::nowPlayingArtworkPath(QString key, bool withoutLocalFile) {
  if (!deps_.artwork) return readyTask(std::optional<QString>());
  return deps_.artwork->nowPlayingArtworkPath(std::move(key), withoutLocalFile);
}

void PlaybackController::onSessionCommand(const PlayerCommand& command) {
  namespace pc = player_command;
  if (const auto* click = std::get_if<pc::Click>(&command)) {
    if (click->button == 1) {
      playOrPause();
    } else if (click->button == 2) {
      nextCommand();
    } else if (click->button == 3) {
      previousCommand();
    }
  } else if (std::holds_alternative<pc::SkipToNext>(command)) {
    nextCommand();
  } else if (std::holds_alternative<pc::SkipToPrevious>(command)) {
    previousCommand();
  } else if (std::holds_alternative<pc::Play>(command)) {
    play();
  } else if (std::holds_alternative<pc::Pause>(command)) {
    pause();
  } else if (std::holds_alternative<pc::Stop>(command)) {
    stopCommand();
  } else if (const auto* seek = std::get_if<pc::Seek>(&command)) {
    seekCommand(std::max(Micros(0), seek->position));
  } else if (const auto* item = std::get_if<pc::SkipToQueueItem>(&command)) {
    jumpCommand(item->index);
  } else if (const auto* repeat = std::get_if<pc::SetRepeat>(&command)) {
    const RepeatMode mode = repeat->mode;
    enqueueCommand([this, mode] { return setRepeatSteps(mode); });
  } else if (const auto* shuffle = std::get_if<pc::SetShuffle>(&command)) {
    const bool wanted = shuffle->shuffle;
    // Compared when the queued step runs, not when the command arrives, since steps run before it
    // may have changed shuffle. A wish already met does nothing.
    enqueueCommand(
        [this, wanted] { return wanted != queueState_.shuffle ? toggleShuffleSteps() : readyTask(); });
  }
}

Task<void> PlaybackController::setRepeatSteps(RepeatMode mode) {
  co_await bindTo(this);
  // In a cycle of three modes the wanted one is at most two steps away; a mode already set takes
  // none.
  for (int i = 0; i < 2 && queueState_.repeat != mode; ++i) co_await cycleRepeatSteps();
}

}  // namespace velodia

/*
 * Keeps the session's item, queue and playback state between the player and the platform service.
 * The player pushes in through publish, updatePosition and clear, which store first and then emit,
 * so a listener reads the new values back through the getters. Requests from the system go the
 * other way as queued commands, except raising the window and setting the volume, which act at
 * once. The last position and the time it was stored serve together to tell a seek from ordinary
 * playing on.
 */
#include "app/playback/media_session_handler.h"

#include "app/playback/volume_settings.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace velodia {

// An artist that is blank after trimming is left unset. With a duration of 0 and a durationMs of
// 215000 the item gets 215 seconds; when both are below 1 the length stays unset.
MediaItem mediaItemOf(const PlayableSong& song, std::optional<QString> artworkPath, Micros duration) {
  MediaItem item;
  item.id = QString::number(song.id);
  item.title = song.title;
  item.album = song.album;
  if (song.artist && !song.artist->trimmed().isEmpty()) item.artist = song.artist->trimmed();
  if (duration >= Micros(1)) {
    item.duration = duration;
  } else if (song.durationMs >= 1) {
    item.duration = std::chrono::milliseconds(song.durationMs);
  }
  if (artworkPath) item.artUri = QUrl::fromLocalFile(*artworkPath).toString();
  return item;
}

namespace {

// A position further than this from the one foreseen is a jump, not the
// unevenness of the player's reports.
constexpr Micros kSessionJump = std::chrono::seconds(1);

}  // namespace

MediaSessionHandler::MediaSessionHandler(Clock& clock, QObject* parent)
    : MediaSessionBridge(parent), clock_(&clock) {}

MediaSessionHandler::~MediaSessionHandler() = default;

void MediaSessionHandler::publish(const NowPlaying& now) {
  bool itemNew = false;
  bool queueNew = false;
  // Without a current song the previous item stays, and an empty song list likewise leaves the
  // queue as it was.
  if (now.current) {
    MediaItem item = mediaItemOf(*now.current, now.artworkPath, now.duration);
    // Items compare by id: a new artwork or duration of the same song is not pushed.
    if (!item_ || item_->id != item.id) {
      item_ = item;
      itemNew = true;
    }
  }
  if (!now.queueSongs.isEmpty()) {
    QList<MediaItem> items;
    items.reserve(now.queueSongs.size());
    for (const PlayableSong& song : now.queueSongs) items.append(mediaItemOf(song, std::nullopt, Micros(0)));
    // Ids are compared in order, so the same songs rearranged count as a new queue.
    const bool same = items.size() == queue_.size() &&
                      std::equal(items.begin(), items.end(), queue_.begin(),
                                 [](const MediaItem& a, const MediaItem& b) { return a.id == b.id; });
    if (!same) {
      queue_ = std::move(items);
      queueNew = true;
    }
  }
  MediaPlaybackState state;
  state.controls = {MediaControl::previous, now.playing ? MediaControl::pause : MediaControl::play,
                    MediaControl::next};
  state.controlLabels = {now.labels.previous, now.playing ? now.labels.pause : now.labels.play,
                         now.labels.next};
  // An empty or released queue is idle even while buffering is reported.
  state.processing = now.queueEmpty || now.released ? MediaProcessing::idle
                     : now.buffering                ? MediaProcessing::loading
                                                    : MediaProcessing::ready;
  state.playing = now.playing && !now.released;
  state.position = now.position;
  if (!now.queueEmpty) state.queueIndex = now.index;
  state.shuffle = now.shuffle;
  state.repeat = now.repeat;
  state_ = state;
  // Must be stamped whenever state_.position is set, because expectedPosition() counts the elapsed
  // time from here.
  stateAtMs_ = clock_->nowMs();
  // Told once everything is in place, so a listener never sees half of it.
  if (itemNew) Q_EMIT itemChanged();
  if (queueNew) Q_EMIT queueChanged();
  Q_EMIT playbackStateChanged();
}

void MediaSessionHandler::updatePosition(Micros position, std::optional<qint64> songId, bool jumped) {
  // A repeated position is dropped without a new time stamp, but a seek to the very same place
  // still goes through.
  if (position == state_.position && !jumped) return;
  // Worked out before the position and time stamp below are overwritten. Playing from 10 s, a
  // report half a second later is expected at 10.5 s: 10.6 s passes as playing on, while 12 s is
  // 1.5 s off and is told as a seek.
  const Micros expected = expectedPosition();
  // Released, a kept place shows as paused there and none as stopped.
  const bool placeKept = state_.position > Micros(0);
  state_.position = position;
  stateAtMs_ = clock_->nowMs();
  // While idle, listeners are told when the position changes between zero and above zero; a move
  // from 5 s to 8 s does not alter that.
  if (state_.processing == MediaProcessing::idle && placeKept != (position > Micros(0)))
    Q_EMIT playbackStateChanged();
  // A position of another song comes with a new item, which needs no Seeked.
  if (!item_ || !songId || item_->id != QString::number(*songId)) return;
  if (jumped || std::chrono::abs(position - expected) > kSessionJump) Q_EMIT seeked(position);
}

void MediaSessionHandler::clear() {
  state_.position = currentPosition();
  state_.playing = false;
  state_.processing = MediaProcessing::idle;
  stateAtMs_ = clock_->nowMs();
  Q_EMIT playbackStateChanged();
}

// Time is added only while playing and ready; when paused, loading or idle the position is
// expected to stand still. A clock that stepped back counts as no time passed.
Micros MediaSessionHandler::expectedPosition() const {
  if (!state_.playing || state_.processing != MediaProcessing::ready) return state_.position;
  const qint64 elapsedMs = std::max<qint64>(0, clock_->nowMs() - stateAtMs_);
  return state_.position + std::chrono::milliseconds(elapsedMs);
}

// Queued on the handler's own thread, so the caller returns before any slot runs. With this as
// context, Qt drops the call if the handler is destroyed first. The signal needs this-> because
// the captured command hides its name.
void MediaSessionHandler::send(PlayerCommand command) {
  QMetaObject::invokeMethod(
      this, [this, command] { Q_EMIT this->command(command); }, Qt::QueuedConnection);
}

void MediaSessionHandler::onPlay() {
  send(player_command::Play{});
}
void MediaSessionHandler::onPause() {
  send(player_command::Pause{});
}
void MediaSessionHandler::onStop() {
  send(player_command::Stop{});
}
void MediaSessionHandler::onSkipToNext() {
  send(player_command::SkipToNext{});
}
void MediaSessionHandler::onSkipToPrevious() {
  send(player_command::SkipToPrevious{});
}
void MediaSessionHandler::onSeek(Micros position) {
  send(player_command::Seek{position});
}
void MediaSessionHandler::onSkipToQueueItem(int index) {
  send(player_command::SkipToQueueItem{index});
}
void MediaSessionHandler::onClick(int button) {
  send(player_command::Click{button});
}
void MediaSessionHandler::onSetRepeat(RepeatMode mode) {
  send(player_command::SetRepeat{mode});
}
void MediaSessionHandler::onSetShuffle(bool shuffle) {
  send(player_command::SetShuffle{shuffle});
}

// Runs the action directly within the call, and does nothing when none was set.
void MediaSessionHandler::onRaise() {
  if (raise_) raise_();
}

// The old connection goes first, so a replaced object no longer triggers volumeChanged. Null
// detaches. The pointer is not owned: detach before the settings are destroyed. The signal is sent
// in either case, since volume() may now answer differently.
void MediaSessionHandler::attachVolume(VolumeSettings* volume) {
  disconnect(volumeConnection_);
  volume_ = volume;
  if (volume_)
    volumeConnection_ = connect(volume_, &VolumeSettings::changed, this, &MediaSessionHandler::volumeChanged);
  Q_EMIT volumeChanged();
}

// Full volume when nothing is attached; muting reads as 0 although the settings keep their level.
double MediaSessionHandler::volume() const {
  if (!volume_) return 1.0;
  return volume_->muted() ? 0.0 : volume_->volume();
}

void MediaSessionHandler::onSetVolume(double volume) {
  if (!volume_) return;
  // A client may send anything; NaN would otherwise survive the clamp.
  if (!std::isfinite(volume)) return;
  volume_->setVolume(volume);
}

}  // namespace velodia

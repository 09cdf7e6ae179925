#include "app/playback/libmpv_player.h"

#include "app/core/file_name_bytes.h"

#include <QMetaObject>
#include <QPointer>

#include <clocale>
#include <cstring>
#include <vector>

namespace velodia {

namespace {

enum Observed : std::uint64_t { kPause = 1, kEof, kCache, kPlaylistPos, kPlaylistCount, kDuration, kIdle };

}  // namespace

LibmpvPlayer::LibmpvPlayer(std::shared_ptr<const MpvLibrary> lib, const QStringList& options)
    : lib_(std::move(lib)) {
  if (!lib_) throw MpvPlayerException("no library");
  // libmpv refuses to start unless numbers are formatted the C way.
  std::setlocale(LC_NUMERIC, "C");
  mpv_ = lib_->create();
  if (!mpv_) throw MpvPlayerException("create failed");

  auto set = [this](const QByteArray& name, const QByteArray& value) {
    if (lib_->setOptionString(mpv_, name.constData(), value.constData()) < 0) {
      lib_->terminateDestroy(mpv_);
      mpv_ = nullptr;
      throw MpvPlayerException("option refused");
    }
  };
  set("vid", "no");
  set("cache-on-disk", "no");
  set("input-media-keys", "no");
  // Keeps the last entry open at its end so the end is seen as completed.
  set("keep-open", "yes");
  set("idle", "yes");
  set("audio-display", "no");
  for (const QString& option : options) {
    const qsizetype eq = option.indexOf(u'=');
    set(option.left(eq).toUtf8(), eq < 0 ? QByteArray("yes") : option.mid(eq + 1).toUtf8());
  }
  if (lib_->initialize(mpv_) < 0) {
    lib_->terminateDestroy(mpv_);
    mpv_ = nullptr;
    throw MpvPlayerException("initialize failed");
  }
  lib_->observeProperty(mpv_, kPause, "pause", MPV_FORMAT_FLAG);
  lib_->observeProperty(mpv_, kEof, "eof-reached", MPV_FORMAT_FLAG);
  lib_->observeProperty(mpv_, kCache, "paused-for-cache", MPV_FORMAT_FLAG);
  lib_->observeProperty(mpv_, kPlaylistPos, "playlist-pos", MPV_FORMAT_INT64);
  lib_->observeProperty(mpv_, kPlaylistCount, "playlist-count", MPV_FORMAT_INT64);
  lib_->observeProperty(mpv_, kDuration, "duration", MPV_FORMAT_DOUBLE);
  lib_->observeProperty(mpv_, kIdle, "idle-active", MPV_FORMAT_FLAG);
  lib_->setWakeupCallback(mpv_, &LibmpvPlayer::wakeup, this);
}

LibmpvPlayer::~LibmpvPlayer() {
  if (!mpv_) return;
  // No wakeup starts after this returns; events already posted die with this object.
  lib_->setWakeupCallback(mpv_, nullptr, nullptr);
  lib_->terminateDestroy(mpv_);
}

void LibmpvPlayer::wakeup(void* self) {
  // Any thread of libmpv: only post, and only once until the drain runs.
  auto* player = static_cast<LibmpvPlayer*>(self);
  if (player->drainPosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      player, [player] { player->drainEvents(); }, Qt::QueuedConnection);
}

void LibmpvPlayer::drainEvents() {
  drainPosted_ = false;
  QPointer<LibmpvPlayer> alive(this);
  while (alive && mpv_) {
    mpv_event* event = lib_->waitEvent(mpv_, 0);
    if (!event || event->event_id == MPV_EVENT_NONE) break;
    switch (event->event_id) {
      case MPV_EVENT_PROPERTY_CHANGE: {
        switch (event->reply_userdata) {
          case kPause:
          case kIdle: Q_EMIT playingChanged(); break;
          case kEof: Q_EMIT completedChanged(); break;
          case kCache: Q_EMIT bufferingChanged(); break;
          case kPlaylistPos:
          case kPlaylistCount: Q_EMIT playlistChanged(); break;
          // The value told can be an entry's that is already over.
          case kDuration: Q_EMIT durationChanged(); break;
          default: break;
        }
        break;
      }
      case MPV_EVENT_START_FILE:
        expectingStart_ = false;
        loadedIndex_ = -1;
        break;
      case MPV_EVENT_PLAYBACK_RESTART: seekSent_ = false; break;
      case MPV_EVENT_FILE_LOADED:
        // A late report of a file we already replaced says nothing.
        if (!expectingStart_) loadedIndex_ = int(integer("playlist-pos"));
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        if (end && end->reason == MPV_END_FILE_REASON_ERROR)
          Q_EMIT errorOccurred(indexOfEntry(end->playlist_entry_id));
        if (end && end->reason == MPV_END_FILE_REASON_EOF) {
          const int index = indexOfEntry(end->playlist_entry_id);
          if (index >= 0) Q_EMIT entryEnded(index);
        }
        break;
      }
      default: break;
    }
  }
}

int LibmpvPlayer::command(std::initializer_list<QByteArray> args) {
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const QByteArray& a : args) argv.push_back(a.constData());
  argv.push_back(nullptr);
  return lib_->command(mpv_, argv.data());
}

bool LibmpvPlayer::flag(const char* name) const {
  int value = 0;
  if (lib_->getProperty(mpv_, name, MPV_FORMAT_FLAG, &value) < 0) return false;
  return value != 0;
}

double LibmpvPlayer::number(const char* name) const {
  double value = 0;
  if (lib_->getProperty(mpv_, name, MPV_FORMAT_DOUBLE, &value) < 0) return 0;
  return value;
}

qint64 LibmpvPlayer::integer(const char* name) const {
  int64_t value = -1;
  if (lib_->getProperty(mpv_, name, MPV_FORMAT_INT64, &value) < 0) return -1;
  return value;
}

// By the time an end of file is handled the playlist may have moved on, so the
// failed entry is found by its id rather than by the current position.
int LibmpvPlayer::indexOfEntry(qint64 entryId) const {
  const qint64 count = integer("playlist-count");
  for (qint64 n = 0; n < count; ++n) {
    const QByteArray name = "playlist/" + QByteArray::number(n) + "/id";
    if (integer(name.constData()) == entryId) return int(n);
  }
  return -1;
}

MediaPlayer::Status LibmpvPlayer::status() const {
  Status s;
  s.count = int(std::max<qint64>(0, integer("playlist-count")));
  s.current = int(integer("playlist-pos"));
  s.completed = flag("eof-reached");
  s.playing = !flag("pause") && !flag("idle-active") && !s.completed;
  s.buffering = flag("paused-for-cache");
  return s;
}

double LibmpvPlayer::positionSeconds() const {
  return number("time-pos");
}

std::optional<MediaPlayer::OpenEntry> LibmpvPlayer::openEntry() const {
  // libmpv answers each read on its own and plays on between them: the
  // playing entry is read on both sides of its length. After a jump
  // "playlist-pos" names the new entry while the old one is still open.
  const qint64 before = integer("playlist-playing-pos");
  const double seconds = number("duration");
  const qint64 after = integer("playlist-playing-pos");
  if (before < 0 || before != after || after != integer("playlist-pos")) return std::nullopt;
  // Until the new entry is loaded, "duration" may still be the old entry's.
  if (loadedIndex_ != after || seconds <= 0) return std::nullopt;
  return OpenEntry{int(after), seconds};
}

// The seek command only queues the seek: until it has run, "time-pos" is the
// place before it, and "seeking" is not yet set.
bool LibmpvPlayer::seeking() const {
  return seekSent_ || flag("seeking");
}

void LibmpvPlayer::expectNewFile() {
  expectingStart_ = true;
  loadedIndex_ = -1;
}

void LibmpvPlayer::play() {
  int no = 0;
  lib_->setProperty(mpv_, "pause", MPV_FORMAT_FLAG, &no);
}

void LibmpvPlayer::pause() {
  int yes = 1;
  lib_->setProperty(mpv_, "pause", MPV_FORMAT_FLAG, &yes);
}

void LibmpvPlayer::open(const QStringList& paths, int index) {
  pause();
  expectNewFile();
  seekSent_ = false;
  command({"stop"});
  // A player that has just started picks its first entry from this option
  // once, after our commands; later starts follow playlist-play-index.
  lib_->setPropertyString(mpv_, "playlist-start", QByteArray::number(index).constData());
  for (const QString& path : paths) command({"loadfile", encodeFileNameBytes(path), "append"});
  if (!paths.isEmpty()) command({"playlist-play-index", QByteArray::number(index)});
}

void LibmpvPlayer::jump(int index) {
  expectNewFile();
  command({"playlist-play-index", QByteArray::number(index)});
}

void LibmpvPlayer::seek(double seconds) {
  if (command({"seek", QByteArray::number(seconds, 'f', 6), "absolute"}) >= 0) seekSent_ = true;
}

void LibmpvPlayer::stop() {
  seekSent_ = false;
  command({"stop"});
}

void LibmpvPlayer::setLoop(RepeatMode mode) {
  lib_->setPropertyString(mpv_, "loop-playlist", mode == RepeatMode::all ? "inf" : "no");
  lib_->setPropertyString(mpv_, "loop-file", mode == RepeatMode::one ? "inf" : "no");
}

void LibmpvPlayer::setVolumePercent(double percent) {
  lib_->setProperty(mpv_, "volume", MPV_FORMAT_DOUBLE, &percent);
}

void LibmpvPlayer::append(const QString& path) {
  command({"loadfile", encodeFileNameBytes(path), "append"});
}

void LibmpvPlayer::remove(int index) {
  command({"playlist-remove", QByteArray::number(index)});
}

void LibmpvPlayer::move(int from, int before) {
  command({"playlist-move", QByteArray::number(from), QByteArray::number(before)});
}

}  // namespace velodia

/*
 * Imitates a media player by editing plain fields and emitting the signals that announce a change.
 * Commands from the code under test are logged as text and then applied; seek, loop and volume
 * commands emit nothing. moveTo, playOnTo and finish act for the player itself and leave no log
 * entry. Fields are set before their change signal goes out, so a slot that reads the player back
 * sees the new state.
 */
#include "tests/support/playback/fake_media_player.h"

namespace velodia::testing {

void FakeMediaPlayer::play() {
  calls << QStringLiteral("play");
  playing = true;
  Q_EMIT playingChanged();
}

void FakeMediaPlayer::pause() {
  calls << QStringLiteral("pause");
  playing = false;
  Q_EMIT playingChanged();
}

void FakeMediaPlayer::open(const QStringList& paths, int index) {
  calls << QStringLiteral("open %1 at %2").arg(paths.join(u',')).arg(index);
  playlist = paths;
  playing = false;
  completed = false;
  current = index;
  // With a `loadDuration` of 0 the entry is current but not open, since `openEntry` wants a
  // duration above 0.
  duration = loadDuration;
  position = 0;
  Q_EMIT playlistChanged();
}

void FakeMediaPlayer::jump(int index) {
  calls << QStringLiteral("jump %1").arg(index);
  // Unlike `open`, this keeps the playlist and the playing flag.
  current = index;
  duration = loadDuration;
  position = 0;
  Q_EMIT playlistChanged();
}

void FakeMediaPlayer::seek(double seconds) {
  calls << QStringLiteral("seek %1").arg(seconds);
  if (slowSeeks)
    seekPending = true;
  else
    position = seconds;
}

void FakeMediaPlayer::stop() {
  calls << QStringLiteral("stop");
  playlist.clear();
  current = -1;
  playing = false;
  Q_EMIT playlistChanged();
}

void FakeMediaPlayer::setLoop(RepeatMode mode) {
  calls << QStringLiteral("loop %1").arg(repeatModeName(mode));
  loop = mode;
}

void FakeMediaPlayer::setVolumePercent(double percent) {
  calls << QStringLiteral("volume %1").arg(percent);
  volumePercent = percent;
}

void FakeMediaPlayer::append(const QString& path) {
  calls << QStringLiteral("append %1").arg(path);
  playlist.append(path);
  Q_EMIT playlistChanged();
}

void FakeMediaPlayer::remove(int index) {
  calls << QStringLiteral("remove %1").arg(index);
  playlist.removeAt(index);
  Q_EMIT playlistChanged();
}

void FakeMediaPlayer::move(int from, int before) {
  calls << QStringLiteral("move %1 %2").arg(from).arg(before);
  const QString entry = playlist.takeAt(from);
  // `before` counts positions in the list as it was before the entry was taken out, so a forward
  // move lands one lower. In [a, b, c], move(0, 2) inserts a at 1 and gives [b, a, c]; move(2, 0)
  // gives [c, a, b].
  playlist.insert(before > from ? before - 1 : before, entry);
  Q_EMIT playlistChanged();
}

void FakeMediaPlayer::moveTo(int index, double newDuration) {
  current = index;
  // The entry changes first and its duration follows with a second signal, so in between
  // `openEntry` is empty. Passing 0 stops at that halfway state.
  duration = 0;
  completed = false;
  Q_EMIT playlistChanged();
  if (newDuration > 0) {
    duration = newDuration;
    Q_EMIT durationChanged();
  }
}

void FakeMediaPlayer::playOnTo(int index, double newDuration) {
  // Sent before moveTo overwrites `current`, so it names the entry that ended.
  Q_EMIT entryEnded(current);
  moveTo(index, newDuration);
}

void FakeMediaPlayer::finish() {
  completed = true;
  playing = false;
  Q_EMIT completedChanged();
}

}  // namespace velodia::testing

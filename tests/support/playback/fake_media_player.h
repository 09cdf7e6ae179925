#pragma once

#include "app/playback/media_player.h"

#include <QStringList>

#include <vector>

namespace velodia::testing {

// A player whose state the test sets by hand; it records the calls it gets.
class FakeMediaPlayer : public MediaPlayer {
  Q_OBJECT

 public:
  QStringList playlist;
  int current = -1;
  bool playing = false;
  bool completed = false;
  bool buffering = false;
  double position = 0;
  double duration = 0;
  double volumePercent = -1;
  RepeatMode loop = RepeatMode::off;
  // When above 0, every entry opens at once with this duration.
  double loadDuration = 0;
  // When set, a seek stays under way until finishSeek(), and the player
  // tells its old place meanwhile.
  bool slowSeeks = false;
  bool seekPending = false;
  QStringList calls;

  Status status() const override { return {int(playlist.size()), current, playing, completed, buffering}; }
  double positionSeconds() const override { return position; }
  std::optional<OpenEntry> openEntry() const override {
    if (current < 0 || duration <= 0) return std::nullopt;
    return OpenEntry{current, duration};
  }
  bool seeking() const override { return seekPending; }

  void play() override;
  void pause() override;
  void open(const QStringList& paths, int index) override;
  void jump(int index) override;
  void seek(double seconds) override;
  void stop() override;
  void setLoop(RepeatMode mode) override;
  void setVolumePercent(double percent) override;
  void append(const QString& path) override;
  void remove(int index) override;
  void move(int from, int before) override;

  // What the real player does as it moves on: a new current entry.
  void moveTo(int index, double newDuration);
  // The current entry played to its end, then the player moves on.
  void playOnTo(int index, double newDuration);
  void finish();
  void fail(int index = -1) { Q_EMIT errorOccurred(index); }
  // The seek under way is done; the player landed at `landedAt`.
  void finishSeek(double landedAt) {
    position = landedAt;
    seekPending = false;
  }
};

}  // namespace velodia::testing

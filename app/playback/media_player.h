#pragma once

#include "app/playback/queue_state.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

// One audio player with a playlist: the raw player under PlayerEngine. Its
// signals say that something changed; the engine reads the status afterwards.
class MediaPlayer : public QObject {
  Q_OBJECT

 public:
  // The entry whose file is open and its length.
  struct OpenEntry {
    int index = 0;
    double durationSeconds = 0;
  };

  struct Status {
    int count = 0;     // playlist entries
    int current = -1;  // current entry, -1 for none
    bool playing = false;
    bool completed = false;
    bool buffering = false;
  };

  using QObject::QObject;

  virtual Status status() const = 0;
  // Seconds into the current entry.
  virtual double positionSeconds() const = 0;
  // The current entry and its length, read together so that a length is
  // never paired with another entry; none while its length is unknown.
  virtual std::optional<OpenEntry> openEntry() const = 0;
  // A seek was asked for and the player has not yet played or shown the
  // place it asked for: the place it tells may still be the old one.
  virtual bool seeking() const = 0;

  virtual void play() = 0;
  virtual void pause() = 0;
  // Replaces the playlist and moves to `index`, paused.
  virtual void open(const QStringList& paths, int index) = 0;
  virtual void jump(int index) = 0;
  virtual void seek(double seconds) = 0;
  // Empties the playlist.
  virtual void stop() = 0;
  virtual void setLoop(RepeatMode mode) = 0;
  virtual void setVolumePercent(double percent) = 0;
  virtual void append(const QString& path) = 0;
  virtual void remove(int index) = 0;
  // Moves the entry at `from` before the entry now at `before`.
  virtual void move(int from, int before) = 0;

 Q_SIGNALS:
  void playingChanged();
  void completedChanged();
  void bufferingChanged();
  void playlistChanged();
  // The open entry's length may have changed; openEntry() tells whose it is.
  void durationChanged();
  // The index of the entry that failed, or -1 when the player cannot tell.
  void errorOccurred(int index = -1);
  // The entry played to its end and the player went on to the next one (the
  // last entry stays open and reports completed instead). Told in the order
  // it happened, also when several short entries passed between two looks.
  void entryEnded(int index);
};

}  // namespace velodia

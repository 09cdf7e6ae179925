#pragma once

#include "app/playback/playback_ports.h"
#include "app/playback/queue_state.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <variant>

namespace velodia {

// What the system's media session asks the player to do.
namespace player_command {
struct Play {
  bool operator==(const Play&) const = default;
};
struct Pause {
  bool operator==(const Pause&) const = default;
};
struct Stop {
  bool operator==(const Stop&) const = default;
};
struct SkipToNext {
  bool operator==(const SkipToNext&) const = default;
};
struct SkipToPrevious {
  bool operator==(const SkipToPrevious&) const = default;
};
struct Seek {
  Micros position{0};
  bool operator==(const Seek&) const = default;
};
struct SkipToQueueItem {
  int index = 0;
  bool operator==(const SkipToQueueItem&) const = default;
};
// 1 the media button, 2 next, 3 previous.
struct Click {
  int button = 1;
  bool operator==(const Click&) const = default;
};
// Desktop clients also set the repeat mode and shuffle directly.
struct SetRepeat {
  RepeatMode mode = RepeatMode::off;
  bool operator==(const SetRepeat&) const = default;
};
struct SetShuffle {
  bool shuffle = false;
  bool operator==(const SetShuffle&) const = default;
};
}  // namespace player_command

using PlayerCommand =
    std::variant<player_command::Play, player_command::Pause, player_command::Stop,
                 player_command::SkipToNext, player_command::SkipToPrevious, player_command::Seek,
                 player_command::SkipToQueueItem, player_command::Click, player_command::SetRepeat,
                 player_command::SetShuffle>;

// The texts of the session's controls, in the interface language.
struct MediaSessionLabels {
  QString play = QStringLiteral("Play");
  QString pause = QStringLiteral("Pause");
  QString previous = QStringLiteral("Previous");
  QString next = QStringLiteral("Next");
  QString stop = QStringLiteral("Stop");

  bool operator==(const MediaSessionLabels&) const = default;
};

// What the player publishes to the session.
struct NowPlaying {
  bool queueEmpty = true;
  int index = 0;
  bool playing = false;
  bool buffering = false;
  // The player holds nothing loaded (restored at start, or released): the
  // desktop shows the queue as stopped.
  bool released = false;
  Micros position{0};
  Micros duration{0};
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::off;
  std::optional<QString> artworkPath;
  std::optional<PlayableSong> current;
  MediaSessionLabels labels;
  QList<PlayableSong> queueSongs;
};

// The playback controller's side of the system media session. The default
// bridge publishes nothing and never sends a command.
class MediaSessionBridge : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual void publish(const NowPlaying& nowPlaying) { Q_UNUSED(nowPlaying); }
  // The session shows playback as stopped; item and queue stay.
  virtual void clear() {}
  // The player's position as the window shows it, told at each change;
  // `songId` is the song it belongs to, `jumped` a seek (not playing on).
  virtual void updatePosition(Micros position, std::optional<qint64> songId, bool jumped) {
    Q_UNUSED(position);
    Q_UNUSED(songId);
    Q_UNUSED(jumped);
  }

 Q_SIGNALS:
  // Delivered on a later turn of the event loop, never inside the call that caused it.
  void command(const velodia::PlayerCommand& command);
};

}  // namespace velodia

Q_DECLARE_METATYPE(velodia::PlayerCommand)

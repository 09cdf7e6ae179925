#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

namespace velodia {

using SongIds = QList<qint64>;
using Micros = std::chrono::microseconds;

enum class RepeatMode { off, all, one };

// "off", "all", "one", in the order of the values.
const QStringList& repeatModeNames();
QString repeatModeName(RepeatMode mode);
// "RepeatMode.all".
QString repeatModeText(RepeatMode mode);
// off -> all -> one -> off.
RepeatMode nextRepeatMode(RepeatMode mode);

// The play queue: the play order, the order before shuffling, the current entry.
// While shuffle is off every rule keeps baseOrder equal to order.
struct QueueState {
  SongIds order;
  SongIds baseOrder;
  int index = 0;
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::off;

  bool operator==(const QueueState&) const = default;
};

// The generator behind every shuffle; seeded so tests can replay one.
class QueueRandom {
 public:
  explicit QueueRandom(std::uint64_t seed) : engine_(seed) {}
  static QueueRandom fromPlatform();
  // A uniform integer from 0 to n - 1.
  int below(int n);

 private:
  std::mt19937_64 engine_;
};

struct NextStep {
  QueueState state;
  bool pause = false;
};
struct CompletionStep {
  QueueState state;
  bool stop = false;
};

// How many times list[i] stands in list before i.
int occurrenceAt(const SongIds& list, int i);
// Where the occurrence-th entry of id stands in list, or -1.
int indexOfOccurrence(const SongIds& list, qint64 id, int occurrence);

// More than 3 s into a song restarts it; earlier goes back one song.
QueueState previousState(const QueueState& state, Micros position);
NextStep nextState(const QueueState& state);
// The engine finished its loaded songs.
CompletionStep completionState(const QueueState& state);
QueueState shuffleState(const QueueState& state, QueueRandom& random);
// Fisher-Yates from the end.
void shuffleList(SongIds& list, QueueRandom& random);
QueueState sourceQueueState(const SongIds& ids, QueueRandom& random, RepeatMode repeat, bool shuffle,
                            std::optional<int> startIndex);
int baseIndexOfCurrent(const QueueState& state);
QueueState insertState(const QueueState& state, int at, const SongIds& ids);
QueueState appendState(const QueueState& state, const SongIds& ids);
QueueState playNextState(const QueueState& state, const SongIds& ids);
QueueState removeAtState(const QueueState& state, int i);
QueueState moveState(const QueueState& state, int from, int to);
QueueState keepOnlyCurrentState(const QueueState& state);
QueueState withoutSongs(const QueueState& state, const QSet<qint64>& ids);

}  // namespace velodia

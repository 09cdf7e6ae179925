#include "app/playback/queue_state.h"

#include <algorithm>

namespace velodia {

const QStringList& repeatModeNames() {
  static const QStringList names{QStringLiteral("off"), QStringLiteral("all"), QStringLiteral("one")};
  return names;
}

QString repeatModeName(RepeatMode mode) {
  return repeatModeNames().at(int(mode));
}

QString repeatModeText(RepeatMode mode) {
  return QStringLiteral("RepeatMode.") + repeatModeName(mode);
}

RepeatMode nextRepeatMode(RepeatMode mode) {
  switch (mode) {
    case RepeatMode::off: return RepeatMode::all;
    case RepeatMode::all: return RepeatMode::one;
    case RepeatMode::one: return RepeatMode::off;
  }
  return RepeatMode::off;
}

QueueRandom QueueRandom::fromPlatform() {
  std::random_device device;
  return QueueRandom((std::uint64_t(device()) << 32) ^ device());
}

int QueueRandom::below(int n) {
  if (n <= 1) return 0;
  std::uniform_int_distribution<int> pick(0, n - 1);
  return pick(engine_);
}

int occurrenceAt(const SongIds& list, int i) {
  const qint64 id = list.at(i);
  return int(std::count(list.begin(), list.begin() + i, id));
}

int indexOfOccurrence(const SongIds& list, qint64 id, int occurrence) {
  for (int j = 0; j < list.size(); ++j) {
    if (list.at(j) != id) continue;
    if (occurrence == 0) return j;
    --occurrence;
  }
  return -1;
}

namespace {

int lastIndex(const SongIds& list) {
  return std::max(0, int(list.size()) - 1);
}

QueueState withIndex(QueueState state, int index) {
  state.index = index;
  return state;
}

}  // namespace

QueueState previousState(const QueueState& state, Micros position) {
  if (state.order.isEmpty() || position > std::chrono::seconds(3)) return state;
  if (state.index == 0) {
    return state.repeat == RepeatMode::all ? withIndex(state, lastIndex(state.order)) : state;
  }
  return withIndex(state, state.index - 1);
}

NextStep nextState(const QueueState& state) {
  if (state.order.isEmpty()) return {state, false};
  if (state.index < state.order.size() - 1) return {withIndex(state, state.index + 1), false};
  return {withIndex(state, 0), state.repeat != RepeatMode::all};
}

CompletionStep completionState(const QueueState& state) {
  if (state.order.isEmpty()) return {state, true};
  if (state.repeat == RepeatMode::one) return {state, false};
  NextStep next = nextState(state);
  return {next.state, next.pause};
}

void shuffleList(SongIds& list, QueueRandom& random) {
  for (int n = int(list.size()); n >= 2; --n) {
    const int k = random.below(n);
    list.swapItemsAt(n - 1, k);
  }
}

QueueState shuffleState(const QueueState& state, QueueRandom& random) {
  QueueState next = state;
  if (state.order.isEmpty()) {
    next.shuffle = !state.shuffle;
    return next;
  }
  if (!state.shuffle) {
    SongIds tail = state.order.mid(state.index + 1);
    shuffleList(tail, random);
    next.order = state.order.mid(0, state.index + 1) + tail;
    next.shuffle = true;
    return next;
  }
  next.order = state.baseOrder;
  next.index = baseIndexOfCurrent(state);
  next.shuffle = false;
  return next;
}

QueueState sourceQueueState(const SongIds& ids, QueueRandom& random, RepeatMode repeat, bool shuffle,
                            std::optional<int> startIndex) {
  QueueState state;
  state.repeat = repeat;
  if (ids.isEmpty()) return state;
  const int last = int(ids.size()) - 1;
  if (shuffle) {
    const int first = startIndex ? std::clamp(*startIndex, 0, last) : random.below(int(ids.size()));
    SongIds rest = ids;
    rest.removeAt(first);
    shuffleList(rest, random);
    state.order = SongIds{ids.at(first)} + rest;
    state.baseOrder = ids;
    state.index = 0;
    state.shuffle = true;
    return state;
  }
  state.order = ids;
  state.baseOrder = ids;
  state.index = std::clamp(startIndex.value_or(0), 0, last);
  return state;
}

int baseIndexOfCurrent(const QueueState& state) {
  if (state.index < 0 || state.index >= state.order.size()) return 0;
  const qint64 id = state.order.at(state.index);
  const int matched = indexOfOccurrence(state.baseOrder, id, occurrenceAt(state.order, state.index));
  if (matched >= 0) return matched;
  return std::max(0, int(state.baseOrder.indexOf(id)));
}

QueueState insertState(const QueueState& state, int at, const SongIds& ids) {
  if (ids.isEmpty()) return state;
  QueueState next = state;
  at = std::clamp(at, 0, int(state.order.size()));
  for (int k = 0; k < ids.size(); ++k) next.order.insert(at + k, ids.at(k));
  if (state.order.isEmpty()) {
    next.index = 0;
  } else if (state.index >= at) {
    next.index = state.index + int(ids.size());
  }
  next.baseOrder = state.shuffle ? state.baseOrder + ids : next.order;
  return next;
}

QueueState appendState(const QueueState& state, const SongIds& ids) {
  if (ids.isEmpty()) return state;
  QueueState next = state;
  next.order += ids;
  next.baseOrder += ids;
  if (state.order.isEmpty()) next.index = 0;
  return next;
}

QueueState playNextState(const QueueState& state, const SongIds& ids) {
  if (ids.isEmpty()) return state;
  QueueState next = state;
  if (state.order.isEmpty()) {
    next.order = ids;
    next.baseOrder = ids;
    next.index = 0;
    return next;
  }
  const int baseAt = baseIndexOfCurrent(state) + 1;
  for (int k = 0; k < ids.size(); ++k) {
    next.order.insert(state.index + 1 + k, ids.at(k));
    next.baseOrder.insert(std::min<int>(baseAt + k, int(next.baseOrder.size())), ids.at(k));
  }
  return next;
}

QueueState removeAtState(const QueueState& state, int i) {
  if (i < 0 || i >= state.order.size()) return state;
  QueueState next = state;
  const int inBase = indexOfOccurrence(state.baseOrder, state.order.at(i), occurrenceAt(state.order, i));
  next.order.removeAt(i);
  if (inBase >= 0) next.baseOrder.removeAt(inBase);
  if (i < state.index) next.index = state.index - 1;
  if (next.index >= next.order.size()) next.index = lastIndex(next.order);
  return next;
}

QueueState moveState(const QueueState& state, int from, int to) {
  const int n = int(state.order.size());
  if (from == to || from < 0 || from >= n || to < 0 || to >= n) return state;
  QueueState next = state;
  next.order.move(from, to);
  const int current = state.index;
  if (from == current) {
    next.index = to;
  } else if (from < current && to >= current) {
    next.index = current - 1;
  } else if (from > current && to <= current) {
    next.index = current + 1;
  }
  if (!state.shuffle) next.baseOrder = next.order;
  return next;
}

QueueState keepOnlyCurrentState(const QueueState& state) {
  if (state.order.isEmpty()) return state;
  QueueState next = state;
  const qint64 id = state.order.at(std::clamp(state.index, 0, int(state.order.size()) - 1));
  next.order = {id};
  next.baseOrder = {id};
  next.index = 0;
  return next;
}

QueueState withoutSongs(const QueueState& state, const QSet<qint64>& ids) {
  if (ids.isEmpty() || state.order.isEmpty()) return state;
  QueueState next = state;
  next.order.clear();
  next.baseOrder.clear();
  int newIndex = -1;
  for (int j = 0; j < state.order.size(); ++j) {
    if (ids.contains(state.order.at(j))) continue;
    if (newIndex < 0 && j >= state.index) newIndex = int(next.order.size());
    next.order.append(state.order.at(j));
  }
  for (qint64 id : state.baseOrder)
    if (!ids.contains(id)) next.baseOrder.append(id);
  next.index = newIndex >= 0 ? newIndex : lastIndex(next.order);
  return next;
}

}  // namespace velodia

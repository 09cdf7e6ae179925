#include "app/playback/queue_store.h"

#include "app/core/log.h"
#include "app/platform/settings_text.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace velodia {

namespace {

QString key(const char* name) {
  return QString::fromLatin1(name);
}

class QueueSourceUnreadable : public std::runtime_error {
 public:
  QueueSourceUnreadable() : std::runtime_error("not a JSON object") {}
};

PlaySource decodeSource(const QString& text) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) throw QueueSourceUnreadable();
  return playSourceFromJson(doc.object());
}

Task<void> saveQueueSteps(QObject* guard, QueueRepository* repository, SettingsStore settings,
                          SyncedSettingsWriter writer, QueueState state, PlaySource source) {
  co_await bindTo(guard);
  co_await repository->replaceQueueEntries(QueueStore::rowsFor(state));
  co_await writer.writeSetting(key(queue_keys::index), settings_text::intText(state.index));
  co_await writer.writeSetting(key(queue_keys::shuffle), settings_text::boolText(state.shuffle));
  co_await writer.writeSetting(key(queue_keys::repeatMode), repeatModeName(state.repeat));
  if (!state.order.isEmpty()) {
    const QByteArray json = QJsonDocument(playSourceToJson(source)).toJson(QJsonDocument::Compact);
    co_await writer.writeSetting(key(queue_keys::source), QString::fromUtf8(json));
  } else {
    co_await settings.removeSetting(key(queue_keys::source));
  }
}

Task<void> saveIndexSteps(QObject* guard, SyncedSettingsWriter writer, int index, Micros position) {
  co_await bindTo(guard);
  co_await writer.writeSetting(key(queue_keys::index), settings_text::intText(index));
  co_await writer.writeSetting(key(queue_keys::positionMs), settings_text::intText(position.count() / 1000));
}

Task<RestoredQueue> restoreSteps(QObject* guard, QueueRepository* repository, SettingsStore settings) {
  co_await bindTo(guard);
  Task<std::vector<QueueEntryRow>> rowsRead = repository->readQueueEntries();
  std::vector<QueueEntryRow> rows = co_await rowsRead;
  RestoredQueue restored;
  for (const QueueEntryRow& row : rows) restored.state.order.append(row.songId);
  std::stable_sort(rows.begin(), rows.end(), [](const QueueEntryRow& a, const QueueEntryRow& b) {
    return a.originalPosition < b.originalPosition;
  });
  for (const QueueEntryRow& row : rows) restored.state.baseOrder.append(row.songId);

  const qint64 index = settings_text::readInt(co_await settings.readSetting(key(queue_keys::index)), 0);
  const qint64 positionMs =
      settings_text::readInt(co_await settings.readSetting(key(queue_keys::positionMs)), 0);
  const std::optional<QString> shuffle = co_await settings.readSetting(key(queue_keys::shuffle));
  const std::optional<QString> repeat = co_await settings.readSetting(key(queue_keys::repeatMode));
  const std::optional<QString> sourceText = co_await settings.readSetting(key(queue_keys::source));

  if (sourceText) {
    try {
      restored.source = decodeSource(*sourceText);
    } catch (const std::exception& e) {
      logLine(QStringLiteral("QueueStore"), QStringLiteral("origem ilegível: ") + errorTypeName(e));
      restored.source = SingleSource{};
    }
  }
  const qint64 last = std::max<qint64>(0, qint64(rows.size()) - 1);
  restored.state.index = int(std::clamp<qint64>(index, 0, last));
  restored.state.shuffle = settings_text::readBool(shuffle, false);
  restored.state.repeat = settings_text::readEnum(repeat, repeatModeNames(), RepeatMode::off);
  restored.position = Micros(std::clamp<qint64>(positionMs, 0, qint64(1) << 40) * 1000);
  co_return restored;
}

// Starts `steps` once `previous` has ended, failed or not.
Task<void> queueWriteAfter(QObject* guard, Task<void> previous, std::function<Task<void>()> steps) {
  co_await bindTo(guard);
  Task<Settled<void>> settling = settle(previous);
  co_await settling;
  Task<void> run = steps();
  co_await run;
}

}  // namespace

QueueStore::QueueStore(QueueRepository& repository, SettingsStore settings, SyncedSettingsWriter writer)
    : repository_(&repository), settings_(settings), writer_(writer) {}

QueueStore::~QueueStore() = default;

std::vector<QueueEntryRow> QueueStore::rowsFor(const QueueState& state) {
  // The k-th entry of a song in the play order stood at the song's k-th place
  // before shuffling. Linear, so saving a queue of the whole library stays quick.
  QHash<qint64, QList<int>> placesBefore;
  placesBefore.reserve(state.baseOrder.size());
  for (int i = 0; i < state.baseOrder.size(); ++i) placesBefore[state.baseOrder.at(i)].append(i);
  QHash<qint64, int> seen;
  seen.reserve(state.order.size());
  std::vector<QueueEntryRow> rows;
  rows.reserve(state.order.size());
  for (int j = 0; j < state.order.size(); ++j) {
    const qint64 id = state.order.at(j);
    const int occurrence = seen[id]++;
    const auto places = placesBefore.constFind(id);
    const bool known = places != placesBefore.constEnd() && occurrence < places->size();
    rows.push_back({j, id, known ? places->at(occurrence) : j});
  }
  return rows;
}

Task<void> QueueStore::inOrder(std::function<Task<void>()> steps) {
  Task<void> run = queueWriteAfter(guard_.get(), lastWrite_, std::move(steps));
  lastWrite_ = run;
  return run;
}

Task<void> QueueStore::saveQueue(QueueState state, PlaySource source) {
  return inOrder([this, state = std::move(state), source = std::move(source)] {
    return saveQueueSteps(guard_.get(), repository_, settings_, writer_, state, source);
  });
}

Task<void> QueueStore::saveIndexAndPosition(int index, Micros position) {
  return inOrder([this, index, position] { return saveIndexSteps(guard_.get(), writer_, index, position); });
}

Task<RestoredQueue> QueueStore::restoreQueue() {
  return restoreSteps(guard_.get(), repository_, settings_);
}

Task<void> QueueStore::clearQueueSource() {
  return inOrder([this] { return settings_.removeSetting(key(queue_keys::source)); });
}

}  // namespace velodia

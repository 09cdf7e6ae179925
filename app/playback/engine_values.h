#pragma once

#include "app/playback/queue_state.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

enum class EngineProcessing { idle, loading, buffering, ready, completed };
// "EngineProcessing.ready".
QString engineProcessingText(EngineProcessing processing);

struct EngineState {
  bool playing = false;
  EngineProcessing processing = EngineProcessing::idle;
  std::optional<int> index;  // entry of the loaded playlist

  bool operator==(const EngineState&) const = default;
};

struct EngineDuration {
  int index = 0;
  Micros duration{0};
  // The song the entry was loaded for.
  qint64 songId = 0;

  bool operator==(const EngineDuration&) const = default;
};

struct EngineError {
  int index = 0;

  bool operator==(const EngineError&) const = default;
};

struct EngineEntry {
  qint64 songId = 0;
  QString path;

  bool operator==(const EngineEntry&) const = default;
};

// Whether the player opened: none until the first try. The transport bar
// watches it too.
class EngineAvailability : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  std::optional<bool> current() const { return value_; }
  void set(std::optional<bool> value) {
    if (value == value_) return;
    value_ = value;
    Q_EMIT changed(value_);
  }

 Q_SIGNALS:
  void changed(std::optional<bool> available);

 private:
  std::optional<bool> value_;
};

}  // namespace velodia

/*
 * Keeps preferences and the saved queue in memory, so tests need neither a settings file nor a
 * database. Failures are switched on through public flags: preference calls throw, while queue
 * calls return tasks that carry the exception. The last struct stacks the settings store and its
 * writer on the in-memory backend.
 */
#pragma once

#include "app/platform/settings_store.h"
#include "app/playback/queue_repository.h"

#include <QVariantMap>

#include <atomic>
#include <stdexcept>

namespace velodia::testing {

// Platform preferences in memory.
class MemoryPreferences : public PreferencesBackend {
 public:
  QVariantMap content;
  // Atomic, so a test can flip it on one thread while a write runs on another.
  std::atomic<bool> failWrites{false};
  std::atomic<bool> failRemoves{false};

  QVariantMap loadAll() override { return content; }
  void write(const QString& key, const QString& value) override {
    if (failWrites) throw std::runtime_error("write refused");
    content.insert(key, value);
  }
  void remove(const QString& key) override {
    if (failRemoves) throw std::runtime_error("remove refused");
    content.remove(key);
  }
};

// Fills the recorder's place that the settings writer requires, and drops what it is told.
class NoChangeRecorder : public SettingsChangeRecorder {
 public:
  Task<void> markSettingChanged(const QString&) override { return readyTask(); }
};

class QueueTableFault : public std::runtime_error {
 public:
  QueueTableFault() : std::runtime_error("/home/user/secret.sqlite: disk I/O error") {}
};

// The queue table in memory; can be told to fail.
class MemoryQueueRepository : public QueueRepository {
 public:
  std::vector<QueueEntryRow> rows;
  bool failReads = false;
  bool failWrites = false;
  // Counts accepted replacements, held ones included; a refused one changes neither this nor
  // `rows`.
  int writes = 0;

  Task<void> replaceQueueEntries(std::vector<QueueEntryRow> newRows) override {
    if (failWrites) return Task<void>::fromException(QueueTableFault());
    ++writes;
    // Stored before the hold is looked at, so a read sees the new rows while the write's answer
    // still waits.
    rows = std::move(newRows);
    if (!holdWrites) return readyTask();
    held.emplace_back();
    return held.back().task();
  }
  // While set, every write waits until `releaseWrites`.
  bool holdWrites = false;
  std::vector<TaskSource<void>> held;
  void releaseWrites() {
    holdWrites = false;
    for (TaskSource<void>& h : held) h.setValue();
    held.clear();
  }
  Task<std::vector<QueueEntryRow>> readQueueEntries() override {
    if (failReads) return Task<std::vector<QueueEntryRow>>::fromException(QueueTableFault());
    return readyTask(rows);
  }
};

// The settings store, writer and preferences of one test.
struct MemorySettings {
  // Members are built in the order they are declared, and the stores and the writer take earlier
  // members as arguments, so this order has to stay.
  std::shared_ptr<MemoryPreferences> backend = std::make_shared<MemoryPreferences>();
  PreferencesStore preferences{backend};
  NoChangeRecorder recorder;
  SettingsStore store{preferences};
  SyncedSettingsWriter writer{store, recorder};
};

}  // namespace velodia::testing

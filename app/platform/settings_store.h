#pragma once

#include "app/core/task.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>

#include <memory>
#include <optional>

class QSettings;

namespace velodia {

// The platform's key-value store. Its operations run on the store's own worker,
// one at a time, in the order they were issued.
class PreferencesBackend {
 public:
  virtual ~PreferencesBackend() = default;
  virtual QVariantMap loadAll() = 0;
  virtual void write(const QString& key, const QString& value) = 0;
  virtual void remove(const QString& key) = 0;
};

// Preferences in an INI file (the user's configuration folder by default).
class IniPreferences : public PreferencesBackend {
 public:
  explicit IniPreferences(QString path = defaultPath());
  static QString defaultPath();

  QVariantMap loadAll() override;
  void write(const QString& key, const QString& value) override;
  void remove(const QString& key) override;

 private:
  // Copies a file that cannot be read in full to "<file>.broken", once,
  // before anything is written over it: one Qt refuses, and one with lines
  // Qt passes over without a word (garbled bytes, text that is not UTF-8).
  void keepUnparsableFileAside(const QSettings& settings);

  QString path_;
  bool brokenKept_ = false;
  bool contentChecked_ = false;
};

// The process's preferences held in memory after one load.
class PreferencesStore {
 public:
  explicit PreferencesStore(std::shared_ptr<PreferencesBackend> backend);
  ~PreferencesStore();

  // The store of this process; set once at start-up.
  static PreferencesStore& shared();
  static void setShared(std::shared_ptr<PreferencesStore> store);

  Task<std::optional<QString>> read(QString key);
  Task<void> write(QString key, QString value);
  Task<void> remove(QString key);

 private:
  Task<void> ensureLoaded();

  std::shared_ptr<PreferencesBackend> backend_;
  QThreadPool worker_;
  QVariantMap content_;
  bool loaded_ = false;
  std::optional<Task<void>> loading_;
};

// Text values by key over the preferences store. Holds no state of its own.
class SettingsStore {
 public:
  explicit SettingsStore(PreferencesStore& store = PreferencesStore::shared()) : store_(&store) {}

  Task<std::optional<QString>> readSetting(const QString& key) const { return store_->read(key); }
  // Stores the text; records no change for settings sync.
  Task<void> writeSettingRaw(const QString& key, const QString& value) const {
    return store_->write(key, value);
  }
  Task<void> removeSetting(const QString& key) const { return store_->remove(key); }

 private:
  PreferencesStore* store_;
};

// The 18 keys whose changes travel between devices, in their fixed order.
const QStringList& syncedSettingKeys();

// Takes note that a synced setting changed, for settings sync.
class SettingsChangeRecorder {
 public:
  virtual ~SettingsChangeRecorder() = default;
  virtual Task<void> markSettingChanged(const QString& key) = 0;
};

// The write for every key that may be synced.
class SyncedSettingsWriter {
 public:
  SyncedSettingsWriter(SettingsStore store, SettingsChangeRecorder& recorder)
      : store_(store), recorder_(&recorder) {}

  // Stores the value, then marks the key when it is synced.
  Task<void> writeSetting(QString key, QString value);

 private:
  SettingsStore store_;
  SettingsChangeRecorder* recorder_;
};

}  // namespace velodia

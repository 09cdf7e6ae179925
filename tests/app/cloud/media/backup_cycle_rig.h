/*
 * Replaces the collaborators of a backup cycle and of the backup service with scripted ones that
 * record their calls. CycleRig joins the scripted steps and in-memory settings to the engine of
 * UploadRig and binds it to one account, leaving a test to set outcomes, run a cycle and read back
 * the status, the preferences and the recorded calls. The script fields are read when a step is
 * called, so they can be changed between two cycles on the same rig.
 */
#pragma once

#include "app/cloud/media/backup_cycle.h"
#include "app/cloud/media/backup_scheduler.h"
#include "app/cloud/media/backup_service.h"
#include "app/cloud/media/backup_settings.h"
#include "app/cloud/media/upload_engine.h"
#include "tests/app/cloud/media/upload_rig.h"
#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <QSet>
#include <QStringList>

#include <exception>
#include <optional>

namespace velodia::testing {

// The cycle's collaborators as a script: each step is recorded by name and
// the one named in `failStep` fails with `failure`.
class ScriptedCycleSteps : public BackupCycleSteps {
 public:
  CatalogPullResult pulled;
  qint64 generation = 1;
  bool newer = false;
  bool ready = true;
  QSet<QString> changedKeys;
  // Holds one entry for each applyCatalogMedia call. An absent set differs from an empty one:
  // absent stands for the media of every song, empty for none.
  QList<std::optional<QSet<QString>>> scopes;
  QSet<qint64> wanted;
  int identified = 0;
  BackupNetwork network = BackupNetwork::unmetered;
  // Outcomes of the upload passes in turn; nothing once they run out.
  QList<UploadBatchOutcome> passes;
  // When set, the next upload pass waits for it.
  std::optional<TaskSource<UploadBatchOutcome>> heldPass;
  QStringList calls;
  // An empty name matches no step, so by default nothing fails. Set `failure` along with it, since
  // a matching step returns that exception.
  QString failStep;
  std::exception_ptr failure;
  // Fails `failStep` only this many times; -1 for always.
  int failTimes = -1;

  // A zero quota without an account part reads as having no plan, which bars uploads, so the
  // default head carries a large quota.
  ScriptedCycleSteps() { pulled.head.usage.quotaBytes = 10'000'000'000; }

  int count(const QString& step) const { return int(calls.count(step)); }

  // The name is recorded before the failure is decided, so count() includes failed calls. The
  // failure comes back inside the task and is not thrown from the call.
  template <typename T>
  Task<T> step(const QString& name, T value) {
    calls.append(name);
    if (shouldFail(name)) return Task<T>::fromError(failure);
    return readyTask(std::move(value));
  }
  Task<void> step(const QString& name) {
    calls.append(name);
    if (shouldFail(name)) return Task<void>::fromError(failure);
    return readyTask();
  }

  Task<CatalogPullResult> pullCatalog() override { return step(QStringLiteral("pull"), pulled); }
  qint64 catalogGeneration() const override { return generation; }
  bool newerSliceFormat() const override { return newer; }
  bool catalogReady() const override { return ready; }
  // Hands the keys over and leaves the set empty, so a second call returns nothing unless the test
  // adds keys again.
  QSet<QString> takeChangedMediaKeys() override {
    QSet<QString> out;
    out.swap(changedKeys);
    return out;
  }
  Task<QSet<qint64>> applyCatalogMedia(std::optional<QSet<QString>> scope) override {
    // The scope is recorded even when the step is scripted to fail.
    scopes.append(scope);
    return step(QStringLiteral("apply"), wanted);
  }
  Task<void> clearDeleteRequests() override { return step(QStringLiteral("clearDeletes")); }
  Task<int> assignContentIds(bool) override { return step(QStringLiteral("identity"), identified); }
  Task<void> planUploads(CatalogHead) override { return step(QStringLiteral("plan")); }
  Task<BackupNetwork> networkState() override { return step(QStringLiteral("network"), network); }
  Task<void> prepareTransfers() override { return step(QStringLiteral("prepare")); }
  Task<UploadBatchOutcome> runUploadPass() override {
    // A held pass bypasses step(), so `failStep` does not apply to it. It serves one call only,
    // and the test finishes it through its own copy of the source, since the field is cleared
    // here.
    if (heldPass) {
      calls.append(QStringLiteral("pass"));
      TaskSource<UploadBatchOutcome> held = *heldPass;
      heldPass.reset();
      return held.task();
    }
    // The outcome is taken off the list before the failure is decided, so a failing pass uses one
    // up as well.
    const UploadBatchOutcome outcome = passes.isEmpty() ? UploadBatchOutcome::nothing : passes.takeFirst();
    return step(QStringLiteral("pass"), outcome);
  }
  Task<void> publishDeviceCaps() override { return step(QStringLiteral("caps")); }
  Task<void> runCatalogSync() override { return step(QStringLiteral("sync")); }
  Task<void> publishPendingChanges() override { return step(QStringLiteral("push")); }
  Task<void> compactCatalog() override { return step(QStringLiteral("compact")); }

 private:
  // A positive failTimes counts down on each match: with 2, the first two calls fail and the third
  // succeeds. At 0 nothing fails, and -1 is never counted down.
  bool shouldFail(const QString& name) {
    if (name != failStep || failTimes == 0) return false;
    if (failTimes > 0) --failTimes;
    return true;
  }
};

// The service's collaborators outside the engine, recorded.
class RecordingServicePorts : public BackupServicePorts {
 public:
  std::optional<QString> user;
  bool catalogueFree = true;
  BackupNetwork network = BackupNetwork::unmetered;
  bool downloading = false;
  // Holds the actions in call order. Plain queries, such as the network state or whether downloads
  // run, leave no entry.
  QStringList calls;

  std::optional<QString> sessionUserId() override { return user; }
  std::optional<QString> sessionUserEmail() override { return QStringLiteral("ada@example.com"); }
  QString platformName() override { return QStringLiteral("linux"); }
  Task<bool> bindCatalogue(QString owner) override {
    // The owner is part of the entry, as in "bind:acct-ada", and the entry is made even when the
    // catalogue is refused.
    calls.append("bind:" + owner);
    return readyTask(bool(catalogueFree));
  }
  Task<void> unbindCatalogue() override { return note("unbind"); }
  Task<void> cancelTransfers() override { return note("cancel"); }
  Task<void> resumeTransfers() override { return note("resume"); }
  void clearPrefetch() override { calls.append("prefetch"); }
  void kickDownloads() override { calls.append("kick"); }
  Task<void> stopDownloads() override { return note("stopDownloads"); }
  bool downloadsRunning() override { return downloading; }
  Task<BackupNetwork> networkState() override { return readyTask(BackupNetwork(network)); }

 private:
  Task<void> note(const char* what) {
    calls.append(what);
    return readyTask();
  }
};

class RecordingDeletePort : public BackupDeletePort {
 public:
  int emptied = 0;
  int refreshed = 0;
  int passes = 0;
  void publishEmptyNotices() override { ++emptied; }
  Task<void> refreshNotices() override {
    ++refreshed;
    return readyTask();
  }
  Task<void> runDeletePass() override {
    ++passes;
    return readyTask();
  }
};

inline const QString kCycleRigOwner = QStringLiteral("acct-ada");

// An upload engine over a real database and preferences in memory, bound to
// one account, with scripted collaborators.
struct CycleRig : UploadRig {
  // The three members build on one another, so their order matters: the backend first, then the
  // store over it, then the settings over the store.
  std::shared_ptr<MemoryPreferences> prefsBackend = std::make_shared<MemoryPreferences>();
  PreferencesStore prefs{prefsBackend};
  BackupSettingsStore settings{SettingsStore(prefs)};
  ScriptedCycleSteps steps;

  CycleRig() {
    // The engine holds plain pointers into this rig, so the rig must stay in place while the
    // engine is used. They stay set when a test binds the engine again.
    engine.cycleSteps = &steps;
    engine.settings = &settings;
    bindUploadEngine(&engine, kCycleRigOwner);
  }

  // Settings are stored per account, so they are written for the same owner the engine is bound
  // to.
  void setSettings(const BackupSettings& s) { await(settings.writeBackupSettings(s, kCycleRigOwner)); }
  // Looks straight into the backend, past the settings classes, so a test sees what was really
  // stored. A missing key gives nullopt, an empty stored value an empty string.
  std::optional<QString> pref(const QString& key) const {
    if (!prefsBackend->content.contains(key)) return std::nullopt;
    return prefsBackend->content.value(key).toString();
  }
  const BackupStatus& status() { return engine.status().current(); }
  // Puts a row straight into the engine's queue, without a planning step. The size is fixed at 100
  // bytes.
  void addUploadRow(const QString& contentId, TransferState state) {
    TransferRow row;
    row.contentId = contentId;
    row.state = state;
    row.bytes = 100;
    await(engine.queue().saveTransferRows({row}));
  }
};

// Turns backup on and leaves the other settings at their defaults.
inline BackupSettings backupOn() {
  BackupSettings s;
  s.enabled = true;
  return s;
}

}  // namespace velodia::testing

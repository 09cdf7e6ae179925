/*
 * Keeps the notices in step with the bound account and ties the backup to this computer's options
 * and to the closing of the app. Signals from the owner, the engine and the database end up as
 * tasks on one chain, where each waits for the one before it. The tasks themselves are supplied by
 * `useBackupRunnerNotices`, and the inputs from the engine and the database are ignored until
 * `attachBackupRunner` has run.
 */
#include "app/cloud/media/backup_runner.h"

#include "app/cloud/media/backup_cycle.h"
#include "app/cloud/media/backup_records.h"
#include "app/cloud/media/backup_scheduler.h"
#include "app/cloud/media/computer_backup_options.h"
#include "app/cloud/media/remote_removal_notices.h"
#include "app/cloud/media/upload_engine.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/storage/database_executor.h"

namespace velodia {

BackupRunner::BackupRunner(Services services, QObject* parent) : QObject(parent), s_(std::move(services)) {}

void BackupRunner::attachBackupRunner() {
  // A second call would connect the owner's signal again and queue every refresh twice.
  if (started_) return;
  started_ = true;
  connect(s_.owner, &BackupOwnerHolder::changed, this, &BackupRunner::refreshRunnerNotices);
  // An owner set before the connection sends no signal, so the first refresh is asked for here.
  refreshRunnerNotices();
}

void BackupRunner::onEngineNoticesChanged() {
  if (!started_) return;
  enqueueBackupRunnerTask(s_.remoteRemovalTask);
  enqueueBackupRunnerTask(s_.replacedFilesTask);
}

void BackupRunner::onReplacedFilesChanged() {
  if (!started_) return;
  enqueueBackupRunnerTask(s_.replacedFilesTask);
}

void BackupRunner::refreshRunnerNotices() {
  if (!s_.owner->ownerId()) {
    if (s_.clearNotices) s_.clearNotices();
    return;
  }
  enqueueBackupRunnerTask(s_.remoteRemovalTask);
  enqueueBackupRunnerTask(s_.replacedFilesTask);
}

Task<void> BackupRunner::enqueueBackupRunnerTask(std::function<Task<void>()> task) {
  // The new tail holds the old one, so with A running, B then C queued, C waits for B and B for A.
  chain_ = runAfter(chain_, std::move(task));
  return chain_;
}

Task<void> BackupRunner::runAfter(Task<void> previous, std::function<Task<void>()> task) {
  co_await bindTo(this);
  // Settling keeps a failure of the previous task from stopping this one.
  Task<Settled<void>> waiting = settle(previous);
  co_await waiting;
  if (!task) co_return;
  Task<Settled<void>> running = settle(task);
  const Settled<void> ran = co_await running;
  if (ran.failed()) {
    try {
      // Rethrows the stored failure just to name its type in the log; the chain itself goes on.
      ran.result();
    } catch (const std::exception& e) {
      logLine(QStringLiteral("backup"), QStringLiteral("o que roda por trás falhou: ") + errorTypeName(e));
    } catch (...) {
      logLine(QStringLiteral("backup"), QStringLiteral("o que roda por trás falhou: "));
    }
  }
}

namespace {

Task<void> refreshReplacedFilesNotice(BackupRunnerNotices notices) {
  if (!notices.signedIn()) {
    notices.replaced->publish({});
    return readyTask();
  }
  return notices.rewritten->refreshRewrittenFiles();
}

}  // namespace

void useBackupRunnerNotices(BackupRunner::Services& services, BackupRunnerNotices notices) {
  RemoteRemovalNotices* removals = notices.removals;
  ReplacedFilesNotice* replaced = notices.replaced;
  services.remoteRemovalTask = [removals] { return removals->refreshRemoteRemovalNotices(); };
  services.replacedFilesTask = [notices] { return refreshReplacedFilesNotice(notices); };
  services.clearNotices = [removals, replaced] {
    removals->publish({});
    replaced->publish({});
  };
}

void followReplacedFileRows(BackupRunner* runner, DatabaseExecutor* index) {
  // With the runner as context, the connection ends when the runner is destroyed.
  QObject::connect(index, &DatabaseExecutor::tablesChanged, runner, [runner](const QSet<QString>& tables) {
    if (tables.contains(QStringLiteral("library_replaced_model"))) runner->onReplacedFilesChanged();
  });
}

Task<void> attachComputerOptions(UploadEngine* engine, ComputerBackupOptionsStore* options,
                                 BackupFolderFilter* filter, std::function<void()> requestCycle) {
  co_await bindTo(engine);
  Task<void> loading = options->loadComputerBackupOptions();
  co_await loading;
  engine->folderFilter = filter;
  engine->computerOptions = options;
  // A repeated call still renews the engine's pointers but must not connect twice, or one change
  // would ask for two cycles.
  if (filter->attached()) co_return;
  filter->setAttached();
  QObject::connect(options, &ComputerBackupOptionsStore::changed, engine, [requestCycle] {
    if (requestCycle) requestCycle();
  });
}

Task<bool> stopBackupBeforeExit(BackupExitServices services) {
  if (services.closeOnlyHides() && !services.quitInProgress()) co_return true;
  try {
    Task<void> cancelling = services.cancelTransfers();
    co_await cancelling;
    Task<void> stopping = waitForRunningCycle(services.engine);
    Task<bool> waiting = awaitAtMost(stopping, *services.clock, kBackupExitWaitMs);
    co_await waiting;
    // A cycle still running after the wait has not failed, so the exit goes ahead; a failed one is
    // rethrown here to be logged below.
    if (stopping.isFailed()) stopping.result();
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"), QStringLiteral("o envio não parou antes de sair: ") + errorTypeName(e));
  }
  co_return true;
}

}  // namespace velodia

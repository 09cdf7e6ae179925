#pragma once

// Scripted stand-ins for the sync engine, the backup service and the
// downloader behind the account flows, and a window rig that finds the kit
// dialogs' buttons by label and the toasts by text.

#include "app/cloud/account/account_flow_ports.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "tests/support/await.h"
#include "tests/support/ui/dialog_window_rig.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QTest>

#include <stdexcept>

namespace velodia::testing {

class FlowOffline : public std::runtime_error {
 public:
  FlowOffline() : std::runtime_error("offline") {}
};

class ScriptedSyncPort : public AccountSyncPort {
 public:
  // Answered in order; the last one again once the list runs out.
  QList<SignOutResult> signOutAnswers{{SignOutStatus::signedOut, 0, false, true}};
  QList<bool> signOutDiscards;
  bool signOutFails = false;
  std::optional<PendingAccountSwitch> pending;
  int adopted = 0;
  int cancelled = 0;
  int syncs = 0;
  bool syncFails = false;
  // While set, syncNow waits for it.
  std::optional<TaskSource<void>> holdSync;

  Task<SignOutResult> signOutEngine(bool discardUnsent) override {
    signOutDiscards.append(discardUnsent);
    if (signOutFails) return Task<SignOutResult>::fromException(FlowOffline());
    const SignOutResult answer =
        signOutAnswers.size() > 1 ? signOutAnswers.takeFirst() : signOutAnswers.first();
    return readyTask(answer);
  }
  Task<void> syncNow() override {
    ++syncs;
    if (syncFails) return Task<void>::fromException(FlowOffline());
    return holdSync ? holdSync->task() : readyTask();
  }
  Task<std::optional<PendingAccountSwitch>> checkAccountSwitch() override { return readyTask(pending); }
  Task<void> adoptAccountSwitch() override {
    ++adopted;
    pending.reset();
    return readyTask();
  }
  Task<void> cancelAccountSwitch() override {
    ++cancelled;
    return readyTask();
  }
};

class FakeBackupPort : public AccountBackupPort {
 public:
  BackupBinding bindingValue = BackupBinding::bound;
  QList<bool> cycles;  // the force flag of each request
  bool cycleFails = false;
  bool cycleStartedBeforeSyncEnded = false;
  ScriptedSyncPort* sync = nullptr;  // to see whether a sync is still held
  int rebinds = 0;
  int resumed = 0;
  int queuedByResume = 0;
  QList<BackupSettings> updates;

  BackupBinding binding() const override { return bindingValue; }
  Task<void> requestBackupCycle(bool force) override {
    cycles.append(force);
    if (sync && sync->holdSync && !sync->holdSync->task().isDone()) cycleStartedBeforeSyncEnded = true;
    if (cycleFails) return Task<void>::fromException(std::logic_error("cycle"));
    return readyTask();
  }
  Task<void> rebindBackupToSignedInUser() override {
    ++rebinds;
    bindingValue = BackupBinding::bound;
    return readyTask();
  }
  Task<int> resumeBackupAndDownloadAll() override {
    ++resumed;
    return readyTask(queuedByResume);
  }
  Task<void> updateBackupSettings(BackupSettings settings) override {
    updates.append(settings);
    return readyTask();
  }
};

class RecordingDownloads : public AccountDownloadPort {
 public:
  QList<QList<qint64>> queued;
  Task<int> queueDownloads(QList<qint64> songIds) override {
    queued.append(songIds);
    return readyTask(int(songIds.size()));
  }
};

class FlowWindowRig : public DialogWindowRig {
 protected:
  harbeck::HbToaster toaster;

  bool dialogOpen() {
    drainEvents();
    harbeck::HbModalLayer* layer = topLayer();
    return layer && !layer->isClosed();
  }
  // Waits for a dialog the flow opens after its database work.
  bool awaitDialog() {
    return waitUntil([&] {
      harbeck::HbModalLayer* layer = topLayer();
      return layer && !layer->isClosed();
    });
  }
  // The title of the open dialog, "" when none opens.
  QString dialogTitle() {
    if (!awaitDialog()) return {};
    auto* dialog = qobject_cast<harbeck::HbDialog*>(topLayer()->contentWidget());
    return dialog ? dialog->config().title : QString();
  }
  QString dialogBody() {
    if (!awaitDialog()) return {};
    auto* dialog = qobject_cast<harbeck::HbDialog*>(topLayer()->contentWidget());
    return dialog ? dialog->config().message.value_or(QString()) : QString();
  }
  QStringList dialogButtons() {
    QStringList out;
    if (!awaitDialog()) return out;
    if (auto* dialog = qobject_cast<harbeck::HbDialog*>(topLayer()->contentWidget()))
      for (auto* b : dialog->buttons()) out.append(b->label());
    return out;
  }
  // Presses the open dialog's button of that label.
  void press(const QString& label) {
    ASSERT_TRUE(awaitDialog()) << "no dialog for " << label.toStdString();
    for (auto* b : topLayer()->findChildren<harbeck::HbButton*>())
      if (b->label() == label && b->isVisible()) {
        click(b);
        drainEvents();
        return;
      }
    ADD_FAILURE() << "no button " << label.toStdString();
  }
  void escape() {
    ASSERT_TRUE(dialogOpen());
    key(Qt::Key_Escape, Qt::NoModifier, topLayer()->contentWidget());
    drainEvents();
  }
  // A click on the barrier, outside the dialog.
  void clickOutside() {
    ASSERT_TRUE(dialogOpen());
    click(topLayer(), QPoint(4, 4));
    drainEvents();
  }
  QStringList toastTexts() const {
    QStringList out;
    for (const harbeck::HbToast& t : toaster.toasts()) out.append(t.message);
    return out;
  }
  std::optional<harbeck::HbToastKind> toastKind(const QString& text) const {
    for (const harbeck::HbToast& t : toaster.toasts())
      if (t.message == text) return t.kind;
    return std::nullopt;
  }
};

}  // namespace velodia::testing

#pragma once

#include "app/cloud/media/backup_snapshot.h"
#include "app/ui/shell/window_texts.h"

#include <QObject>

#include <memory>

namespace velodia {

// What the window's status line and account prompts read of the backup's overview.
WindowBackupSummary windowBackupSummaryOf(const BackupSnapshot& overview);

// Follows the backup's overview for the window. One per process, built after
// the overview's publisher so that it goes first.
class WindowBackupFeed : public QObject {
  Q_OBJECT
 public:
  explicit WindowBackupFeed(BackupSnapshotPublisher* publisher, QObject* parent = nullptr);
  ~WindowBackupFeed() override;
  const WindowBackupSummary& summary() const { return summary_; }

 Q_SIGNALS:
  void changed();

 private:
  WindowBackupSummary summary_;
  std::unique_ptr<BackupSnapshotListener> listener_;
};

}  // namespace velodia

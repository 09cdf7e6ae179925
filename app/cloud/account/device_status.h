#pragma once

#include "app/core/task.h"
#include "app/library/library_root.h"

#include <QString>

#include <functional>
#include <optional>

namespace velodia {

class DiskSpaceBridge;

// What the cloud features read of this computer before they download: the
// free space of the volume that receives the account's songs, through the
// host's disk channel.
class DeviceStatus {
 public:
  using AppFolderRoot = std::function<Task<std::optional<LibraryRoot>>()>;
  DeviceStatus(AppFolderRoot appFolderRoot, DiskSpaceBridge* disk, QString supportFolder)
      : appFolderRoot_(std::move(appFolderRoot)), disk_(disk), supportFolder_(std::move(supportFolder)) {}

  // The app folder's volume, or the application-data folder's while there
  // is no app folder; none while the app folder is unavailable, and on any
  // failure.
  Task<std::optional<qint64>> readFreeDiskBytes() const;

 private:
  AppFolderRoot appFolderRoot_;
  DiskSpaceBridge* disk_;
  QString supportFolder_;
};

}  // namespace velodia

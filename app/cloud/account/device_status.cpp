/*
 * Asks the app folder's root first, then the disk channel for that volume's free bytes, turning
 * failures into no value.
 */
#include "app/cloud/account/device_status.h"

#include "app/platform/native_bridges_disk.h"

namespace velodia {

namespace {

// The arguments are copies held by the coroutine, so only the disk bridge must outlive the
// waiting, not the DeviceStatus.
Task<std::optional<qint64>> readDeviceFreeBytes(DeviceStatus::AppFolderRoot appFolderRoot,
                                                DiskSpaceBridge* disk, QString supportFolder) {
  try {
    Task<std::optional<LibraryRoot>> finding = appFolderRoot();
    const std::optional<LibraryRoot> root = co_await finding;
    if (root && !root->available) co_return std::nullopt;
    Task<std::optional<qint64>> reading = disk->requestFreeBytes(root ? root->path : supportFolder);
    co_return co_await reading;
  } catch (...) {
  }
  co_return std::nullopt;
}

}  // namespace

Task<std::optional<qint64>> DeviceStatus::readFreeDiskBytes() const {
  return readDeviceFreeBytes(appFolderRoot_, disk_, supportFolder_);
}

}  // namespace velodia

#pragma once

#include "app/cloud/media/backup_records.h"
#include "app/core/task.h"

#include <QHash>
#include <QString>

namespace velodia {

struct AccountServices;
class AccountSession;
struct BackupServices;
struct LibraryServices;
class NetworkStateReader;
struct PlatformServices;
struct PlaybackServices;
struct StorageServices;

// Small steps that several areas of the wiring share.

// The network as the backup and the downloads weigh it.
Task<BackupNetwork> backupNetworkOf(NetworkStateReader& reader);

// Any failure to list the account's devices leaves the names unknown.
Task<QHash<QString, QString>> accountDeviceNamesOf(AccountSession* session);

// The backup's cloud Trash, the notices of removals ordered elsewhere and of
// rewritten files, and the runner's tasks over them.
void buildBackupNotices(BackupServices& backup, PlatformServices& platform, StorageServices& storage,
                        AccountServices& account, LibraryServices& library, PlaybackServices& playback);

}  // namespace velodia

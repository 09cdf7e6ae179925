#pragma once

#include "app/core/task.h"

#include <QHash>
#include <QString>

#include <memory>

namespace velodia {

class AccountSession;
class ServiceLocator;

// The cloud Trash (its writers and its list, a new watch at each lookup), the
// notices of removals ordered elsewhere and of rewritten files, and the
// runner's two tasks over them.
void registerBackupNoticeServices(ServiceLocator& locator);

// Any failure to list the account's devices leaves the names unknown.
Task<QHash<QString, QString>> accountDeviceNamesOf(std::shared_ptr<AccountSession> session);

}  // namespace velodia

#pragma once

#include <memory>

namespace velodia {

struct AccountServices;
struct BackupServices;
class CloudTrashSources;
struct LibraryServices;
class NoticeSources;

// The notices panel's view of the backup services.
std::shared_ptr<NoticeSources> noticeSourcesOf(AccountServices& account, LibraryServices& library,
                                               BackupServices& backup);
// The cloud Trash page's, one per page.
std::shared_ptr<CloudTrashSources> cloudTrashSourcesOf(AccountServices& account, BackupServices& backup);

}  // namespace velodia

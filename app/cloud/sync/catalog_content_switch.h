#pragma once

#include "app/cloud/sync/exclusive_runner.h"
#include "app/core/task.h"
#include "app/library/rewritten_files.h"

#include <optional>

namespace velodia {

class CatalogApplier;
class CatalogClient;

// A song of the account whose file now holds other content follows the new
// file; the old content stays as a song that lives only in the account, with
// the account's favourite, edits, plays and playlist places. None when the
// song is not the account's, is in the cloud Trash, or the new content is
// already another song's. Runs in the applier's exclusive run.
Task<std::optional<ContentSwitched>> replaceAccountSongContent(
    CatalogClient& client, CatalogApplier& applier, ContentSwitch change,
    std::optional<ExclusiveRun> inside = std::nullopt);

}  // namespace velodia

/*
 * Works out a changed copy of a backup status and whether the network holds the backup back; both
 * functions only return a value, so publishing or acting on it is left to the caller.
 */
#include "app/cloud/media/backup_records.h"

namespace velodia {

BackupStatus backupStatusCopyWith(const BackupStatus& status, const BackupStatusChanges& changes) {
  BackupStatus copy = status;
  if (changes.phase) copy.phase = *changes.phase;
  if (changes.active) copy.active = *changes.active;
  if (changes.waiting) copy.waiting = *changes.waiting;
  if (changes.pendingBytes) copy.pendingBytes = *changes.pendingBytes;
  if (changes.inFlight) copy.inFlight = *changes.inFlight;
  if (changes.held) copy.held = *changes.held;
  if (changes.quota) copy.quota = *changes.quota;
  if (changes.failed) copy.failed = *changes.failed;
  if (changes.awaitingIdentity) copy.awaitingIdentity = *changes.awaitingIdentity;
  // An empty function leaves the old time; one that returns none clears it, so 5000 stays 5000 in
  // the first case and becomes none in the second.
  if (changes.resumeAt) copy.resumeAt = changes.resumeAt();
  if (changes.stopReason) copy.stopReason = changes.stopReason();
  if (changes.mediaNotAllowed) copy.mediaNotAllowed = *changes.mediaNotAllowed;
  if (changes.quotaFull) copy.quotaFull = *changes.quotaFull;
  if (changes.needsNewerApp) copy.needsNewerApp = *changes.needsNewerApp;
  if (changes.waitKind) copy.waitKind = changes.waitKind();
  if (changes.usage) copy.usage = changes.usage();
  return copy;
}

std::optional<BackupWait> networkBlockReason(BackupNetwork network, const BackupSettings& settings) {
  if (network == BackupNetwork::none) return BackupWait::offline;
  // The mobile data setting counts only here: an unmetered network passes whatever it says.
  if (network == BackupNetwork::metered && !settings.mobileData) return BackupWait::wifi;
  return std::nullopt;
}

}  // namespace velodia

#include "app/ui/shell/account_prompts.h"

namespace velodia {

AccountPrompt AccountPromptGate::onChange(const AccountPromptInputs& in, bool canShow) {
  if (in.binding != WindowBackupBinding::otherOwner) otherOwnerShownFor_.reset();
  // A skipped prompt is tried again at the next change.
  if (!canShow) return AccountPrompt::none;
  if (in.binding == WindowBackupBinding::otherOwner) {
    if (otherOwnerShownFor_ == in.accountId) return AccountPrompt::none;
    otherOwnerShownFor_ = in.accountId;
    return AccountPrompt::otherOwner;
  }
  // The first-run flow decides itself whether its dialog is needed.
  if (in.binding == WindowBackupBinding::bound && in.quotaKnown && !in.backupRefused)
    return AccountPrompt::firstRun;
  return AccountPrompt::none;
}

}  // namespace velodia

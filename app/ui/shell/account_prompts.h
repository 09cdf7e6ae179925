#pragma once

#include "app/ui/shell/window_texts.h"

#include <optional>

namespace velodia {

// What the prompt listener reads at each change of the binding, the backup
// status or the account.
struct AccountPromptInputs {
  WindowBackupBinding binding = WindowBackupBinding::signedOut;
  std::optional<QString> accountId;
  bool quotaKnown = false;
  bool backupRefused = false;
  bool operator==(const AccountPromptInputs&) const = default;
};

enum class AccountPrompt { none, otherOwner, firstRun };

// Decides which account flow a change starts. The other-owner flow runs once
// per binding or account, not at every backup status tick (a dismissed
// prompt would come back at once), and again after a prompt that could not
// be shown.
class AccountPromptGate {
 public:
  AccountPrompt onChange(const AccountPromptInputs& inputs, bool canShow);

 private:
  std::optional<std::optional<QString>> otherOwnerShownFor_;  // the account it ran for
};

}  // namespace velodia

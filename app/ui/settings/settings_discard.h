#pragma once

#include "app/core/task.h"
#include "app/ui/settings/settings_section_editor.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace velodia {

// The unsaved-changes question of one dialog: yes to leave, no to stay, none
// when dismissed.
using DiscardQuestion = std::function<Task<std::optional<bool>>()>;

// One dialog's guard: while its question shows, a second ask answers no.
struct SettingsDiscardGuard {
  bool showing = false;
};

// Yes when none of the editors is dirty, or when the user chose to leave (the
// drafts are then dropped); no otherwise.
Task<bool> confirmDiscardDrafts(std::shared_ptr<SettingsDiscardGuard> guard,
                                std::vector<QPointer<SettingsEditorBase>> editors, DiscardQuestion ask);

}  // namespace velodia

/*
 * Asks before unsaved drafts are thrown away, and drops them only on a clear yes.
 */
#include "app/ui/settings/settings_discard.h"

namespace velodia {

Task<bool> confirmDiscardDrafts(std::shared_ptr<SettingsDiscardGuard> guard,
                                std::vector<QPointer<SettingsEditorBase>> editors, DiscardQuestion ask) {
  std::vector<QPointer<SettingsEditorBase>> dirty;
  for (const auto& e : editors)
    if (e && e->dirty()) dirty.push_back(e);
  if (dirty.empty()) co_return true;
  if (guard->showing) co_return false;
  guard->showing = true;
  std::optional<bool> answer;
  try {
    Task<std::optional<bool>> asked = ask();
    answer = co_await asked;
  } catch (...) {
    // A question that raises counts as dismissed, so the drafts stay.
    answer.reset();
  }
  guard->showing = false;
  if (answer != true) co_return false;
  // Checked again, since an editor may have gone during the wait.
  for (const auto& e : dirty)
    if (e) e->dropDraft();
  co_return true;
}

}  // namespace velodia

/*
 * Pure list edits for live toasts: each takes the list by value and hands back the changed copy.
 */
#include "kits/harbeck/hb_toast.h"

#include <algorithm>

namespace harbeck {

std::vector<HbToast> withToast(std::vector<HbToast> toasts, HbToast toast, std::size_t maxVisible) {
  toasts.push_back(std::move(toast));
  // Drops from the front, where the oldest are.
  if (toasts.size() > maxVisible) toasts.erase(toasts.begin(), toasts.end() - std::ptrdiff_t(maxVisible));
  return toasts;
}

std::vector<HbToast> withoutToast(std::vector<HbToast> toasts, int id) {
  std::erase_if(toasts, [id](const HbToast& t) { return t.id == id; });
  return toasts;
}

}  // namespace harbeck

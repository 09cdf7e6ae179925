#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace harbeck {

enum class HbToastKind { info, success, error };

// One live toast.
struct HbToast {
  int id = 0;
  QString message;
  HbToastKind kind = HbToastKind::info;
  std::optional<QString> actionLabel;
  std::function<void()> onAction;
  int durationMs = 5000;
};

// The list with `toast` added at the end, keeping only the newest `maxVisible`.
std::vector<HbToast> withToast(std::vector<HbToast> toasts, HbToast toast, std::size_t maxVisible = 3);
// The list without the toast of `id` (unchanged when there is none).
std::vector<HbToast> withoutToast(std::vector<HbToast> toasts, int id);

}  // namespace harbeck

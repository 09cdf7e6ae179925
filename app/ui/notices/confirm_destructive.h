#pragma once

#include "app/core/task.h"

#include <QString>

#include <optional>

class QWidget;

namespace velodia {

// A medium dialog over the window: a secondary cancel (the kit's cancel text
// unless given) and a primary button with the action's own label; true only
// when that one was pressed.
Task<bool> confirmDestructiveDialog(QWidget* context, QString confirmLabel, QString body, QString title,
                                    std::optional<QString> cancelLabel = std::nullopt);

// A message with one primary default button that closes it.
Task<void> showNoticeMessageDialog(QWidget* context, QString title, QString body);

}  // namespace velodia

#pragma once

#include "app/core/task.h"

#include <QString>

#include <functional>

namespace velodia {

class AppLocalizations;
class VelodiaCoreLocalizations;

enum class LibraryToastKind { info, success, error };

// The window an action of the library reports to: its catalogue, its toasts
// and its confirmation dialog. The shell hands one out per action; once the
// window is gone `isShown` answers false and nothing more is shown.
class ActionWindow {
 public:
  virtual ~ActionWindow() = default;
  virtual bool isShown() const = 0;
  virtual const AppLocalizations& texts() const = 0;
  virtual const VelodiaCoreLocalizations& coreTexts() const = 0;
  virtual void showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel = {},
                         std::function<void()> action = {}) = 0;
  // True only when the user confirms.
  virtual Task<bool> confirmDialog(QString confirmLabel, QString message, QString title) = 0;
  // The kit's dialog for a destructive action; true only when confirmed.
  virtual Task<bool> confirmDestructiveDialog(QString confirmLabel, QString body, QString title) = 0;
};

}  // namespace velodia

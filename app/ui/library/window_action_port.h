#pragma once

#include "app/library/action_window.h"

#include <QPointer>

namespace velodia {

namespace shell {
class LibraryWindow;
}

// The library's and the playlists' view of the library window for one
// action: once the window is gone it reports itself as not shown.
class WindowActionPort : public ActionWindow {
 public:
  explicit WindowActionPort(shell::LibraryWindow* window);

  bool isShown() const override;
  const AppLocalizations& texts() const override;
  const VelodiaCoreLocalizations& coreTexts() const override;
  void showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                 std::function<void()> action) override;
  Task<bool> confirmDialog(QString confirmLabel, QString message, QString title) override;
  // The destructive form puts the action's own label on its primary button too.
  Task<bool> confirmDestructiveDialog(QString confirmLabel, QString body, QString title) override;

 private:
  QPointer<shell::LibraryWindow> window_;
};

}  // namespace velodia

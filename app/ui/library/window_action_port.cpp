/*
 * Gives library actions one view of the main window for shown state, texts, toasts and yes/no
 * dialogs. Toasts and dialogs check the window pointer themselves and do nothing or answer no once
 * it is gone. The text getters have no such fallback, so an action checks isShown() first.
 */
#include "app/ui/library/window_action_port.h"

#include "app/messages/localization_scope.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/quillon/ql_color_scheme.h"

namespace velodia {

namespace {

// Closing or dismissing answers no.
Task<bool> askLibraryWindow(QPointer<shell::LibraryWindow> window, QString title, QString message,
                            QString confirm) {
  if (!window) co_return false;
  harbeck::HbModalOptions options{dialogBarrierColor(quillon::kitThemeOf(window)), true};
  Task<std::optional<bool>> answer = harbeck::showConfirmDialog(window, title, message, confirm, options);
  // Closing the dialog yields an empty optional, which becomes false below, so an action goes
  // ahead only on an explicit yes.
  const std::optional<bool> chosen = co_await answer;
  co_return chosen.value_or(false);
}

}  // namespace

WindowActionPort::WindowActionPort(shell::LibraryWindow* window) : window_(window) {}

bool WindowActionPort::isShown() const {
  // The scope is part of being shown because texts() and coreTexts() dereference it directly.
  return window_ && window_->isVisible() && LocalizationScope::find(window_) != nullptr;
}

const AppLocalizations& WindowActionPort::texts() const {
  return LocalizationScope::find(window_)->app();
}

const VelodiaCoreLocalizations& WindowActionPort::coreTexts() const {
  return LocalizationScope::find(window_)->core();
}

void WindowActionPort::showToast(const QString& text, LibraryToastKind kind, const QString& actionLabel,
                                 std::function<void()> action) {
  if (window_) window_->showToast(text, kind, actionLabel, std::move(action));
}

Task<bool> WindowActionPort::confirmDialog(QString confirmLabel, QString message, QString title) {
  // The port takes the confirm label first, while the helper takes the title first, so the strings
  // change places here. All are QString, so the compiler would not catch a swap.
  return askLibraryWindow(window_, title, message, confirmLabel);
}

Task<bool> WindowActionPort::confirmDestructiveDialog(QString confirmLabel, QString body, QString title) {
  return askLibraryWindow(window_, title, body, confirmLabel);
}

}  // namespace velodia

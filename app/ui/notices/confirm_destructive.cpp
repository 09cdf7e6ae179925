/*
 * Builds two modal dialogs on the kit's dialog call: a yes/no question for destructive actions and
 * a message with a single close button. Both share one request builder for size and barrier color,
 * and one lookup for the button texts the kit supplies. Without a context neither opens: the
 * question answers false and the message simply finishes.
 */
#include "app/ui/notices/confirm_destructive.h"

#include "app/messages/localization_scope.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/quillon/ql_color_scheme.h"

#include <memory>
#include <vector>

namespace velodia {

namespace {

harbeck::HbKitDialogRequest destructiveRequest(QWidget* context, QString title, std::optional<QString> body) {
  harbeck::HbKitDialogRequest request;
  request.title = std::move(title);
  request.body = std::move(body);
  request.size = harbeck::HbDialogSize::medium;
  request.barrierColor = dialogBarrierColor(quillon::kitThemeOf(context));
  return request;
}

// Falls back to English when the context has no localization scope, so the button still gets a
// label.
QString destructiveKitText(QWidget* context, bool cancel) {
  const LocalizationScope* scope = LocalizationScope::find(context);
  if (scope) return cancel ? scope->harbeck().cancel() : scope->harbeck().close();
  return cancel ? QStringLiteral("Cancel") : QStringLiteral("Close");
}

}  // namespace

Task<bool> confirmDestructiveDialog(QWidget* context, QString confirmLabel, QString body, QString title,
                                    std::optional<QString> cancelLabel) {
  if (!context) co_return false;
  // The second field is what each button answers: false for cancel, true for confirm. A cancel
  // label that is given but empty is used as it is, since only a missing one brings in the kit's
  // text.
  std::vector<harbeck::HbKitDialogButton<bool>> buttons{
      {cancelLabel.value_or(destructiveKitText(context, true)), false, harbeck::HbButtonKind::secondary,
       false},
      {confirmLabel, true, harbeck::HbButtonKind::primary, true}};
  Task<std::optional<bool>> answer = harbeck::showKitDialog<bool>(
      context, destructiveRequest(context, std::move(title), std::move(body)), std::move(buttons));
  const std::optional<bool> pressed = co_await answer;
  // Dismissing the dialog without a button leaves the optional empty and counts as cancel.
  co_return pressed.value_or(false);
}

Task<void> showNoticeMessageDialog(QWidget* context, QString title, QString body) {
  if (!context) co_return;
  std::vector<harbeck::HbKitDialogButton<bool>> buttons{
      {destructiveKitText(context, false), true, harbeck::HbButtonKind::primary, true}};
  Task<std::optional<bool>> shown = harbeck::showKitDialog<bool>(
      context, destructiveRequest(context, std::move(title), std::move(body)), std::move(buttons));
  // The answer is dropped, as pressing the button and dismissing the dialog mean the same here.
  co_await shown;
}

}  // namespace velodia

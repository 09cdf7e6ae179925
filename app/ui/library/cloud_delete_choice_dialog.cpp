/*
 * Asks how to delete songs and hands the answer back as a task. showCloudDeleteChoice takes its
 * texts from the context widget, wraps the body in a kit dialog with a cancel button and returns
 * the kit's task. A click on either choice goes through choose, which pops the modal layer around
 * the body with that choice as its result.
 */
#include "app/ui/library/cloud_delete_choice_dialog.h"

#include "app/messages/app_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/ui/account/account_actions.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_typography.h"

#include <QVBoxLayout>

namespace velodia {

namespace {
constexpr int kCloudDeleteNoteGap = 12;
constexpr int kCloudDeleteExplanationGap = 4;
constexpr int kCloudDeleteOptionGap = 16;
}  // namespace

CloudDeleteChoiceDialog::CloudDeleteChoiceDialog(std::optional<QString> message, const AppLocalizations& app,
                                                 QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("cloud-delete-choice"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (message) {
    // The layout already belongs to this widget, so addWidget gives it the blocks and buttons that
    // are created without a parent.
    column->addWidget(new harbeck::HbTextBlock(*message, quillon::captionTextStyle, 0));
    column->addSpacing(kCloudDeleteNoteGap);
  }
  // Runs only inside the constructor, so capturing the locals by reference is enough. The click
  // handler lives on with the button and therefore copies this and choice.
  const auto option = [&](const QString& key, const QString& label, const QString& explanation,
                          CloudDeleteChoice choice) {
    auto* button = new harbeck::HbButton(label, [this, choice] { choose(choice); });
    button->setObjectName(key);
    column->addWidget(button, 0, Qt::AlignLeft);
    column->addSpacing(kCloudDeleteExplanationGap);
    column->addWidget(new harbeck::HbTextBlock(explanation, quillon::captionTextStyle, 0));
    return button;
  };
  offload_ = option(QStringLiteral("cloud-delete-offload"), app.removeFromThisComputer(),
                    app.deleteLocalFileDescription(), CloudDeleteChoice::offload);
  column->addSpacing(kCloudDeleteOptionGap);
  everywhere_ = option(QStringLiteral("cloud-delete-everywhere"), app.deleteEverywhereLabel(),
                       app.deleteEverywhereDescription(), CloudDeleteChoice::everywhere);
}

void CloudDeleteChoiceDialog::choose(CloudDeleteChoice choice) {
  // Looked up at the click, because the body is built before it sits in a layer. With no layer
  // around it the click does nothing.
  if (harbeck::HbModalLayer* layer = harbeck::HbModalLayer::of(this)) layer->pop(choice);
}

Task<std::optional<CloudDeleteChoice>> showCloudDeleteChoice(QWidget* context, DeletePlan plan) {
  // Without a context there is no window to open over; the task is ready at once and holds no
  // choice, like a cancel.
  if (!context) return readyTask(std::optional<CloudDeleteChoice>());
  const AccountTexts texts = accountTextsOf(context);
  const CloudDeleteChoiceTexts shown = cloudDeleteChoiceTexts(plan, *texts.app);
  harbeck::HbKitDialogRequest request;
  request.title = shown.title;
  request.content = new CloudDeleteChoiceDialog(shown.message, *texts.app);
  request.size = harbeck::HbDialogSize::medium;
  request.barrierColor = accountDialogBarrier(context);
  // The empty optional is this button's answer, so callers see a cancel as no choice.
  std::vector<harbeck::HbKitDialogButton<CloudDeleteChoice>> buttons{
      {texts.kit->cancel(), std::nullopt, harbeck::HbButtonKind::secondary, false}};
  // Filled in by showKitDialog through the last argument. It is tested before the names are set,
  // as it may still be null.
  harbeck::HbDialog* dialog = nullptr;
  Task<std::optional<CloudDeleteChoice>> shownTask =
      harbeck::showKitDialog<CloudDeleteChoice>(context, std::move(request), std::move(buttons), &dialog);
  if (dialog) {
    dialog->setObjectName(QStringLiteral("cloud-delete-dialog"));
    if (!dialog->buttons().empty())
      dialog->buttons()[0]->setObjectName(QStringLiteral("cloud-delete-cancel"));
  }
  return shownTask;
}

}  // namespace velodia

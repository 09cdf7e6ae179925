/*
 * Asks for a playlist name in a modal dialog and answers it through a task.
 * PlaylistNameDialogState holds the text and validates it, and the body widget redraws the error
 * and the confirm button whenever the state signals a change. The button and the Enter key share
 * one submit closure, which closes the dialog with the name only when the state accepts it. The
 * two Window classes at the end adapt this dialog, and the notices, to playlist action views, and
 * do nothing visible for a view without an attached window.
 */
#include "app/ui/library/playlist_name_dialog.h"

#include "app/messages/localization_scope.h"
#include "app/model/fold_key.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velodia {

QString playlistNameErrorText(PlaylistNameError error, const AppLocalizations& app) {
  switch (error) {
    case PlaylistNameError::empty: return app.givePlaylistAName();
    case PlaylistNameError::tooLong: return app.useUpTo60Characters();
    case PlaylistNameError::duplicate: return app.playlistNameAlreadyExists();
  }
  return {};
}

PlaylistNameDialogState::PlaylistNameDialogState(QSet<QString> existingFolded, QString initialText,
                                                 std::optional<QString> currentKey, QObject* parent)
    : QObject(parent),
      existing_(std::move(existingFolded)),
      currentKey_(std::move(currentKey)),
      text_(std::move(initialText)) {}

std::optional<PlaylistNameError> PlaylistNameDialogState::error() const {
  // Worked out afresh from the current text on each call, so there is no stored result to keep in
  // step.
  return validatePlaylistName(text_, existing_, currentKey_);
}

std::optional<PlaylistNameError> PlaylistNameDialogState::shownError() const {
  // A fresh dialog can hold an invalid name and still show no error, while canConfirm() already
  // refuses it.
  return errorsShown_ ? error() : std::nullopt;
}

void PlaylistNameDialogState::setText(const QString& text) {
  text_ = text;
  errorsShown_ = true;
  Q_EMIT stateChanged();
}

std::optional<QString> PlaylistNameDialogState::submit() {
  // Validation sees the text as typed, and trimming happens only on the way out: "  Road trip " is
  // answered as "Road trip".
  if (!error()) return text_.trimmed();
  errorsShown_ = true;
  Q_EMIT stateChanged();
  return std::nullopt;
}

namespace {

// The field and confirm button follow the state; the state lives with the dialog.
class PlaylistNameBody : public QWidget {
 public:
  PlaylistNameBody(PlaylistNameDialogState* state, const AppLocalizations& app) : state_(state), app_(&app) {
    // The body owns the state from here on, so closures that can outlive the dialog must hold the
    // state by a guarded pointer.
    state->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    field_ = new harbeck::HbTextField;
    field_->setObjectName(QStringLiteral("playlist-name-field"));
    field_->setPlaceholder(app.playlistName());
    field_->setSemanticsLabel(app.playlistName());
    field_->setAutofocus(true);
    field_->lineEdit()->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    field_->setText(state->text());
    field_->lineEdit()->selectAll();
    // Connected after the initial text is set, so filling the field does not count as an edit and
    // errors stay hidden until the user types.
    field_->setOnChanged([state](const QString& text) { state->setText(text); });
    column->addWidget(field_);
    QObject::connect(state, &PlaylistNameDialogState::stateChanged, this, [this] { refresh(); });
  }

  // The button exists only once the dialog has been built around this body, so it is handed over
  // afterwards; the refresh gives it its first enabled or disabled state.
  void setConfirm(harbeck::HbButton* button, std::function<void()> submit) {
    confirm_ = button;
    submit_ = std::move(submit);
    refresh();
  }

  void refresh() {
    const std::optional<PlaylistNameError> shown = state_->shownError();
    field_->setErrorText(shown ? std::optional(playlistNameErrorText(*shown, *app_)) : std::nullopt);
    // An empty function leaves the button with nothing to run, which is how it is disabled while
    // the name is invalid.
    if (confirm_) confirm_->setOnPressed(state_->canConfirm() ? submit_ : std::function<void()>());
    updateGeometry();
    // An error appearing or going away can change the body's height, so the modal layer is asked
    // to fit the dialog again.
    if (auto* layer = harbeck::HbModalLayer::of(this)) layer->refit();
  }

 private:
  PlaylistNameDialogState* state_;
  const AppLocalizations* app_;
  harbeck::HbTextField* field_;
  QPointer<harbeck::HbButton> confirm_;
  std::function<void()> submit_;
};

}  // namespace

Task<std::optional<QString>> showPlaylistNameDialog(QWidget* context, QSet<QString> existingFolded,
                                                    QString initialText, std::optional<QString> currentKey,
                                                    harbeck::HbDialog** dialogOut) {
  // Cleared first, so the caller reads null when no dialog is made.
  if (dialogOut) *dialogOut = nullptr;
  const AppLocalizations* app = context ? appLocalizationsOf(context) : nullptr;
  if (!app) return readyTask(std::optional<QString>());
  const HarbeckLocalizations* kit = &harbeck::harbeckStringsOf(context);
  auto* state = new PlaylistNameDialogState(std::move(existingFolded), std::move(initialText), currentKey);
  auto* body = new PlaylistNameBody(state, *app);
  // The closures below are needed to build the dialog, so they cannot capture it yet. They share
  // this holder, which is filled once the dialog exists and turns null when it is destroyed.
  auto holder = std::make_shared<QPointer<harbeck::HbDialog>>();
  QPointer<PlaylistNameDialogState> guarded(state);
  // Enter submits too, so the error shows even while the button is disabled.
  auto submit = [holder, guarded] {
    if (!guarded || !*holder) return;
    const std::optional<QString> name = guarded->submit();
    if (!name) return;
    if (auto* layer = harbeck::HbModalLayer::of(holder->data())) layer->pop(*name);
  };
  auto cancel = [holder] {
    // Closing without a value is what makes the task answer none.
    if (*holder)
      if (auto* layer = harbeck::HbModalLayer::of(holder->data())) layer->pop();
  };
  harbeck::HbDialogConfig config;
  config.title = state->renaming() ? app->renamePlaylist() : app->newPlaylist();
  config.content = body;
  config.size = harbeck::HbDialogSize::small;
  config.showCloseButton = true;
  config.actions = {
      {kit->cancel(), cancel, harbeck::HbButtonKind::secondary, false},
      {state->renaming() ? app->save() : app->createLabel(), submit, harbeck::HbButtonKind::primary, true}};
  auto* dialog = new harbeck::HbDialog(std::move(config));
  dialog->setObjectName(QStringLiteral("playlist-name-dialog"));
  *holder = dialog;
  // The buttons follow the order of config.actions: 0 is cancel, 1 is confirm.
  dialog->buttons()[0]->setObjectName(QStringLiteral("playlist-name-cancel"));
  dialog->buttons()[1]->setObjectName(QStringLiteral("playlist-name-confirm"));
  body->setConfirm(dialog->buttons()[1], submit);
  if (dialogOut) *dialogOut = dialog;
  return harbeck::showModal<QString>(context, dialog,
                                     {dialogBarrierColor(quillon::kitThemeOf(context)), true});
}

Task<std::optional<QString>> WindowPlaylistNameDialog::showPlaylistNameDialog(
    PlaylistActionViewPtr view, QSet<QString> existingFolded, QString initialText,
    std::optional<QString> renamingFolded) {
  // A view of another type, or one no longer attached, has nowhere to open a dialog, so the answer
  // is none, just as if the user had cancelled.
  const auto* window = dynamic_cast<const PlaylistWindowView*>(view.get());
  QWidget* context = window && window->isAttached() ? window->dialogContext() : nullptr;
  if (!context) return readyTask(std::optional<QString>());
  return velodia::showPlaylistNameDialog(context, std::move(existingFolded), std::move(initialText),
                                         std::move(renamingFolded));
}

void WindowPlaylistToasts::showToast(const PlaylistActionView& view, const QString& message,
                                     PlaylistNoticeKind kind, const std::optional<QString>& actionLabel,
                                     std::function<void()> action) {
  // With no attached window the notice is dropped. A missing action label reaches the window as an
  // empty string.
  const auto* window = dynamic_cast<const PlaylistWindowView*>(&view);
  if (window && window->isAttached())
    window->showNotice(message, kind, actionLabel.value_or(QString()), action);
}

}  // namespace velodia

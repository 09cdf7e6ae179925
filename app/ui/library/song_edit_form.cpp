/*
 * Runs the dialog that edits one song's tags and answers true once the write has gone through.
 * Typing goes from a text field into SongEditFormState, whose stateChanged makes SongEditBody read
 * errors, the failure note and the save button's handler back from it. The cancel button and a
 * resumed close request go through maybePop, so closeRequest decides whether to close, ask or
 * hold. A finished save and a confirmed discard use pop instead, because the decision has been
 * made by then.
 */
#include "app/ui/library/song_edit_form.h"

#include "app/core/log.h"
#include "app/messages/localization_scope.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_typography.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velodia {

// Cuts the enum's prefix off toString, so it relies on toString keeping the form
// SongEditField.title. The body builds object names from the result, such as song-edit-title.
QString songEditFieldName(SongEditField field) {
  return toString(field).mid(int(qstrlen("SongEditField.")));
}

// Picks the fields that get the input filter and the digits-only hint. That shapes typing only;
// validateSongEdit still decides whether a value is acceptable.
bool songEditFieldNumeric(SongEditField field) {
  return field == SongEditField::track || field == SongEditField::disc || field == SongEditField::year;
}

QString songEditFieldLabel(SongEditField field, const AppLocalizations& app) {
  switch (field) {
    case SongEditField::title: return app.fieldTitle();
    case SongEditField::artist: return app.fieldArtist();
    case SongEditField::album: return app.fieldAlbum();
    case SongEditField::albumArtist: return app.fieldAlbumArtist();
    case SongEditField::track: return app.fieldTrack();
    case SongEditField::disc: return app.fieldDisc();
    case SongEditField::year: return app.fieldYear();
    case SongEditField::genre: return app.fieldGenre();
  }
  return {};
}

QString songEditErrorText(SongEditError error, const AppLocalizations& app) {
  switch (error) {
    case SongEditError::titleEmpty: return app.giveSongATitle();
    case SongEditError::yearRange: return app.yearOutOfRange();
    case SongEditError::numberRange: return app.numberOutOfRange();
  }
  return {};
}

SongEditFormState::SongEditFormState(Song song, SongTagWriter write, QObject* parent)
    : QObject(parent), song_(std::move(song)), write_(std::move(write)) {
  // Reads the member song_, because the parameter of the constructor has already been moved from.
  initial_ = songEditFormOf(song_);
  values_ = initial_;
}

// Validates the whole form again on each call and returns the first error listed for this field,
// so the answer follows values_ without a cache to keep in step.
std::optional<SongEditError> SongEditFormState::error(SongEditField field) const {
  for (const auto& [f, e] : validateSongEdit(values_))
    if (f == field) return e;
  return std::nullopt;
}

bool SongEditFormState::changed() const {
  return songEditDiffers(values_, song_);
}

bool SongEditFormState::canSave() const {
  return changed() && !saving_ && validateSongEdit(values_).isEmpty();
}

void SongEditFormState::setText(SongEditField field, const QString& text) {
  // An equal text stops here, so stateChanged goes out only for a real difference and the body is
  // not refreshed for nothing.
  if (songEditText(values_, field) == text) return;
  songEditText(values_, field) = text;
  Q_EMIT stateChanged();
}

SongEditFormState::CloseAnswer SongEditFormState::closeRequest() {
  if (saving_) {
    // Several requests during one save collapse into this one flag, so at most one closeResumed
    // follows a failed write.
    closeHeld_ = true;
    return CloseAnswer::hold;
  }
  return changed() ? CloseAnswer::ask : CloseAnswer::close;
}

Task<void> SongEditFormState::save() {
  // While a write runs, saving_ makes canSave false, so a second press starts no second write. An
  // empty writer also ends here, since calling an empty std::function throws.
  if (!canSave() || !write_) co_return;
  co_await bindTo(this);
  // Both flags change before the signal, so a single refresh hides the old failure note and takes
  // the handler off the save button.
  saving_ = true;
  failed_ = false;
  Q_EMIT stateChanged();
  const qint64 id = song_.id;
  std::exception_ptr failure;
  // Catches what the writer throws when called as well as what its task reports when awaited, so
  // both reach the same failure path.
  try {
    Task<void> writing = write_(id, tagEditFromForm(values_));
    co_await writing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // The saving flag stays: the form closes now.
    Q_EMIT saved();
    co_return;
  }
  logLine(QStringLiteral("editar"), QStringLiteral("não deu para salvar (") + errorTypeName(failure) + ')');
  // saving_ must fall before closeResumed goes out: the dialog answers that signal by asking
  // closeRequest again, which would hold the request a second time.
  saving_ = false;
  failed_ = true;
  Q_EMIT stateChanged();
  // The exchange clears the flag as it reads it, so a request held during this save is not
  // replayed after a later one.
  if (std::exchange(closeHeld_, false)) Q_EMIT closeResumed();
}

namespace {

// Lets a task run with nobody awaiting it and ignores both outcomes. For save() nothing is lost,
// as it turns a failed write into state before it ends.
void songEditDetach(Task<void> task, QObject* context) {
  task.then(
      context, [] {}, [](std::exception_ptr) {});
}

// The widgets of the form. Text flows only from the fields to the state; refresh() never writes it
// back, so an edit does not disturb the cursor.
class SongEditBody : public QWidget {
 public:
  SongEditBody(SongEditFormState* state, const AppLocalizations& app) : state_(state), app_(&app) {
    // The state becomes a child of the body and lives as long as the form, which is what the raw
    // pointers in the body and in the field callbacks rely on.
    state->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* note = new harbeck::HbTextBlock(app.editChangesOnlyInApp(), quillon::captionTextStyle, 0);
    column->addWidget(note);
    column->addSpacing(12);
    for (SongEditField field : kSongEditFields) {
      auto* edit = new harbeck::HbTextField;
      edit->setObjectName(QStringLiteral("song-edit-") + songEditFieldName(field));
      const QString label = songEditFieldLabel(field, app);
      edit->setPlaceholder(label);
      edit->setSemanticsLabel(label);
      edit->lineEdit()->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
      if (songEditFieldNumeric(field)) {
        edit->setInputFilters({true, 4});
        edit->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
      }
      // The stored text goes in before the change callback is set, so filling the form does not
      // count as an edit.
      edit->setText(state->text(field));
      edit->lineEdit()->deselect();
      if (field == SongEditField::title) edit->setAutofocus(true);
      edit->setOnChanged([state, field](const QString& text) { state->setText(field, text); });
      fields_.push_back({field, edit});
      auto* row = new harbeck::HbFormRow(label, std::nullopt, edit, 140);
      rows_.push_back(row);
      column->addWidget(row);
    }
    failure_ = new harbeck::HbTextBlock(app.couldNotSaveTryAgain(), quillon::captionTextStyle, 0);
    failure_->setObjectName(QStringLiteral("song-edit-failure"));
    // The gap is a widget and not layout spacing so that it can be hidden together with the note;
    // a hidden widget takes no room in a Qt layout.
    failureGap_ = new QWidget;
    failureGap_->setFixedHeight(8);
    column->addWidget(failureGap_);
    column->addWidget(failure_);
    QObject::connect(state, &SongEditFormState::stateChanged, this, [this] { refresh(); });
  }

  // Call this once the dialog has made its buttons. It also triggers the first refresh, which
  // hides the failure note and gives the button its starting state.
  void setSave(harbeck::HbButton* button, std::function<void()> save) {
    save_ = button;
    onSave_ = std::move(save);
    refresh();
  }

  void refresh() {
    for (const auto& [field, edit] : fields_) {
      const std::optional<SongEditError> e = state_->error(field);
      edit->setErrorText(e ? std::optional(songEditErrorText(*e, *app_)) : std::nullopt);
    }
    failure_->setColorOverride(quillon::kitThemeOf(this).text);
    failure_->setVisible(state_->failed());
    failureGap_->setVisible(state_->failed());
    if (save_) save_->setOnPressed(state_->canSave() ? onSave_ : std::function<void()>());
    // A row grows with its field's error line; the dialog with its body.
    for (QWidget* row : rows_) row->updateGeometry();
    updateGeometry();
    // The first refresh runs before the dialog is shown, so there may be no layer to refit yet.
    if (auto* layer = harbeck::HbModalLayer::of(this)) layer->refit();
  }

 private:
  SongEditFormState* state_;
  const AppLocalizations* app_;
  std::vector<std::pair<SongEditField, harbeck::HbTextField*>> fields_;
  std::vector<QWidget*> rows_;
  harbeck::HbTextBlock* failure_;
  QWidget* failureGap_;
  QPointer<harbeck::HbButton> save_;
  std::function<void()> onSave_;
};

Task<void> askBeforeLeavingSongEdit(QPointer<SongEditFormState> state, QPointer<harbeck::HbDialog> dialog) {
  if (!dialog) co_return;
  harbeck::HbModalOptions options{dialogBarrierColor(quillon::kitThemeOf(dialog)), true};
  Task<std::optional<bool>> asked = harbeck::showUnsavedChangesDialog(dialog, options);
  const std::optional<bool> leave = co_await asked;
  // Only an explicit yes leaves; no answer counts as staying. Both pointers are checked again
  // because the form may have gone while the question was open.
  if (leave != true || !dialog || !state) co_return;
  if (auto* layer = harbeck::HbModalLayer::of(dialog)) layer->pop(false);
}

}  // namespace

Task<bool> showSongEditDialog(QWidget* context, Song song, SongTagWriter write,
                              harbeck::HbDialog** dialogOut) {
  if (dialogOut) *dialogOut = nullptr;
  const AppLocalizations* app = context ? appLocalizationsOf(context) : nullptr;
  if (!app) co_return false;
  auto* state = new SongEditFormState(std::move(song), std::move(write));
  auto* body = new SongEditBody(state, *app);
  // The callbacks are made before the dialog exists, so they share this box, which is filled once
  // the dialog is built and empties itself when the dialog is deleted.
  auto holder = std::make_shared<QPointer<harbeck::HbDialog>>();
  QPointer<SongEditFormState> guarded(state);
  auto save = [guarded] {
    if (guarded) songEditDetach(guarded->save(), guarded);
  };
  auto cancel = [holder] {
    if (*holder)
      if (auto* layer = harbeck::HbModalLayer::of(holder->data())) layer->maybePop(false);
  };
  harbeck::HbDialogConfig config;
  config.title = app->editInfo();
  config.content = body;
  config.size = harbeck::HbDialogSize::medium;
  config.showCloseButton = true;
  config.actions = {
      {harbeck::harbeckStringsOf(context).cancel(), cancel, harbeck::HbButtonKind::secondary, false},
      {app->save(), save, harbeck::HbButtonKind::primary, true}};
  auto* dialog = new harbeck::HbDialog(std::move(config));
  dialog->setObjectName(QStringLiteral("song-edit-dialog"));
  *holder = dialog;
  // The indexes follow the order of config.actions: 0 is cancel, 1 is save.
  dialog->buttons()[0]->setObjectName(QStringLiteral("song-edit-cancel"));
  dialog->buttons()[1]->setObjectName(QStringLiteral("song-edit-save"));
  body->setSave(dialog->buttons()[1], save);
  QObject::connect(state, &SongEditFormState::saved, dialog, [holder] {
    if (*holder)
      if (auto* layer = harbeck::HbModalLayer::of(holder->data())) layer->pop(true);
  });
  QObject::connect(state, &SongEditFormState::closeResumed, dialog, [holder] {
    if (*holder)
      if (auto* layer = harbeck::HbModalLayer::of(holder->data())) layer->maybePop(false);
  });
  if (dialogOut) *dialogOut = dialog;
  harbeck::HbModalLayer* layer = nullptr;
  Task<std::optional<bool>> shown = harbeck::showModal<bool>(
      context, dialog, {dialogBarrierColor(quillon::kitThemeOf(context)), false}, &layer);
  QPointer<harbeck::HbDialog> guardedDialog(dialog);
  layer->setWillPop([guarded, guardedDialog] {
    if (!guarded) return true;
    switch (guarded->closeRequest()) {
      case SongEditFormState::CloseAnswer::close: return true;
      case SongEditFormState::CloseAnswer::hold: return false;
      case SongEditFormState::CloseAnswer::ask:
        // The question is answered later, so this attempt is refused now and the detached
        // coroutine pops the dialog itself if the user agrees.
        songEditDetach(askBeforeLeavingSongEdit(guarded, guardedDialog), guardedDialog);
        return false;
    }
    return true;
  });
  const std::optional<bool> result = co_await shown;
  co_return result.value_or(false);
}

}  // namespace velodia

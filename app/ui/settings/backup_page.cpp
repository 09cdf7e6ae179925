/*
 * Shows the backup section of the settings and asks for confirmation before the cloud copy is
 * deleted. BackupPageModel holds the state; the page redraws from it in onState, which rebuilds
 * the widgets when the layout kind changes and otherwise only refreshes their values. Nothing is
 * built until attachToScope has found a localization scope, since the texts come from there. User
 * input goes back to the model or to the supplied actions, and the model's stateChanged signal
 * brings the result round to onState again.
 */
#include "app/ui/settings/backup_page.h"

#include "app/messages/byte_size.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velodia {

using harbeck::HbButton;
using harbeck::HbButtonKind;
using harbeck::HbFormRow;
using harbeck::HbTextBlock;
using harbeck::HbWrapRow;

// --- space bar

BackupSpaceBar::BackupSpaceBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(4);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BackupSpaceBar::setFill(double fill) {
  // Clamping comes before the comparison, so a fill of 1.3 on a bar that is already full counts as
  // unchanged and causes no repaint.
  fill = std::clamp(fill, 0.0, 1.0);
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void BackupSpaceBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& theme = quillon::kitThemeOf(this);
  const QRectF track(0, 0, width(), height());
  const double radius = height() / 2.0;
  QPainterPath clip;
  clip.addRoundedRect(track, radius, radius);
  // The clip rounds the ends of the track, which is itself filled as a plain rectangle.
  p.setClipPath(clip);
  p.fillRect(track, theme.divider.toQColor());
  if (fill_ > 0) {
    QPainterPath filled;
    // The filled part is never narrower than its two rounded ends. At height 4 the radius is 2, so
    // a bar 120 wide with a fill of 0.01 draws 4 px instead of 1.2; a fill of exactly 0 draws
    // nothing.
    filled.addRoundedRect(QRectF(0, 0, std::max(track.width() * fill_, 2 * radius), track.height()), radius,
                          radius);
    p.fillPath(filled, theme.accent.toQColor());
  }
}

namespace {

HbTextBlock* backupBodyText(const QString& text, const QString& key = {}) {
  auto* block = new HbTextBlock(text, quillon::bodyTextStyle, 0);
  if (!key.isEmpty()) block->setObjectName(key);
  return block;
}

QString backupFolderLabel(const BackupFolderRow& row, const VelodiaCoreLocalizations& core) {
  // The inner call joins the folder's name with its song count, the outer one adds the formatted
  // size, so the order is name, songs, size.
  return core.joinWithDot(core.joinWithDot(row.root.displayName, core.songCount(row.songs)),
                          formatByteSize(row.bytes, core));
}

// Out of the page at once (its button may still be handling a click), deleted later.
void backupPageRetire(QWidget* w) {
  w->hide();
  // Losing the parent also takes the widget out of its layout, so a replacement can be added
  // straight away.
  w->setParent(nullptr);
  // With no parent left to delete it, the widget has to be scheduled for deletion here.
  w->deleteLater();
}

}  // namespace

// --- delete dialog

Task<std::optional<QString>> showBackupDeleteDialog(QWidget* context, QString accountEmail, int cloudOnly) {
  const AppLocalizations* app = appLocalizationsOf(context);
  const VelodiaCoreLocalizations* core = coreLocalizationsOf(context);
  const LocalizationScope* scope = LocalizationScope::find(context);
  // Outside a localization scope there are no texts to show, so the caller gets the same empty
  // answer as after a cancel.
  if (!app || !core || !scope) return readyTask(std::optional<QString>());
  auto* content = new QWidget;
  auto* column = settingsColumn(content, 12);
  column->addWidget(backupBodyText(app->deleteAllSongsFromAccount(cloudOnly)));
  column->addWidget(backupBodyText(app->typeAccountEmailToConfirm(accountEmail)));
  auto* field = new harbeck::HbTextField;
  field->setObjectName(QStringLiteral("backup-delete-email"));
  field->setPlaceholder(app->accountEmail());
  field->setSemanticsLabel(app->accountEmail());
  field->setAutofocus(true);
  field->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  column->addWidget(field);

  // The button callbacks are needed to construct the dialog, so they share a pointer that is
  // filled in only once the dialog exists. It is a QPointer, so it doesn't keep the dialog alive
  // and turns null when the dialog is destroyed.
  auto holder = std::make_shared<QPointer<harbeck::HbDialog>>();
  auto confirm = [holder, field = QPointer<harbeck::HbTextField>(field), accountEmail] {
    // The text is compared again at the moment of the press, so the dialog can't return an address
    // that fails the match even if the button's state lags behind the field.
    if (!field || !backupEmailMatches(field->text(), accountEmail)) return;
    if (harbeck::HbModalLayer* layer = *holder ? harbeck::HbModalLayer::of(holder->data()) : nullptr)
      layer->pop(field->text());
  };
  harbeck::HbDialogConfig config;
  config.title = core->deleteBackupQuestion();
  config.content = content;
  config.size = harbeck::HbDialogSize::medium;
  config.actions = {{scope->harbeck().cancel(),
                     [holder] {
                       if (*holder) (*holder)->close();
                     },
                     HbButtonKind::secondary, false},
                    {core->deleteBackup(), confirm, HbButtonKind::primary, true}};
  auto* dialog = new harbeck::HbDialog(std::move(config));
  *holder = dialog;
  // The buttons are picked by position: the last one must be the delete action and the first one
  // cancel, in the order of config.actions above. Changing that order would attach the e-mail
  // check to the wrong button.
  HbButton* remove = dialog->buttons().back();
  remove->setObjectName(QStringLiteral("backup-delete-confirm"));
  dialog->buttons().front()->setObjectName(QStringLiteral("backup-delete-cancel"));
  // Runs on every text change and gives the button its callback only while the text matches;
  // otherwise the callback is empty and a press has nothing to run.
  const auto refresh = [remove, confirm, accountEmail](const QString& text) {
    remove->setOnPressed(backupEmailMatches(text, accountEmail) ? std::function<void()>(confirm)
                                                                : std::function<void()>());
  };
  // Applies the same rule to the empty field before the first keystroke, as the button was
  // constructed with its callback already set.
  refresh(QString());
  field->setOnChanged(refresh);
  return harbeck::showModal<QString>(context, dialog,
                                     {dialogBarrierColor(quillon::kitThemeOf(context)), true});
}

// --- page

BackupPage::BackupPage(std::shared_ptr<BackupPageSources> sources,
                       std::shared_ptr<SettingsLibrarySources> library, std::shared_ptr<BackupEditor> editor,
                       SettingsBackupActions actions, const Clock* clock, harbeck::HbToaster* toaster,
                       QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), toaster_(toaster) {
  setObjectName(QStringLiteral("settings-backup"));
  QPointer<BackupPage> self(this);
  model_ = new BackupPageModel(
      std::move(sources), std::move(library), std::move(editor), clock,
      [self]() -> const LocalizationScope* { return self ? LocalizationScope::find(self) : nullptr; }, this);
  column_ = settingsColumn(this);
  connect(model_, &BackupPageModel::stateChanged, this, &BackupPage::onState);
  connect(model_, &BackupPageModel::toast, this, &BackupPage::showToast);
  // Comes last because it can call onState at once, which needs both model_ and column_.
  attachToScope();
}

bool BackupPage::event(QEvent* event) {
  // Built by a factory without a parent: the texts come once it is placed.
  // (A holder of it may come into the window later still: looked for again when shown.)
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish ||
      event->type() == QEvent::Show)
    attachToScope();
  return QWidget::event(event);
}

void BackupPage::attachToScope() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  // Several events lead here, so finding the scope that is already attached must do nothing;
  // otherwise localeChanged would be connected again each time.
  if (!scope || scope == scope_) return;
  scope_ = scope;
  connect(scope, &LocalizationScope::localeChanged, this, [this] {
    // Every text of the page is another one.
    builtLayout_.reset();
    model_->onLocale();
    onState();
  });
  // The model learns of the locale first, so that onState reads its state afterwards.
  model_->onLocale();
  onState();
}

void BackupPage::showToast(const QString& text, bool error) {
  // A result that arrives while the page is hidden is dropped, not kept for later.
  if (!toaster_ || !isVisible()) return;
  toaster_->showToast(this, text, error ? harbeck::HbToastKind::error : harbeck::HbToastKind::success);
}

void BackupPage::onState() {
  // State changes can arrive before the page has a scope. They are skipped safely because
  // attachToScope calls onState itself once one is found.
  if (!scope_) return;
  const BackupPageState& s = model_->state();
  if (builtLayout_ != s.layout) buildLayout(s.layout);
  // The other layouts have only fixed texts and buttons; the widgets that the refresh methods
  // write to belong to the full layout.
  if (s.layout != BackupPageLayout::full) return;
  refreshStatus(s);
  refreshOptions(s);
}

void BackupPage::buildLayout(BackupPageLayout layout) {
  builtLayout_ = layout;
  if (body_) backupPageRetire(body_);
  // These members describe widgets of the body just retired. A null options_ makes refreshOptions
  // build the controls again, and the emptied shownRoots_ and shownFoldersReady_ make it fill the
  // folder list even when the folders are the same as before.
  spaceBox_ = nullptr;
  options_ = nullptr;
  folderRows_.clear();
  shownRoots_.reset();
  shownFoldersReady_.reset();
  body_ = new QWidget;
  column_->addWidget(body_);
  auto* column = settingsColumn(body_);
  const AppLocalizations& app = *appLocalizationsOf(this);
  const VelodiaCoreLocalizations& core = *coreLocalizationsOf(this);
  switch (layout) {
    case BackupPageLayout::signedOut: {
      column->addWidget(settingsSectionHeading(app.backUpThisComputer(), false));
      column->addWidget(backupBodyText(app.signInToBackUp()));
      column->addSpacing(12);
      auto* signIn = new HbButton(
          app.signInLabel(),
          [this] {
            if (actions_.signIn) actions_.signIn(this);
          },
          HbButtonKind::primary);
      signIn->setObjectName(QStringLiteral("settings-backup-sign-in"));
      column->addWidget(signIn, 0, Qt::AlignLeading);
      break;
    }
    case BackupPageLayout::otherOwner: {
      column->addWidget(backupBodyText(app.anotherAccountsLibraryFirst()));
      column->addSpacing(12);
      auto* resolve = new HbButton(
          app.anotherAccountsLibrary(),
          [this] {
            if (actions_.resolveOtherOwner) actions_.resolveOtherOwner(this);
          },
          HbButtonKind::secondary);
      resolve->setObjectName(QStringLiteral("settings-backup-other-owner"));
      column->addWidget(resolve, 0, Qt::AlignLeading);
      break;
    }
    case BackupPageLayout::notAllowed:
      column->addWidget(settingsSectionHeading(app.backUpThisComputer(), false));
      column->addWidget(backupBodyText(app.backupNotOpenYet(), QStringLiteral("settings-backup-not-open")));
      break;
    case BackupPageLayout::full: {
      column->addWidget(settingsSectionHeading(app.backUpThisComputer(), false));
      column->addWidget(buildStatus());
      column->addWidget(settingsSectionHeading(app.optionsApplyToThisComputer()));
      // The holder keeps the place of the options between the heading and the divider. The options
      // themselves are added by refreshOptions once a draft exists; until then the 24 px blank
      // stands in for them.
      optionsHolder_ = new QWidget;
      settingsColumn(optionsHolder_);
      blank_ = new QWidget;
      blank_->setFixedHeight(24);
      optionsHolder_->layout()->addWidget(blank_);
      column->addWidget(optionsHolder_);
      column->addWidget(new SettingsDivider(24));
      column->addWidget(buildDeleteRow());
      break;
    }
  }
  (void)core;
  // The stretch takes the spare height, so the content stays at the top.
  column->addStretch(1);
}

QWidget* BackupPage::buildStatus() {
  const AppLocalizations& app = *appLocalizationsOf(this);
  const VelodiaCoreLocalizations& core = *coreLocalizationsOf(this);
  auto* box = new QWidget;
  auto* column = settingsColumn(box, 8);
  column->addWidget(settingsSectionHeading(app.account()));
  // The text and the bar share one box so that refreshStatus can show or hide them together.
  spaceBox_ = new QWidget;
  auto* space = settingsColumn(spaceBox_, 6);
  space_ = backupBodyText(QString(), QStringLiteral("settings-backup-space"));
  bar_ = new BackupSpaceBar;
  bar_->setObjectName(QStringLiteral("settings-backup-space-bar"));
  space->addWidget(space_);
  space->addWidget(bar_);
  column->addWidget(spaceBox_);
  counts_ = backupBodyText(QString(), QStringLiteral("settings-backup-counts"));
  column->addWidget(counts_);
  stateLine_ = new SettingsLiveText(QString(), quillon::captionTextStyle, 0);
  stateLine_->setObjectName(QStringLiteral("settings-backup-state"));
  column->addWidget(stateLine_);
  column->addSpacing(4);

  // These three buttons start without a callback. refreshStatus supplies it according to the
  // state, and onState calls that right after building the layout; only the trash button gets its
  // action here.
  pause_ = new HbButton(app.pauseBackup(), {}, HbButtonKind::secondary);
  pause_->setObjectName(QStringLiteral("settings-backup-pause"));
  sendNow_ = new HbButton(app.uploadNow(), {}, HbButtonKind::secondary);
  sendNow_->setObjectName(QStringLiteral("settings-backup-send-now"));
  downloadAll_ = new HbButton(app.downloadEverythingToThisComputer(), {}, HbButtonKind::secondary);
  downloadAll_->setObjectName(QStringLiteral("settings-backup-download-all"));
  auto* trash = new HbButton(
      core.cloudTrash(),
      [this] {
        if (actions_.openCloudTrash) actions_.openCloudTrash(this);
      },
      HbButtonKind::secondary);
  trash->setLeadingIcon(quillon::QlIcons::trashCan);
  trash->setObjectName(QStringLiteral("settings-backup-cloud-trash"));
  column->addWidget(new HbWrapRow({pause_, sendNow_, downloadAll_, trash}, 8, 8, HbWrapRow::Align::leading));
  return box;
}

QWidget* BackupPage::buildDeleteRow() {
  const VelodiaCoreLocalizations& core = *coreLocalizationsOf(this);
  auto* button = new HbButton(
      core.deleteBackup(), [this] { runDelete(); }, HbButtonKind::secondary);
  button->setObjectName(QStringLiteral("settings-backup-delete"));
  button->setFixedWidth(220);
  return new HbFormRow(core.deleteBackup(), core.deletesAppSongsFromAccount(), settingsTrailing(button), 220);
}

void BackupPage::refreshStatus(const BackupPageState& s) {
  // Without a space text the whole box is hidden and the old text and fill stay in it unseen.
  spaceBox_->setVisible(s.spaceText.has_value());
  if (s.spaceText) {
    space_->setText(*s.spaceText);
    bar_->setFill(s.spaceFill);
    // The bar draws no text, so assistive technology gets the sentence shown above it as its name.
    bar_->setAccessibleName(*s.spaceText);
  }
  counts_->setText(s.countsText);
  stateLine_->setLiveText(s.stateText);
  pause_->setLabel(s.pauseLabel);
  // Enabling works through the callback: each refresh sets either a working one or an empty one,
  // so a button can't keep an action that the new state no longer permits.
  pause_->setOnPressed(s.pauseEnabled ? std::function<void()>([this] { model_->togglePause(); })
                                      : std::function<void()>());
  sendNow_->setOnPressed(s.sendNowEnabled ? std::function<void()>([this] { model_->sendNow(); })
                                          : std::function<void()>());
  downloadAll_->setOnPressed(s.downloadAllEnabled ? std::function<void()>([this] {
    if (actions_.downloadEverything) actions_.downloadEverything(this);
  })
                                                  : std::function<void()>());
}

void BackupPage::refreshOptions(const BackupPageState& s) {
  const AppLocalizations& app = *appLocalizationsOf(this);
  const VelodiaCoreLocalizations& core = *coreLocalizationsOf(this);
  blank_->setVisible(!s.draft);
  if (!s.draft) {
    // The controls are hidden, not deleted, and are used again when a draft returns.
    if (options_) options_->hide();
    return;
  }
  // Built on the first draft only. The initial values given to the controls here don't matter,
  // because the setValue calls below overwrite them in the same pass.
  if (!options_) {
    options_ = new QWidget;
    options_->setObjectName(QStringLiteral("settings-backup-options"));
    auto* column = settingsColumn(options_, 4);
    enabled_ = new harbeck::HbSwitchRow(
        false, [this](bool on) { model_->setEnabled(on); }, app.settingsBackup());
    enabled_->setObjectName(QStringLiteral("settings-backup-enabled"));
    column->addWidget(new HbFormRow(app.settingsBackup(), app.backupUploadsWhileAppOpen(),
                                    settingsTrailing(enabled_), 220));
    column->addWidget(settingsSectionHeading(app.foldersInBackup()));
    column->addWidget(settingsCaption(app.unmarkingFolderDeletesNothing()));
    column->addSpacing(4);
    auto* folders = new QWidget;
    folderColumn_ = settingsColumn(folders);
    column->addWidget(folders);
    column->addWidget(new SettingsDivider(24));
    downloadMode_ = new harbeck::HbSelect(
        false, {{true, app.downloadEverythingToThisComputer()}, {false, app.downloadOnlyWhatIPlay()}},
        [this](const QVariant& v) { model_->setDownloadAll(v.toBool()); }, app.whatToDownload());
    downloadMode_->setObjectName(QStringLiteral("settings-backup-download-mode"));
    downloadMode_->setFixedWidth(220);
    column->addWidget(new HbFormRow(app.whatToDownload(), app.playingCloudSongDownloadsIt(),
                                    settingsTrailing(downloadMode_), 220));
    remoteDelete_ = new harbeck::HbSwitchRow(
        true, [this](bool on) { model_->setRemoteDeleteHere(on); }, app.deleteHereWhatIsDeletedEverywhere());
    remoteDelete_->setObjectName(QStringLiteral("settings-backup-remote-delete"));
    column->addWidget(new HbFormRow(app.deleteHereWhatIsDeletedEverywhere(),
                                    app.remoteDeleteGoesToTrashHint(), settingsTrailing(remoteDelete_), 220));
    optionsHolder_->layout()->addWidget(options_);
  }
  options_->show();
  enabled_->setValue(s.draft->enabled);
  downloadMode_->setValue(s.draft->downloadAll);
  remoteDelete_->setValue(s.draft->remoteDeleteHere);

  // Rows are rebuilt only when the list of roots, including its order, or the ready flag changes.
  // If a folder merely goes from 10 to 12 songs, its row stays and the last loop updates the
  // label. Ticking a box changes no root either, so the row being clicked is not replaced.
  QList<LibraryRoot> roots;
  for (const BackupFolderRow& row : s.folders) roots << row.root;
  // The flag is compared as well because an empty list looks the same before and after loading:
  // when it becomes ready with no folders, the roots are still equal but the empty notice has to
  // appear.
  if (shownRoots_ != roots || shownFoldersReady_ != s.foldersReady) {
    shownRoots_ = roots;
    shownFoldersReady_ = s.foldersReady;
    folderRows_.clear();
    // takeAt hands over the layout item, and deleting that item doesn't delete its widget, so the
    // widget is retired separately.
    while (QLayoutItem* item = folderColumn_->takeAt(0)) {
      if (QWidget* w = item->widget()) backupPageRetire(w);
      delete item;
    }
    if (s.foldersReady && s.folders.isEmpty()) {
      auto* empty =
          backupBodyText(app.noFoldersInLibraryYet(), QStringLiteral("settings-backup-folders-empty"));
      folderColumn_->addWidget(empty);
    }
    for (const BackupFolderRow& row : s.folders) {
      // The id is copied for the callback, which outlives this reference into the model's state.
      const QString id = row.root.id;
      auto* check = new harbeck::HbCheckboxRow(
          row.included, [this, id](bool on) { model_->setFolderIncluded(id, on); },
          backupFolderLabel(row, core));
      check->setObjectName(QStringLiteral("settings-backup-folder-") + id);
      folderColumn_->addWidget(check);
      folderRows_.insert(id, check);
    }
  }
  // Runs after every refresh, for new and kept rows alike, and finds each row by its folder id.
  for (const BackupFolderRow& row : s.folders) {
    harbeck::HbCheckboxRow* check = folderRows_.value(row.root.id);
    if (!check) continue;
    check->setValue(row.included);
    check->labelBlock()->setText(backupFolderLabel(row, core));
  }
}

Task<void> BackupPage::runDelete() {
  // Keeps a second press from opening another dialog while the first is still waiting for an
  // answer.
  if (deleting_) co_return;
  const std::optional<QString> email = model_->accountEmail();
  // With no account e-mail there is nothing the typed text could be compared with, so the dialog
  // isn't opened.
  if (!email) co_return;
  QPointer<BackupPage> self(this);
  deleting_ = true;
  Task<std::optional<QString>> asked = showBackupDeleteDialog(this, *email, model_->state().cloudOnly);
  const std::optional<QString> typed = co_await asked;
  // The page may be destroyed while the dialog is open, so no member may be touched before this
  // check.
  if (!self) co_return;
  deleting_ = false;
  // An empty answer means the dialog was cancelled. A confirmed one is also dropped if the page
  // has been hidden in the meantime, and nothing is deleted.
  if (!typed || !isVisible()) co_return;
  Task<void> deleting = model_->deleteBackup(*typed);
  co_await deleting;
}

}  // namespace velodia

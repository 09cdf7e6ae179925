/*
 * Runs the settings dialog from opening to close. openSettingsDialog builds a SettingsDialogView,
 * puts it in the kit's frame and waits on the modal layer. The view fills the section list, page
 * and footer from current_, and hands the two draft editors to the pages that edit them. Editor
 * signals come back through onEditorState, which refreshes the footer and reports a finished save.
 * Leaving a section or the dialog with a dirty draft first goes through confirmDiscard, and
 * closeDown lowers the shared open count again.
 */
#include "app/ui/settings/settings_dialog.h"

#include "app/cloud/media/backup_settings.h"
#include "app/library/library_import_service.h"
#include "app/messages/localization_scope.h"
#include "app/model/library_view_model.h"
#include "app/ui/settings/appearance_page.h"
#include "app/ui/settings/cloud_trash_page.h"
#include "app/ui/settings/folders_page.h"
#include "app/ui/settings/more_page.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/shell/app_state.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_settings_layout.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_made_in_badge.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velodia {

namespace {

// The order must match SettingsSectionId, because names and enumerators are converted by position:
// "account" sits at index 2, the value of SettingsSectionId::account. A section added to the enum
// needs its name here at the same place.
const QStringList& settingsSectionNames() {
  static const QStringList names{QStringLiteral("appearance"), QStringLiteral("library"),
                                 QStringLiteral("account"), QStringLiteral("backup"), QStringLiteral("more")};
  return names;
}

// Raised in the view's constructor and lowered in closeDown; openSettingsDialog refuses to start
// while it is 1 or more.
int& settingsOpenCount() {
  static int count = 0;
  return count;
}

std::function<SettingsDialogServices()>& settingsServicesProvider() {
  static std::function<SettingsDialogServices()> provider;
  return provider;
}

quillon::QlColor settingsBarrier(const QWidget* w) {
  return dialogBarrierColor(quillon::kitThemeOf(w));
}

// Splits the code at the underscore: "pt_BR" gives language "pt" and region "BR", and a code
// without an underscore leaves the region empty.
Locale settingsLocaleOf(AppLanguages language) {
  const QString code = appLanguageCode(language);
  return Locale{code.section(QLatin1Char('_'), 0, 0), QString(), code.section(QLatin1Char('_'), 1, 1)};
}

// The section as its page tells it, until the account and backup screens exist.
QWidget* settingsNotePage(const QString& text) {
  auto* page = new QWidget;
  settingsColumn(page)->addWidget(new harbeck::HbTextBlock(text, quillon::bodyTextStyle, 0));
  return page;
}

}  // namespace

QString settingsSectionName(SettingsSectionId id) {
  return settingsSectionNames().at(int(id));
}

// Keeps what follows the last dot, so "SettingsSectionId.backup" becomes "backup", index 3, the
// backup section. Text without a dot is looked up whole, and an unknown name gives nullopt.
std::optional<SettingsSectionId> parseSettingsSectionId(const QString& text) {
  const QString name = text.section(QLatin1Char('.'), -1);
  const qsizetype i = settingsSectionNames().indexOf(name);
  if (i < 0) return std::nullopt;
  return SettingsSectionId(i);
}

void setSettingsDialogServices(std::function<SettingsDialogServices()> provider) {
  settingsServicesProvider() = std::move(provider);
}

// Asks the provider afresh on each call. With no provider the result has a null appState, and
// openSettingsDialog then shows nothing.
SettingsDialogServices settingsDialogServices() {
  return settingsServicesProvider() ? settingsServicesProvider()() : SettingsDialogServices{};
}

int openSettingsDialogCount() {
  return settingsOpenCount();
}

// --- sources

LibraryServicesSources::LibraryServicesSources(LibraryImportService& import, LibraryViewModel& library,
                                               QObject* parent)
    : SettingsLibrarySources(parent), import_(&import), snapshots_(library.librarySnapshots()) {
  connect(import_, &LibraryImportService::importStateChanged, this,
          &SettingsLibrarySources::importStateChanged);
  connect(snapshots_.get(), &LibrarySnapshotListener::changed, this,
          &SettingsLibrarySources::snapshotChanged);
}

// Defined here because the header only forward-declares LibrarySnapshotListener, and unique_ptr
// needs the complete type to delete it.
LibraryServicesSources::~LibraryServicesSources() = default;

// The import service is not owned; once it is destroyed the QPointer reads null and a default
// state is returned.
ImportState LibraryServicesSources::currentImportState() const {
  return import_ ? import_->currentImportState() : ImportState{};
}

LibrarySnapshotPtr LibraryServicesSources::currentSnapshot() const {
  return snapshots_->current();
}

// --- view

SettingsDialogView::SettingsDialogView(SettingsDialogServices services, SettingsFolderActions folders,
                                       SettingsBackupActions backup, SettingsSectionId initial,
                                       QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      folders_(std::move(folders)),
      backupActions_(std::move(backup)),
      current_(initial) {
  setObjectName(QStringLiteral("settings-view"));
  // The count and open_ change together. closeDown tests open_, so one view lowers the count once,
  // however often it is closed.
  ++settingsOpenCount();
  open_ = true;
  // Filled in when missing, so that the connect below and rebuildFooter can dereference it without
  // a null check.
  if (!services_.accountId) services_.accountId = std::make_shared<NoAccountIdNotifier>();
  // An opener given by the caller wins; this one is made only when there is a source for the cloud
  // Trash page.
  if (!backupActions_.openCloudTrash && services_.cloudTrash)
    backupActions_.openCloudTrash = cloudTrashPageOpener(services_.cloudTrash, services_.toaster);
  const AppLocalizations* app = appLocalizationsOf(this);
  const QString localeName = app ? app->localeName() : QStringLiteral("en");

  // appState is dereferenced here, so it must not be null; openSettingsDialog checks that before
  // building the view.
  appearance_ = makeAppearanceEditor(services_.appearanceWriter, *services_.appState, localeName);
  appearance_->reload();
  // Connected after the first reload, so a signal sent during that call cannot reach onEditorState
  // before layout_ exists.
  connections_.push_back(connect(appearance_.get(), &SettingsEditorBase::stateChanged, this,
                                 [this] { onEditorState(appearance_.get(), appearanceRevision_, true); }));
  // Without a backupEditor service, the editor loads an empty draft and its save completes without
  // writing anything.
  backup_ = services_.backupEditor ? services_.backupEditor()
                                   : std::make_shared<BackupEditor>(
                                         [] { return readyTask(BackupOptionsDraft{}); },
                                         [](BackupOptionsDraft, BackupOptionsDraft) { return readyTask(); });
  backup_->reload();
  connections_.push_back(connect(backup_.get(), &SettingsEditorBase::stateChanged, this,
                                 [this] { onEditorState(backup_.get(), backupRevision_, false); }));
  // onEditorState asks the app state to reload after a finished save, so a change signalled by
  // that reload comes back here and refreshes the appearance editor.
  connections_.push_back(connect(services_.appState, &AppStateHolder::stateChanged, this, [this] {
    if (appearance_) appearance_->reload();
  }));
  if (services_.backupSettings)
    connections_.push_back(connect(services_.backupSettings, &BackupSettingsStore::settingsWritten, this,
                                   [this] { backup_->reload(); }));
  // The footer is rebuilt too, because the backup section has its save button only while there is
  // an account.
  connections_.push_back(connect(services_.accountId.get(), &AccountIdNotifier::changed, this, [this] {
    if (backup_) backup_->reload();
    rebuildFooter();
  }));

  layout_ = new harbeck::HbSettingsLayout({}, this);
  rebuild(true);
  // A language saved here switches the whole interface while the dialog
  // stays open: every text of it is read again, the drafts stay.
  if (const LocalizationScope* scope = LocalizationScope::find(this))
    connections_.push_back(
        connect(scope, &LocalizationScope::localeChanged, this, [this] { followLocale(); }));
}

// Resetting the footer's kind and editor makes rebuildFooter see a difference and create the
// button or badge again with the new text. Otherwise it would find the same kind and keep the old
// label.
void SettingsDialogView::followLocale() {
  if (!open_) return;
  footerKind_ = FooterKind::none;
  footerEditor_ = nullptr;
  rebuild(true);
  if (auto* frame = qobject_cast<harbeck::HbSettingsDialog*>(parentWidget()))
    frame->setAccessibleLabel(appLocalizationsOf(this)->settings());
}

SettingsDialogView::~SettingsDialogView() {
  closeDown();
}

// Reached from hideEvent, openSettingsDialog and the destructor; the first call does the work and
// later ones return. Clearing open_ also stops a selectSection or requestClose still waiting for
// its answer. The connections go before the editors close, so nothing signalled by close() reaches
// this view.
void SettingsDialogView::closeDown() {
  if (!open_) return;
  open_ = false;
  --settingsOpenCount();
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  appearance_->close();
  backup_->close();
}

// A hide while the layer is still there, as when the whole window is hidden, leaves the dialog
// open with its drafts.
void SettingsDialogView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Its layer has closed: the dialog counts as closed now, so opening it again
  // right away works, not only once the close has been seen through.
  if (!harbeck::HbModalLayer::of(this)) closeDown();
}

void SettingsDialogView::resizeEvent(QResizeEvent*) {
  layout_->setGeometry(rect());
}

// Needs layout_ and both editors in place. With pageToo false the current page widget stays, and
// just the section list and footer are refreshed.
void SettingsDialogView::rebuild(bool pageToo) {
  const AppLocalizations& app = *appLocalizationsOf(this);
  harbeck::HbSettingsLayoutConfig config;
  config.title = app.settings();
  config.sections = {
      {settingsSectionName(SettingsSectionId::appearance), app.settingsPresentation(),
       quillon::QlIcons::colorDesignProfile, true, std::nullopt},
      {settingsSectionName(SettingsSectionId::library), app.settingsLibrary(),
       quillon::QlIcons::playlistMusicSongSound, true, std::nullopt},
      {settingsSectionName(SettingsSectionId::account), app.account(), quillon::QlIcons::person, true,
       std::nullopt},
      {settingsSectionName(SettingsSectionId::backup), app.settingsBackup(),
       quillon::QlIcons::cloudStorageUpload, true, std::nullopt},
      {settingsSectionName(SettingsSectionId::more), app.settingsMore(), quillon::QlIcons::info, true,
       std::nullopt},
  };
  config.selectedId = settingsSectionName(current_);
  // The layout keeps these callbacks, so they hold a QPointer and do nothing once the view is
  // gone.
  QPointer<SettingsDialogView> self(this);
  config.onSelect = [self](const QString& id) {
    if (self) self->selectSection(id);
  };
  config.onClose = [self] {
    if (!self) return;
    // maybePop lets the layer consult the hook set in openSettingsDialog, so unsaved drafts are
    // asked about first; requestClose uses pop because its question is already answered.
    if (auto* layer = harbeck::HbModalLayer::of(self)) layer->maybePop();
  };
  layout_->setConfig(std::move(config));
  if (pageToo) {
    QWidget* page = buildPage();
    page->setObjectName(QStringLiteral("settings-page-") + settingsSectionName(current_));
    layout_->setContent(page);
  }
  rebuildFooter();
}

// rebuild names the result without a null check, so accountPage and backupPage must return a
// widget. A missing library source falls through to the empty widget at the end.
QWidget* SettingsDialogView::buildPage() {
  switch (current_) {
    case SettingsSectionId::appearance: return new AppearancePage(appearance_, this);
    case SettingsSectionId::library: {
      std::shared_ptr<SettingsLibrarySources> sources = services_.library ? services_.library() : nullptr;
      if (!sources) break;
      return new FoldersPage(std::move(sources), folders_, this);
    }
    case SettingsSectionId::account:
      if (services_.accountPage) return services_.accountPage();
      return settingsNotePage(appLocalizationsOf(this)->comingInFutureVersion());
    case SettingsSectionId::backup:
      if (services_.backupPage) return services_.backupPage(backup_, backupActions_);
      return settingsNotePage(appLocalizationsOf(this)->signInToBackUp());
    case SettingsSectionId::more: return new MorePage(morePageActions(this, services_.launcher), this);
  }
  return new QWidget;
}

// Runs on each editor signal, so the footer widget is replaced only when its kind or its editor
// changes. In between, just the button's handler is renewed, and the button keeps its focus.
void SettingsDialogView::rebuildFooter() {
  const AppLocalizations& app = *appLocalizationsOf(this);
  // For example, in the backup section without an account the editor is null and the kind becomes
  // none, which removes a save button shown before.
  SettingsEditorBase* editor = current_ == SettingsSectionId::appearance
                                   ? static_cast<SettingsEditorBase*>(appearance_.get())
                               : current_ == SettingsSectionId::backup && services_.accountId->accountId()
                                   ? static_cast<SettingsEditorBase*>(backup_.get())
                                   : nullptr;
  FooterKind kind = current_ == SettingsSectionId::more ? FooterKind::badge
                    : editor                            ? FooterKind::save
                                                        : FooterKind::none;
  if (kind != footerKind_ || (kind == FooterKind::save && footerEditor_ != editor)) {
    footerKind_ = kind;
    footerEditor_ = editor;
    // Cleared before the footer is swapped, so the code below cannot touch the button of the
    // replaced footer.
    update_ = nullptr;
    QWidget* footer = nullptr;
    if (kind == FooterKind::badge) {
      auto* badge = new quillon::QlMadeInBadge(app.madeInBrazil());
      badge->setObjectName(QStringLiteral("settings-made-in-brazil"));
      footer = badge;
    } else if (kind == FooterKind::save) {
      footer = new QWidget;
      auto* row = new QHBoxLayout(footer);
      row->setContentsMargins(0, 0, 0, 0);
      row->addStretch(1);
      update_ = new harbeck::HbButton(app.update(), {}, harbeck::HbButtonKind::primary);
      update_->setObjectName(QStringLiteral("settings-update"));
      row->addWidget(update_);
    }
    layout_->setFooter(footer);
  }
  if (!update_ || !editor) return;
  const bool enabled = editor->dirty() && !editor->saving();
  // The handler shares ownership of the editors and does not capture the view, so it stays valid
  // without it.
  const std::shared_ptr<AppearanceEditor> appearance = appearance_;
  const std::shared_ptr<BackupEditor> backup = backup_;
  const bool isAppearance = editor == appearance_.get();
  // An empty handler is set while the draft is clean or a save is running, so a second save cannot
  // start from here.
  update_->setOnPressed(enabled ? std::function<void()>([appearance, backup, isAppearance] {
    if (isAppearance)
      saveSettingsSection(appearance);
    else
      saveSettingsSection(backup);
  })
                                : std::function<void()>());
}

// lastRevision is the view's own counter for this editor. With 0 stored, a signal at revision 1
// with status saved stores 1 and goes on to the toast; another signal at revision 1 refreshes the
// footer and stops.
void SettingsDialogView::onEditorState(SettingsEditorBase* editor, int& lastRevision, bool appearance) {
  rebuildFooter();
  if (editor->revision() == lastRevision) return;
  lastRevision = editor->revision();
  const SettingsSaveStatus status = editor->status();
  if (status != SettingsSaveStatus::saved && status != SettingsSaveStatus::failed) return;
  // Owns the texts that app may point to, so it must live until the toast is shown. After an
  // appearance save the toast uses the language just saved, even if the interface has not switched
  // yet; if the lookup throws, app still points to the current texts.
  std::unique_ptr<AppLocalizations> chosen;
  const AppLocalizations* app = appLocalizationsOf(this);
  if (appearance && status == SettingsSaveStatus::saved && appearance_->state().saved) {
    try {
      chosen = lookupAppLocalizations(settingsLocaleOf(appearance_->state().saved->language));
      app = chosen.get();
    } catch (const std::exception&) {
    }
  }
  // Comes before the toast check, so the app state is reloaded even when no toast can be shown.
  if (services_.appState) services_.appState->reload();
  if (!app || !services_.toaster) return;
  if (status == SettingsSaveStatus::saved)
    services_.toaster->showToast(this, app->settingsUpdated(), harbeck::HbToastKind::success);
  else
    services_.toaster->showToast(this, app->couldNotSaveSettings(), harbeck::HbToastKind::error);
}

// The guard is shared with the running question, so it outlives the view if needed. When the view
// is already gone the question yields no answer, which counts as staying.
Task<bool> SettingsDialogView::confirmDiscard(std::vector<QPointer<SettingsEditorBase>> editors) {
  QPointer<SettingsDialogView> self(this);
  DiscardQuestion ask = [self]() -> Task<std::optional<bool>> {
    if (!self) return readyTask(std::optional<bool>());
    if (self->services_.askDiscard) return self->services_.askDiscard(self);
    return harbeck::showUnsavedChangesDialog(self, {settingsBarrier(self), true});
  };
  return confirmDiscardDrafts(guard_, std::move(editors), std::move(ask));
}

// The id is taken by value because the coroutine reads it from its own frame. An unknown id or the
// current section changes nothing, and a refused question leaves current_ as it was.
Task<void> SettingsDialogView::selectSection(QString id) {
  QPointer<SettingsDialogView> self(this);
  const std::optional<SettingsSectionId> chosen = parseSettingsSectionId(id);
  if (!chosen || *chosen == current_) co_return;
  SettingsEditorBase* editor =
      current_ == SettingsSectionId::appearance ? static_cast<SettingsEditorBase*>(appearance_.get())
      : current_ == SettingsSectionId::backup   ? static_cast<SettingsEditorBase*>(backup_.get())
                                                : nullptr;
  if (editor) {
    Task<bool> asked = confirmDiscard({QPointer<SettingsEditorBase>(editor)});
    const bool leave = co_await asked;
    if (!leave) co_return;
  }
  // The view may have been destroyed or closed during the wait, so this check must precede any use
  // of its members.
  if (!self || !self->open_) co_return;
  current_ = *chosen;
  rebuild(true);
}

// The layer needs an answer at once but the question takes time. With a dirty draft this returns
// false to keep the layer, and requestClose pops it later if the user agrees to leave.
bool SettingsDialogView::willClose() {
  if (!appearance_->dirty() && !backup_->dirty()) return true;
  requestClose();
  return false;
}

Task<void> SettingsDialogView::requestClose() {
  QPointer<SettingsDialogView> self(this);
  Task<bool> asked = confirmDiscard(
      {QPointer<SettingsEditorBase>(appearance_.get()), QPointer<SettingsEditorBase>(backup_.get())});
  const bool leave = co_await asked;
  if (!leave || !self || !self->open_) co_return;
  if (auto* layer = harbeck::HbModalLayer::of(self)) layer->pop();
}

Task<void> openSettingsDialog(QWidget* context, SettingsDialogServices services,
                              SettingsFolderActions folders, SettingsBackupActions backup,
                              SettingsSectionId initial, SettingsDialogView** viewOut) {
  // Set first, so that each early return below leaves the caller with null.
  if (viewOut) *viewOut = nullptr;
  if (settingsOpenCount() >= 1 || !context || !services.appState) co_return;
  const AppLocalizations* app = appLocalizationsOf(context);
  if (!app) co_return;
  // Parented to context at first because the constructor already looks up its texts through the
  // view; the frame then takes it as its content.
  auto* view =
      new SettingsDialogView(std::move(services), std::move(folders), std::move(backup), initial, context);
  auto* dialog = new harbeck::HbSettingsDialog(app->settings(), view);
  harbeck::HbModalLayer* layer = nullptr;
  // Held and awaited further down, because the layer it fills in is needed first to install the
  // close hook.
  Task<std::optional<int>> shown =
      harbeck::showModal<int>(context, dialog, {settingsBarrier(context), false}, &layer);
  QPointer<SettingsDialogView> guarded(view);
  // A view that no longer exists does not hold the layer open.
  layer->setWillPop([guarded] { return !guarded || guarded->willClose(); });
  if (viewOut) *viewOut = view;
  co_await shown;
  // Does nothing if hideEvent has already closed the view down.
  if (guarded) guarded->closeDown();
}

}  // namespace velodia

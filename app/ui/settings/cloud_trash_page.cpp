/*
 * Shows the cloud trash as a list with checkboxes and offers to empty it, delete the selected
 * songs for good or restore them. A CloudTrashPageState holds the items and the selection; its
 * stateChanged leads to onState(), which refreshes the texts, the body, the ticks and the button
 * handlers. Clicks go the other way, into the state's methods, so the widgets follow the state and
 * don't decide anything. The page is also the state's host, supplying texts, confirmations and
 * toasts. The functions at the end put the page in a modal dialog and stop the state when that
 * closes.
 */
#include "app/ui/settings/cloud_trash_page.h"

#include "app/messages/localization_scope.h"
#include "app/ui/notices/confirm_destructive.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_scroll_view.h"
#include "kits/harbeck/hb_settings_layout.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velodia {

namespace {

quillon::QlTextStyle cloudTrashTitleStyle(const QWidget* w) {
  return quillon::kitTextStyle(w, 14, std::nullopt, 400);
}

quillon::QlTextStyle cloudTrashDetailsStyle(const QWidget* w) {
  return quillon::kitTextStyle(w, 12, quillon::kitThemeOf(w).textSecondary, 400);
}

// The page's Close pops the dialog's layer.
void closeCloudTrashWith(CloudTrashPage* page, harbeck::HbModalLayer* layer) {
  // The layer can close in other ways and be gone or already closing when the button is pressed;
  // both checks are needed before pop().
  QPointer<harbeck::HbModalLayer> guarded(layer);
  page->setOnClose([guarded] {
    if (guarded && !guarded->isClosed()) guarded->pop();
  });
}

QWidget* cloudTrashBlank(int height) {
  auto* blank = new QWidget;
  blank->setFixedHeight(height);
  return blank;
}

}  // namespace

CloudTrashPage::CloudTrashPage(CloudTrashPageServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("cloud-trash-page"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 24, 24, 24);
  v->setSpacing(8);
  // The heading every settings screen has.
  QWidget* heading = settingsSectionHeading(QString(), false, this);
  // The helper returns only the heading widget, so its text block is looked up to let applyTexts()
  // fill and retranslate it later.
  title_ = heading->findChild<harbeck::HbTextBlock*>();
  v->addWidget(heading);
  summary_ = new harbeck::HbTextBlock(QString(), quillon::captionTextStyle, 0, this);
  summary_->setObjectName(QStringLiteral("cloud-trash-summary"));
  v->addWidget(summary_);
  bodyHolder_ = new QVBoxLayout;
  bodyHolder_->setContentsMargins(0, 4, 0, 4);
  v->addLayout(bodyHolder_, 1);
  selection_ = new harbeck::HbTextBlock(QString(), quillon::captionTextStyle, 1, this);
  selection_->setObjectName(QStringLiteral("cloud-trash-selection"));
  v->addWidget(selection_);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  actions->addStretch(1);
  QPointer<CloudTrashPage> self(this);
  // This button and the next two start without a label or a handler: applyTexts() gives the first
  // and onState() the second, depending on what is possible at the time.
  empty_ = new harbeck::HbButton(QString(), {}, harbeck::HbButtonKind::secondary, this);
  empty_->setObjectName(QStringLiteral("cloud-trash-empty"));
  deleteForever_ = new harbeck::HbButton(QString(), {}, harbeck::HbButtonKind::secondary, this);
  deleteForever_->setObjectName(QStringLiteral("cloud-trash-delete-forever"));
  restore_ = new harbeck::HbButton(QString(), {}, harbeck::HbButtonKind::secondary, this);
  restore_->setObjectName(QStringLiteral("cloud-trash-restore"));
  // Looks up onClose_ at the press, not here, because the opener sets it only after the page has
  // been built.
  close_ = new harbeck::HbButton(
      QString(),
      [self] {
        if (self && self->onClose_) self->onClose_();
      },
      harbeck::HbButtonKind::primary, this);
  close_->setObjectName(QStringLiteral("cloud-trash-close"));
  for (harbeck::HbButton* b : {empty_, deleteForever_, restore_, close_}) actions->addWidget(b);
  v->addLayout(actions);

  // The order matters: the widgets exist before the state, which is connected before it starts,
  // and applyTexts() runs onState(), which reads state_. Calling applyTexts() earlier would use an
  // unset pointer.
  state_ = new CloudTrashPageState(services_.sources.get(), this, this);
  connect(state_, &CloudTrashPageState::stateChanged, this, &CloudTrashPage::onState);
  applyTexts();
  state_->show();
}

CloudTrashPage::~CloudTrashPage() {
  // The state is a child object and would outlive this body, until the QWidget base deletes its
  // children. Closing it here ends its work while its host is still a whole page. After a normal
  // close this is the second call, so close() has to accept being repeated.
  state_->close();
}

void CloudTrashPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new parent can bring other catalogues within reach, as when the page moves into its dialog,
  // so it is handled like a change of language.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) applyTexts();
}

void CloudTrashPage::applyTexts() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  title_->setText(scope->core().cloudTrash());
  empty_->setLabel(scope->core().emptyAction());
  deleteForever_->setLabel(scope->core().deleteForever());
  restore_->setLabel(scope->core().restoreLabel());
  close_->setLabel(scope->harbeck().close());
  // No body kind has this value, so the next onState() rebuilds the body. Without it an unchanged
  // list would keep its row texts in the old language.
  shownBody_ = -1;
  onState();
}

// Can run at any time and as often as needed, since it derives everything shown from the current
// state. The summary and the selection count show only for a loaded list with items.
void CloudTrashPage::onState() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const CloudTrashPageViewState& s = state_->state();
  const bool listed = s.items && !s.items->isEmpty();
  summary_->setText(listed ? scope->core().songsDeletedEverywhereLeaveForGood(s.items->size()) : QString());
  summary_->setVisible(listed);
  selection_->setText(listed ? scope->app().selectedCount(state_->selectedItems().size()) : QString());
  selection_->setVisible(listed);
  // Must come before the loop: it may replace the rows, and the loop gives their ticks and
  // handlers to the new ones.
  rebuildBody();
  for (auto it = checks_.cbegin(); it != checks_.cend(); ++it) {
    harbeck::HbCheckboxRow* check = it.value();
    if (!check) continue;
    check->setValue(s.selected.contains(it.key()));
    const QString id = it.key();
    QPointer<CloudTrashPageState> state(state_);
    // While the state is busy the rows get an empty handler, so the selection can't change under a
    // running action. The click only reports to the state; the tick is set from it on the next
    // pass.
    check->setOnChanged(s.busy ? std::function<void(bool)>() : [state, id](bool value) {
      if (state) state->setSelected(id, value);
    });
  }
  QPointer<CloudTrashPageState> state(state_);
  // An empty function leaves the button with nothing to call. The choice is made again on each
  // state change, as are the two below, which depend on the selection.
  empty_->setOnPressed(state_->canEmpty() ? std::function<void()>([state] {
    if (state) state->empty();
  })
                                          : std::function<void()>());
  const bool selection = state_->canActOnSelection();
  deleteForever_->setOnPressed(selection ? std::function<void()>([state] {
    if (state) state->deleteForever();
  })
                                         : std::function<void()>());
  restore_->setOnPressed(selection ? std::function<void()>([state] {
    if (state) state->restore();
  })
                                   : std::function<void()>());
}

// Called only from onState(), which has already checked that the catalogues exist; a new caller
// would have to check that too.
void CloudTrashPage::rebuildBody() {
  const LocalizationScope* scope = LocalizationScope::find(this);
  const CloudTrashPageViewState& s = state_->state();
  // 0 is still loading, 1 failed, 2 empty and 3 a list. Failure is tested first, so it shows even
  // when items from before are still held.
  const int kind = s.failed ? 1 : !s.items ? 0 : s.items->isEmpty() ? 2 : 3;
  // Ticking a row keeps kind 3 and the same items, so it returns here and the list keeps its
  // widgets and scroll position. Only another kind or other items lead to a rebuild.
  if (kind == shownBody_ && (kind != 3 || *s.items == shownItems_)) return;
  shownBody_ = kind;
  shownItems_ = kind == 3 ? *s.items : QList<CloudTrashItem>();
  if (body_) {
    body_->hide();
    // The old body lives on until the event loop deletes it. Clearing its names and those of its
    // children keeps a lookup by name from finding the old widgets instead of the new ones.
    body_->setObjectName(QString());
    for (QWidget* w : body_->findChildren<QWidget*>()) w->setObjectName(QString());
    // Deferred because this may run inside a click on one of the rows being replaced.
    body_->deleteLater();
  }
  // The entries point at rows of the old body and must go with it; the list case fills the map
  // again.
  checks_.clear();
  QWidget* body = nullptr;
  switch (kind) {
    case 0: body = cloudTrashBlank(120); break;
    case 1:
      body = new harbeck::HbEmptyState(scope->core().couldNotReadCloudTrash(), std::nullopt,
                                       quillon::QlIcons::warning);
      break;
    case 2:
      body = new harbeck::HbEmptyState(scope->core().cloudTrashEmpty(), std::nullopt,
                                       quillon::QlIcons::trashCan);
      break;
    default: {
      QScrollArea* scroll = harbeck::makeKitScrollArea();
      scroll->setObjectName(QStringLiteral("cloud-trash-list"));
      auto* rows = new QWidget;
      auto* column = new QVBoxLayout(rows);
      column->setContentsMargins(0, 0, 8, 0);
      column->setSpacing(2);
      for (const CloudTrashItem& item : shownItems_) {
        auto* row = new QWidget(rows);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        h->setSpacing(10);
        auto* check = new harbeck::HbCheckboxRow(false, {}, std::nullopt, row);
        check->setObjectName(QStringLiteral("cloud-trash-row-") + item.contentId);
        // The checkbox has no text of its own, as title and details are separate blocks beside it,
        // so the row's description is given to it here.
        check->setRowSemanticsLabel(cloudTrashRowLabel(item, scope->app(), scope->core()));
        h->addWidget(check, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new harbeck::HbTextBlock(item.title, cloudTrashTitleStyle, 2, row);
        texts->addWidget(title);
        auto* details = new harbeck::HbTextBlock(cloudTrashDetailsText(item, scope->app(), scope->core()),
                                                 cloudTrashDetailsStyle, 2, row);
        texts->addWidget(details);
        h->addLayout(texts, 1);
        column->addWidget(row);
        checks_.insert(item.contentId, check);
      }
      // Takes up the spare height, so a short list stays at the top instead of spreading out.
      column->addStretch(1);
      scroll->setWidget(rows);
      scroll->setWidgetResizable(true);
      body = scroll;
      break;
    }
  }
  bodyHolder_->addWidget(body, 1);
  body_ = body;
}

// Being visible isn't enough: the text getters below dereference the scope without a check, so
// they may be called only while one can be found.
bool CloudTrashPage::isShown() const {
  return isVisible() && LocalizationScope::find(this) != nullptr;
}

const AppLocalizations& CloudTrashPage::appTexts() const {
  return LocalizationScope::find(this)->app();
}

const VelodiaCoreLocalizations& CloudTrashPage::coreTexts() const {
  return LocalizationScope::find(this)->core();
}

Task<bool> CloudTrashPage::confirmDestructive(QString confirmLabel, QString body, QString title) {
  return confirmDestructiveDialog(this, std::move(confirmLabel), std::move(body), std::move(title));
}

// Without a toaster the message is dropped.
void CloudTrashPage::showToast(QString text, bool error) {
  if (services_.toaster)
    services_.toaster->showToast(this, text,
                                 error ? harbeck::HbToastKind::error : harbeck::HbToastKind::success);
}

Task<void> openCloudTrashPage(QWidget* context, CloudTrashPageServices services, CloudTrashPage** pageOut) {
  // Cleared first, so an early return leaves the caller with null and not an old pointer.
  if (pageOut) *pageOut = nullptr;
  if (!context || !services.sources) co_return;
  const VelodiaCoreLocalizations* core = coreLocalizationsOf(context);
  if (!core) co_return;
  // Created under the context, where the catalogues were just found, so the constructor can
  // already look for its texts there.
  auto* page = new CloudTrashPage(std::move(services), context);
  auto* dialog = new harbeck::HbSettingsDialog(core->cloudTrash(), page);
  dialog->setObjectName(QStringLiteral("cloud-trash-dialog"));
  harbeck::HbModalLayer* layer = nullptr;
  // Started here but awaited only further down: the layer it reports is needed for the Close
  // button, and the caller gets the page pointer while the dialog is still open.
  Task<std::optional<int>> shown = harbeck::showModal<int>(
      context, dialog, {dialogBarrierColor(quillon::kitThemeOf(context)), true}, &layer);
  closeCloudTrashWith(page, layer);
  if (pageOut) *pageOut = page;
  // The page may be destroyed during the wait, so it is checked again afterwards.
  QPointer<CloudTrashPage> guarded(page);
  co_await shown;
  // Closed: the list is no longer followed, though the page goes later.
  if (guarded) guarded->pageState().close();
}

std::function<void(QWidget* context)> cloudTrashPageOpener(
    std::function<std::shared_ptr<CloudTrashSources>()> sources, harbeck::HbToaster* toaster) {
  return [sources, toaster](QWidget* context) {
    if (!context || !sources) return;
    // The sources are asked for at each opening, not when the opener is made. If they come back
    // null, openCloudTrashPage() returns without showing anything.
    CloudTrashPageServices s{sources(), toaster};
    Task<void> opening = openCloudTrashPage(context, s);
    // Nobody waits for the dialog to close; the page does its own cleanup.
    Q_UNUSED(opening);
  };
}

}  // namespace velodia

/*
 * Builds the question shown before the backup starts and returns the user's answer as a task.
 * Small functions work out the starting choices and the lines of text; showBeforeStartDialog()
 * lays them out as two sections, one for folders going up and one for songs coming down. The row
 * and select callbacks write into one shared state, and Start copies that state into the answer.
 * Closing the dialog in another way gives no answer, so the choices are dropped.
 */
#include "app/ui/settings/before_start_dialog.h"

#include "app/messages/byte_size.h"
#include "app/messages/localization_scope.h"
#include "app/ui/settings/backup_page_state.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toggle_rows.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velodia {

// Unknown free space leaves the full download off. A download of 3,000,000,000 bytes needs at
// least 5,000,000,000 free to start on; exactly that much is enough.
BeforeStartDialogState initialBeforeStartState(const BeforeStartSummary& summary,
                                               const QSet<QString>& excluded) {
  BeforeStartDialogState state;
  const std::optional<qint64>& free = summary.download.freeDiskBytes;
  state.downloadAll = free && *free >= summary.download.bytes + kBeforeStartFreeMargin;
  state.excluded = excluded;
  return state;
}

QString beforeStartFolderLabel(const BeforeStartFolder& folder, const AppLocalizations& app,
                               const VelodiaCoreLocalizations& core) {
  // The joins nest from the inside out, giving name, song count and size in that order, with the
  // backup wording last.
  const QString figures =
      core.joinWithDot(core.joinWithDot(folder.root.displayName, core.songCount(folder.songCount)),
                       formatByteSize(folder.bytes, core));
  return core.joinWithDot(figures, app.includeInBackup());
}

QString beforeStartDownloadLine(const AccountDownloadSummary& download, const AppLocalizations& app,
                                const VelodiaCoreLocalizations& core) {
  return app.accountSongsNotOnThisComputer(download.songCount, formatByteSize(download.bytes, core));
}

namespace {

harbeck::HbTextBlock* beforeStartText(const QString& text, const QString& key,
                                      harbeck::HbTextBlock::StyleOf style = quillon::bodyTextStyle) {
  auto* block = new harbeck::HbTextBlock(text, style, 0);
  if (!key.isEmpty()) block->setObjectName(key);
  return block;
}

}  // namespace

// Not a coroutine itself: it builds the widgets, returns the modal's task and is finished while
// the dialog is still open. Whatever the callbacks need later must therefore be captured by value
// or shared.
Task<std::optional<BeforeStartAnswer>> showBeforeStartDialog(QWidget* context, BeforeStartSummary summary,
                                                             QSet<QString> excluded) {
  const LocalizationScope* scope = context ? LocalizationScope::find(context) : nullptr;
  // No widget or no catalogues means no dialog; the caller gets the same empty answer as for "Not
  // now".
  if (!scope) return readyTask(std::optional<BeforeStartAnswer>());
  const AppLocalizations& app = scope->app();
  const VelodiaCoreLocalizations& core = scope->core();
  // Shared by the row, select and Start callbacks, which outlive this call. A local object would
  // be gone by the first click.
  auto state = std::make_shared<BeforeStartDialogState>(initialBeforeStartState(summary, excluded));

  auto* content = new QWidget;
  auto* column = settingsColumn(content, 4);
  column->addWidget(settingsSectionHeading(app.fromThisComputersFoldersToAccount(), false));
  if (summary.folders.isEmpty())
    column->addWidget(
        beforeStartText(app.noFoldersInLibraryYet(), QStringLiteral("before-start-no-folders")));
  for (const BeforeStartFolder& folder : summary.folders) {
    const QString id = folder.root.id;
    // The tick is the reverse of the stored set: a folder is ticked when its id isn't among the
    // excluded ones.
    auto* row = new harbeck::HbCheckboxRow(!state->excluded.contains(id), {},
                                           beforeStartFolderLabel(folder, app, core));
    // The row shows the value it is given: each change is set back on it.
    QPointer<harbeck::HbCheckboxRow> guarded(row);
    // Captures the id by value, as the loop variable is gone when the row is clicked. The guarded
    // pointer avoids having the row's own callback hold a bare pointer to it.
    row->setOnChanged([state, id, guarded](bool on) {
      if (on)
        state->excluded.remove(id);
      else
        state->excluded.insert(id);
      if (guarded) guarded->setValue(on);
    });
    row->setObjectName(QStringLiteral("before-start-folder-") + id);
    column->addWidget(row);
  }
  column->addSpacing(4);
  column->addWidget(beforeStartText(app.unmarkingFolderDeletesNothing(),
                                    QStringLiteral("before-start-upload-later"), quillon::captionTextStyle));
  column->addWidget(settingsSectionHeading(app.fromAccountToThisComputer()));
  column->addWidget(beforeStartText(beforeStartDownloadLine(summary.download, app, core),
                                    QStringLiteral("before-start-down")));
  // Uses the same rule as the backup page, so both name the same figures; with no usage or a quota
  // of 0 the line is left out.
  if (const std::optional<AccountQuota> space = backupSpaceOf(summary.download.usage);
      space && space->quotaBytes > 0) {
    column->addWidget(beforeStartText(
        app.accountSpace(formatByteSize(space->usedBytes, core), formatByteSize(space->quotaBytes, core)),
        QStringLiteral("before-start-quota")));
  }
  // Left out when the free space is unknown, the same case in which the full download starts off.
  if (summary.download.freeDiskBytes) {
    column->addWidget(
        beforeStartText(app.freeSpaceOnThisComputer(formatByteSize(*summary.download.freeDiskBytes, core)),
                        QStringLiteral("before-start-free")));
  }
  column->addSpacing(8);
  // The options carry booleans as their values, so the callback reads the choice back with
  // toBool().
  auto* choice = new harbeck::HbSelect(
      state->downloadAll,
      {{true, app.downloadEverythingToThisComputer()}, {false, app.downloadOnlyWhatIPlay()}}, {},
      app.whatToDownload());
  QPointer<harbeck::HbSelect> guardedChoice(choice);
  // Like the folder rows, the select is given its new value back after the state has taken it.
  choice->setOnChanged([state, guardedChoice](const QVariant& v) {
    state->downloadAll = v.toBool();
    if (guardedChoice) guardedChoice->setValue(v);
  });
  choice->setObjectName(QStringLiteral("before-start-choice"));
  choice->setFixedWidth(220);
  column->addWidget(
      new harbeck::HbFormRow(app.whatToDownload(), app.playingCloudSongDownloadsIt(), choice, 220));

  // The actions need the dialog, but the dialog is built from the config that contains them. They
  // share this initially empty holder, which is filled once the dialog exists, before it is shown;
  // copying a plain null pointer into them would leave them with null.
  auto holder = std::make_shared<QPointer<harbeck::HbDialog>>();
  harbeck::HbDialogConfig config;
  config.title = app.beforeYouStart();
  config.content = content;
  config.size = harbeck::HbDialogSize::medium;
  // "Not now" closes without a value, while "Start" pops the layer with one, and that is how the
  // caller tells them apart.
  config.actions = {{app.notNow(),
                     [holder] {
                       if (*holder) (*holder)->close();
                     },
                     harbeck::HbButtonKind::secondary, false},
                    {app.startButton(),
                     [holder, state] {
                       harbeck::HbModalLayer* layer =
                           *holder ? harbeck::HbModalLayer::of(holder->data()) : nullptr;
                       // The answer is made at the press, so it holds the choices as they stand
                       // then and not the initial ones.
                       if (layer) layer->pop(BeforeStartAnswer{state->downloadAll, state->excluded});
                     },
                     harbeck::HbButtonKind::primary, true}};
  auto* dialog = new harbeck::HbDialog(std::move(config));
  dialog->setObjectName(QStringLiteral("before-start-dialog"));
  *holder = dialog;
  // The object names rely on the order of the actions above: "Not now" first, "Start" last. Adding
  // or moving an action means looking at these two lines again.
  dialog->buttons().front()->setObjectName(QStringLiteral("before-start-not-now"));
  dialog->buttons().back()->setObjectName(QStringLiteral("before-start-start"));
  return harbeck::showModal<BeforeStartAnswer>(context, dialog,
                                               {dialogBarrierColor(quillon::kitThemeOf(context)), true});
}

}  // namespace velodia

/*
 * Builds the folders section of the settings and keeps it in step with the library sources. The
 * constructor lays out the lasting widgets, connects the two source signals and runs both handlers
 * once to fill the page. Import changes refresh the folder rows, the rescan button, the progress
 * line and the app folder row; snapshot changes refresh the storage text. The two kinds of folder
 * row are compared with what was last shown and rebuilt when that differs. Clicks are passed to
 * the callbacks in actions_, and an unset callback makes the click do nothing.
 */
#include "app/ui/settings/folders_page.h"

#include "app/messages/byte_size.h"
#include "app/messages/localization_scope.h"
#include "app/ui/settings/settings_widgets.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_icon.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velodia {

using harbeck::HbButton;
using harbeck::HbButtonKind;
using harbeck::HbFormRow;
using harbeck::HbTextBlock;

// Turns the map from file to roots around. If k1 lies under A and B and k2 under A, the result is
// A 2 and B 1. A root without files gets no entry, so readers need a lookup that falls back to 0.
QHash<QString, int> songCountsByRoot(const ImportState& state) {
  QHash<QString, int> counts;
  for (auto it = state.rootIdsByFileKey.cbegin(); it != state.rootIdsByFileKey.cend(); ++it)
    for (const QString& root : it.value()) ++counts[root];
  return counts;
}

QString storageUsedText(const LibrarySnapshotPtr& snapshot, const AppLocalizations& app,
                        const VelodiaCoreLocalizations& core) {
  if (!snapshot) return {};
  const qint64 cloudOnly = snapshot->songsWithoutFile;
  // The snapshot's songs include those without a file, so these are taken off: 120 songs with 20
  // of them cloud-only give 100 here. The subtraction is signed and held at 0, so a cloud count
  // above the list size can't show a negative number.
  const qint64 local = std::max<qint64>(qint64(snapshot->songs.size()) - cloudOnly, 0);
  QString text =
      core.joinWithDot(app.songsOnThisComputer(local), formatByteSize(snapshot->storedBytes, core));
  // The cloud part is left out when it would be zero.
  if (cloudOnly > 0) text = core.joinWithDot(text, core.onlyInTheCloudCount(cloudOnly));
  return text;
}

QString rootDetailLine(const LibraryRoot& root, int songs, const AppLocalizations& app,
                       const VelodiaCoreLocalizations& core) {
  QStringList parts;
  if (!root.available) parts << app.folderUnavailable();
  if (root.kind == LibraryRootKind::velodia) parts << app.appFolder();
  parts << core.songCount(songs);
  // There is a first part in every case, because the song count is added without a condition. An
  // unavailable app folder with 12 songs gives three parts: unavailable, app folder, 12 songs.
  QString line = parts.first();
  for (int i = 1; i < parts.size(); ++i) line = core.joinWithDot(line, parts[i]);
  return line;
}

namespace {

// One marked folder: icon, name, path and details, and its remove button.
QWidget* folderRootRow(const LibraryRoot& root, int songs, const SettingsFolderActions& actions,
                       QWidget* page) {
  // Texts are looked up through the page, since the new row has no parent yet.
  const AppLocalizations& app = *appLocalizationsOf(page);
  const VelodiaCoreLocalizations& core = *coreLocalizationsOf(page);
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("settings-folder-") + root.id);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 4, 0, 4);
  h->setSpacing(8);
  auto* icon = new quillon::QlIcon(root.available ? quillon::QlIcons::folder : quillon::QlIcons::warning, 16);
  h->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QWidget;
  auto* v = settingsColumn(texts, 2);
  v->addWidget(new HbTextBlock(root.displayName, quillon::strongTextStyle, 2));
  auto* path = new HbTextBlock(root.path, quillon::captionTextStyle, 2);
  // A path reads left to right in every language.
  path->setLayoutDirection(Qt::LeftToRight);
  path->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  v->addWidget(path);
  v->addWidget(new HbTextBlock(rootDetailLine(root, songs, app, core), quillon::captionTextStyle, 2));
  h->addWidget(texts, 1);
  // The handler keeps its own copies of the root and the callback, because the state this row was
  // built from may be gone when the click comes.
  auto* remove = new HbButton(
      app.removeEllipsis(),
      [page, root, remove = actions.removeRoot] {
        if (remove) remove(page, root);
      },
      HbButtonKind::secondary);
  remove->setObjectName(QStringLiteral("settings-folder-remove-") + root.id);
  // Each row's button says which folder it removes.
  remove->setSemanticsLabel(core.joinWithDot(app.removeEllipsis(), root.displayName));
  h->addWidget(remove, 0, Qt::AlignVCenter);
  return row;
}

// Out of the page at once (a button of it may be handling its own click), deleted later.
void folderPageRetire(QWidget* w) {
  // Hidden first, since a widget without a parent counts as a window of its own. The deferred
  // delete runs once control is back in the event loop, after the click handler has returned.
  w->hide();
  w->setParent(nullptr);
  w->deleteLater();
}

// The first root of this kind wins. It is returned as a copy, so the page can keep it for
// comparison after the import state is gone.
std::optional<LibraryRoot> appFolderOf(const ImportState& state) {
  for (const LibraryRoot& r : state.roots)
    if (r.kind == LibraryRootKind::velodia) return r;
  return std::nullopt;
}

}  // namespace

FoldersPage::FoldersPage(std::shared_ptr<SettingsLibrarySources> sources, SettingsFolderActions actions,
                         QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)), actions_(std::move(actions)) {
  const AppLocalizations& app = *appLocalizationsOf(parent ? parent : this);
  auto* column = settingsColumn(this);
  column->addWidget(settingsSectionHeading(app.foldersTitle(), false));
  column->addWidget(settingsCaption(app.foldersDescription()));
  column->addSpacing(8);

  roots_ = new QWidget;
  rootsColumn_ = settingsColumn(roots_);
  column->addWidget(roots_);
  column->addSpacing(8);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* add = new HbButton(
      app.addFolderEllipsis(),
      [this] {
        if (actions_.addFolder) actions_.addFolder(this);
      },
      HbButtonKind::secondary);
  add->setLeadingIcon(quillon::QlIcons::folderPlus);
  add->setObjectName(QStringLiteral("settings-folders-add"));
  // Starts without a press handler; onImportState gives it one or takes it away as the state
  // changes.
  rescan_ = new HbButton(app.rescanAll(), {}, HbButtonKind::secondary);
  rescan_->setLeadingIcon(quillon::QlIcons::reload);
  rescan_->setObjectName(QStringLiteral("settings-folders-rescan"));
  buttons->addWidget(add);
  buttons->addWidget(rescan_);
  buttons->addStretch(1);
  column->addLayout(buttons);

  // The gap is a widget and not layout spacing, so it can be hidden together with the progress
  // line and leave no double space.
  progressGap_ = new QWidget;
  progressGap_->setFixedHeight(8);
  column->addWidget(progressGap_);
  progress_ = new SettingsLiveText(QString(), quillon::captionTextStyle, 0);
  progress_->setObjectName(QStringLiteral("settings-folders-progress"));
  column->addWidget(progress_);

  column->addWidget(new SettingsDivider(24));
  // A holder in reading order: the row inside it changes with the app folder.
  appFolderHolder_ = new QWidget;
  settingsColumn(appFolderHolder_);
  column->addWidget(appFolderHolder_);
  column->addWidget(new SettingsDivider(16));

  auto* spaceValue = new HbTextBlock(QString(), quillon::bodyTextStyle, 2);
  spaceValue->setObjectName(QStringLiteral("settings-space"));
  spaceValue->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  space_ = spaceValue;
  column->addWidget(new HbFormRow(app.storageUsed(), std::nullopt, spaceValue, 220));
  column->addWidget(new SettingsDivider(16));

  auto* clear = new HbButton(
      app.clearHistoryConfirm(),
      [this] {
        if (actions_.clearPlayHistory) actions_.clearPlayHistory(this);
      },
      HbButtonKind::secondary);
  clear->setObjectName(QStringLiteral("settings-clear-history"));
  column->addWidget(new HbFormRow(app.clearPlayHistory(), app.clearHistoryEmptiesCollections(),
                                  settingsTrailing(clear), 220));

  // Connected and filled last, because the handlers write to the widgets made above. The page is
  // the receiver, so the connections end with it.
  connect(sources_.get(), &SettingsLibrarySources::importStateChanged, this, &FoldersPage::onImportState);
  connect(sources_.get(), &SettingsLibrarySources::snapshotChanged, this, &FoldersPage::onSnapshot);
  onImportState();
  onSnapshot();
}

void FoldersPage::onImportState() {
  const ImportState state = sources_->currentImportState();
  const AppLocalizations& app = *appLocalizationsOf(this);
  rebuildRoots(state);

  // A rescan needs at least one folder and no import in progress; otherwise the button is left
  // without an action.
  const bool canRescan = !state.roots.isEmpty() && !state.progress;
  rescan_->setOnPressed(canRescan ? std::function<void()>([this] {
    if (actions_.rescanAll) actions_.rescanAll(this);
  })
                                  : std::function<void()>());
  if (state.progress) {
    const QString name = state.progress->rootName;
    progress_->setLiveText(app.readingFolderProgress(name, state.progress->done, state.progress->total));
  } else {
    progress_->setLiveText(QString());
  }
  progress_->setVisible(state.progress.has_value());
  progressGap_->setVisible(state.progress.has_value());

  const std::optional<LibraryRoot> appFolder = appFolderOf(state);
  // The flag is needed because having no app folder equals the initial value of shownAppFolder_.
  // Without it, a first state with no app folder would return here and the row would not be built.
  if (appFolderShown_ && appFolder == shownAppFolder_) return;
  appFolderShown_ = true;
  shownAppFolder_ = appFolder;
  // Three cases: no folder yet, which also gets the choose button below; a folder that can't be
  // reached; and a reachable one, shown by its path.
  QString second = !appFolder              ? app.appFolderNoneYet()
                   : !appFolder->available ? app.appFolderUnavailable()
                                           : appFolder->path;
  QWidget* control = nullptr;
  if (!appFolder) {
    auto* choose = new HbButton(
        app.chooseEllipsis(),
        [this] {
          if (actions_.chooseAppFolder) actions_.chooseAppFolder(this);
        },
        HbButtonKind::secondary);
    choose->setObjectName(QStringLiteral("settings-velodia-folder-choose"));
    control = choose;
  }
  auto* row = new SettingsLinesRow(app.appFolder(), {app.appFolderReceivesDrops(), second}, control);
  row->setObjectName(QStringLiteral("settings-velodia-folder"));
  // Losing its parent also takes the old row out of the holder's layout, so the holder keeps a
  // single row.
  if (appFolderRow_) folderPageRetire(appFolderRow_);
  appFolderHolder_->layout()->addWidget(row);
  appFolderRow_ = row;
}

void FoldersPage::rebuildRoots(const ImportState& state) {
  // Counting walks every file key: only when the map is another one.
  if (!countsValid_ || state.rootIdsByFileKey != countedFrom_) {
    // The map is kept beside its counts for the next comparison; the copy is cheap because QHash
    // shares its data until one side changes.
    countedFrom_ = state.rootIdsByFileKey;
    counts_ = songCountsByRoot(state);
    countsValid_ = true;
  }
  // Progress ticks change none of these three, so they leave the rows and their focus alone. A
  // changed count does rebuild them, as the detail line shows it. shownReady_ begins unset, so the
  // first call gets past this test.
  if (shownReady_ == state.ready && shownRoots_ == state.roots && shownCounts_ == counts_) return;
  shownReady_ = state.ready;
  shownRoots_ = state.roots;
  shownCounts_ = counts_;
  while (QLayoutItem* item = rootsColumn_->takeAt(0)) {
    // The layout item does not own its widget, so each is disposed of separately. The widget goes
    // through folderPageRetire because this may run from within a click on its remove button.
    if (QWidget* w = item->widget()) folderPageRetire(w);
    delete item;
  }
  const AppLocalizations& app = *appLocalizationsOf(this);
  // Before the state is ready the column stays blank, so it does not claim that there are no
  // folders.
  if (!state.ready) return;
  if (state.roots.isEmpty()) {
    auto* empty = new HbTextBlock(app.noFoldersInLibraryYet(), quillon::bodyTextStyle, 0);
    empty->setObjectName(QStringLiteral("settings-folders-empty"));
    rootsColumn_->addWidget(empty);
    return;
  }
  for (const LibraryRoot& root : state.roots)
    rootsColumn_->addWidget(folderRootRow(root, shownCounts_.value(root.id), actions_, this));
}

// The text is set without a comparison, and a null snapshot leaves it blank.
void FoldersPage::onSnapshot() {
  space_->setText(
      storageUsedText(sources_->currentSnapshot(), *appLocalizationsOf(this), *coreLocalizationsOf(this)));
}

}  // namespace velodia

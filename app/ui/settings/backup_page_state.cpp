/*
 * Turns the newest backup snapshot, the editor's draft and the library's folders into one page
 * state, and runs the page's actions. Each input signal ends in rebuild(), which composes a whole
 * new state through the free functions above it and signals only when the result differs from the
 * last. Actions don't touch that state: they call the sources or edit the draft, and the change
 * comes back through the same signals. Only the outcome of sending and deleting is reported
 * directly, as a toast.
 */
#include "app/ui/settings/backup_page_state.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/byte_size.h"
#include "app/messages/date_format.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"

#include <QDateTime>

#include <algorithm>

namespace velodia {

// One shared instance, built on first use, so the model can hold a non-null overview and
// dereference it without a check.
const BackupSnapshotPtr& emptyBackupOverview() {
  static const BackupSnapshotPtr empty = std::make_shared<const BackupSnapshot>();
  return empty;
}

// The account's own figures win over the plain pair when both are there; none means the usage
// isn't known yet.
std::optional<AccountQuota> backupSpaceOf(const std::optional<MediaUsage>& usage) {
  if (!usage) return std::nullopt;
  if (usage->account) return usage->account;
  return AccountQuota{usage->quotaBytes, usage->usedBytes};
}

namespace {

QString backupHourMinute(qint64 ms, const QString& locale) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  try {
    return formatDateSkeleton(at, QStringLiteral("Hm"), locale);
  } catch (const std::exception&) {
    // Formatting can throw for a locale; English then stands in, so a wait still shows its time.
    return formatDateSkeleton(at, QStringLiteral("Hm"), QStringLiteral("en"));
  }
}

}  // namespace

// The first matching case wins, so the order is the priority: a pause by the user hides a lost
// connection, and both hide a full account. Moving a line changes which reason the user sees when
// several hold at once.
QString backupStateLine(const BackupSnapshot& o, const AppLocalizations& app, qint64 nowMs) {
  const BackupStatus& s = o.status;
  if (s.waitKind == BackupWait::paused || o.settings.userPaused) return app.backupPausedPlayStillWorks();
  if (s.waitKind == BackupWait::offline) return app.noConnectionContinuesLater();
  if (s.waitKind == BackupWait::rateLimited) return app.waitingTooManyRequests();
  // Without a resume time there is nothing to name, so a budget wait then falls through to the
  // cases below.
  if (s.waitKind == BackupWait::budget && s.resumeAt) {
    const QString time = backupHourMinute(*s.resumeAt, app.localeName());
    const QDate ends = QDateTime::fromMSecsSinceEpoch(*s.resumeAt).toLocalTime().date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().date();
    // Calendar dates are compared, not the length of the wait: at 23:30 a resume at 00:10 reads as
    // tomorrow although it is 40 minutes away. A date other than today's takes the tomorrow text.
    return ends == today ? app.backupContinuesTodayAt(time) : app.backupContinuesTomorrowAt(time);
  }
  if (s.quotaFull || s.quota >= 1) return app.accountStorageFull();
  if (o.downloads.active) return app.downloadingLeft(o.downloads.queued);
  if (!o.settings.enabled) return app.backupOffNothingUploads();
  if (s.stopReason) {
    // Only the prefix of the stop reason matters here; a reason without it is shown as the cloud
    // being unreachable.
    return s.stopReason->startsWith(QStringLiteral("network_")) ? app.noConnectionContinuesLater()
                                                                : app.cloudUnreachableRetrying();
  }
  // The queue and the library count can disagree, so the larger one is shown. With 3 waiting, 1 in
  // flight, none failed, 10 pending and 2 held, the queue gives 4 and the library 8, so 8 are
  // left.
  const int left = std::max(s.waiting + s.inFlight + s.failed, o.pendingSongs - s.held);
  if (!s.active && s.inFlight == 0 && left == 0) return app.allUpToDate();
  return app.backupUploadingLeft(std::max(left, 0));
}

QString backupCountsLine(const BackupSnapshot& o, const AppLocalizations& app,
                         const VelodiaCoreLocalizations& core) {
  const BackupStatus& s = o.status;
  // Unlike the state line, this sum also counts the songs in s.quota, so the two lines can show
  // different numbers. The 0 keeps the count from going negative when more songs are held than
  // pending.
  const int left = std::max({s.waiting + s.inFlight + s.failed + s.quota, o.pendingSongs - s.held, 0});
  const QString size = formatByteSize(std::max(s.pendingBytes, o.pendingBytes), core);
  return core.joinWithDot(app.songsInTheCloud(o.songsInAccount), app.leftToUpload(left, size));
}

bool backupEmailMatches(const QString& typed, const QString& accountEmail) {
  const QString wanted = accountEmail.trimmed().toLower();
  return !wanted.isEmpty() && typed.trimmed().toLower() == wanted;
}

BackupDeleteToast backupDeleteToast(const std::optional<DeleteBackupFailure>& failure,
                                    const AppLocalizations& app, const VelodiaCoreLocalizations& core) {
  if (!failure) return {app.backupDeletedSongsStay(), false};
  switch (*failure) {
    case DeleteBackupFailure::emailMismatch: return {core.notTheAccountEmail(), true};
    case DeleteBackupFailure::offline: return {core.noConnectionBackupNotDeleted(), true};
    // The account refused or failed: not a connection problem, so not its message.
    case DeleteBackupFailure::failed: return {app.genericErrorTryAgainSoon(), true};
  }
  // Reached only by a value outside the cases above; it gets the general error.
  return {app.genericErrorTryAgainSoon(), true};
}

// Counts first, in one walk over the songs, then makes a row for each root. A root no song belongs
// to still gets a row, since value() gives 0 for a missing key.
QList<BackupFolderRow> backupFolderRows(const ImportState& state, const LibrarySnapshotPtr& library,
                                        const QSet<QString>& excluded) {
  QHash<QString, int> songs;
  QHash<QString, qint64> bytes;
  if (library) {
    for (const SongPtr& song : library->songs) {
      if (!song->hasFile) continue;
      // Files are tied to roots by the song's file name; a song whose name isn't in the map is
      // left out of the counts.
      const auto roots = state.rootIdsByFileKey.constFind(song->fileName);
      if (roots == state.rootIdsByFileKey.cend()) continue;
      // A 5 MB file under two roots adds one song and 5 MB to each, so the rows can sum to more
      // than the library holds.
      for (const QString& root : *roots) {
        ++songs[root];
        bytes[root] += song->sizeBytes;
      }
    }
  }
  QList<BackupFolderRow> rows;
  rows.reserve(state.roots.size());
  for (const LibraryRoot& root : state.roots)
    rows.append(
        BackupFolderRow{root, songs.value(root.id), bytes.value(root.id), !excluded.contains(root.id)});
  return rows;
}

// --- holder

BackupPageModel::BackupPageModel(std::shared_ptr<BackupPageSources> sources,
                                 std::shared_ptr<SettingsLibrarySources> library,
                                 std::shared_ptr<BackupEditor> editor, const Clock* clock, Texts texts,
                                 QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      library_(std::move(library)),
      editor_(std::move(editor)),
      clock_(clock),
      texts_(std::move(texts)) {
  // The signals are connected before the first read, and the constructor then builds a state
  // itself instead of waiting for one. The sources are required, while the library and the editor
  // may be null.
  connect(sources_.get(), &BackupPageSources::overviewChanged, this, &BackupPageModel::onOverview);
  if (library_) {
    connect(library_.get(), &SettingsLibrarySources::importStateChanged, this, &BackupPageModel::onLibrary);
    connect(library_.get(), &SettingsLibrarySources::snapshotChanged, this, &BackupPageModel::onLibrary);
  }
  if (editor_) connect(editor_.get(), &SettingsEditorBase::stateChanged, this, &BackupPageModel::onEditor);
  const BackupSnapshotPtr current = sources_->currentOverview();
  overview_ = current ? current : emptyBackupOverview();
  rebuild();
}

void BackupPageModel::onOverview() {
  const BackupSnapshotPtr current = sources_->currentOverview();
  overview_ = current ? current : emptyBackupOverview();
  rebuild();
}

void BackupPageModel::onLocale() {
  rebuild();
}

void BackupPageModel::onLibrary() {
  rebuild();
}

void BackupPageModel::onEditor() {
  rebuild();
}

// Without catalogues it leaves the old state and sends no signal; the new overview is already
// stored by then, so a later call such as onLocale() catches up.
void BackupPageModel::rebuild() {
  const LocalizationScope* scope = texts_ ? texts_() : nullptr;
  if (!scope) return;
  const AppLocalizations& app = scope->app();
  const VelodiaCoreLocalizations& core = scope->core();
  const BackupSnapshot& o = *overview_;
  BackupPageState next;
  // Checked from the outside in: whether someone is signed in, whether the backup belongs to
  // another owner, whether media is allowed. Only when none of these stands in the way does the
  // full page show.
  next.layout = o.binding == BackupBinding::signedOut    ? BackupPageLayout::signedOut
                : o.binding == BackupBinding::otherOwner ? BackupPageLayout::otherOwner
                : o.status.mediaNotAllowed               ? BackupPageLayout::notAllowed
                                                         : BackupPageLayout::full;
  // A quota of 0 would divide by zero below, so it counts as unknown and leaves the space text
  // unset.
  if (const std::optional<AccountQuota> space = backupSpaceOf(o.status.usage);
      space && space->quotaBytes > 0) {
    next.spaceText = app.usedOfYourAccount(formatByteSize(space->usedBytes, core),
                                           formatByteSize(space->quotaBytes, core));
    // Usage can exceed the quota: 12 GB used of 10 GB gives 1.2, which is held at 1.0.
    next.spaceFill = std::clamp(double(space->usedBytes) / double(space->quotaBytes), 0.0, 1.0);
  }
  next.countsText = backupCountsLine(o, app, core);
  next.stateText = backupStateLine(o, app, clock_ ? clock_->nowMs() : QDateTime::currentMSecsSinceEpoch());
  next.pauseLabel = o.settings.userPaused ? app.resumeBackupLabel() : app.pauseBackup();
  // A paused backup keeps the button usable even when the backup is off, so that the pause can be
  // lifted.
  next.pauseEnabled = o.settings.enabled || o.settings.userPaused;
  next.sendNowEnabled = o.settings.enabled;
  next.downloadAllEnabled = o.cloudOnlySongs >= 1;
  next.cloudOnly = o.cloudOnlySongs;
  if (editor_) next.draft = editor_->state().draft;
  if (library_) {
    const ImportState import = library_->currentImportState();
    const LibrarySnapshotPtr library = library_->currentSnapshot();
    // The flag is needed for the first pass: an empty import state and a null library would equal
    // the initial members and pass as already counted.
    if (!countsValid_ || import != countedState_ || library != countedLibrary_) {
      countedState_ = import;
      countedLibrary_ = library;
      countsValid_ = true;
      // Counted with no exclusions, so the cached rows don't depend on the draft. The ticks are
      // laid over a copy below, and without a draft each folder shows as included.
      countedFolders_ = backupFolderRows(import, library, {});
    }
    next.foldersReady = import.ready;
    next.folders = countedFolders_;
    if (next.draft)
      for (BackupFolderRow& row : next.folders)
        row.included = !next.draft->excludedRoots.contains(row.root.id);
  }
  // Stops needless repaints, as a signal may arrive without changing anything the page shows.
  if (next == state_) return;
  state_ = std::move(next);
  Q_EMIT stateChanged();
}

Task<void> BackupPageModel::togglePause() {
  co_await bindTo(this);
  // Flips the flag of the last overview, the same one the button's label was made from. The page
  // itself changes only when a new overview arrives, so a failure leaves it as it was, with a log
  // line.
  const bool paused = overview_->settings.userPaused;
  try {
    Task<void> set = sources_->setBackupPaused(!paused);
    co_await set;
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("falha ao pausar ou retomar (") + errorTypeName(e) + ")");
  }
}

Task<void> BackupPageModel::sendNow() {
  co_await bindTo(this);
  try {
    Task<void> resume = sources_->resumeBackup();
    co_await resume;
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"), QStringLiteral("falha ao enviar agora (") + errorTypeName(e) + ")");
    // Ends here so that the toast about uploading isn't shown for a resume that failed.
    co_return;
  }
  if (const LocalizationScope* scope = texts_ ? texts_() : nullptr)
    Q_EMIT toast(scope->app().uploadingNow(), false);
}

// The steps run in order: delete, tell the user, then ask for a backup cycle, the last only after
// a successful delete.
Task<void> BackupPageModel::deleteBackup(QString typed) {
  co_await bindTo(this);
  std::optional<DeleteBackupFailure> failure;
  try {
    Task<std::optional<DeleteBackupFailure>> deleting = sources_->deleteAllCloudMedia(typed);
    failure = co_await deleting;
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"), QStringLiteral("falha ao apagar o backup (") + errorTypeName(e) + ")");
    // An exception must become a failure, since an empty value means success and would announce a
    // deletion that did not finish.
    failure = DeleteBackupFailure::failed;
  }
  if (const LocalizationScope* scope = texts_ ? texts_() : nullptr) {
    const BackupDeleteToast shown = backupDeleteToast(failure, scope->app(), scope->core());
    Q_EMIT toast(shown.text, shown.error);
  }
  if (failure) co_return;
  try {
    Task<void> cycle = sources_->requestBackupCycle();
    co_await cycle;
  } catch (const std::exception& e) {
    // Only logged, as the toast has already reported the deletion, which a failed cycle doesn't
    // undo.
    logLine(QStringLiteral("backup"), QStringLiteral("falha ao pedir um ciclo (") + errorTypeName(e) + ")");
  }
}

// Like the three setters below, it hands the editor a function that returns a changed copy of the
// draft and does nothing without an editor. The page follows through the editor's stateChanged,
// not from here.
void BackupPageModel::setEnabled(bool on) {
  if (!editor_) return;
  editSettingsDraft<BackupOptionsDraft>(*editor_, [on](const BackupOptionsDraft& d) {
    BackupOptionsDraft next = d;
    next.enabled = on;
    return next;
  });
}

// The draft stores the roots left out, so including a folder removes its id and leaving it out
// adds it. Repeating either call changes nothing, as the ids form a set.
void BackupPageModel::setFolderIncluded(const QString& rootId, bool included) {
  if (!editor_) return;
  editSettingsDraft<BackupOptionsDraft>(*editor_, [rootId, included](const BackupOptionsDraft& d) {
    BackupOptionsDraft next = d;
    if (included)
      next.excludedRoots.remove(rootId);
    else
      next.excludedRoots.insert(rootId);
    return next;
  });
}

void BackupPageModel::setDownloadAll(bool on) {
  if (!editor_) return;
  editSettingsDraft<BackupOptionsDraft>(*editor_, [on](const BackupOptionsDraft& d) {
    BackupOptionsDraft next = d;
    next.downloadAll = on;
    return next;
  });
}

void BackupPageModel::setRemoteDeleteHere(bool on) {
  if (!editor_) return;
  editSettingsDraft<BackupOptionsDraft>(*editor_, [on](const BackupOptionsDraft& d) {
    BackupOptionsDraft next = d;
    next.remoteDeleteHere = on;
    return next;
  });
}

}  // namespace velodia

/*
 * Copies dropped or picked audio files into the app folder and adds dropped folders to the library
 * in place. A single busy flag lets one import or folder choice run at a time: a drop that finds
 * it set is ignored, while picked files wait their turn. The shared import filters by extension,
 * gets consent for copying, then hashes, compares, copies, adopts and indexes file by file, and
 * finally has the root read again. The window may close during any wait, so it is tested again
 * before it is used.
 */
#include "app/library/drop_importer.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/library/action_window.h"
#include "app/library/adoption_store.h"
#include "app/library/app_folder.h"
#include "app/library/app_folder_names.h"
#include "app/library/file_adopter.h"
#include "app/library/local_trash_types.h"
#include "app/library/media_hasher.h"
#include "app/messages/app_localizations.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace velodia {

namespace {

const QString kDropTag = QStringLiteral("soltar");
const QString kExplainedKey = QStringLiteral("desktop_dropped_copy_explained");

// Clears the busy flag when the import ends, however it ends.
class BusyScope {
 public:
  // The owner is held weakly because the scope lives in a coroutine that can outlast the importer;
  // `clear_` uses the importer and must not run once that is gone.
  BusyScope(QPointer<QObject> owner, std::function<void()> clear) : owner_(owner), clear_(std::move(clear)) {}
  ~BusyScope() {
    if (owner_) clear_();
  }

 private:
  QPointer<QObject> owner_;
  std::function<void()> clear_;
};

// Also accepts a null window, so callers need no separate test.
bool shown(const std::shared_ptr<ActionWindow>& window) {
  return window && window->isShown();
}

struct CopyStat {
  bool exists = false;
  qint64 size = 0;
  qint64 modifiedMs = 0;
};

Task<CopyStat> statOnWorker(QString path) {
  return runInBackground([path] {
    const QFileInfo info(path);
    return info.isFile() ? CopyStat{true, info.size(), info.lastModified().toMSecsSinceEpoch()} : CopyStat{};
  });
}

// The name stays empty when the answer carries no root; the failure message does not use it.
void showAddToast(ActionWindow& window, const RootAddAnswer& answer) {
  const AppLocalizations& texts = window.texts();
  const QString name = answer.root ? answer.root->displayName : QString();
  switch (answer.kind) {
    case RootAddAnswer::Kind::added:
      window.showToast(texts.addedToLibrary(name), LibraryToastKind::success);
      break;
    case RootAddAnswer::Kind::alreadyAdded:
      window.showToast(texts.alreadyInLibrary(name), LibraryToastKind::info);
      break;
    case RootAddAnswer::Kind::insideOther:
      window.showToast(texts.folderAlreadyPartOf(name), LibraryToastKind::info);
      break;
    case RootAddAnswer::Kind::containsOther:
      window.showToast(texts.alreadyInLibraryInsideFolder(name), LibraryToastKind::info);
      break;
    case RootAddAnswer::Kind::bookmarkFailed:
      window.showToast(texts.couldNotAccessFolder(), LibraryToastKind::error);
      break;
  }
}

}  // namespace

// Entries are lower case without a dot, so callers must lower the extension before looking it up.
// The same list decides the names of downloaded files.
const QStringList& dropImportExtensions() {
  static const QStringList extensions{"mp3", "m4a",  "aac", "flac", "wav", "ogg",
                                      "oga", "opus", "aif", "aiff", "caf"};
  return extensions;
}

DropImporter::DropImporter(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // Fills in the default copy function, so the import can call `copy` without testing it.
  if (!services_.copy) services_.copy = copyIntoAppFolder;
}

// The flag is cleared before a waiter is woken, since the waiter tests it again. Waiters go in
// order of arrival, and each one wakes the next when its own import ends.
void DropImporter::setBusy(bool busy) {
  busy_ = busy;
  if (busy) return;
  // Wakes one waiter; it takes the flag before anyone else can.
  if (!idleWaiters_.isEmpty()) idleWaiters_.takeFirst().setValue();
}

Task<void> DropImporter::whenIdle() {
  if (!busy_) return readyTask();
  // The list keeps one handle to the waiter and the caller gets its task; setting the value
  // through the list completes that task.
  TaskSource<void> waiter;
  idleWaiters_.append(waiter);
  return waiter.task();
}

Task<DropImportResult> DropImporter::importDroppedPaths(std::shared_ptr<ActionWindow> window,
                                                        QList<HbDroppedFile> items) {
  co_await bindTo(this);
  // No await lies between this test and taking the flag, so two drops cannot both get past it.
  if (busy_) co_return DropImportResult{};
  setBusy(true);
  BusyScope scope(this, [this] { setBusy(false); });
  QStringList files;
  for (const HbDroppedFile& item : items) {
    if (!item.isDirectory) {
      files.append(item.path);
      continue;
    }
    // Once the window is gone, folders are skipped because nobody can answer the question; the
    // loop still runs through the remaining items.
    if (!shown(window)) continue;
    const AppLocalizations& texts = window->texts();
    Task<bool> ask = window->confirmDialog(texts.add(), texts.appReadsSongsInPlace(),
                                           texts.addToLibraryQuestion(item.name));
    // Declining one folder moves on to the next item; the dropped files are still imported
    // afterwards.
    if (!co_await ask) continue;
    Task<RootAddAnswer> add = services_.roots->addRoot(item.path, LibraryRootKind::folder);
    const RootAddAnswer answer = co_await add;
    if (shown(window)) showAddToast(*window, answer);
  }
  if (files.isEmpty() || !shown(window)) co_return DropImportResult{};
  Task<DropImportResult> import = importAudioFiles(window, files);
  co_return co_await import;
}

Task<DropImportResult> DropImporter::importPickedFiles(std::shared_ptr<ActionWindow> window) {
  co_await bindTo(this);
  if (busy_) co_return DropImportResult{};
  // The flag is not held while the file dialog is open, so a drop can still run in the meantime.
  Task<QStringList> pick = services_.panels->pickAudioFiles(defaultMusicFolder());
  const QStringList paths = co_await pick;
  if (paths.isEmpty() || !shown(window)) co_return DropImportResult{};
  // A drop may have started while the dialog was open: run after it.
  while (busy_) {
    Task<void> idle = whenIdle();
    co_await idle;
  }
  setBusy(true);
  // Declared after the flag is taken, so an early return or an exception in the import frees it
  // and wakes the next waiter.
  BusyScope scope(this, [this] { setBusy(false); });
  Task<DropImportResult> import = importAudioFiles(window, paths);
  co_return co_await import;
}

// Returns the root, or none when the importer is busy or the folder cannot be had. Cancellation is
// the one exception passed on.
Task<std::optional<LibraryRootRow>> DropImporter::chooseAppFolder(std::shared_ptr<ActionWindow> window) {
  co_await bindTo(this);
  if (busy_) co_return std::nullopt;
  setBusy(true);
  BusyScope scope(this, [this] { setBusy(false); });
  try {
    Task<LibraryRootRow> ensure = services_.appFolder->ensureAppFolderRoot();
    const LibraryRootRow root = co_await ensure;
    if (shown(window))
      window->showToast(window->texts().addedToLibrary(root.displayName), LibraryToastKind::success);
    co_return root;
  } catch (const VelodiaFolderUnavailable& e) {
    // Without a chosen folder the method ends silently; the message appears only when one was
    // chosen and cannot be used.
    if (e.chosen() && shown(window))
      window->showToast(window->texts().appFolderUnavailable(), LibraryToastKind::error);
  } catch (const TaskCanceled&) {
    throw;
  } catch (...) {
    logLine(
        QStringLiteral("pasta do Velodia"),
        QStringLiteral("falha ao escolher (") + errorTypeName(std::current_exception()) + QLatin1Char(')'));
    if (shown(window)) window->showToast(window->texts().couldNotAccessFolder(), LibraryToastKind::error);
  }
  co_return std::nullopt;
}

// Relies on the caller holding the busy flag and does not take it itself. Failures of single files
// are counted, not thrown; cancellation ends the whole import.
Task<DropImportResult> DropImporter::importAudioFiles(std::shared_ptr<ActionWindow> window,
                                                      QStringList paths) {
  co_await bindTo(this);
  QStringList kept;
  int notAudio = 0;
  for (const QString& path : paths) {
    // Judged by the text after the last dot, in lower case: "a.live.MP3" counts as "mp3". File
    // contents are not looked at here.
    if (dropImportExtensions().contains(QFileInfo(path).suffix().toLower()))
      kept.append(path);
    else
      ++notAudio;
  }
  // With nothing to copy the import ends before the consent question and before the app folder is
  // asked for.
  if (kept.isEmpty()) {
    if (shown(window))
      window->showToast(window->texts().filesLeftOutNotAudio(notAudio), LibraryToastKind::info);
    co_return DropImportResult{0, 0, notAudio, 0};
  }
  Task<std::optional<QString>> explainedTask = services_.settings.readSetting(kExplainedKey);
  const std::optional<QString> explained = co_await explainedTask;
  // A setting never written also differs from "true", so the first import asks. Only consent is
  // stored; after a refusal the next import asks again.
  if (explained != QStringLiteral("true")) {
    if (!shown(window)) co_return DropImportResult{};
    const AppLocalizations& texts = window->texts();
    Task<bool> ask =
        window->confirmDialog(texts.copy(), texts.filesCopiedToAppFolder(), texts.copyToAppFolderQuestion());
    if (!co_await ask) co_return DropImportResult{};
    Task<void> remember = services_.settings.writeSettingRaw(kExplainedKey, QStringLiteral("true"));
    co_await remember;
  }
  LibraryRootRow root;
  try {
    Task<LibraryRootRow> ensure = services_.appFolder->ensureAppFolderRoot();
    root = co_await ensure;
  } catch (const VelodiaFolderUnavailable& e) {
    if (e.chosen() && shown(window))
      window->showToast(window->texts().appFolderUnavailable(), LibraryToastKind::error);
    co_return DropImportResult{0, 0, notAudio, 0};
  }

  DropImportResult result{0, 0, notAudio, 0};
  // Keys copied by this import count as present at once: the import state
  // only learns of them after its next refresh.
  QSet<QString> copiedKeys;
  for (const QString& path : kept) {
    QString target;
    // Each file has its own try block, so one that fails adds to `failed` and the rest still go
    // on.
    try {
      Task<FileDigests> hashTask = services_.hasher->fileDigests(path, true, true);
      const FileDigests digests = co_await hashTask;
      if (!digests.sha256) throw MediaHashException(QStringLiteral("sha256"));
      // The content id is tried first. The SHA-1 is a second chance for songs found only by file
      // hash, and is required only when the first lookup fails.
      Task<std::optional<SongModelData>> byContent = services_.store->findSongByContentId(*digests.sha256);
      std::optional<SongModelData> song = co_await byContent;
      if (!song) {
        if (!digests.sha1) throw MediaHashException(QStringLiteral("sha1"));
        Task<std::optional<SongModelData>> byHash = services_.store->findSongByFileHash(*digests.sha1);
        song = co_await byHash;
      }
      // A known song is a duplicate only if its file is present here. One whose file is missing or
      // under an unavailable root is copied again.
      if (song && song->hasFile &&
          (services_.roots->availableFileKeys().contains(song->fileName) ||
           copiedKeys.contains(song->fileName))) {
        ++result.duplicates;
        continue;
      }
      Task<QString> name = uniqueNameInAppFolder(root.path, path);
      target = co_await name;
      Task<void> copy = services_.copy(path, target);
      // An await is not allowed inside a handler, so the cleanup is a plain call. The rethrow
      // reaches the outer handlers, which count the failure or pass on a cancellation.
      try {
        co_await copy;
      } catch (...) {
        // Whatever the copy left, the name it reserved goes too.
        deleteLeftoverFile(target);
        throw;
      }
      // The candidate carries the original file name, since the name in the app folder may have
      // been altered to be unique.
      const QList<FileCandidate> candidates{FileCandidate{target, QFileInfo(path).fileName(), digests}};
      Task<QList<AdoptionResult>> adopt =
          services_.adopter->adopt(candidates, services_.clock->now().toLocalTime(), true);
      const QList<AdoptionResult> results = co_await adopt;
      const AdoptedFile* adopted = results.isEmpty() ? nullptr : adoptedFile(results.first());
      if (!adopted) {
        ++result.failed;
        continue;
      }
      const AdoptedFile file = *adopted;
      // Size and time come from the copy, not from the source, because the index row describes the
      // file in the app folder.
      Task<CopyStat> statTask = statOnWorker(target);
      const CopyStat stat = co_await statTask;
      const QList<FileRowRecord> rows{FileRowRecord{root.id, QDir(root.path).relativeFilePath(target),
                                                    stat.size, stat.modifiedMs, file.fileHash, file.fileName,
                                                    services_.clock->nowMs(), kFileOriginDropped}};
      Task<void> upsert = services_.store->upsertFileRows(rows);
      co_await upsert;
      // Recorded after the row is written. If two identical files are dropped and the second finds
      // the song the first was adopted as, it counts as a duplicate: 1 copied, 1 duplicate.
      copiedKeys.insert(file.fileName);
      ++result.copied;
    } catch (const TaskCanceled&) {
      throw;
    } catch (...) {
      logLine(kDropTag, QStringLiteral("um arquivo não copiou (") + errorTypeName(std::current_exception()) +
                            QLatin1Char(')'));
      ++result.failed;
    }
  }
  // Runs once after the loop, not once per file, and also when nothing was copied.
  Task<void> reread = services_.roots->rereadRoot(root.id);
  co_await reread;
  if (shown(window)) {
    const AppLocalizations& texts = window->texts();
    // The counts are reported separately, so one import can show up to three messages.
    if (result.copied > 0)
      window->showToast(texts.songsCopiedToFolder(result.copied), LibraryToastKind::success);
    if (result.notAudio > 0)
      window->showToast(texts.filesLeftOutNotAudio(result.notAudio), LibraryToastKind::info);
    if (result.failed > 0) window->showToast(texts.couldntCopyFiles(result.failed), LibraryToastKind::error);
  }
  co_return result;
}

}  // namespace velodia

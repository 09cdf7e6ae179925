/*
 * Sends trash and restore requests over one native channel and turns each reply into a per-file
 * result, matched by position. A trash request goes through trashPaths, which checks the shape of
 * the reply, and then trashResultOf, which splits the paths; a background look at the disk steps
 * in only when the host answered in the wrong shape. A restore has no such disk check, so a reply
 * that cannot be matched to the sent items counts as nothing restored.
 */
#include "app/library/local_trash_client.h"

#include "app/core/log.h"
#include "app/platform/native_bridges_channel.h"
#include "seam/value.h"

#include <QFileInfo>

namespace velodia {

namespace {

const QString kTrashChannel = QStringLiteral("velodia/trash");
const QString kTrashClientTag = QStringLiteral("lixo");

QList<bool> pathsGone(const QStringList& paths) {
  QList<bool> gone;
  gone.reserve(paths.size());
  // A dangling symlink still occupies its place.
  for (const QString& path : paths) {
    const QFileInfo info(path);
    gone.append(!info.exists() && !info.isSymLink());
  }
  return gone;
}

}  // namespace

// With replyUsable true, entries must hold one item per path because it is indexed directly; gone
// may be shorter, and a missing answer there counts as not gone. For paths a and b with entries
// "/t/a" and null, a is trashed at "/t/a" and b is failed.
SystemTrashResult trashResultOf(const QStringList& paths, const QList<std::optional<QString>>& entries,
                                bool replyUsable, const QList<bool>& gone) {
  SystemTrashResult result;
  for (int i = 0; i < paths.size(); ++i) {
    if (replyUsable) {
      if (entries[i])
        result.trashed.append({paths[i], *entries[i]});
      else
        result.failed.append(paths[i]);
    } else if (gone.value(i, false)) {
      result.trashed.append({paths[i], QString()});
    } else {
      result.failed.append(paths[i]);
    }
  }
  return result;
}

Task<SystemTrashResult> LocalTrashClient::trashPaths(QStringList paths) {
  if (paths.isEmpty()) co_return SystemTrashResult{};
  seam::ValueList list;
  for (const QString& path : paths) list.append(seam::Value(path));
  seam::ValueMap argument;
  argument.insert(QStringLiteral("paths"), seam::Value(list));
  std::optional<seam::Value> reply;
  // Keeps a refused call, where every path counts as failed, apart from an answer of the wrong
  // shape, which needs the disk check.
  bool channelAnswered = false;
  try {
    Task<seam::Value> call =
        invokeNativeMethod(messenger_, kTrashChannel, QStringLiteral("trash"), seam::Value(argument));
    reply = co_await call;
    channelAnswered = true;
  } catch (const PlatformException& e) {
    logLine(kTrashClientTag, QStringLiteral("o sistema recusou (") + e.code() + QStringLiteral(")"));
  } catch (const MissingPluginException&) {
    logLine(kTrashClientTag, QStringLiteral("sem o canal neste sistema"));
  }
  if (!channelAnswered) {
    // The host said it moved nothing.
    SystemTrashResult none;
    none.failed = paths;
    co_return none;
  }
  QList<std::optional<QString>> entries;
  bool usable = reply->isList() && reply->toList().size() == paths.size();
  if (usable) {
    // Text is the file's place in the Trash and null means it did not move; one entry of another
    // type makes the whole reply unusable, even when the rest are good.
    for (const seam::Value& entry : reply->toList()) {
      if (entry.isText())
        entries.append(entry.toText());
      else if (entry.isNull())
        entries.append(std::nullopt);
      else
        usable = false;
    }
  }
  if (usable) co_return trashResultOf(paths, entries, true, {});
  // The host answered, so it may have moved some files: find out which are
  // gone rather than lose them in the Trash without a receipt.
  Task<QList<bool>> check = runInBackground([paths] { return pathsGone(paths); });
  const QList<bool> gone = co_await check;
  co_return trashResultOf(paths, {}, false, gone);
}

Task<QStringList> LocalTrashClient::restoreFromSystemTrash(QList<TrashedFile> items) {
  QList<TrashedFile> kept;
  for (const TrashedFile& item : items)
    if (!item.trashPath.isEmpty()) kept.append(item);
  if (kept.isEmpty()) co_return QStringList();
  seam::ValueList list;
  for (const TrashedFile& item : kept) {
    seam::ValueMap entry;
    entry.insert(QStringLiteral("from"), seam::Value(item.trashPath));
    entry.insert(QStringLiteral("to"), seam::Value(item.path));
    list.append(seam::Value(entry));
  }
  seam::ValueMap argument;
  argument.insert(QStringLiteral("items"), seam::Value(list));
  seam::Value reply;
  try {
    Task<seam::Value> call =
        invokeNativeMethod(messenger_, kTrashChannel, QStringLiteral("restore"), seam::Value(argument));
    reply = co_await call;
  } catch (const PlatformException& e) {
    logLine(kTrashClientTag, QStringLiteral("a volta falhou (") + e.code() + QStringLiteral(")"));
    co_return QStringList();
  } catch (const MissingPluginException&) {
    co_return QStringList();
  }
  QStringList back;
  if (!reply.isList() || reply.toList().size() != kept.size()) co_return back;
  const seam::ValueList answers = reply.toList();
  // Answers line up with kept, not items: if the second of three items has no trashPath,
  // answers[1] belongs to the third. An entry that is not a bool counts as not restored.
  for (int i = 0; i < kept.size(); ++i)
    if (answers[i].isBool() && answers[i].toBool()) back.append(kept[i].path);
  co_return back;
}

}  // namespace velodia

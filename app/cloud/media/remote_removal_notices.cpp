/*
 * Turns finished remote delete orders into notices, and keeps in the settings which of them were
 * already seen. A refresh reads the orders, drops the seen ones, joins the rest with songs and
 * Trash receipts, and publishes the result if it changed. Dismissing and restoring both mark the
 * notice's ids as seen and then refresh, so a notice goes away by being recomputed, not by being
 * removed from the list. The seen list is read and written as a whole, so two overlapping writers
 * would lose ids; the calls have to run one after another.
 */
#include "app/cloud/media/remote_removal_notices.h"

#include "app/cloud/media/backup_settings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace velodia {

namespace {

// The seen list as stored: none when it is absent or no JSON list.
std::optional<QJsonArray> storedSeenList(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  // A JSON object counts as no list, but an empty array is a real, empty list; the callers depend
  // on that difference.
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  return doc.array();
}

}  // namespace

// The time is part of the id, so a song trashed again later gets a new id and can raise a notice
// although its earlier removal was seen.
QString remoteNoticeId(const QString& contentId, qint64 trashedAt) {
  return contentId + QLatin1Char('@') + QString::number(trashedAt);
}

QList<RemoteRemovalNotice> buildRemoteRemovalNotices(const QList<RemoteDeleteModelData>& doneRemote,
                                                     const QSet<QString>& seen,
                                                     const QList<SongModelData>& songs,
                                                     const QList<LibraryTrashReceiptRow>& receipts,
                                                     const QHash<QString, QString>& deviceNames) {
  // The maps here hold pointers into the arguments, so they are valid only during this call. When
  // two songs share a content id, the later one is used.
  QHash<QString, const SongModelData*> songsByContent;
  for (const SongModelData& song : songs)
    if (song.contentId) songsByContent.insert(*song.contentId, &song);
  // Per file, the receipts of its latest removal.
  QHash<QString, QList<const LibraryTrashReceiptRow*>> receiptsByFile;
  for (const LibraryTrashReceiptRow& r : receipts) {
    // A restored receipt or one without a Trash path has no file to bring back, so it cannot
    // support a notice.
    if (r.reason != QLatin1String("remote_order") || r.state == QLatin1String("restored") ||
        r.trashPath.isEmpty())
      continue;
    QList<const LibraryTrashReceiptRow*>& held = receiptsByFile[r.fileKey];
    // Receipts may come in any order. With times 10, 20, 20 and 15, the first 20 clears the 10,
    // the second joins it, and the 15 is dropped, which leaves the two of time 20.
    if (!held.isEmpty() && held.first()->at < r.at) held.clear();
    if (held.isEmpty() || held.first()->at == r.at) held.append(&r);
  }
  QList<std::optional<QString>> devices;
  QList<RemoteRemovalNotice> notices;
  for (const RemoteDeleteModelData& row : doneRemote) {
    const QString id = remoteNoticeId(row.contentId, row.trashedAt);
    if (seen.contains(id)) continue;
    const SongModelData* song = songsByContent.value(row.contentId);
    if (!song) continue;
    const auto found = receiptsByFile.constFind(song->fileName);
    if (found == receiptsByFile.cend() || found->isEmpty()) continue;
    // `devices` and `notices` grow together, so an index in one fits the other. Orders without a
    // device share one group, since two empty optionals compare equal.
    qsizetype g = devices.indexOf(row.fromDevice);
    if (g < 0) {
      devices.append(row.fromDevice);
      RemoteRemovalNotice notice;
      // A device missing from the map leaves the name unset; the notice is still made.
      if (row.fromDevice && deviceNames.contains(*row.fromDevice))
        notice.deviceName = deviceNames.value(*row.fromDevice);
      notices.append(notice);
      g = notices.size() - 1;
    }
    // The reference is taken after the append above, which may move the list's elements.
    RemoteRemovalNotice& notice = notices[g];
    notice.noticeIds.append(id);
    // Two done rows of one song, say trashed at 5 and at 9, find the same receipts. Both ids must
    // be marked as seen later, but the receipts and the song are listed once.
    for (const LibraryTrashReceiptRow* r : *found)
      if (!notice.receiptIds.contains(r->id)) notice.receiptIds.append(r->id);
    if (!notice.songIds.contains(song->id)) notice.songIds.append(song->id);
  }
  return notices;
}

void RemoteRemovalNotices::publish(QList<RemoteRemovalNotice> notices) {
  // An equal list emits nothing, so repeated refreshes do not disturb listeners.
  if (notices == notices_) return;
  notices_ = std::move(notices);
  Q_EMIT changed(notices_);
}

Task<void> RemoteRemovalNotices::writeSeen(QStringList ids) {
  // `std::unique` drops only neighbouring duplicates, so the sort has to come first; it also makes
  // the stored text independent of the order of the ids.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const QJsonArray list = QJsonArray::fromStringList(ids);
  return services_.settings.writeSettingRaw(
      QString::fromLatin1(backupkeys::kRemoteNoticeSeen),
      QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

Task<QSet<QString>> RemoteRemovalNotices::seenRemoteNotices(QList<RemoteDeleteModelData> doneRemote) {
  co_await bindTo(this);
  Task<std::optional<QString>> reading =
      services_.settings.readSetting(QString::fromLatin1(backupkeys::kRemoteNoticeSeen));
  const std::optional<QJsonArray> stored = storedSeenList(co_await reading);
  QSet<QString> seen;
  if (stored) {
    // Elements that are not strings are compared by their text instead of being dropped.
    for (const QJsonValue& v : *stored) seen.insert(v.isString() ? v.toString() : v.toVariant().toString());
    co_return seen;
  }
  // With no done rows this still stores an empty array. The next call then finds a list, and a
  // removal done in between counts as new.
  QStringList ids;
  for (const RemoteDeleteModelData& row : doneRemote)
    ids.append(remoteNoticeId(row.contentId, row.trashedAt));
  Task<void> writing = writeSeen(ids);
  co_await writing;
  co_return QSet<QString>(ids.cbegin(), ids.cend());
}

Task<void> RemoteRemovalNotices::markRemoteNoticeSeen(QStringList noticeIds) {
  co_await bindTo(this);
  Task<std::optional<QString>> reading =
      services_.settings.readSetting(QString::fromLatin1(backupkeys::kRemoteNoticeSeen));
  const std::optional<QJsonArray> stored = storedSeenList(co_await reading);
  QStringList ids;
  bool usable = bool(stored);
  if (stored)
    for (const QJsonValue& v : *stored) {
      // One element that is not a string makes the whole stored list unusable; it is then replaced
      // by the given ids alone.
      if (!v.isString()) usable = false;
      ids.append(v.toString());
    }
  if (!usable) ids.clear();
  ids += noticeIds;
  Task<void> writing = writeSeen(ids);
  co_await writing;
}

Task<void> RemoteRemovalNotices::refreshRemoteRemovalNotices() {
  co_await bindTo(this);
  if (!services_.signedInUserId || !services_.signedInUserId()) co_return;
  Task<QList<RemoteDeleteModelData>> requestsTask = services_.deleteRequests();
  const QList<RemoteDeleteModelData> requests = co_await requestsTask;
  QList<RemoteDeleteModelData> done;
  for (const RemoteDeleteModelData& r : requests)
    if (r.origin == QLatin1String("remote") && r.state == QLatin1String("done")) done.append(r);
  // On the first run this marks every row of `done` as seen, so `fresh` below is empty and the
  // notices are cleared.
  Task<QSet<QString>> seenTask = seenRemoteNotices(done);
  const QSet<QString> seen = co_await seenTask;
  QList<RemoteDeleteModelData> fresh;
  for (const RemoteDeleteModelData& r : done)
    if (!seen.contains(remoteNoticeId(r.contentId, r.trashedAt))) fresh.append(r);
  if (fresh.isEmpty()) {
    publish({});
    co_return;
  }
  QStringList freshContentIds;
  for (const RemoteDeleteModelData& r : fresh) freshContentIds.append(r.contentId);
  Task<QList<SongModelData>> songsTask = services_.songs->songsByContentIds(freshContentIds);
  const QList<SongModelData> songs = co_await songsTask;
  Task<QList<LibraryTrashReceiptRow>> receiptsTask = services_.remoteOrderReceipts();
  const QList<LibraryTrashReceiptRow> receipts = co_await receiptsTask;
  // Built first without names to learn whether any notice would result, which spares the device
  // listing when songs or receipts are gone. The seen set is empty because `fresh` is already
  // filtered.
  const QList<RemoteRemovalNotice> unnamed = buildRemoteRemovalNotices(fresh, {}, songs, receipts, {});
  bool anyDevice = false;
  for (const RemoteDeleteModelData& r : fresh) anyDevice = anyDevice || r.fromDevice.has_value();
  QHash<QString, QString> names;
  if (anyDevice && !unnamed.isEmpty() && services_.accountDeviceNames) {
    Task<QHash<QString, QString>> listing = services_.accountDeviceNames();
    // Settling keeps a failed listing from ending the refresh; the notices are then published
    // without device names.
    Task<Settled<QHash<QString, QString>>> settling = settle(listing);
    const Settled<QHash<QString, QString>> outcome = co_await settling;
    if (!outcome.failed()) names = outcome.result();
  }
  publish(buildRemoteRemovalNotices(fresh, {}, songs, receipts, names));
}

Task<void> RemoteRemovalNotices::dismissNotice(RemoteRemovalNotice notice) {
  co_await bindTo(this);
  // The ids must be stored before the refresh, which reads them back to leave this notice out.
  Task<void> marking = markRemoteNoticeSeen(notice.noticeIds);
  co_await marking;
  Task<void> refreshing = refreshRemoteRemovalNotices();
  co_await refreshing;
}

Task<int> RemoteRemovalNotices::restoreNotice(RemoteRemovalNotice notice) {
  co_await bindTo(this);
  // The files come back before the ids are marked, so a restore that throws leaves the notice
  // unseen and it can be tried again.
  Task<int> restoring = services_.restoreNoticeReceipts(notice.receiptIds);
  const int restored = co_await restoring;
  Task<void> marking = markRemoteNoticeSeen(notice.noticeIds);
  co_await marking;
  if (services_.applyRemoteCatalog) {
    Task<void> applying = services_.applyRemoteCatalog();
    co_await applying;
  }
  Task<void> refreshing = refreshRemoteRemovalNotices();
  co_await refreshing;
  co_return restored;
}

}  // namespace velodia

/*
 * Turns the window's state into localized text: the toolbar title, the status footer and the toast
 * for a playback problem. The footer takes two steps. First buildStatusLine reduces the table and
 * the backup summary to plain values, with backupStatusLine supplying the backup's sentence, then
 * statusFooterEntries arranges those values into left and right entries. The functions keep no
 * state between calls, so a text is current only as long as the arguments it was built from.
 */
#include "app/ui/shell/window_texts.h"

#include "app/messages/app_localizations.h"
#include "app/messages/date_format.h"
#include "app/messages/number_format.h"
#include "app/messages/velodia_core_localizations.h"

#include <algorithm>

namespace velodia {

namespace {

// Falls back to the general heading when the playlist, artist, album or folder can't be found, for
// example because its id is gone from the list or the library has no index yet. The title is
// therefore still usable while the library loads.
QString sectionTitle(const SectionState& sections, const SongsTableState& table, const AppLocalizations& app,
                     const VelodiaCoreLocalizations& core) {
  const SectionTarget& s = sections.current;
  const LibraryIndex* index = table.library ? table.library->index.get() : nullptr;
  switch (s.kind) {
    case SectionKind::playlist:
      for (const Playlist& p : sections.playlists)
        if (p.id == s.playlistId) return p.name;
      return app.playlists();
    case SectionKind::collection:
      switch (s.collection) {
        case LibraryCollection::favorites: return app.favoritesLabel();
        case LibraryCollection::mostPlayed: return app.mostPlayedLabel();
        case LibraryCollection::recentlyPlayed: return app.recentlyPlayedLabel();
        case LibraryCollection::recentlyAdded: return app.recentlyAddedLabel();
      }
      return app.favoritesLabel();
    case SectionKind::artist:
      // A key that isn't in the index yields a null pointer, which drops to the heading below. The
      // unknown-artist test must come before the name is dereferenced.
      if (index)
        if (const ArtistPtr artist = index->artistByKey.value(s.key))
          return isUnknownArtist(*artist) ? core.unknownArtist() : *artist->name;
      return app.artists();
    case SectionKind::artists: return app.artists();
    case SectionKind::album:
      // An album with an empty title counts as not found, so the window never shows a blank name
      // here.
      if (index)
        if (const AlbumPtr album = index->albumByKey.value(s.key); album && !album->title.isEmpty())
          return album->title;
      return app.albums();
    case SectionKind::albums: return app.albums();
    case SectionKind::folder:
      for (const LibraryRoot& root : sections.roots)
        if (root.id == s.key) return root.displayName;
      return app.foldersTitle();
    case SectionKind::songs: break;
  }
  return app.songs();
}

}  // namespace

QString buildWindowTitle(const SectionState& sections, const SongsTableState& table,
                         const AppLocalizations& app, const VelodiaCoreLocalizations& core) {
  // An active search replaces the section's name and also leaves out the count.
  if (table.searchActive()) return app.searchResults();
  const QString title = sectionTitle(sections, table, app, core);
  qint64 count = 0;
  const LibraryIndex* index = table.library ? table.library->index.get() : nullptr;
  // Albums and artists are counted from the library index, the other sections from the table's
  // rows. Until the index or the table is there the count stays 0.
  if (sections.current.kind == SectionKind::albums)
    count = index ? index->albums.size() : 0;
  else if (sections.current.kind == SectionKind::artists)
    count = index ? index->artists.size() : 0;
  else if (table.loaded)
    count = table.rows.size();
  // With 12 rows a playlist "Jazz" reads "Jazz · 12"; with none it reads just "Jazz".
  if (count < 1) return title;
  // The pair reads the same in every language.
  return title + QStringLiteral(" · ") + formatDecimalInteger(count, app.localeName());
}

// The order of the tests is the priority of the messages: the first that applies hides those after
// it.
std::optional<QString> backupStatusLine(const WindowBackupSummary& b, const AppLocalizations& app) {
  if (b.binding != WindowBackupBinding::bound || !b.hasUsage || b.notAllowed) return std::nullopt;
  const int pending = b.queued + b.inFlight + b.failed + b.quotaHeld;
  // Takes the larger of two views of the work left. With 3 songs pending, 10 to send and 4 held,
  // that is max(3, 6) = 6; with 3 to send and 3 held, the pending 3 win over 0.
  const int remaining = std::max(pending, b.toSendCount - b.held);
  // Tested before `enabled`, so a paused backup keeps its line even when it is switched off or
  // nothing remains.
  if (b.userPaused) return app.backupPausedLeft(remaining);
  if (!b.enabled) return std::nullopt;
  // Without a known end time there is nothing to print, and the later tests decide.
  if (b.waitingForBudget && b.budgetWaitEnds)
    return app.backupContinuesAt(
        formatDateSkeleton(b.budgetWaitEnds->toLocalTime(), QStringLiteral("Hm"), app.localeName()));
  if (b.quotaFull || b.quotaHeld > 0) return app.backupAccountFull();
  // Errors are matched by their prefix, so each code starting with "network_" counts as a lost
  // connection.
  const bool networkError = b.lastError && b.lastError->startsWith(QStringLiteral("network_"));
  if (!b.waitingForNetwork && !networkError) {
    if (remaining < 1) return std::nullopt;
    return app.backupUploadingLeft(remaining);
  }
  // A missing connection is mentioned only while songs are still to be sent.
  if (remaining >= 1) return app.backupNoConnection();
  return std::nullopt;
}

WindowStatusValues buildStatusLine(const SongsTableState& table, const WindowBackupSummary& backup,
                                   const AppLocalizations& app, const VelodiaCoreLocalizations& core) {
  WindowStatusValues v;
  // Left unset, not 0, when no songs table is shown: the footer omits an unset value but does
  // print a count of 0, as for a search without matches.
  if (table.loaded && (table.searchActive() || table.section.showsSongsTable()))
    v.songsShown = table.rows.size();
  if (!table.searchActive() && table.library && table.library->index) {
    if (table.section.kind == SectionKind::albums)
      v.albumsOrArtists = core.albumCount(table.library->index->albums.size());
    else if (table.section.kind == SectionKind::artists)
      v.albumsOrArtists = app.artistCount(table.library->index->artists.size());
  }
  v.selected = table.selectedIds.size();
  v.readProgress = table.importState.progress;
  v.unavailableFolders = int(std::count_if(table.importState.roots.begin(), table.importState.roots.end(),
                                           [](const LibraryRoot& r) { return !r.available; }));
  v.backup = backupStatusLine(backup, app);
  return v;
}

// The song pointer is tested before its hasFile flag is read, so a notice without a song answers
// false.
bool noticeNeedsAppFolder(const PlaybackNotice& notice) {
  return notice.kind == PlaybackNotice::Kind::fetchFailed && notice.status == SongFetch::failed &&
         notice.song && !notice.song->hasFile;
}

QString playbackNoticeText(const PlaybackNotice& notice, AppFolderPresence appFolder,
                           const AppLocalizations& app, const VelodiaCoreLocalizations& core) {
  switch (notice.kind) {
    case PlaybackNotice::Kind::skipped: return app.songsSkippedNotAvailable(notice.count);
    case PlaybackNotice::Kind::needsMobileData: return core.couldNotDownloadSong();
    case PlaybackNotice::Kind::fetchFailed: break;
  }
  // When the folder is available, neither case applies and the general download message at the end
  // is used.
  if (noticeNeedsAppFolder(notice)) {
    if (appFolder == AppFolderPresence::none) return app.chooseAppFolderToPlayCloudSongs();
    if (appFolder == AppFolderPresence::unavailable) return app.appFolderUnavailableNothingDownloaded();
  }
  if (notice.status == SongFetch::offline) return core.noConnectionSongOnlyInCloud();
  if (notice.status == SongFetch::unsupportedFormat) return core.formatNotPlayableOnDevice();
  return core.couldNotDownloadSong();
}

StatusFooterEntries statusFooterEntries(const WindowStatusValues& v, const AppLocalizations& app) {
  using quillon::QlIcons;
  StatusFooterEntries out;
  // This tests whether a value is present, not whether it is above zero.
  if (v.songsShown) out.leading.push_back({app.songCount(*v.songsShown), std::nullopt, false});
  if (v.albumsOrArtists) out.leading.push_back({*v.albumsOrArtists, std::nullopt, false});
  if (v.selected > 0) out.leading.push_back({app.selectedSongCount(v.selected), std::nullopt, true});
  if (v.readProgress) {
    const ReadProgress& p = *v.readProgress;
    out.trailing.push_back({app.readingFolderProgress(p.rootName, p.done, p.total), QlIcons::loading, true});
    // A total of 0 would divide by zero, so the bar stays unset then; 3 of 12 gives 0.25.
    if (p.total > 0) out.progress = double(p.done) / p.total;
  }
  if (v.unavailableFolders > 0)
    out.trailing.push_back({app.unavailableFolderCount(v.unavailableFolders), QlIcons::warning, true});
  if (v.backup) out.trailing.push_back({*v.backup, QlIcons::cloudStorageUpload, true});
  return out;
}

}  // namespace velodia

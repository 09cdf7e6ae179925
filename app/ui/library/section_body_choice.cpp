/*
 * Picks the one body that the centre of the library window shows, from a snapshot of sections,
 * table, search and import state. The functions only read their inputs and keep no state, so equal
 * inputs give equal answers. Loading is checked first, then search, then the kind of section;
 * lists that turn out empty share one fallback that tells a missing folder, a running read and a
 * library without songs apart.
 */
#include "app/ui/library/section_body_choice.h"

namespace velodia {

namespace {

std::optional<LibraryRoot> bodyRootOf(const SectionBodyInputs& in) {
  for (const LibraryRoot& root : in.roots)
    if (root.id == in.section.key) return root;
  return std::nullopt;
}

bool bodyReadInProgress(const SectionBodyInputs& in) {
  return in.importState.progress.has_value();
}

}  // namespace

SectionBodyKind emptyLibraryBody(const SectionBodyInputs& in) {
  if (in.roots.isEmpty()) return SectionBodyKind::welcome;
  // Not being ready counts as reading even without progress, so the no-songs state waits until the
  // import state is ready.
  if (bodyReadInProgress(in) || !in.importState.ready) return SectionBodyKind::readingFolders;
  return SectionBodyKind::noSongs;
}

bool folderBannerShown(const SectionBodyInputs& in) {
  const std::optional<LibraryRoot> root = bodyRootOf(in);
  return root && !root->available;
}

SectionBodyKind chooseSectionBody(const SectionBodyInputs& in) {
  if (!in.sectionsReady || !in.tableLoaded) return SectionBodyKind::blank;
  if (in.searchActive)
    return in.searchHasResults ? SectionBodyKind::searchResults : SectionBodyKind::searchNothing;
  // Without a library the lookups run on an empty index, so an artist section gives artistGone.
  const LibraryIndexPtr index = in.library ? in.library->index : emptyLibraryIndex();
  switch (in.section.kind) {
    case SectionKind::playlist:
      for (const Playlist& p : in.playlists)
        if (p.id == in.section.playlistId) return SectionBodyKind::playlist;
      return SectionBodyKind::playlistGone;
    case SectionKind::collection: return SectionBodyKind::collection;
    case SectionKind::artist:
      return index->artistByKey.contains(in.section.key) ? SectionBodyKind::artist
                                                         : SectionBodyKind::artistGone;
    case SectionKind::artists:
      return index->artists.isEmpty() ? emptyLibraryBody(in) : SectionBodyKind::artistsList;
    case SectionKind::album:
      return index->albumByKey.contains(in.section.key) ? SectionBodyKind::album : SectionBodyKind::albumGone;
    case SectionKind::albums:
      if (!index->albums.isEmpty()) return SectionBodyKind::albumsGrid;
      if (in.library && !in.library->songs.isEmpty()) return SectionBodyKind::noAlbumsYet;
      return emptyLibraryBody(in);
    case SectionKind::folder: {
      // Rows win over availability: 5 rows on an unavailable root still give folderSongs, and
      // folderBannerShown() reports the root separately.
      if (in.rowCount > 0) return SectionBodyKind::folderSongs;
      // A root the state does not know counts as available.
      if (folderBannerShown(in)) return SectionBodyKind::folderUnavailable;
      return bodyReadInProgress(in) ? SectionBodyKind::folderReading : SectionBodyKind::folderEmpty;
    }
    case SectionKind::songs: break;
  }
  return in.rowCount == 0 ? emptyLibraryBody(in) : SectionBodyKind::songs;
}

}  // namespace velodia

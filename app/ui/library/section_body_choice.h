#pragma once

#include "app/library/import_state.h"
#include "app/model/library_snapshot.h"
#include "app/ui/shell/section_target.h"

#include <QList>

#include <optional>

namespace velodia {

// What the centre of the library window shows below the toolbar.
enum class SectionBodyKind {
  blank,  // before the first state: nothing, so no empty state flickers
  searchResults,
  searchNothing,
  playlist,
  playlistGone,
  collection,
  artist,
  artistGone,
  artistsList,
  album,
  albumGone,
  albumsGrid,
  noAlbumsYet,
  folderSongs,
  folderUnavailable,
  folderEmpty,
  folderReading,
  songs,
  welcome,  // no library folder yet
  readingFolders,
  noSongs,
};

struct SectionBodyInputs {
  bool sectionsReady = false;
  bool tableLoaded = false;
  SectionTarget section;
  QList<LibraryRoot> roots;
  QList<Playlist> playlists;
  LibrarySnapshotPtr library;
  ImportState importState;
  bool searchActive = false;
  bool searchHasResults = false;
  int rowCount = 0;
};

// The body for a section and the table's state.
SectionBodyKind chooseSectionBody(const SectionBodyInputs& in);
// The body of a list without songs: welcome, reading or the no-songs state.
SectionBodyKind emptyLibraryBody(const SectionBodyInputs& in);
// The folder page shows the unavailable banner above its songs.
bool folderBannerShown(const SectionBodyInputs& in);

}  // namespace velodia

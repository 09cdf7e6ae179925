/*
 * Settles on an id first and looks for its record afterwards, which lets the section's copy
 * replace the selected one.
 */
#include "app/ui/shell/details_song.h"

namespace velodia {

std::optional<Song> detailsSongFor(const PlayerMirror& player, const SongList& selected,
                                   const SongIdMap* sectionSongs) {
  std::optional<qint64> id;
  SongPtr found;
  if (selected.size() == 1) {
    found = selected.first();
    id = found->id;
  } else if (selected.isEmpty() && player.queueNotEmpty) {
    id = player.currentSongId;
  }
  if (!id) return std::nullopt;
  if (sectionSongs)
    if (const SongPtr current = sectionSongs->value(*id)) found = current;
  // The player supplies only an id, so its song needs a match in the section.
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace velodia

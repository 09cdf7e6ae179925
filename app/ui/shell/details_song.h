#pragma once

#include "app/model/song.h"
#include "app/model/song_id_map.h"
#include "app/ui/shell/play_commands.h"

#include <optional>

namespace velodia {

// The song the details panel shows: the one selected song; with nothing
// selected, the player's current song while the queue holds songs; with
// several, none. The section's own record of that id wins, so an edit shows
// at once.
std::optional<Song> detailsSongFor(const PlayerMirror& player, const SongList& selected,
                                   const SongIdMap* sectionSongs);

}  // namespace velodia

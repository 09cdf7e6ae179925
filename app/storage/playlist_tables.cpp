/*
 * Defines the playlist table and the table of songs in a playlist, and generates the row and
 * companion code for both. Columns must stay in the order of the header's field lists, since the
 * generated code matches them by index.
 */
#include "app/storage/playlist_tables.h"

#include "app/storage/row_support.h"

namespace velodia {

const TableDef& playlistModelTableDef() {
  static const TableDef def{
      "playlist_model",
      {
          {"id", "id", ColumnKind::integer, false, std::nullopt, "PRIMARY KEY AUTOINCREMENT", true},
          {"name", "name", ColumnKind::text, false, std::nullopt, nullptr, false, 1, 60},
          {"name_key", "nameKey", ColumnKind::text, false, std::nullopt, "UNIQUE"},
          {"created_at", "createdAt", ColumnKind::dateTime},
          {"updated_at", "updatedAt", ColumnKind::dateTime},
          {"uid", "uid", ColumnKind::text, true},
      },
  };
  return def;
}

// The two-column key allows a song once per playlist; position is not part of it, so moving a song
// changes a value and not the row's identity.
const TableDef& playlistSongModelTableDef() {
  static const TableDef def{
      "playlist_song_model",
      {
          {"playlist_id", "playlistId", ColumnKind::integer},
          {"song_id", "songId", ColumnKind::integer},
          {"position", "position", ColumnKind::integer},
          {"added_at", "addedAt", ColumnKind::dateTime},
          {"sort_key", "sortKey", ColumnKind::text, true},
      },
      {"playlist_id", "song_id"},
      {},
      true,
  };
  return def;
}

// No rowid extras here: PlaylistModelCompanion has no rowid field, and SQLite treats the INTEGER
// PRIMARY KEY id as the rowid already.
VELODIA_DEFINE_ROW(PlaylistModelData, PlaylistModelCompanion, VELODIA_PLAYLIST_MODEL_FIELDS,
                   playlistModelTableDef, VELODIA_NO_EXTRA, VELODIA_NO_EXTRA)
VELODIA_DEFINE_ROW(PlaylistSongModelData, PlaylistSongModelCompanion, VELODIA_PLAYLIST_SONG_MODEL_FIELDS,
                   playlistSongModelTableDef, VELODIA_VISIT_ROWID, VELODIA_EQ_ROWID)

}  // namespace velodia

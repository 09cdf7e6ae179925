#pragma once

#include "app/storage/row_macros.h"

namespace velodia {

// playlist_model: one row per playlist. `name` is 1 to 60 UTF-16 code units
// (checked before any write); `name_key` its folded form, unique.
#define VELODIA_PLAYLIST_MODEL_FIELDS(X) \
  X(qint64, id)                          \
  X(QString, name)                       \
  X(QString, nameKey)                    \
  X(QDateTime, createdAt)                \
  X(QDateTime, updatedAt)                \
  X(std::optional<QString>, uid)

struct PlaylistModelData {
  VELODIA_PLAYLIST_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(PlaylistModelData)
};
VELODIA_DECLARE_ROW_HASH(PlaylistModelData)

struct PlaylistModelCompanion {
  VELODIA_PLAYLIST_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  VELODIA_COMPANION_MEMBERS(PlaylistModelCompanion)
};
using PlaylistModelTable = TypedTable<PlaylistModelData, PlaylistModelCompanion>;
const TableDef& playlistModelTableDef();

// playlist_song_model: one row per song of a playlist, with its dense position
// and its fractional sort key (NULL until a writer gives it one).
#define VELODIA_PLAYLIST_SONG_MODEL_FIELDS(X) \
  X(qint64, playlistId)                       \
  X(qint64, songId)                           \
  X(qint64, position)                         \
  X(QDateTime, addedAt)                       \
  X(std::optional<QString>, sortKey)

struct PlaylistSongModelData {
  VELODIA_PLAYLIST_SONG_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(PlaylistSongModelData)
};
VELODIA_DECLARE_ROW_HASH(PlaylistSongModelData)

struct PlaylistSongModelCompanion {
  VELODIA_PLAYLIST_SONG_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  Value<qint64> rowid;
  VELODIA_COMPANION_MEMBERS(PlaylistSongModelCompanion)
};
using PlaylistSongModelTable = TypedTable<PlaylistSongModelData, PlaylistSongModelCompanion>;
const TableDef& playlistSongModelTableDef();

}  // namespace velodia

#pragma once

#include "app/storage/row_macros.h"
#include "app/storage/song_fields.h"

namespace velodia {

struct SongModelData {
  VELODIA_SONG_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(SongModelData)
};
VELODIA_DECLARE_ROW_HASH(SongModelData)

struct SongModelCompanion {
  VELODIA_SONG_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  VELODIA_COMPANION_MEMBERS(SongModelCompanion)
};

using SongModelTable = TypedTable<SongModelData, SongModelCompanion>;

const TableDef& songModelTableDef();

// The other columns of newSongCompanion's insert form, each absent (its
// default) unless set: the row's own companion, not a copy of its fields.
using NewSongOptions = SongModelCompanion;

// The insert form: the eight required fields present, the options as given;
// callers leave `id`, `favoritedAt`, `lastPlayedAt`, `offloadedAt` and
// `cloudTrashedAt` absent.
SongModelCompanion newSongCompanion(QString fileName, QString fileHash, QString sourceName, QString format,
                                    qint64 sizeBytes, qint64 durationMs, QString title, QDateTime addedAt,
                                    const NewSongOptions& options = {});

}  // namespace velodia

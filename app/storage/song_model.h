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

// The optional fields of newSongCompanion; each absent unless set.
struct NewSongOptions {
  Value<std::optional<QString>> artist;
  Value<std::optional<QString>> album;
  Value<std::optional<QString>> albumArtist;
  Value<std::optional<qint64>> trackNumber;
  Value<std::optional<qint64>> discNumber;
  Value<std::optional<qint64>> year;
  Value<std::optional<QString>> genre;
  Value<std::optional<QString>> artworkKey;
  Value<std::optional<QString>> contentId;
  Value<bool> tagsEdited;
  Value<qint64> playCount;
  Value<bool> hasFile;
  Value<bool> fromAccount;
};

// The insert form: the eight required fields present, the options as given,
// and `id`, `favoritedAt`, `lastPlayedAt`, `offloadedAt`, `cloudTrashedAt`
// absent.
SongModelCompanion newSongCompanion(QString fileName, QString fileHash, QString sourceName, QString format,
                                    qint64 sizeBytes, qint64 durationMs, QString title, QDateTime addedAt,
                                    const NewSongOptions& options = {});

}  // namespace velodia

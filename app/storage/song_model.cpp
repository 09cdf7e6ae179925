/*
 * Describes the song_model table at run time and builds the companion used to insert a song. The
 * definition pairs SQL column names and constraints with the field names of song_fields.h, and the
 * row macro joins it to the structs generated from that same list. A companion made here carries
 * the required fields; what it leaves absent falls to the column defaults or to NULL.
 */
#include "app/storage/song_model.h"

#include "app/storage/row_support.h"

namespace velodia {

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// Entries follow the order of VELODIA_SONG_MODEL_COLUMNS, and the fourth value is true exactly
// where the field there is std::optional; keep both in step when adding a column. AUTOINCREMENT
// keeps the id of a deleted song from being given to a later one. File name and file hash are each
// unique on their own, so a second row with the same hash is refused even under another name.
const TableDef& songModelTableDef() {
  static const TableDef def{
      "song_model",
      {
          {"id", "id", ColumnKind::integer, false, std::nullopt, "PRIMARY KEY AUTOINCREMENT", true},
          {"file_name", "fileName", ColumnKind::text, false, std::nullopt, "UNIQUE"},
          {"file_hash", "fileHash", ColumnKind::text, false, std::nullopt, "UNIQUE"},
          {"source_name", "sourceName", ColumnKind::text},
          {"format", "format", ColumnKind::text},
          {"size_bytes", "sizeBytes", ColumnKind::integer},
          {"duration_ms", "durationMs", ColumnKind::integer},
          {"title", "title", ColumnKind::text},
          {"artist", "artist", ColumnKind::text, true},
          {"album", "album", ColumnKind::text, true},
          {"album_artist", "albumArtist", ColumnKind::text, true},
          {"track_number", "trackNumber", ColumnKind::integer, true},
          {"disc_number", "discNumber", ColumnKind::integer, true},
          {"year", "year", ColumnKind::integer, true},
          {"genre", "genre", ColumnKind::text, true},
          {"artwork_key", "artworkKey", ColumnKind::text, true},
          {"tags_edited", "tagsEdited", ColumnKind::boolean, false, SqlValue(0),
           "CHECK (\"tags_edited\" IN (0, 1))"},
          {"added_at", "addedAt", ColumnKind::dateTime},
          {"favorited_at", "favoritedAt", ColumnKind::dateTime, true},
          {"play_count", "playCount", ColumnKind::integer, false, SqlValue(0)},
          {"last_played_at", "lastPlayedAt", ColumnKind::dateTime, true},
          {"content_id", "contentId", ColumnKind::text, true},
          {"has_file", "hasFile", ColumnKind::boolean, false, SqlValue(1), "CHECK (\"has_file\" IN (0, 1))"},
          {"offloaded_at", "offloadedAt", ColumnKind::dateTime, true},
          {"from_account", "fromAccount", ColumnKind::boolean, false, SqlValue(0),
           "CHECK (\"from_account\" IN (0, 1))"},
          {"cloud_trashed_at", "cloudTrashedAt", ColumnKind::dateTime, true},
      },
  };
  return def;
}

// Uses the field list that also declares the two structs, so a field cannot be in one and missing
// from the other.
VELODIA_DEFINE_ROW(SongModelData, SongModelCompanion, VELODIA_SONG_MODEL_FIELDS, songModelTableDef,
                   VELODIA_NO_EXTRA, VELODIA_NO_EXTRA)

SongModelCompanion newSongCompanion(QString fileName, QString fileHash, QString sourceName, QString format,
                                    qint64 sizeBytes, qint64 durationMs, QString title, QDateTime addedAt,
                                    const NewSongOptions& options) {
  // Copying the options first lets the eight arguments win: a title set in options is replaced by
  // the title argument. An option such as playCount survives, and an unset hasFile stays absent,
  // so the insert takes the column default of 1.
  SongModelCompanion c = options;
  c.fileName = std::move(fileName);
  c.fileHash = std::move(fileHash);
  c.sourceName = std::move(sourceName);
  c.format = std::move(format);
  c.sizeBytes = sizeBytes;
  c.durationMs = durationMs;
  c.title = std::move(title);
  c.addedAt = std::move(addedAt);
  return c;
}

}  // namespace velodia

#pragma once

// The one list of a song's fields. song_model's row and companion, the Song
// every screen sees and the fast reader of the library are all made from it:
// a new column needs only this list, its songModelTableDef entry and the
// schema's upgrade step.

#include <QDateTime>
#include <QString>

#include <optional>

// The tags of a song, as a file's tags, an edit and the account's catalogue
// give them.
#define VELODIA_SONG_TAG_FIELDS(X)       \
  X(QString, title)                      \
  X(std::optional<QString>, artist)      \
  X(std::optional<QString>, album)       \
  X(std::optional<QString>, albumArtist) \
  X(std::optional<qint64>, trackNumber)  \
  X(std::optional<qint64>, discNumber)   \
  X(std::optional<qint64>, year)         \
  X(std::optional<QString>, genre)

// song_model: one row per song of the library, whether its file is in a
// marked folder, in the app's own folder, or only in the account. In column
// order; `RowOnly` marks the account's state, which decides whether a song is
// shown and is not part of the Song screens see.
#define VELODIA_SONG_MODEL_COLUMNS(X, RowOnly)                        \
  X(qint64, id)                                                       \
  X(QString, fileName)                                                \
  X(QString, fileHash)                                                \
  X(QString, sourceName)                                              \
  X(QString, format)                                                  \
  X(qint64, sizeBytes)                                                \
  X(qint64, durationMs)                                               \
  VELODIA_SONG_TAG_FIELDS(X)                                          \
  X(std::optional<QString>, artworkKey)                               \
  X(bool, tagsEdited)                                                 \
  X(QDateTime, addedAt)                                               \
  X(std::optional<QDateTime>, favoritedAt)                            \
  X(qint64, playCount)                                                \
  X(std::optional<QDateTime>, lastPlayedAt)                           \
  X(std::optional<QString>, contentId)                                \
  X(bool, hasFile)                                                    \
  RowOnly(std::optional<QDateTime>, offloadedAt) X(bool, fromAccount) \
      RowOnly(std::optional<QDateTime>, cloudTrashedAt)

#define VELODIA_SONG_SKIP_FIELD(Type, name)
// Every column of the row.
#define VELODIA_SONG_MODEL_FIELDS(X) VELODIA_SONG_MODEL_COLUMNS(X, X)
// The fields of Song.
#define VELODIA_SONG_SHOWN_FIELDS(X) VELODIA_SONG_MODEL_COLUMNS(X, VELODIA_SONG_SKIP_FIELD)

#define VELODIA_SONG_FIELD(Type, name) Type name{};
// Copies one field between any two shapes made from these lists.
#define VELODIA_SONG_COPY_FIELD(Type, name) to.name = from.name;

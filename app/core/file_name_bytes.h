#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace velodia {

// File names on Linux are bytes, not text. A name that is valid UTF-8 decodes
// as usual; each byte of an invalid sequence becomes the lone surrogate
// U+DC80 + byte, which no valid text holds. Any name thus survives a QString
// (and a text column of the database) and encodes back to the same bytes.
// QFile::encodeName would turn those bytes into U+FFFD and lose the file.
QString decodeFileNameBytes(const QByteArray& bytes);
QByteArray encodeFileNameBytes(const QString& name);

// Whether the name holds bytes that are not UTF-8 (and so cannot go where
// only text goes: a channel, a display).
bool holdsRawFileNameBytes(const QString& name);

// The size of the regular file at `path` (links followed), none for anything
// else or a path that cannot be reached.
std::optional<qint64> regularFileSize(const QString& path);

// Opens `path` for reading only (a reader never wakes a watcher for writes).
// Answers false when it cannot be opened.
bool openForReading(QFile& file, const QString& path);

}  // namespace velodia

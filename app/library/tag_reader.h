#pragma once

#include "app/core/task.h"
#include "app/model/song_tags.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

// What adoption takes from a file: its tags, and beside them what only a file
// gives (its duration, its cover).
struct TagRecord : SongTags {
  qint64 durationMs = 0;
  std::optional<QByteArray> pictureBytes;  // the front cover, else the first picture
  std::optional<QString> pictureMime;

  bool operator==(const TagRecord&) const = default;
};

// Reads the tags, duration and cover of one file (ID3v1/v2, MP4, FLAC and
// Vorbis comments, OGG, RIFF, AIFF, APE, ASF). None when the file is missing
// or cannot be parsed. The file is only read, never opened for writing.
// Blocking: call it on a worker.
std::optional<TagRecord> readFileTags(const QString& path);

// readFileTags for each path, one worker per chunk of 10, one chunk at a time;
// one answer per path, in order.
Task<QList<std::optional<TagRecord>>> readTagsOnWorkers(QStringList paths);

inline constexpr int kTagChunk = 10;

// A cover larger than this is left out: no real cover is that big, and one
// would cost its size several times over in memory.
inline constexpr qsizetype kMaxPictureBytes = 32 * 1024 * 1024;

// The tags as stored: texts trimmed (empty ones absent), the title from the
// file name when the tags have none, no picture.
TagRecord normalizeTags(const TagRecord& tags, const QString& name);

// "01_My_Song.flac" -> "01 My Song"; a name that would come out empty stays as
// it is.
QString titleFromFileName(const QString& name);

}  // namespace velodia

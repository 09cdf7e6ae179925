#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace velodia {

// What TagLib cannot read: the length of raw ADTS AAC streams and the length
// and "info" strings of Core Audio files.

// Duration of an ADTS stream (after any leading ID3v2 tag); none when the
// bytes hold no ADTS frame.
std::optional<qint64> adtsDurationMs(const QString& path);

struct CafInfo {
  qint64 durationMs = 0;
  QMap<QString, QString> info;  // keys of the "info" chunk, as written ("title", "track number")
};
// None when the file is not a Core Audio file.
std::optional<CafInfo> readCafInfo(const QString& path);

}  // namespace velodia

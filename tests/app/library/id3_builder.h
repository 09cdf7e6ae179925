/*
 * Builds tags from the inside out: a frame helper wraps a body, id3 joins the frames under one
 * header, and bareMp3Audio can be appended to make a whole mp3.
 */
#pragma once

// ID3v2.4 tags made by hand, for the malformed-tag cases, and the fixtures.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace velodia::testing {

inline QString audioFixture(const QString& name) {
  return QStringLiteral(VELODIA_SOURCE_DIR "/tests/fixtures/audio/") + name;
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Seven bits per byte, highest first: 300 gives 00 00 02 2C. From 2^28 on, the top bits would be
// lost.
inline QByteArray syncsafe(quint32 n) {
  QByteArray out(4, '\0');
  for (int i = 3; i >= 0; --i, n >>= 7) out[i] = char(n & 0x7f);
  return out;
}

inline QByteArray frame(const char* id, const QByteArray& body) {
  return QByteArray(id) + syncsafe(quint32(body.size())) + QByteArray(2, '\0') + body;
}

inline QByteArray textFrame(const char* id, const QByteArray& utf8) {
  return frame(id, '\x03' + utf8);
}

inline QByteArray pictureFrame(const QByteArray& mime, char type, const QByteArray& data) {
  // The last zero byte ends an empty description. It needs its explicit length, since a plain C
  // string would stop at it.
  return frame("APIC", '\x03' + mime + '\0' + type + QByteArray("\0", 1) + data);
}

inline QByteArray id3(const QList<QByteArray>& frames) {
  QByteArray body;
  for (const QByteArray& f : frames) body += f;
  return QByteArray("ID3\x04\x00\x00", 6) + syncsafe(quint32(body.size())) + body;
}

// The MPEG frames of the mp3 fixture without its tag.
inline QByteArray bareMp3Audio() {
  const QByteArray whole = readAll(audioFixture("tone.mp3"));
  quint32 size = 0;
  // Undoes syncsafe: 00 00 02 01 gives 257, counted without the 10 header bytes.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (uchar(whole[i]) & 0x7f);
  return whole.mid(10 + size);
}

}  // namespace velodia::testing

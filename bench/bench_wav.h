/*
 * Builds WAV files in memory with pseudo-random samples that a size and seed reproduce. noiseWav
 * writes a fixed 44-byte header and fills the samples behind it; taggedWav lays out its tag frames
 * first, appends them as one more chunk after that audio, then rewrites the RIFF size, which
 * noiseWav could set only for the audio. RIFF numbers are little-endian and ID3 numbers
 * big-endian, hence the two sets of writers.
 */
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace velodia::bench {

// A mono 16-bit WAV whose samples depend on `seed`, so every file is new content.
inline QByteArray noiseWav(qint64 dataBytes, quint32 seed) {
  // The buffer starts uninitialized and the loop below fills whole 4-byte words, two samples each,
  // so dataBytes has to be a multiple of 4.
  QByteArray out(44 + dataBytes, Qt::Uninitialized);
  auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, out.data() + at); };
  auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, out.data() + at); };
  std::memcpy(out.data(), "RIFF", 4);
  put32(4, quint32(36 + dataBytes));
  std::memcpy(out.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, 44100);
  put32(28, 88200);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(out.data() + 36, "data", 4);
  put32(40, quint32(dataBytes));
  // The + 1 starts seed 0 at 1: from a state of 0 the shifts below would give nothing but zeros.
  quint32 x = seed * 2654435761u + 1;
  auto* words = reinterpret_cast<quint32*>(out.data() + 44);
  for (qint64 i = 0; i < dataBytes / 4; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    words[i] = x;
  }
  return out;
}

namespace wav_detail {
inline void putBe32(QByteArray& out, quint32 v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xff));
}
inline void putLe32(QByteArray& out, quint32 v) {
  for (int shift = 0; shift <= 24; shift += 8) out.append(char((v >> shift) & 0xff));
}
inline void id3Frame(QByteArray& tag, const char* id, const QByteArray& body) {
  tag.append(id, 4);
  // A v2.3 frame size is a plain 32-bit number that leaves out the frame's 10-byte header, unlike
  // the syncsafe size of the whole tag.
  putBe32(tag, quint32(body.size()));
  tag.append(2, '\0');
  tag.append(body);
}
inline QByteArray id3Text(const QString& text) {
  return QByteArray(1, '\3') + text.toUtf8();  // UTF-8
}
}  // namespace wav_detail

// The tags a generated file carries; an empty cover gives none.
struct BenchTags {
  QString title, artist, album, genre;
  int track = 0;
  int year = 0;
  QByteArray coverPng;
};

// noiseWav with an ID3v2.3 chunk ("id3 ") holding the tags and the cover.
inline QByteArray taggedWav(qint64 dataBytes, quint32 seed, const BenchTags& tags) {
  using namespace wav_detail;
  QByteArray frames;
  id3Frame(frames, "TIT2", id3Text(tags.title));
  if (!tags.artist.isEmpty()) id3Frame(frames, "TPE1", id3Text(tags.artist));
  if (!tags.album.isEmpty()) id3Frame(frames, "TALB", id3Text(tags.album));
  if (!tags.genre.isEmpty()) id3Frame(frames, "TCON", id3Text(tags.genre));
  if (tags.track) id3Frame(frames, "TRCK", id3Text(QString::number(tags.track)));
  if (tags.year) id3Frame(frames, "TYER", id3Text(QString::number(tags.year)));
  // The length 13 is given because the literal holds NULs: encoding, "image/png" with its end,
  // picture type 3 (front cover) and an empty description.
  if (!tags.coverPng.isEmpty()) id3Frame(frames, "APIC", QByteArray("\0image/png\0\3\0", 13) + tags.coverPng);
  QByteArray tag("ID3\3\0\0", 6);
  const quint32 size = quint32(frames.size());
  // Seven bits go in each byte: a size of 300 becomes 0, 0, 2, 44, as 2 * 128 + 44 = 300.
  for (int shift = 21; shift >= 0; shift -= 7) tag.append(char((size >> shift) & 0x7f));  // syncsafe
  tag.append(frames);
  // RIFF chunks start at even offsets. The pad counts in the chunk's size but not in the tag's
  // own, which is already written.
  if (tag.size() % 2) tag.append('\0');

  QByteArray out = noiseWav(dataBytes, seed);
  out.append("id3 ", 4);
  putLe32(out, quint32(tag.size()));
  out.append(tag);
  qToLittleEndian(quint32(out.size() - 8), out.data() + 4);
  return out;
}

}  // namespace velodia::bench

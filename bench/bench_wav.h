#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace velodia::bench {

// A mono 16-bit WAV whose samples depend on `seed`, so every file is new content.
inline QByteArray noiseWav(qint64 dataBytes, quint32 seed) {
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

}  // namespace velodia::bench

/*
 * Builds a whole WAV file in memory, header first and then the samples, and writes it in one go.
 * Numbers are split into bytes lowest first, so the machine's own byte order plays no part.
 */
#include "tests/support/playback/wav_writer.h"

#include <QByteArray>
#include <QFile>

#include <cmath>
#include <cstdint>

namespace velodia::testing {

namespace {

void putLe(QByteArray& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

}  // namespace

bool writeToneWav(const QString& path, double seconds, int sampleRate) {
  const std::uint32_t samples = std::uint32_t(std::lround(seconds * sampleRate));
  const std::uint32_t dataBytes = samples * 2;
  QByteArray out;
  out.append("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36.
  putLe(out, 36 + dataBytes, 4);
  out.append("WAVEfmt ");
  putLe(out, 16, 4);
  putLe(out, 1, 2);  // PCM
  putLe(out, 1, 2);  // mono
  putLe(out, std::uint32_t(sampleRate), 4);
  putLe(out, std::uint32_t(sampleRate) * 2, 4);
  putLe(out, 2, 2);
  putLe(out, 16, 2);
  out.append("data");
  putLe(out, dataBytes, 4);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double value = 1000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / sampleRate);
    // The cast and mask keep the low 16 bits of a negative sample: -1 becomes 0xffff.
    putLe(out, std::uint32_t(std::int16_t(std::lround(value))) & 0xffff, 2);
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  return file.write(out) == out.size();
}

}  // namespace velodia::testing

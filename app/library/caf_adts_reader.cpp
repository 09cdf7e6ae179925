/*
 * Works out playing time from container headers alone, without decoding audio. One path hops from
 * ADTS frame header to frame header and counts sample blocks; the other walks the Core Audio chunk
 * list, keeps the few numbers it needs and computes the duration after the walk. Both stop at the
 * first bytes that do not fit and answer from what was gathered up to there.
 */
#include "app/library/caf_adts_reader.h"

#include "app/core/file_name_bytes.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace velodia {

namespace {

constexpr int kAdtsSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Bytes of an ID3v2 tag at the start of `head`, 0 without one.
qint64 id3v2Size(const QByteArray& head) {
  if (head.size() < 10 || !head.startsWith("ID3")) return 0;
  const auto b = [&](int i) { return qint64(uchar(head[i]) & 0x7f); };
  // Four groups of 7 bits: bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the audio starts at 267, or
  // at 277 with a footer.
  const qint64 size = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
  const bool footer = (uchar(head[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

}  // namespace

std::optional<qint64> adtsDurationMs(const QString& path) {
  QFile file;
  if (!openForReading(file, path)) return std::nullopt;
  qint64 offset = id3v2Size(file.peek(10));
  qint64 frames = 0;
  int rate = 0;
  unsigned char header[7];
  while (file.seek(offset) && file.read(reinterpret_cast<char*>(header), 7) == 7) {
    // The mask ignores the MPEG version and CRC bits, so either value passes; the layer bits must
    // be zero.
    if (header[0] != 0xFF || (header[1] & 0xF6) != 0xF0) break;
    const int rateIndex = (header[2] >> 2) & 0x0F;
    const qint64 length = (qint64(header[3] & 0x03) << 11) | (qint64(header[4]) << 3) | (header[5] >> 5);
    // A length under 7 could not cover the header just read, and a length of 0 would keep the loop
    // on the same frame.
    if (rateIndex >= int(std::size(kAdtsSampleRates)) || length < 7) break;
    rate = kAdtsSampleRates[rateIndex];
    frames += (header[6] & 0x03) + 1;  // raw data blocks of 1024 samples each
    offset += length;
  }
  if (frames == 0 || rate == 0) return std::nullopt;
  // 431 blocks at 44100 Hz give 441344000 / 44100 = 10007 ms. The last rate read stands for the
  // whole stream.
  return frames * 1024 * 1000 / rate;
}

std::optional<CafInfo> readCafInfo(const QString& path) {
  QFile file;
  if (!openForReading(file, path)) return std::nullopt;
  const QByteArray head = file.read(8);
  if (head.size() != 8 || !head.startsWith("caff")) return std::nullopt;

  CafInfo out;
  double sampleRate = 0;
  quint32 bytesPerPacket = 0, framesPerPacket = 0;
  std::optional<qint64> validFrames;
  qint64 dataBytes = -1;
  while (!file.atEnd()) {
    const QByteArray chunkHead = file.read(12);
    if (chunkHead.size() != 12) break;
    const QByteArray type = chunkHead.left(4);
    qint64 size = qFromBigEndian<qint64>(chunkHead.constData() + 4);
    if (type == "data") {
      // A size of -1 runs to the end of the file; the first 4 bytes are an edit count.
      dataBytes = (size < 0 ? file.size() - file.pos() : size) - 4;
      if (size < 0) break;
    }
    if (size < 0 || size > file.size() - file.pos()) break;
    // Only small chunks are read whole; the audio is skipped.
    if (type == "desc" || type == "info" || type == "pakt") {
      // The packet table is exempt from the limit because at most its first 24 bytes are read.
      if (size > (1 << 20) && type != "pakt") {
        file.seek(file.pos() + size);
        continue;
      }
      const QByteArray body = file.read(type == "pakt" ? std::min<qint64>(size, 24) : size);
      if (type == "desc" && body.size() >= 32) {
        quint64 bits = qFromBigEndian<quint64>(body.constData());
        std::memcpy(&sampleRate, &bits, sizeof sampleRate);
        bytesPerPacket = qFromBigEndian<quint32>(body.constData() + 16);
        framesPerPacket = qFromBigEndian<quint32>(body.constData() + 20);
      } else if (type == "pakt" && body.size() >= 24) {
        validFrames = qFromBigEndian<qint64>(body.constData() + 8);
      } else if (type == "info" && body.size() >= 4) {
        const QList<QByteArray> parts = body.mid(4).split('\0');
        // Keys and values alternate, each ended by a zero byte; the empty part after the final
        // zero has no partner and is dropped.
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
          out.info.insert(QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1]));
      }
      if (type == "pakt") file.seek(file.pos() + size - body.size());
    } else {
      file.seek(file.pos() + size);
    }
  }
  if (sampleRate > 0) {
    qint64 frames = 0;
    // A valid frame count wins over the estimate, which needs packets of constant size: 176400
    // bytes at 4 bytes and 1 frame per packet are 44100 frames.
    if (validFrames)
      frames = *validFrames;
    else if (bytesPerPacket > 0 && dataBytes > 0)
      frames = dataBytes / bytesPerPacket * framesPerPacket;
    out.durationMs = qint64(double(frames) * 1000.0 / sampleRate);
  }
  return out;
}

}  // namespace velodia

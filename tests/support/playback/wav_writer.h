#pragma once

#include <QString>

namespace velodia::testing {

// Writes a mono 16-bit PCM WAV file holding a quiet tone; true on success.
bool writeToneWav(const QString& path, double seconds, int sampleRate = 8000);

}  // namespace velodia::testing

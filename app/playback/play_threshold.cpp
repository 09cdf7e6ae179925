/*
 * Computes the play time needed for a song to count.
 */
#include "app/playback/play_threshold.h"

namespace velodia {

std::chrono::microseconds playThreshold(std::chrono::microseconds duration) {
  using namespace std::chrono;
  if (duration.count() <= 0) return seconds(30);
  // Microseconds divided by 2000 are half the length in milliseconds: 200,000,000 gives 100,000,
  // or 100 s.
  const milliseconds half(duration.count() / 2000);
  if (half >= milliseconds(240'000)) return seconds(240);
  return half;
}

}  // namespace velodia
